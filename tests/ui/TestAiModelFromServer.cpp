// A first retraining as a new user meets it: the sentence model comes over HTTPS from a server
// (the test's own, serving the generated small model), the Dashboard menu's "Retrain AI Model"
// trains the classifier on the categorised lines, and "Run Auto-Categorization" then uses it.
// Everything is real here: the download, the cache folder, the runtime, the page and its menu.
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "categorization/embedding/ModelDownload.h"
#include "categorization/embedding/SentenceEncoder.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "support/LocalHttpsServer.h"
#include "ui/components/AutoCategorizeDialog.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/pages/dashboard/DashboardMenu.h"
#include "ui/shell/App.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWidgetAction>

using namespace Qt::StringLiterals;
using testsupport::LocalHttpsServer;
namespace embedding = categorization::embedding;

namespace {

// The folder holding the generated small model, fixed when the test is compiled. The handler below
// serves its files.
const QString kModel = QStringLiteral(TARNWICK_TINY_EMBEDDING_MODEL_DIR);
// The server path prefix that the handler maps onto kModel. source.baseUrl points here, so the
// loader's model requests arrive under it.
const QString kBase = u"/models/Xenova/all-MiniLM-L6-v2/resolve/main/"_s;

// Builds line number n with id "t<n>", dated n * 3 days after the base day at noon. For example, n
// = 18 gives id "t18", dated 54 days on. An empty category leaves the line uncategorised.
core::Transaction line(int n, const QString& description, double amount, const QString& category = {})
{
    core::Transaction t;
    t.setId(u"t%1"_s.arg(n))
        .setDate(QDateTime(QDate(2024, 1, 1).addDays(n * 3), QTime(12, 0)).toMSecsSinceEpoch())
        .setDescription(description)
        .setAmount(amount);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    return t;
}

// Months of categorised lines, and open lines: some written exactly as categorised ones, which the
// classifier settles, and some unlike anything it has seen, which it leaves for review.
core::TransactionList ledger()
{
    // The loop makes 4 months × 4 categorised lines = 16 training lines, t1..t16. The six open
    // lines that follow are t17..t22.
    core::TransactionList list;
    int n = 0;
    for (int month = 0; month < 4; ++month) {
        list.append(line(++n, u"TRADER JOE'S #552"_s, -64.18, u"Groceries"_s));
        list.append(line(++n, u"SHELL OIL 5741"_s, -41.02, u"Transport"_s));
        list.append(line(++n, u"NETFLIX.COM"_s, -15.49, u"Subscriptions"_s));
        list.append(line(++n, u"Café Rouge & Bar"_s, -38.50, u"Dining"_s));
    }
    // t17, t18 and t19 repeat learned descriptions word for word. t20..t22 match nothing learned.
    list.append(line(++n, u"TRADER JOE'S #552"_s, -58.90));
    list.append(line(++n, u"NETFLIX.COM"_s, -15.49));
    list.append(line(++n, u"Café Rouge & Bar"_s, -22.00));
    list.append(line(++n, u"ZELLE TO O'BRIEN K"_s, -120.00));
    list.append(line(++n, u"MUNICIPAL PARKING GARAGE LEVEL 3 PAY STATION"_s, -9.00));
    list.append(line(++n, u"QWX 88 ZZ"_s, -3.10));
    return list;
}

} // namespace

class TestAiModelFromServer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void retrainThenRun();
};

