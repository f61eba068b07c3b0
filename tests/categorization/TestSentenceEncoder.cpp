/*
 * Checks the sentence encoder, its WordPiece tokenizer and the embed command against a table of
 * expected token ids and vectors kept in a JSON file beside a small generated model. The table is
 * parsed once into Reference records. The data-driven tests feed those texts to the tokenizer, to
 * SentenceEncoder::encode (alone and in batches) or to the command line through runCli. Vectors
 * are compared by their largest element difference against a tolerance set per model precision.
 * The checksum test ties the table to the exact model files, and the failure tests copy the model
 * into a temporary folder and remove or overwrite one file before loading.
 */
#include "analysis/CliRun.h"
#include "categorization/embedding/SentenceEncoder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

using namespace Qt::StringLiterals;
using categorization::embedding::kDimensions;
using categorization::embedding::ModelDtype;
using categorization::embedding::ModelError;
using categorization::embedding::SentenceEncoder;
using categorization::embedding::WordPieceTokenizer;

namespace {

using Vector = std::vector<float>;
using Ids = std::vector<std::int64_t>;

// Folder of the generated model, fixed at build time; every test reads from here except those that
// work on a copied and damaged model.
const QString kModelDir = QStringLiteral(TARNWICK_TINY_EMBEDDING_MODEL_DIR);

// The table of hard texts with the ids and vectors that transformers.js gives for them on the
// generated model (tools/tiny-embedding-model/reference.mjs).
struct Reference
{
    // Row name in the data-driven tests and the prefix of failure messages.
    QString name;
    QString text;
    // The exact output expected from WordPieceTokenizer::encode, compared whole with ==.
    Ids ids;
    // Expected single-precision vector; checked both in one batch and through the command's
    // standard input.
    Vector fp32;
    // Expected 8-bit vector of the text embedded alone.
    Vector q8;
    // For texts of one line: the vector when all of them are embedded in one batch. The 8-bit
    // model quantises its activations with one scale per batch, so its vectors depend a little
    // on the texts batched together, in transformers.js as here.
    Vector q8InBatch;
};

// A missing file stops the whole run with qFatal, as every test needs it; unreadable JSON yields
// an empty object, so no cases load and the size check in tokenizerGivesReferenceIds_data fails.
QJsonObject referenceFile()
{
    QFile file(QStringLiteral(TARNWICK_TEST_DATA_DIR "/embedding/reference.json"));
    if (!file.open(QIODevice::ReadOnly)) {
        qFatal("cannot read the reference vectors");
    }
    return QJsonDocument::fromJson(file.readAll()).object();
}

const QList<Reference>& references()
{
    // A function-local static, so the file is parsed once per process and all data functions and
    // tests index the same list. A missing key yields an empty array, so the matching vector stays
    // empty and maxDifference reports infinity for it.
    static const QList<Reference> cases = [] {
        QList<Reference> list;
        for (const QJsonValue value : referenceFile().value("cases"_L1).toArray()) {
            const QJsonObject item = value.toObject();
            Reference reference;
            reference.name = item.value("name"_L1).toString();
            reference.text = item.value("text"_L1).toString();
            for (const QJsonValue id : item.value("ids"_L1).toArray()) {
                reference.ids.push_back(id.toInteger());
            }
            // Appends each number, narrowed to float as the encoder returns them, to the vector
            // passed in.
            const auto read = [&item](QLatin1StringView key, Vector& vector) {
                for (const QJsonValue x : item.value(key).toArray()) {
                    vector.push_back(static_cast<float>(x.toDouble()));
                }
            };
            read("fp32"_L1, reference.fp32);
            read("q8"_L1, reference.q8);
            read("q8InBatch"_L1, reference.q8InBatch);
            list.append(reference);
        }
        return list;
    }();
    return cases;
}

// Texts in table order, so element i of an encode result pairs with references()[i].
QStringList referenceTexts()
{
    QStringList texts;
    for (const Reference& reference : references()) {
        texts.append(reference.text);
    }
    return texts;
}

// Largest absolute element difference, computed in double. Vectors of different sizes give
// infinity, so any tolerance check fails: an empty reference against 384 floats never passes.
// Example: {0.1, 0.5} against {0.1, 0.4} gives about 0.1.
double maxDifference(const Vector& a, const Vector& b)
{
    if (a.size() != b.size()) {
        return INFINITY;
    }
    double worst = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        worst = std::max(worst, std::abs(static_cast<double>(a[i]) - b[i]));
    }
    return worst;
}

