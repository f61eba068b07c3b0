/*
 * Qt Test suite that drives the dashboard's auto-categorize card and results dialog through a full
 * App built over a temporary key-value store. Each test seeds a ledger through Fixture and waits
 * until the dashboard page is ready. It then either runs the built-in keyword model or installs
 * FakeClassifier through EmbeddingClassifierAccessProvider, so that the test itself decides when
 * progress and completion callbacks fire. Outcomes are read back through widget object names, the
 * notifications currently shown and the categories held in the store. sharedClassifierRun instead
 * runs the real EmbeddingService with an encoder lambda that maps descriptions to unit vectors, so
 * its confidences come from vector geometry.
 */
#include "SampleLedger.h"
#include "categorization/AutoCategorize.h"
#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/embedding/EmbeddingClassifier.h"
#include "categorization/embedding/EmbeddingService.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/AutoCategorizeDialog.h"
#include "ui/pages/dashboard/AutoCategorizeRun.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/App.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"

#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeZone>
#include <QToolButton>

#include <cmath>

using namespace Qt::StringLiterals;
using categorization::AutoCategorizeResult;
using categorization::FailedCategorization;
using ui::EmbeddingClassifierAccess;

namespace {

// Builds a transaction dated at noon on the given day of May 2024. The default day of 1 is what
// settlingEntries expects to see as "May 1, 2024".
core::Transaction line(const QString& id, const QString& description, double amount, const QString& category = {},
                       int day = 1)
{
    core::Transaction t;
    t.setId(id)
        .setDate(QDateTime(QDate(2024, 5, day), QTime(12, 0)).toMSecsSinceEpoch())
        .setDescription(description)
        .setAmount(amount);
    // An empty category argument leaves the category unset rather than setting it to an empty
    // string, so u1 and u3 below start with no category at all, while u2 carries the literal
    // "uncategorized" text; the card counts both kinds as open.
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    return t;
}

// Six categorised lines in two clear categories, and four open ones: two the keyword model settles,
// and two it cannot place.
core::TransactionList ledger()
{
    // u3 and u4 differ only in case and surrounding spaces, which is the pairing the tests use
    // when settling one entry also settles its companion. Six categorised lines give the "6
    // examples" shown on the card.
    return {
        line(u"f1"_s, u"PIZZA PLACE"_s, -10, u"Food & Drink"_s),
        line(u"f2"_s, u"PIZZA PLACE"_s, -11, u"Food & Drink"_s),
        line(u"f3"_s, u"PIZZA PLACE"_s, -12, u"Food & Drink"_s),
        line(u"t1"_s, u"METRO CARD"_s, -2, u"Travel"_s),
        line(u"t2"_s, u"METRO CARD"_s, -3, u"Travel"_s),
        line(u"t3"_s, u"METRO CARD"_s, -4, u"Travel"_s),
        line(u"u1"_s, u"PIZZA PLACE"_s, -13),
        line(u"u2"_s, u"METRO CARD"_s, -5, u"uncategorized"_s),
        line(u"u3"_s, u"Corner Café"_s, -7.5),
        line(u"u4"_s, u"  corner café "_s, -8),
    };
}

// Stands in for the embedding classifier: it answers when the test says so.
struct FakeClassifier
{
    // Each of these fields is returned or filled by the matching lambda in access, so a test
    // steers the dashboard by setting fields and reads back what the dashboard passed in.
    bool trained = true;
    std::optional<EmbeddingClassifierAccess::Training> training;
    bool retraining = false;
    int runs = 0;
    core::TransactionList given;
    EmbeddingClassifierAccess::Progress progress;
    EmbeddingClassifierAccess::Done done;
    // Every lambda in access captures this, so a FakeClassifier must not be copied or moved. It is
    // always declared before the provider scope and the Fixture, which destroys it after both.
    EmbeddingClassifierAccess access;

    FakeClassifier()
    {
        access.isTrained = [this] { return trained; };
        access.training = [this] { return training; };
        access.isRetraining = [this] { return retraining; };
        // Nothing is computed here: the call is counted, the list is recorded, and both callbacks
        // are kept so the test can invoke progress and done later, in any order and any number of
        // times.
        access.autoCategorize = [this](const core::TransactionList& list, EmbeddingClassifierAccess::Progress p,
                                       QObject*, EmbeddingClassifierAccess::Done d) {
            ++runs;
            given = list;
            progress = std::move(p);
            done = std::move(d);
        };
    }
};

struct Fixture
{
    // Members are destroyed in reverse order, so the temporary directory outlives the storage and
    // the App that use its path.
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<ui::App> app;

