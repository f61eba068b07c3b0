// tarnwick-cli's semantic commands on the generated small model: training prints the stored record,
// categorize uses it, and every failure is one line and exit status 1.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The path to the small generated model comes from a build macro.
const QString kModel = QStringLiteral(TARNWICK_TINY_EMBEDDING_MODEL_DIR);

// A default `Run` has exit code -1, which never matches the 0 or 1 the tests expect, so a timeout
// shows up as a failure.
struct Run
{
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the CLI, writes `input` to its stdin, and closes the write channel so the CLI sees end of
// input. A non-empty `home` points the XDG cache and config directories inside that folder. After
// 60 s the process is killed and a default `Run` is returned.
Run runCli(const QStringList& args, const QByteArray& input, const QString& home = {})
{
    QProcess process;
    if (!home.isEmpty()) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(u"XDG_CACHE_HOME"_s, home + u"/cache"_s);
        env.insert(u"XDG_CONFIG_HOME"_s, home + u"/config"_s);
        process.setProcessEnvironment(env);
    }
    process.start(QStringLiteral(TARNWICK_CLI), args);
    process.write(input);
    process.closeWriteChannel();
    if (!process.waitForFinished(60'000)) {
        process.kill();
        return {};
    }
    // A crash counts as exit code -1, not as the exit code the process reported.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
            process.readAllStandardError()};
}

// Builds one transaction as JSON text, with dates in milliseconds. The arguments are pasted in as
// they are.
QByteArray record(const char* id, const char* description, const char* category)
{
    return QByteArrayLiteral("{\"id\":\"") + id + "\",\"date\":1705294800000,\"description\":\"" + description +
           "\",\"category\":\"" + category + "\",\"amount\":-5,\"dateAdded\":1705294800000}";
}

// Five lines have categories (three Food & Drink, two Fuel) and "Coffee House" has none. This
// gives the expected training count of 5 and exactly one line to categorize.
QByteArray sample()
{
    return '[' + record("a", "Coffee Shop", "Food & Drink") + ',' + record("b", "Shell Gas 0042", "Fuel") + ',' +
           record("c", "Corner Bakery", "Food & Drink") + ',' + record("d", "Pizza Place", "Food & Drink") + ',' +
           record("e", "Chevron 77", "Fuel") + ',' + record("f", "Coffee House", "") + ']';
}

// Returns the full path of the written file, or an empty string if the file cannot be opened.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile file(dir.filePath(name));
    if (!file.open(QIODevice::WriteOnly)) {
        return {};
    }
    file.write(bytes);
    return file.fileName();
}

} // namespace

class TestCliEmbeddings : public QObject
{
    Q_OBJECT
private slots:
    void trainsAndCategorizes()
    {
        const Run trained = runCli({u"embeddings"_s, u"train"_s, u"--model-dir"_s, kModel}, sample());
        QCOMPARE(trained.exitCode, 0);
        // Checks key order and single-line output: the record starts with centroids and ends with
        // the count and version.
        QVERIFY(trained.out.startsWith("{\"centroids\":{\"Food & Drink\":["));
        QVERIFY(trained.out.endsWith(",\"trainedOnCount\":5,\"version\":\"1.0\"}\n"));
        const QJsonObject json = QJsonDocument::fromJson(trained.out).object();
        // Each centroid holds 384 values.
        QCOMPARE(json.value(u"centroids"_s).toObject().value(u"Fuel"_s).toArray().size(), 384);

        QTemporaryDir dir;
        // The training output is saved unchanged and used as the classifier file.
        const QString classifier = writeFile(dir, u"classifier.json"_s, trained.out);
        const Run run = runCli(
            {u"categorize"_s, u"--model"_s, u"embeddings"_s, u"--classifier"_s, classifier, u"--model-dir"_s, kModel},
            sample());
        QCOMPARE(run.exitCode, 0);
        const QJsonObject result = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(result.value(u"transactions"_s).toArray().size(), 6);
        QCOMPARE(result.value(u"trainingDataCount"_s).toInt(), 5);
        // Only the uncategorized line is handled, so it is either categorized or skipped.
        QCOMPARE(result.value(u"categorized"_s).toInt() + result.value(u"skipped"_s).toInt(), 1);
        // The whole result is one line, ending in a newline.
        QVERIFY(run.out.endsWith("}\n") && run.out.count('\n') == 1);
    }