WordPieceTokenizer smallTokenizer()
{
    return WordPieceTokenizer::fromFiles(kModelDir + "/tokenizer.json"_L1, kModelDir + "/tokenizer_config.json"_L1,
                                         512);
}

// Looks the piece up in model.vocab of the model's tokenizer.json, so expectations follow the
// generated vocabulary without fixed numbers; -1 when the file cannot be opened or the piece is
// absent.
std::int64_t pieceId(const QString& piece)
{
    QFile file(kModelDir + "/tokenizer.json"_L1);
    if (!file.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QJsonObject vocabulary =
        QJsonDocument::fromJson(file.readAll()).object().value("model"_L1).toObject().value("vocab"_L1).toObject();
    return vocabulary.contains(piece) ? vocabulary.value(piece).toInteger() : -1;
}

// Copies the five files the loader reads, making each subfolder first because QFile::copy does not
// create directories; stops at the first copy that fails.
bool copyModel(const QString& to)
{
    for (const QString& name : {u"config.json"_s, u"tokenizer.json"_s, u"tokenizer_config.json"_s, u"onnx/model.onnx"_s,
                                u"onnx/model_quantized.onnx"_s}) {
        QDir().mkpath(QFileInfo(to + u'/' + name).path());
        if (!QFile::copy(kModelDir + u'/' + name, to + u'/' + name)) {
            return false;
        }
    }
    return true;
}

// True only when the file opens, is truncated and takes every byte.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Prepends the embed subcommand; input is written to the child's standard input.
CliRun runEmbed(const QStringList& args, const QByteArray& input = {})
{
    return runCli(QStringList{u"embed"_s} + args, input);
}

// The vectors of the command's output, one a line; an empty list when a line is not an array of
// 384 numbers.
QList<Vector> parseVectors(const QByteArray& output)
{
    QList<Vector> vectors;
    QList<QByteArray> lines = output.split('\n');
    // Output ending in a newline splits with an empty last element, so "[..]\n[..]\n" gives three
    // parts and drops the empty one. Output missing its final newline returns an empty list. Empty
    // output splits into one empty part and yields no vectors.
    if (lines.isEmpty() || !lines.takeLast().isEmpty()) {
        return {};
    }
    for (const QByteArray& line : lines) {
        const QJsonArray array = QJsonDocument::fromJson(line).array();
        // Unparsable JSON gives an empty array of size 0, so such a line also empties the result.
        if (array.size() != kDimensions) {
            return {};
        }
        Vector vector;
        for (const QJsonValue x : array) {
            vector.push_back(static_cast<float>(x.toDouble()));
        }
        vectors.append(vector);
    }
    return vectors;
}

} // namespace

class TestSentenceEncoder : public QObject
{
    Q_OBJECT
private slots:
    void generatedModelIsTheReferenceModel();
    void tokenizerGivesReferenceIds_data();
    void tokenizerGivesReferenceIds();
    void tokenizerSpacesEveryChineseCharacter();
    void encoderGivesReferenceVectors_data();
    void encoderGivesReferenceVectors();
    void batchedVectorsEqualSingleOnes();
    void reportsProgressPerBatchOf32();
    void refusesMissingOrDamagedModel_data();
    void refusesMissingOrDamagedModel();
    void commandPrintsReferenceVectors_data();
    void commandPrintsReferenceVectors();
    void commandSplitsStandardInputAtNewlinesOnly();
    void commandFailsInOneLine_data();
    void commandFailsInOneLine();
};