    explicit Fixture(const core::TransactionList& list, QSize size = {1400, 900})
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        // The ledger is written under the transactions key before the App exists, so the App finds
        // it when it starts and loads it. The result of the write is not checked.
        [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                        QString::fromStdString(core::serializeTransactions(list)));
        // The App opens on the "/dashboard" route, which is why page() can cast the current page
        // to Dashboard.
        app = std::make_unique<ui::App>(ui::AppEnvironment(*kv), u"/dashboard"_s);
        app->resize(size);
        app->show();
        app->start();
    }
    // Pending store writes are awaited before the App is destroyed, so no write is still running
    // while the App and then the directory go away.
    ~Fixture()
    {
        app->store().waitForWrites();
        app.reset();
    }

    ui::Dashboard* page() const { return qobject_cast<ui::Dashboard*>(app->currentPage()); }
    // Loading is not finished the moment start() returns, so tests poll this with QTRY_VERIFY. It
    // needs the store loaded, a Dashboard as the current page, and the card created.
    bool ready() const
    {
        return app->store().isLoaded() && page() && page()->findChild<QWidget*>(u"autoCategorizeCard"_s);
    }
    template <typename W> W* find(const QString& objectName) const { return page()->findChild<W*>(objectName); }
    QPushButton* runButton() const { return find<QPushButton>(u"runAutoCategorize"_s); }
    // A dialog that exists but is hidden counts as absent, so QTRY_VERIFY(f.dialog()) waits until
    // it is actually shown.
    ui::AutoCategorizeDialog* dialog() const
    {
        ui::AutoCategorizeDialog* d = page()->autoCategorizeDialog();
        return d && d->isVisible() ? d : nullptr;
    }
    QStringList notes() const
    {
        QStringList out;
        for (const ui::Notification& n : app->notifications().shown()) {
            out << n.text;
        }
        return out;
    }
    // "<gone>" marks a deleted transaction, which keeps it apart from one whose category is empty.
    QString category(const QString& id) const
    {
        for (const auto& t : app->store().transactions()) {
            if (t.id() == id) {
                return t.category();
            }
        }
        return u"<gone>"_s;
    }
    // Only visible entries are returned. A settled entry can linger hidden for a while before it
    // is removed, which is why the tests wait on !f.entry(id).
    QWidget* entry(const QString& id) const
    {
        for (QWidget* w : dialog()->findChildren<QWidget*>(u"reviewEntry"_s)) {
            if (w->property("transactionId").toString() == id && w->isVisible()) {
                return w;
            }
        }
        return nullptr;
    }
    // Reads the dialog's review model rather than its widgets, so this list changes as soon as an
    // entry is settled.
    QStringList entryIds() const
    {
        QStringList out;
        for (const auto& e : dialog()->review().remaining()) {
            out << e.failed.transaction.id();
        }
        return out;
    }
};

// The percentage is formatted with one decimal place, so a confidence of 0.4512 becomes 45.12,
// shown as "45.1", and the reason reads "Confidence too low (45.1% < 60%)". The 60% is fixed text
// here.
FailedCategorization failure(const core::Transaction& t, std::optional<QString> suggestion, double confidence)
{
    return {t, u"Confidence too low (%1% < 60%)"_s.arg(confidence * 100, 0, 'f', 1), std::move(suggestion), confidence};
}

// A classifier's result over ledger(): u1 categorised, the rest left for review.
AutoCategorizeResult classifierResult(const core::TransactionList& given)
{
    // Starts from whatever list the classifier was given, so edits made afterwards are invisible
    // to this result, exactly as a real run would be.
    AutoCategorizeResult r;
    r.transactions = given;
    r.trainingDataCount = 6;
    for (core::Transaction& t : r.transactions) {
        if (t.id() == u"u1"_s) {
            t.setCategory(u"Food & Drink"_s);
            // Only u1 is counted as categorised, so categorized is 1 and skipped ends up as 3 (u2,
            // u3, u4), in that order.
            ++r.categorized;
        }
    }
    for (const core::Transaction& t : given) {
        if (t.id() == u"u2"_s) {
            // The suggestion is still carried even at 0: settlingEntries expects the badge to be
            // hidden but the hand input to be prefilled with "Travel".
            r.failed << failure(t, u"Travel"_s, 0.0); // no suggestion shown at 0
        } else if (t.id() == u"u3"_s) {
            r.failed << failure(t, u"Food & Drink"_s, 0.4512);
        } else if (t.id() == u"u4"_s) {
            r.failed << failure(t, u"Travel"_s, 0.35);
        }
    }
    r.skipped = int(r.failed.size());
    return r;
}

using categorization::embedding::Vector;

// Returns a 384-dimensional unit vector along axis i; i must lie below 384.
Vector axis(int i)
{
    Vector v(384, 0.0F);
    v[static_cast<size_t>(i)] = 1.0F;
    return v;
}

// Halfway between the first two axes: equally close to both centroids.
Vector between()
{
    // Both components are sqrt(0.5) ≈ 0.7071, so the vector has unit length and the same
    // similarity to either axis; neither centroid wins.
    Vector v(384, 0.0F);
    v[0] = v[1] = static_cast<float>(std::sqrt(0.5));
    return v;
}

} // namespace