void TestAiModelFromServer::retrainThenRun()
{
    // Stops early with a plain message when the small model has not been generated, instead of
    // failing later as a download error.
    QVERIFY2(QFile::exists(kModel + u"/onnx/model_quantized.onnx"_s), "the small model is not generated");
    LocalHttpsServer server;
    QVERIFY(server.listen());
    int requests = 0;
    // Serves a path under kBase from the matching file in kModel, so
    // ".../resolve/main/onnx/model_quantized.onnx" reads kModel + "/onnx/model_quantized.onnx",
    // and counts each file it serves. Other paths, or files that cannot be opened, fall through to
    // the server's own files, and none are set here.
    server.setHandler(
        [&requests](const LocalHttpsServer::Request& request) -> std::optional<LocalHttpsServer::Response> {
            if (!request.path.startsWith(kBase)) {
                return std::nullopt;
            }
            QFile file(kModel + u'/' + request.path.mid(kBase.size()));
            if (!file.open(QIODevice::ReadOnly)) {
                return std::nullopt;
            }
            ++requests;
            return LocalHttpsServer::Response{200, file.readAll(), {}, -1, false};
        });
    // An empty cache folder, so nothing is on disk yet and the model has to come from the server.
    QTemporaryDir cache;
    embedding::ModelSource source;
    source.baseUrl = server.url(kBase);
    // The loader is told to trust the server's self-signed certificate; without it the download
    // stops at the handshake.
    source.extraCaCertificates = LocalHttpsServer::caCertificates();
    QTemporaryDir data;
    storage::KeyValueStorage kv(data.path());
    // The ledger is written under the transactions key before the App starts, so the store loads
    // it as saved data.
    [[maybe_unused]] const auto written = kv.write(QString::fromLatin1(persistence::kTransactionsKey),
                                                   QString::fromStdString(core::serializeTransactions(ledger())));
    embedding::EmbeddingService service(
        &kv, embedding::modelLoader(cache.path(), embedding::ModelDtype::Q8, std::optional(source)));
    embedding::EmbeddingServiceScope scope(service);
    // Discards any classifier already held, so the checks below see the training done in this
    // test.
    embedding::discardEmbeddingClassifier();

    auto app = std::make_unique<ui::App>(ui::AppEnvironment(kv), u"/dashboard"_s);
    app->resize(1400, 900);
    app->show();
    app->start();
    const auto page = [&app] { return qobject_cast<ui::Dashboard*>(app->currentPage()); };
    // The menu is read only after the store has loaded and the Dashboard with its advanced menu
    // exists.
    QTRY_VERIFY(app->store().isLoaded() && page() && page()->advancedMenu());
    const auto notified = [&app](const QString& text) {
        const auto& shown = app->notifications().shown();
        return std::any_of(shown.begin(), shown.end(), [&](const ui::Notification& n) { return n.text == text; });
    };
    QAction* retrain = page()->advancedMenu()->action(ui::DashboardMenu::Entry::RetrainModel);
    // The dot is a child label of the Retrain entry's widget. The checks expect it hidden before
    // training and shown after.
    QWidget* dot = qobject_cast<QWidgetAction*>(retrain)->defaultWidget()->findChild<QLabel*>(u"menuEntryDot"_s);
    QVERIFY(retrain->isEnabled());
    QVERIFY(dot->isHidden());

    // The rules model runs before any retraining; after it the classifier takes over.
    retrain->trigger();
    // 16 is the number of categorised lines in ledger(). The 60 s wait covers the download,
    // loading the model and training.
    QTRY_VERIFY_WITH_TIMEOUT(notified(u"AI model trained on 16 transactions"_s), 60000);
    // At least four files went through the handler, so the model really did come from the server.
    QVERIFY(requests >= 4);
    QVERIFY(!dot->isHidden());
    QVERIFY(embedding::getEmbeddingClassifier().isTrained());
    // 6 is the number of open lines, t17..t22.
    QTRY_COMPARE(page()->findChild<QLabel*>(u"autoCategorizeStatus"_s)->text(),
                 u"6 uncategorized · AI model trained just now on 16 transactions"_s);

    QTest::mouseClick(page()->findChild<QPushButton*>(u"runAutoCategorize"_s), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(page()->autoCategorizeDialog() && page()->autoCategorizeDialog()->isVisible(), 60000);
    ui::AutoCategorizeDialog* dialog = page()->autoCategorizeDialog();
    const categorization::AutoCategorizeResult& result = *dialog->review().result();
    // Lines written as the ones it learned from are settled; the strangers are left for review.
    QCOMPARE(result.trainingDataCount, 16);
    // t17..t19 repeat learned lines, so at least three should be settled.
    QVERIFY2(result.categorized >= 3, qPrintable(QString::number(result.categorized)));
    // The strangers t20..t22 are expected to be left for review.
    QVERIFY(!dialog->review().remaining().isEmpty());
    // t18 is the open NETFLIX.COM line; it must take the category of the four learned NETFLIX.COM
    // lines.
    for (const core::Transaction& t : app->store().transactions()) {
        if (t.id() == u"t18"_s) {
            QCOMPARE(t.category(), u"Subscriptions"_s);
        }
    }
    // Writes a screenshot only when the variable names a folder.
    if (const QString shots = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR"); !shots.isEmpty()) {
        QTest::qWait(300);
        QVERIFY(dialog->grab().save(shots + u"/ai-model-run-dialog.png"_s));
    }
    dialog->close();
    // Pending writes finish before the App is destroyed. The classifier is then discarded so no
    // later test starts from this one's training.
    app->store().waitForWrites();
    app.reset();
    embedding::discardEmbeddingClassifier();
}

QTEST_MAIN(TestAiModelFromServer)
#include "TestAiModelFromServer.moc"