void TestSentenceEncoder::generatedModelIsTheReferenceModel()
{
    // The reference vectors belong to these exact files: the generator must still write them.
    const QJsonObject sums = referenceFile().value("model"_L1).toObject();
    // Exactly four sums are expected, so a dropped entry fails too; each key is a path relative to
    // the model folder.
    QCOMPARE(sums.size(), 4);
    for (auto it = sums.begin(); it != sums.end(); ++it) {
        QFile file(kModelDir + u'/' + it.key());
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(it.key()));
        // toHex gives lower-case hex, so the stored sums must be lower case to match.
        const QByteArray sum = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        QVERIFY2(sum == it.value().toString().toLatin1(),
                 qPrintable(it.key() + " differs from the reference model: regenerate the reference"_L1));
    }
}

void TestSentenceEncoder::tokenizerGivesReferenceIds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<Ids>("expected");
    // Guards against a truncated or empty table, which would add no rows and let the test pass on
    // nothing.
    QVERIFY(references().size() >= 25);
    for (const Reference& reference : references()) {
        QTest::newRow(qPrintable(reference.name)) << reference.text << reference.ids;
    }
}

void TestSentenceEncoder::tokenizerGivesReferenceIds()
{
    QFETCH(QString, text);
    QFETCH(Ids, expected);
    // Static, so the tokenizer files are parsed once across all rows.
    static const WordPieceTokenizer tokenizer = smallTokenizer();
    const Ids ids = tokenizer.encode(text);
    const auto show = [](const Ids& list) {
        QStringList numbers;
        for (const std::int64_t id : list) {
            numbers.append(QString::number(id));
        }
        return numbers.join(u' ');
    };
    QVERIFY2(ids == expected, qPrintable(u"got "_s + show(ids) + u"\nwant "_s + show(expected)));
}

void TestSentenceEncoder::tokenizerSpacesEveryChineseCharacter()
{
    // Ideographs outside the Basic Multilingual Plane are Chinese characters too: "a𠀀b" is three
    // words, not one unknown word (transformers.js misses them, as it looks at UTF-16 units).
    const WordPieceTokenizer tokenizer = smallTokenizer();
    // The supplementary ideograph becomes its own word and so its own [UNK], between separate
    // pieces for a and b.
    const Ids expected{pieceId(u"[CLS]"_s), pieceId(u"a"_s), pieceId(u"[UNK]"_s), pieceId(u"b"_s), pieceId(u"[SEP]"_s)};
    QCOMPARE(tokenizer.encode(u"a\U00020000b"_s), expected);
    // A lone surrogate is dropped as the damaged text it is.
    QCOMPARE(tokenizer.encode(u"a"_s + QChar(0xD800) + u"b"_s),
             (Ids{pieceId(u"[CLS]"_s), pieceId(u"a"_s), pieceId(u"##b"_s), pieceId(u"[SEP]"_s)}));
}

void TestSentenceEncoder::encoderGivesReferenceVectors_data()
{
    QTest::addColumn<ModelDtype>("dtype");
    QTest::addColumn<double>("tolerance");
    // The 8-bit model gets a tolerance one hundred times wider than the single-precision one.
    QTest::newRow("fp32") << ModelDtype::Fp32 << 2e-5;
    QTest::newRow("q8") << ModelDtype::Q8 << 2e-3;
}

void TestSentenceEncoder::encoderGivesReferenceVectors()
{
    QFETCH(ModelDtype, dtype);
    QFETCH(double, tolerance);
    const auto encoder = SentenceEncoder::load(kModelDir, dtype);
    // The single-precision vectors do not depend on the batch: all texts go in one call. The
    // 8-bit reference vectors are those of each text alone.
    std::vector<Vector> vectors;
    if (dtype == ModelDtype::Fp32) {
        vectors = encoder->encode(referenceTexts());
    } else {
        for (const QString& text : referenceTexts()) {
            vectors.push_back(encoder->encode({text}).at(0));
        }
    }
    // Count checked before indexing, so a short result fails here instead of reading past the end.
    QCOMPARE(vectors.size(), size_t(references().size()));
    for (qsizetype i = 0; i < references().size(); ++i) {
        const Reference& reference = references()[i];
        const Vector& expected = dtype == ModelDtype::Fp32 ? reference.fp32 : reference.q8;
        const double difference = maxDifference(vectors[size_t(i)], expected);
        QVERIFY2(difference <= tolerance, qPrintable(reference.name + ": "_L1 + QString::number(difference)));
        // Sum of squares in double; each vector must have unit length to within 1e-5.
        double norm = 0;
        for (const float x : vectors[size_t(i)]) {
            norm += double(x) * x;
        }
        QVERIFY(std::abs(norm - 1.0) < 1e-5);
    }
}