// Qt Test runs these private slots in declaration order, calls initTestCase once before the rest,
// and runs sharedClassifierRun once for each row of its _data slot.
class TestAutoCategorizeDialog : public QObject
{
    Q_OBJECT
private slots:
    // Applied once so every test lays out its widgets with the application's own style.
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void rulesRunFromTheCard();
    void runThatCategorizesNothing();
    void classifierStatusAndWarning();
    void classifierRunKeepsEditsMadeMeanwhile();
    void modelThatCannotLoad();
    void settlingEntries();
    void manualInputWithNames();
    void leavingDuringARunAbandonsIt();
    void sharedClassifierRun_data();
    void sharedClassifierRun();
    void screenshots();
};

// With no classifier provider installed, the card reports and uses the keyword model.
void TestAutoCategorizeDialog::rulesRunFromTheCard()
{
    Fixture f(ledger());
    QTRY_VERIFY(f.ready());
    auto* card = f.find<QWidget>(u"autoCategorizeCard"_s);
    QVERIFY(card->isVisible());
    QCOMPARE(f.find<QLabel>(u"autoCategorizeTitle"_s)->text(), u"Auto-Categorize Transactions"_s);
    QCOMPARE(f.find<QLabel>(u"autoCategorizeStatus"_s)->text(),
             u"4 uncategorized · Using keyword model (6 examples)"_s);
    QVERIFY(!f.find<QLabel>(u"autoCategorizeWarning"_s)->isVisible());
    // The card sits between the figure cards and the filter bar.
    QVERIFY(card->y() > f.find<QWidget>(u"totalSpendingCard"_s)->parentWidget()->y());
    QVERIFY(card->y() < f.find<QWidget>(u"filterBar"_s)->y());

    QPushButton* run = f.runButton();
    QCOMPARE(run->text(), u"Run Auto-Categorization"_s);
    // The checks that follow run before the event loop turns, catching the running state: button
    // text changed, button disabled, a single progress notice shown.
    QTest::mouseClick(run, Qt::LeftButton);
    QCOMPARE(run->text(), u"Categorizing…"_s);
    QVERIFY(!run->isEnabled());
    QCOMPARE(f.notes(), QStringList{u"Categorizing transactions…"_s});

    // The result arrives through the event loop, so the test waits for the dialog. The progress
    // notice is then replaced by the success notice, not added to it.
    QTRY_VERIFY(f.dialog());
    QCOMPARE(f.category(u"u1"_s), u"Food & Drink"_s);
    QCOMPARE(f.category(u"u2"_s), u"Travel"_s);
    QCOMPARE(f.notes(), QStringList{u"Auto-categorized 2 transactions"_s});
    QCOMPARE(run->text(), u"Run Auto-Categorization"_s);
    QVERIFY(run->isEnabled());
    // The two lines the run settled now count as examples: 6 + 2 = 8. The dialog's description
    // still shows the 6 lines the run trained on.
    QCOMPARE(f.find<QLabel>(u"autoCategorizeStatus"_s)->text(),
             u"2 uncategorized · Using keyword model (8 examples)"_s);

    ui::AutoCategorizeDialog* d = f.dialog();
    QCOMPARE(d->findChild<QLabel*>(u"dialogTitle"_s)->text(), u"Auto-Categorization Results"_s);
    QCOMPARE(d->findChild<QLabel*>(u"dialogDescription"_s)->text(), u"Model trained on 6 categorized transactions"_s);
    QCOMPARE(d->findChild<QLabel*>(u"tileCategorizedValue"_s)->text(), u"2"_s);
    QCOMPARE(d->findChild<QLabel*>(u"tileRemainingValue"_s)->text(), u"2"_s);
    QCOMPARE(d->findChild<QLabel*>(u"tileTrainingDataValue"_s)->text(), u"6"_s);
    QCOMPARE(d->findChild<QLabel*>(u"successMessage"_s)->text(), u"✓ Successfully auto-categorized 2 transactions"_s);
    QCOMPARE(d->findChild<QLabel*>(u"reviewHeading"_s)->text(), u"Transactions Requiring Manual Review (2)"_s);
    // u1 and u2 were placed, so only the café pair remains for review.
    QCOMPARE(f.entryIds(), (QStringList{u"u3"_s, u"u4"_s}));
    QCOMPARE(d->findChild<QPushButton*>(u"closeButton"_s)->text(), u"Close"_s);
    QTest::mouseClick(d->findChild<QPushButton*>(u"closeButton"_s), Qt::LeftButton);
    QTRY_VERIFY(!f.page()->autoCategorizeDialog());
    // Closing undoes nothing.
    QCOMPARE(f.category(u"u1"_s), u"Food & Drink"_s);
}