    void failsInOneLine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("classifier");
        const QByteArray good = sample();
        // Rows without classifier text run with their arguments unchanged.
        QTest::newRow("missing model") << QStringList{u"embeddings"_s, u"train"_s, u"--model-dir"_s, u"/nonexistent"_s}
                                       << good << QByteArray();
        QTest::newRow("bad input") << QStringList{u"embeddings"_s, u"train"_s, u"--model-dir"_s, kModel}
                                   << QByteArray("[{\"id\":") << QByteArray();
        QTest::newRow("classifier not JSON")
            << QStringList{u"categorize"_s, u"--model"_s, u"embeddings"_s} << good << QByteArray("{\"centroids\":");
        // This centroid has 2 values where the model produces 384.
        QTest::newRow("short centroid") << QStringList{u"categorize"_s, u"--model"_s, u"embeddings"_s} << good
                                        << QByteArray("{\"centroids\":{\"A\":[0.5,0.5]},\"trainedAt\":\"\","
                                                      "\"trainedOnCount\":1,\"version\":\"1.0\"}");
        QTest::newRow("no classifier given")
            << QStringList{u"categorize"_s, u"--model"_s, u"embeddings"_s} << good << QByteArray();
    }
    void failsInOneLine()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, classifier);
        QTemporaryDir dir;
        // Only rows with classifier text get a written file plus the model directory appended to
        // their arguments.
        if (!classifier.isEmpty()) {
            args << u"--classifier"_s << writeFile(dir, u"c.json"_s, classifier) << u"--model-dir"_s << kModel;
        }
        const Run run = runCli(args, input);
        QCOMPARE(run.exitCode, 1);
        QVERIFY(run.out.isEmpty());
        // The error must be exactly one line on stderr, with the program-name prefix, and nothing
        // on stdout.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY2(run.err.startsWith("tarnwick-cli: "), run.err.constData());
    }

    void embedUsesTheProgramCache()
    {
        // The program's cache already holds the model: no address is reachable, yet it works.
        QTemporaryDir home;
        // Builds the model cache layout under the overridden XDG cache home, then copies the four
        // model files into it.
        const QString cached = home.path() + u"/cache/Tarnwick/models/Xenova/all-MiniLM-L6-v2"_s;
        QVERIFY(QDir().mkpath(cached + u"/onnx"_s));
        for (const QString& name :
             {u"config.json"_s, u"tokenizer.json"_s, u"tokenizer_config.json"_s, u"onnx/model_quantized.onnx"_s}) {
            QVERIFY(QFile::copy(kModel + u'/' + name, cached + u'/' + name));
        }
        QVERIFY(QDir().mkpath(home.path() + u"/config/tarnwick.app"_s));
        // The settings file under the overridden config home sets the embedding `modelBaseUrl`,
        // which the CLI reads.
        QFile settings(home.path() + u"/config/tarnwick.app/Tarnwick.conf"_s);
        QVERIFY(settings.open(QIODevice::WriteOnly));
        settings.write("[embedding]\nmodelBaseUrl=https://127.0.0.1:9/\n");
        settings.close();

        const Run cachedRun = runCli({u"embed"_s, u"Coffee"_s}, {}, home.path());
        QCOMPARE(cachedRun.exitCode, 0);
        QCOMPARE(QJsonDocument::fromJson(cachedRun.out).array().size(), 384);
        const Run direct = runCli({u"embed"_s, u"--model-dir"_s, kModel, u"Coffee"_s}, {});
        // The cached run must give the same vector as running with `--model-dir`.
        QCOMPARE(cachedRun.out, direct.out);

        // Without the files, the download is tried and its failure reported.
        QVERIFY(QFile::remove(cached + u"/onnx/model_quantized.onnx"_s));
        const Run missing = runCli({u"embed"_s, u"Coffee"_s}, {}, home.path());
        QCOMPARE(missing.exitCode, 1);
        // The failure message names the missing model file.
        QVERIFY2(missing.err.contains("onnx/model_quantized.onnx"), missing.err.constData());
    }
};

// Uses a core application without a GUI.
QTEST_GUILESS_MAIN(TestCliEmbeddings)
#include "TestCliEmbeddings.moc"