void TestSentenceEncoder::batchedVectorsEqualSingleOnes()
{
    const auto encoder = SentenceEncoder::load(kModelDir, ModelDtype::Fp32);
    // Many lengths, more than a batch, in an order that sorting by length changes.
    QStringList texts = referenceTexts();
    // Adds 12 texts of "coffee shop " repeated 0 to 4 times plus the index, e.g. i = 7 gives two
    // repeats then "7". With at least 25 references this makes at least 37 texts, over one batch
    // of 32.
    for (int i = 0; i < 12; ++i) {
        texts.append(u"coffee shop "_s.repeated(i % 5) + QString::number(i));
    }
    const std::vector<Vector> batched = encoder->encode(texts);
    QCOMPARE(batched.size(), size_t(texts.size()));
    for (qsizetype i = 0; i < texts.size(); ++i) {
        // Each text is encoded on its own and must match its batched vector to within 1e-5.
        const std::vector<Vector> single = encoder->encode({texts[i]});
        const double difference = maxDifference(batched[size_t(i)], single.at(0));
        QVERIFY2(difference <= 1e-5, qPrintable(texts[i].left(40) + ": "_L1 + QString::number(difference)));
    }
}

void TestSentenceEncoder::reportsProgressPerBatchOf32()
{
    const auto encoder = SentenceEncoder::load(kModelDir, ModelDtype::Q8);
    QStringList texts;
    // Lengths fall from 70 repeats to 1, so the longest texts come first.
    for (int i = 0; i < 70; ++i) {
        texts.append(u"grocery "_s.repeated(70 - i));
    }
    QList<std::pair<int, int>> reports;
    const auto vectors = encoder->encode(texts, [&reports](int done, int total) { reports.append({done, total}); });
    // One report per finished batch: 32, then 64, then the last 6 make 70, with the total fixed at
    // 70.
    QCOMPARE(reports, (QList<std::pair<int, int>>{{32, 70}, {64, 70}, {70, 70}}));
    QCOMPARE(vectors.size(), size_t(70));
    // Nothing to do reports nothing and gives nothing.
    reports.clear();
    QVERIFY(encoder->encode({}, [&reports](int done, int total) { reports.append({done, total}); }).empty());
    QVERIFY(reports.isEmpty());
}

void TestSentenceEncoder::refusesMissingOrDamagedModel_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("content"); // empty: the file is removed
    QTest::addColumn<ModelDtype>("dtype");
    QTest::addColumn<QString>("reason");
    // Each row names the file to break, its new content, the precision to load and the text the
    // error must contain.
    QTest::newRow("no config") << u"config.json"_s << QByteArray() << ModelDtype::Q8 << u"config.json is missing"_s;
    QTest::newRow("config of another size")
        << u"config.json"_s << QByteArray(R"({"hidden_size":768})") << ModelDtype::Q8 << u"config.json is damaged"_s;
    QTest::newRow("no tokenizer") << u"tokenizer.json"_s << QByteArray() << ModelDtype::Fp32
                                  << u"tokenizer.json is missing"_s;
    QTest::newRow("tokenizer cut short") << u"tokenizer.json"_s << QByteArray(R"({"model":{"type":"WordPie)")
                                         << ModelDtype::Fp32 << u"tokenizer.json is damaged"_s;
    QTest::newRow("tokenizer of another kind")
        << u"tokenizer.json"_s << QByteArray(R"({"model":{"type":"BPE","vocab":{}}})") << ModelDtype::Fp32
        << u"tokenizer.json is damaged"_s;
    QTest::newRow("no tokenizer config") << u"tokenizer_config.json"_s << QByteArray() << ModelDtype::Q8
                                         << u"tokenizer_config.json is missing"_s;
    QTest::newRow("no 8-bit weights") << u"onnx/model_quantized.onnx"_s << QByteArray() << ModelDtype::Q8
                                      << u"onnx/model_quantized.onnx is missing"_s;
    QTest::newRow("no full weights") << u"onnx/model.onnx"_s << QByteArray() << ModelDtype::Fp32
                                     << u"onnx/model.onnx is missing"_s;
    QTest::newRow("weights not a model") << u"onnx/model_quantized.onnx"_s << QByteArray("<html>not found</html>")
                                         << ModelDtype::Q8 << u"onnx/model_quantized.onnx is damaged"_s;
}