// Exercises the case where too little training data is present, so nothing can be placed.
void TestAutoCategorizeDialog::runThatCategorizesNothing()
{
    // mid(2) drops f1 and f2, leaving f3 and t1–t3 as four categorised lines, one short of the
    // five the message asks for, hence "1 more". The four open lines all remain.
    core::TransactionList list = ledger().mid(2); // four categorised lines
    Fixture f(list);
    QTRY_VERIFY(f.ready());
    const core::TransactionList before = f.app->store().transactions();
    QTest::mouseClick(f.runButton(), Qt::LeftButton);
    QTRY_VERIFY(f.dialog());
    QCOMPARE(f.app->store().transactions(), before);
    // With nothing categorised, the progress notice is removed and no success notice replaces it.
    QVERIFY(f.notes().isEmpty()); // the progress message went, and no success was claimed
    ui::AutoCategorizeDialog* d = f.dialog();
    QCOMPARE(d->findChild<QLabel*>(u"tileCategorizedValue"_s)->text(), u"0"_s);
    QCOMPARE(d->findChild<QLabel*>(u"tileRemainingValue"_s)->text(), u"4"_s);
    QVERIFY(d->findChild<QWidget*>(u"notEnoughData"_s)->isVisible());
    QCOMPARE(d->findChild<QLabel*>(u"notEnoughDataTitle"_s)->text(), u"⚠ Not Enough Training Data"_s);
    QCOMPARE(d->findChild<QLabel*>(u"notEnoughDataDetail"_s)->text(),
             u"The model needs at least 5 categorized transactions to learn patterns. You currently have 4. Please "
             "manually categorize 1 more transaction and try again."_s);
    QVERIFY(!d->findChild<QWidget*>(u"reviewScroll"_s)->isVisible());
    QVERIFY(!d->findChild<QLabel*>(u"successMessage"_s)->isVisible());
    QVERIFY(!d->findChild<QLabel*>(u"allDoneMessage"_s)->isVisible());
    QVERIFY(d->findChildren<QWidget*>(u"reviewEntry"_s).isEmpty());
}

// Tests the card's status text and retrain warning while a classifier is installed.
void TestAutoCategorizeDialog::classifierStatusAndWarning()
{
    FakeClassifier classifier;
    // Trained three hours ago on 4 lines, which the status shows as "3h ago on 4 transactions".
    classifier.training = EmbeddingClassifierAccess::Training{QDateTime::currentMSecsSinceEpoch() - 3 * 3600 * 1000, 4};
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    core::TransactionList list = ledger();
    // Seventeen Books lines raise the categorised count from 6 to 23.
    for (int i = 0; i < 17; ++i) {
        list << line(u"x%1"_s.arg(i), u"BOOKSHOP"_s, -9, u"Books"_s);
    }
    Fixture f(list);
    QTRY_VERIFY(f.ready());
    // 23 categorised lines, 4 when trained: 19 new ones are not yet worth a warning.
    QCOMPARE(f.find<QLabel>(u"autoCategorizeStatus"_s)->text(),
             u"4 uncategorized · AI model trained 3h ago on 4 transactions"_s);
    QVERIFY(!f.find<QLabel>(u"autoCategorizeWarning"_s)->isVisible());
    // Categorising u1 makes 24 − 4 = 20 new lines, and the warning appears; at 19 it stayed
    // hidden.
    f.app->store().updateTransaction(u"u1"_s, core::TransactionChanges().setCategory(u"Food & Drink"_s));
    QTRY_VERIFY(f.find<QLabel>(u"autoCategorizeWarning"_s)->isVisible());
    QCOMPARE(f.find<QLabel>(u"autoCategorizeWarning"_s)->text(),
             u"⚠ 20 new categorizations since last retrain — consider retraining the AI model"_s);

    // A retraining holds the button back.
    classifier.retraining = true;
    // Changing a field of the fake emits no signal, so the card is refreshed by hand.
    f.page()->updateAutoCategorizeCard();
    QVERIFY(!f.runButton()->isEnabled());
    QCOMPARE(f.runButton()->text(), u"Run Auto-Categorization"_s);
    classifier.retraining = false;
    f.page()->updateAutoCategorizeCard();
    QVERIFY(f.runButton()->isEnabled());

    // Every open line categorised: the card goes.
    for (const QString& id : {u"u2"_s, u"u3"_s, u"u4"_s}) {
        f.app->store().updateTransaction(id, core::TransactionChanges().setCategory(u"Misc"_s));
    }
    QTRY_VERIFY(!f.find<QWidget>(u"autoCategorizeCard"_s)->isVisible());
}