void TestSentenceEncoder::refusesMissingOrDamagedModel()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, content);
    QFETCH(ModelDtype, dtype);
    QFETCH(QString, reason);
    // The folder and the copied model are deleted when dir goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(copyModel(dir.path()));
    const QString path = dir.filePath(file);
    // Empty content removes the file; any other content replaces it.
    QVERIFY(content.isEmpty() ? QFile::remove(path) : writeFile(path, content));
    try {
        SentenceEncoder::load(dir.path(), dtype);
        QFAIL("the model was loaded");
    } catch (const ModelError& error) {
        const QString message = QString::fromStdString(error.what());
        QVERIFY2(message.contains(reason), qPrintable(message));
        // The error must fit on one line, as the command prints it as one.
        QVERIFY2(!message.contains(u'\n'), qPrintable(message));
    }
}

void TestSentenceEncoder::commandPrintsReferenceVectors_data()
{
    QTest::addColumn<QString>("dtype");
    QTest::addColumn<double>("tolerance");
    QTest::newRow("fp32") << u"fp32"_s << 2e-5;
    QTest::newRow("q8") << u"q8"_s << 2e-3;
}

void TestSentenceEncoder::commandPrintsReferenceVectors()
{
    QFETCH(QString, dtype);
    QFETCH(double, tolerance);
    // Texts of one line come from standard input, together in one batch; the others as arguments,
    // alone.
    QByteArray lines;
    QList<const Reference*> fromInput;
    QList<const Reference*> fromArguments;
    for (const Reference& reference : references()) {
        if (reference.text.contains(u'\n')) {
            fromArguments.append(&reference);
        } else {
            lines += reference.text.toUtf8() + '\n';
            fromInput.append(&reference);
        }
    }
    QVERIFY(!fromArguments.isEmpty());
    // The piped texts must fit one batch of 32 for q8InBatch to apply.
    QVERIFY2(fromInput.size() <= 32, "the 8-bit reference holds the vectors of one batch");
    const QStringList options{u"--model-dir"_s, kModelDir, u"--dtype"_s, dtype};
    const CliRun piped = runEmbed(options, lines);
    // Success means exit code 0 with nothing on standard error.
    QCOMPARE(piped.exitCode, 0);
    QVERIFY2(piped.err.isEmpty(), piped.err.constData());
    const QList<Vector> vectors = parseVectors(piped.out);
    QCOMPARE(vectors.size(), fromInput.size());
    for (qsizetype i = 0; i < vectors.size(); ++i) {
        // Piped lines are one batch, so 8-bit results are held to q8InBatch; argument texts below
        // go alone and use q8.
        const Vector& expected = dtype == "fp32"_L1 ? fromInput[i]->fp32 : fromInput[i]->q8InBatch;
        const double difference = maxDifference(vectors[i], expected);
        QVERIFY2(difference <= tolerance, qPrintable(fromInput[i]->name + ": "_L1 + QString::number(difference)));
    }
    for (const Reference* reference : fromArguments) {
        // The whole text, newlines included, goes as one argument and yields one vector.
        const CliRun given = runEmbed(options + QStringList{reference->text});
        QCOMPARE(given.exitCode, 0);
        const QList<Vector> single = parseVectors(given.out);
        QCOMPARE(single.size(), 1);
        const Vector& expected = dtype == "fp32"_L1 ? reference->fp32 : reference->q8;
        QVERIFY2(maxDifference(single[0], expected) <= tolerance, qPrintable(reference->name));
    }
}