// Tests that a classifier run does not overwrite edits the user makes while it is in flight.
void TestAutoCategorizeDialog::classifierRunKeepsEditsMadeMeanwhile()
{
    FakeClassifier classifier;
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    Fixture f(ledger());
    QTRY_VERIFY(f.ready());
    QTest::mouseClick(f.runButton(), Qt::LeftButton);
    // The fake is called synchronously from the click, so the run count and the given list can be
    // checked at once.
    QCOMPARE(classifier.runs, 1);
    QCOMPARE(classifier.given, f.app->store().transactions());
    classifier.progress(1, 4);
    QCOMPARE(f.notes(), QStringList{u"Categorizing… 1/4"_s});
    // A second press while the run goes starts nothing.
    f.page()->runAutoCategorization();
    QCOMPARE(classifier.runs, 1);

    // While the classifier embeds, the user edits u1 by hand, deletes u3 and changes u4's amount.
    persistence::TransactionStore& store = f.app->store();
    store.updateTransaction(u"u1"_s, core::TransactionChanges().setCategory(u"Takeaway"_s));
    store.deleteTransaction(u"u3"_s);
    store.updateTransaction(u"u4"_s, core::TransactionChanges().setAmount(-9));

    // The classifier's answer was computed from the list as it was, categorising u1 and u2.
    AutoCategorizeResult r = classifierResult(classifier.given);
    for (core::Transaction& t : r.transactions) {
        if (t.id() == u"u2"_s) {
            t.setCategory(u"Travel"_s);
            ++r.categorized;
        }
    }
    r.failed.removeIf([](const FailedCategorization& e) { return e.transaction.id() == u"u2"_s; });
    r.skipped = int(r.failed.size());
    classifier.progress(4, 4);
    QCOMPARE(f.notes(), QStringList{u"Categorizing… 4/4"_s});
    classifier.done(r);

    // u1 was edited by hand after the snapshot, so the run's category for it is dropped; only u2
    // is applied, which is why the notice says "1 transaction".
    QCOMPARE(f.category(u"u1"_s), u"Takeaway"_s); // not overwritten
    QCOMPARE(f.category(u"u3"_s), u"<gone>"_s);   // not brought back
    QCOMPARE(f.category(u"u2"_s), u"Travel"_s);   // untouched meanwhile: the run's category
    // u4 was a failure in the result, so it stays without a category; its amount edit made
    // meanwhile does not bring it back into play.
    QCOMPARE(f.category(u"u4"_s), QString());
    // Ten lines minus the deleted u3.
    QCOMPARE(store.transactions().size(), 9);
    QCOMPARE(f.notes(), QStringList{u"Auto-categorized 1 transaction"_s});
    QVERIFY(f.dialog());
    QCOMPARE(f.dialog()->findChild<QLabel*>(u"tileCategorizedValue"_s)->text(), u"1"_s);
    QCOMPARE(f.entryIds(), QStringList{u"u4"_s}); // the deleted line is not offered for review
    QVERIFY(f.runButton()->isEnabled());

    // A late second answer of the same run changes nothing.
    classifier.done(classifierResult(classifier.given));
    QCOMPARE(f.category(u"u1"_s), u"Takeaway"_s);
}

// Tests the outcome when the classifier's done callback reports no result.
void TestAutoCategorizeDialog::modelThatCannotLoad()
{
    FakeClassifier classifier;
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    Fixture f(ledger());
    QTRY_VERIFY(f.ready());
    const core::TransactionList before = f.app->store().transactions();
    QTest::mouseClick(f.runButton(), Qt::LeftButton);
    QVERIFY(!f.runButton()->isEnabled());
    // std::nullopt is the completion the fake uses for a model that could not load: an error
    // notice replaces the progress notice, no dialog opens, and no last result is kept.
    classifier.done(std::nullopt);
    QCOMPARE(f.notes(),
             QStringList{u"Could not load the AI model. Check your connection for the first-time model download."_s});
    QCOMPARE(f.app->notifications().shown().at(0).kind, ui::NotificationKind::Error);
    QVERIFY(!f.page()->autoCategorizeDialog());
    QCOMPARE(f.app->store().transactions(), before);
    QVERIFY(f.runButton()->isEnabled());
    QCOMPARE(f.runButton()->text(), u"Run Auto-Categorization"_s);
    QVERIFY(!f.page()->autoCategorizeRun()->lastResult());
}

// Tests settling review entries, first by accepting a suggestion, then through the hand input.
void TestAutoCategorizeDialog::settlingEntries()
{
    FakeClassifier classifier;
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    Fixture f(ledger());
    QTRY_VERIFY(f.ready());
    f.page()->runAutoCategorization();
    classifier.done(classifierResult(classifier.given));
    QVERIFY(f.dialog());
    // Entries follow the order of the result's failed list.
    QCOMPARE(f.entryIds(), (QStringList{u"u2"_s, u"u3"_s, u"u4"_s}));

    // The card of an entry: description, date, amount as an absolute value, reason.
    QWidget* u3 = f.entry(u"u3"_s);
    QVERIFY(u3);
    // The amount of −7.5 is shown as an absolute value in dollars.
    QCOMPARE(u3->findChild<QLabel*>(u"entryAmount"_s)->text(), u"$7.50"_s);
    QCOMPARE(u3->findChild<QLabel*>(u"entryDate"_s)->text(), u"May 1, 2024"_s);
    QCOMPARE(u3->findChild<QLabel*>(u"entryReason"_s)->text(), u"Confidence too low (45.1% < 60%)"_s);
    QCOMPARE(u3->findChild<QLabel*>(u"suggestionBadge"_s)->text(), u"Food & Drink (45.1%)"_s);
    // A confidence of 0 shows no suggestion, only the hand input.
    QWidget* u2 = f.entry(u"u2"_s);
    QVERIFY(!u2->findChild<QLabel*>(u"suggestionBadge"_s));
    QVERIFY(!u2->findChild<QPushButton*>(u"acceptSuggestion"_s));
    QVERIFY(u2->findChild<QPushButton*>(u"setCategoryManually"_s)->isVisible());

    // Accepting u3's suggestion settles u4 too (same description but for case and spaces), one
    // notification per line.
    QTest::mouseClick(u3->findChild<QPushButton*>(u"acceptSuggestion"_s), Qt::LeftButton);
    QCOMPARE(f.category(u"u3"_s), u"Food & Drink"_s);
    QCOMPARE(f.category(u"u4"_s), u"Food & Drink"_s);
    QCOMPARE(f.notes().count(u"Updated to Food & Drink"_s), 2);
    QCOMPARE(f.entryIds(), QStringList{u"u2"_s});
    QCOMPARE(f.dialog()->findChild<QLabel*>(u"tileRemainingValue"_s)->text(), u"1"_s);
    // The categorised tile keeps the run's own count of 1; settling entries by hand lowers only
    // the remaining tile.
    QCOMPARE(f.dialog()->findChild<QLabel*>(u"tileCategorizedValue"_s)->text(), u"1"_s);
    QCOMPARE(f.dialog()->findChild<QLabel*>(u"reviewHeading"_s)->text(), u"Transactions Requiring Manual Review (1)"_s);
    QTRY_VERIFY(!f.entry(u"u3"_s));

    // The hand input: Escape closes the input and leaves the dialog open.
    QTest::mouseClick(u2->findChild<QPushButton*>(u"setCategoryManually"_s), Qt::LeftButton);
    auto* input = u2->findChild<QLineEdit*>(u"manualCategoryInput"_s);
    QVERIFY(input->isVisible());
    QCOMPARE(input->placeholderText(), u"Enter category..."_s);
    QCOMPARE(input->text(), u"Travel"_s); // the suggestion, though its confidence was too small to show
    QTRY_VERIFY(input->hasFocus());
    QTest::keyClick(input, Qt::Key_Escape);
    QVERIFY(!input->isVisible());
    QVERIFY(f.dialog());

    // A blank input keeps the input open; a typed category is stored trimmed.
    QTest::mouseClick(u2->findChild<QPushButton*>(u"setCategoryManually"_s), Qt::LeftButton);
    input->clear();
    QTest::keyClicks(input, u"   "_s);
    QTest::keyClick(input, Qt::Key_Return);
    QVERIFY(input->isVisible());
    QCOMPARE(f.category(u"u2"_s), u"uncategorized"_s);
    QTest::keyClicks(input, u"Commute "_s);
    QTest::mouseClick(u2->findChild<QToolButton*>(u"confirmManualCategory"_s), Qt::LeftButton);
    QCOMPARE(f.category(u"u2"_s), u"Commute"_s);
    QVERIFY(f.entryIds().isEmpty());
    QCOMPARE(f.dialog()->findChild<QLabel*>(u"allDoneMessage"_s)->text(),
             u"✓ All transactions have been categorized!"_s);
    QVERIFY(f.dialog()->findChild<QLabel*>(u"allDoneMessage"_s)->isVisible());
    QVERIFY(!f.dialog()->findChild<QWidget*>(u"reviewScroll"_s)->isVisible());
    auto* done = f.dialog()->findChild<QPushButton*>(u"closeButton"_s);
    QCOMPARE(done->text(), u"Done"_s);
    // The last open line is settled: the card goes, the dialog stays until closed.
    QTRY_VERIFY(!f.find<QWidget>(u"autoCategorizeCard"_s)->isVisible());
    QTest::mouseClick(done, Qt::LeftButton);
    QTRY_VERIFY(!f.page()->autoCategorizeDialog());
}