void TestSentenceEncoder::commandSplitsStandardInputAtNewlinesOnly()
{
    const auto encoder = SentenceEncoder::load(kModelDir, ModelDtype::Fp32);
    // Splitting the input at each newline gives " coffee ", "", "tea\r", "\tcake" and "", with the
    // final newline ending the last line rather than adding a sixth; spaces, tabs and the carriage
    // return stay in the texts.
    const QStringList texts{u" coffee "_s, QString(), u"tea\r"_s, u"\tcake"_s, QString()};
    const std::vector<Vector> expected = encoder->encode(texts);
    const CliRun result =
        runEmbed({u"--model-dir"_s, kModelDir, u"--dtype"_s, u"fp32"_s}, " coffee \n\ntea\r\n\tcake\n\n");
    QCOMPARE(result.exitCode, 0);
    const QList<Vector> vectors = parseVectors(result.out);
    QCOMPARE(vectors.size(), 5);
    for (qsizetype i = 0; i < vectors.size(); ++i) {
        // In order, empty lines included; the printed numbers read back as exactly the computed floats.
        QVERIFY2(vectors[i] == expected[size_t(i)], qPrintable(QString::number(i)));
    }
    // The last line needs no newline; no input gives no output.
    QCOMPARE(parseVectors(runEmbed({u"--model-dir"_s, kModelDir}, "a\nb").out).size(), 2);
    // Empty standard input must still succeed and print nothing.
    const CliRun empty = runEmbed({u"--model-dir"_s, kModelDir}, "");
    QCOMPARE(empty.exitCode, 0);
    QVERIFY(empty.out.isEmpty());
}

void TestSentenceEncoder::commandFailsInOneLine_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("empty model folder") << QStringList{u"--model-dir"_s, u"EMPTY"_s, u"coffee"_s} << QByteArray()
                                        << QByteArray("config.json is missing");
    QTest::newRow("damaged weights") << QStringList{u"--model-dir"_s, u"DAMAGED"_s, u"coffee"_s} << QByteArray()
                                     << QByteArray("onnx/model_quantized.onnx is damaged");
    QTest::newRow("input not UTF-8") << QStringList{u"--model-dir"_s, kModelDir} << QByteArray("caf\xe9\n")
                                     << QByteArray("not UTF-8");
}

void TestSentenceEncoder::commandFailsInOneLine()
{
    QFETCH(QStringList, args);
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, message);
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // The test swaps the words EMPTY and DAMAGED in args for the paths of temporary folders it
    // makes.
    args.replaceInStrings(u"EMPTY"_s, empty.path());
    QTemporaryDir damaged;
    QVERIFY(damaged.isValid());
    QVERIFY(copyModel(damaged.path()));
    // The damaged row gives no --dtype and expects the 8-bit weights to be named, so the command
    // loads that file by default.
    QVERIFY(writeFile(damaged.filePath(u"onnx/model_quantized.onnx"_s), QByteArray(1000, 'x')));
    args.replaceInStrings(u"DAMAGED"_s, damaged.path());
    const CliRun result = runEmbed(args, input);
    // A failure exits with 1 and writes nothing to standard output.
    QCOMPARE(result.exitCode, 1);
    QVERIFY(result.out.isEmpty());
    QVERIFY2(result.err.startsWith("tarnwick-cli: embed: "), result.err.constData());
    QVERIFY2(result.err.contains(message), result.err.constData());
    // Together with endsWith, this holds the error to exactly one line, ending in a newline.
    QCOMPARE(result.err.count('\n'), 1);
    QVERIFY(result.err.endsWith('\n'));
}

QTEST_APPLESS_MAIN(TestSentenceEncoder)
#include "TestSentenceEncoder.moc"