// Tests the category names offered under the hand input as the user types.
void TestAutoCategorizeDialog::manualInputWithNames()
{
    FakeClassifier classifier;
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    core::TransactionList list = ledger();
    // Names for the input to offer, beside "Food & Drink", "Travel" and "Uncategorized".
    for (const QString& name :
         {u"Rent"_s, u"Restaurants"_s, u"Refunds"_s, u"Groceries"_s, u"Stores"_s, u"Repairs"_s, u"Car Care"_s}) {
        // Each extra line is categorised with its own name, which adds that name to those the
        // input can offer.
        list << line(u"c-"_s + name, name.toUpper(), -1, name);
    }
    Fixture f(list);
    QTRY_VERIFY(f.ready());
    f.page()->runAutoCategorization();
    classifier.done(classifierResult(classifier.given));
    QWidget* u2 = f.entry(u"u2"_s);
    QTest::mouseClick(u2->findChild<QPushButton*>(u"setCategoryManually"_s), Qt::LeftButton);
    auto* input = u2->findChild<QLineEdit*>(u"manualCategoryInput"_s);
    input->clear();
    // "re" occurs, in any case, in Car Care, Refunds, Rent, Repairs, Restaurants and Stores but in
    // none of the other names. Sorted by character code that order holds, since 'C' < 'R' < 'S'
    // and "Ref" < "Ren" < "Rep" < "Res", and only the first five are shown.
    QTest::keyClicks(input, u"RE"_s);
    const auto names = [u2] {
        QStringList out;
        // Reads only u2's visible name buttons, so once u2's input closes this list is empty even
        // while u3 shows names.
        for (auto* b : u2->findChildren<QPushButton*>(u"manualSuggestion"_s)) {
            if (b->isVisible()) {
                out << b->text();
            }
        }
        return out;
    };
    // The first five in character-code order that contain "re" in any case: "Stores" is the sixth.
    QCOMPARE(names(), (QStringList{u"Car Care"_s, u"Refunds"_s, u"Rent"_s, u"Repairs"_s, u"Restaurants"_s}));
    // "ren" leaves only Rent.
    QTest::keyClicks(input, u"n"_s);
    QCOMPARE(names(), QStringList{u"Rent"_s});
    // Opening another entry's input closes this one.
    QWidget* u3 = f.entry(u"u3"_s);
    QTest::mouseClick(u3->findChild<QPushButton*>(u"setCategoryManually"_s), Qt::LeftButton);
    QVERIFY(!input->isVisible());
    auto* other = u3->findChild<QLineEdit*>(u"manualCategoryInput"_s);
    QCOMPARE(other->text(), u"Food & Drink"_s);
    other->clear();
    QTest::keyClicks(other, u"&"_s);
    QCOMPARE(names(), QStringList());
    auto* food = u3->findChild<QPushButton*>(u"manualSuggestion"_s);
    QVERIFY(food && food->isVisible());
    // A QPushButton treats '&' as a mnemonic marker, so the literal ampersand is stored doubled.
    QCOMPARE(food->text(), u"Food && Drink"_s); // shown as "Food & Drink"
    // Pressing a name applies it at once, to u3 and its companion u4.
    QTest::mousePress(food, Qt::LeftButton);
    QCOMPARE(f.category(u"u3"_s), u"Food & Drink"_s);
    QCOMPARE(f.category(u"u4"_s), u"Food & Drink"_s);
    QCOMPARE(f.entryIds(), QStringList{u"u2"_s});
}

// Tests that navigating away during a run abandons it and leaves the store untouched.
void TestAutoCategorizeDialog::leavingDuringARunAbandonsIt()
{
    FakeClassifier classifier;
    ui::EmbeddingClassifierAccessProvider scope(classifier.access);
    Fixture f(ledger());
    QTRY_VERIFY(f.ready());
    const core::TransactionList before = f.app->store().transactions();
    f.page()->runAutoCategorization();
    QCOMPARE(f.notes(), QStringList{u"Categorizing transactions…"_s});
    f.app->navigation().navigate(u"/analytics"_s);
    // The dashboard is no longer the current page, so page() returns null.
    QTRY_VERIFY(!f.page());
    // The page that started the run goes once the event loop turns, and its notice with it.
    QTRY_VERIFY(f.notes().isEmpty());
    // Callbacks kept from the abandoned run are still invoked, and must neither show a notice nor
    // change the store.
    classifier.progress(2, 4);
    classifier.done(classifierResult(classifier.given));
    QVERIFY(f.notes().isEmpty());
    QCOMPARE(f.app->store().transactions(), before);
}

// Two rows: one where the encoder loads and one where loading throws.
void TestAutoCategorizeDialog::sharedClassifierRun_data()
{
    QTest::addColumn<bool>("loads");
    QTest::newRow("the model loads") << true;
    QTest::newRow("the model cannot load") << false;
}

// Runs the real embedding classifier path end to end, with an encoder lambda that stands in for
// the model.
void TestAutoCategorizeDialog::sharedClassifierRun()
{
    using namespace categorization::embedding;
    QFETCH(bool, loads);
    // The embedding service in place, on a stand-in model: the pizza line lies on the first centroid,
    // the metro line on the second, and everything else halfway between them.
    EmbeddingService service(nullptr, [loads]() -> EncodeBatch {
        if (!loads) {
            throw std::runtime_error("no connection");
        }
        return [](const QStringList& texts) {
            std::vector<Vector> out;
            for (const QString& text : texts) {
                out.push_back(text == u"PIZZA PLACE"_s ? axis(0) : text == u"METRO CARD"_s ? axis(1) : between());
            }
            return out;
        };
    });
    EmbeddingServiceScope serviceScope(service);
    // Drops any classifier left over from an earlier row, so the import below starts clean on this
    // service.
    discardEmbeddingClassifier();
    EmbeddingModelExport record;
    record.centroids = {{u"Food & Drink"_s, axis(0)}, {u"Travel"_s, axis(1)}};
    record.trainedAt =
        QDateTime::fromMSecsSinceEpoch(QDateTime::currentMSecsSinceEpoch() - 3 * 3600 * 1000, QTimeZone::utc())
            .toString(Qt::ISODateWithMs);
    record.trainedOnCount = 6;
    // Two centroids on the first two axes, trained three hours ago on six lines, give the "AI
    // model trained 3h ago on 6 transactions" status.
    getEmbeddingClassifier().importData(record);
    {
        // The braces make the Fixture, and its App, go before the classifier is discarded below
        // and before the service scope ends.
        Fixture f(ledger());
        QTRY_VERIFY(f.ready());
        QCOMPARE(f.find<QLabel>(u"autoCategorizeStatus"_s)->text(),
                 u"4 uncategorized · AI model trained 3h ago on 6 transactions"_s);
        const core::TransactionList before = f.app->store().transactions();
        QTest::mouseClick(f.runButton(), Qt::LeftButton);
        if (!loads) {
            // The load fails after the click has returned, so the test polls until the error
            // notice appears.
            QTRY_COMPARE(
                f.notes(),
                QStringList{
                    u"Could not load the AI model. Check your connection for the first-time model download."_s});
            QVERIFY(!f.page()->autoCategorizeDialog());
            QCOMPARE(f.app->store().transactions(), before);
            QVERIFY(f.runButton()->isEnabled());
        } else {
            QTRY_VERIFY(f.dialog());
            // PIZZA PLACE maps onto the Food & Drink centroid and METRO CARD onto the Travel one.
            // Both café descriptions map to the halfway vector, whose equal similarity to the two
            // centroids the dialog shows as 50.0%, below the 60% bar, with Food & Drink as the
            // suggestion.
            QCOMPARE(f.category(u"u1"_s), u"Food & Drink"_s);
            QCOMPARE(f.category(u"u2"_s), u"Travel"_s);
            QCOMPARE(f.notes(), QStringList{u"Auto-categorized 2 transactions"_s});
            QCOMPARE(f.entryIds(), (QStringList{u"u3"_s, u"u4"_s}));
            QWidget* u3 = f.entry(u"u3"_s);
            QCOMPARE(u3->findChild<QLabel*>(u"entryReason"_s)->text(), u"Confidence too low (50.0% < 60%)"_s);
            QCOMPARE(u3->findChild<QLabel*>(u"suggestionBadge"_s)->text(), u"Food & Drink (50.0%)"_s);
        }
    }
    // Discarded again so no classifier imported here outlives this test.
    discardEmbeddingClassifier();
}

// Writes screenshots of the card and the dialog, and runs only when the output directory is set in
// the environment.
void TestAutoCategorizeDialog::screenshots()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    // Some lines lose their category, so that the run has lines to settle beside those it cannot.
    core::TransactionList list = sample::householdLedger(1800);
    // Clears the category of every 40th line, starting with the first.
    for (qsizetype i = 0; i < list.size(); i += 40) {
        list[i].setCategory(QString());
    }
    Fixture f(list);
    // A large ledger loads and classifies more slowly, hence the 20-second timeouts.
    QTRY_VERIFY_WITH_TIMEOUT(f.ready(), 20000);
    QVERIFY(f.find<QWidget>(u"autoCategorizeCard"_s)->isVisible());
    QVERIFY(f.app->grab().save(outDir + u"/autocat-card.png"_s));
    f.page()->runAutoCategorization();
    QTRY_VERIFY_WITH_TIMEOUT(f.dialog(), 20000);
    ui::AutoCategorizeDialog* d = f.dialog();
    // The shots need both settled and unsettled lines, so the run must have placed some lines and
    // left others for review.
    QVERIFY(!d->review().remaining().isEmpty());
    QVERIFY(d->review().result()->categorized > 0);
    // Gives the widgets time to settle before they are grabbed.
    QTest::qWait(300);
    QVERIFY(d->grab().save(outDir + u"/autocat-dialog.png"_s));
    // An open input with names under it.
    QWidget* first = d->card(d->review().remaining().first().key);
    QTest::mouseClick(first->findChild<QPushButton*>(u"setCategoryManually"_s), Qt::LeftButton);
    auto* input = first->findChild<QLineEdit*>(u"manualCategoryInput"_s);
    input->selectAll();
    QTest::keyClicks(input, u"o"_s);
    QTest::qWait(300);
    QVERIFY(d->grab().save(outDir + u"/autocat-dialog-input.png"_s));
    // The same dialog is captured again under the neon colour theme.
    f.app->theme().setColorTheme(u"neon"_s);
    QTest::qWait(300);
    QVERIFY(d->grab().save(outDir + u"/autocat-dialog-neon.png"_s));
    d->close();
}

// Creates the application object and runs every test slot of TestAutoCategorizeDialog.
QTEST_MAIN(TestAutoCategorizeDialog)
#include "TestAutoCategorizeDialog.moc"
