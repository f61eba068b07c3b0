/*
 * Drives a CategoryEditor inside a real, shown window and checks when an edit is committed,
 * restored or handed to the bulk callback, using only the editor's visible input, badge, buttons,
 * suggestion list and bulk dialog. Each test builds a Fixture, which installs ManualTimers as the
 * timer source before the editor exists, so the focus-loss delay runs only when a test calls
 * advance. The fixture records every single and bulk callback as a Call, and the tests compare
 * those lists with expected ones. The two list-host tests instead wire the editor to a
 * TransactionStore and read the categories back from the store.
 */
#include "ShownText.h"
#include "core/Clock.h"
#include "core/Timers.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/CategoryEditor.h"
#include "ui/components/CategoryEditorHosts.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using ui::CategoryEditor;

namespace {

// Builds a spending line with a fixed date and an amount of -4.5. Only id, description and
// category vary, since those are the fields the editor and its hosts are checked against.
core::Transaction line(const QString& id, const QString& description, const QString& category)
{
    core::Transaction t;
    t.setId(id).setDate(1705294800000).setDescription(description).setCategory(category).setAmount(-4.5);
    return t;
}

// One callback as the tests record it. The defaulted equality lets QCOMPARE check whole lists of
// calls, order included.
struct Call
{
    QString key; // id or description
    QString category;
    bool operator==(const Call&) const = default;
};

// A window with the editor under test and a second input to move the focus to.
struct Fixture
{
    // In place before the editor is made, which takes its timer from it.
    core::ManualTimers timers;
    // Declared after timers and before window, so the scope is set up before the editor is created
    // and is torn down only after the window and its child editor are destroyed, members being
    // destroyed in reverse order.
    core::TimerSource::Scope timerScope{timers};
    QWidget window;
    CategoryEditor* editor = nullptr;
    QLineEdit* elsewhere = nullptr;
    // Filled by the update callback with the transaction id and the new category. The tests expect
    // it to stay empty when an edit ends without a change.
    QList<Call> updates;
    // Filled by the bulk callback with the description and the new category, and only when the
    // fixture was built with offersBulk.
    QList<Call> bulkUpdates;

    // offersBulk decides whether a bulk callback is set. The bulk tests pass true and expect Enter
    // to open a dialog; the others pass false and expect Enter to send an update directly.
    explicit Fixture(bool offersBulk)
    {
        auto* layout = new QVBoxLayout(&window);
        editor = new CategoryEditor(&window);
        elsewhere = new QLineEdit(&window);
        layout->addWidget(editor);
        layout->addWidget(elsewhere);
        layout->addStretch(1);
        editor->setTransaction(line(QStringLiteral("t1"), QStringLiteral("Coffee Shop"), QStringLiteral("Food")));
        // The callbacks capture this, so the lists they fill live exactly as long as the fixture.
        // The fixture holds a QWidget and so cannot be copied anyway.
        editor->setOnUpdate([this](const QString& id, const QString& c) { updates.append({id, c}); });
        if (offersBulk) {
            editor->setOnBulkUpdate([this](const QString& d, const QString& c) { bulkUpdates.append({d, c}); });
        }
        window.resize(400, 300);
        window.show();
        // Makes the window active so that setFocus and hasFocus in the tests reflect real keyboard
        // focus.
        QApplication::setActiveWindow(&window);
    }
    // Looks the child up by object name on each call. The tests depend on these object names being
    // present on the editor's children.
    QLineEdit* input() const { return editor->findChild<QLineEdit*>(QStringLiteral("categoryInput")); }
    QPushButton* badge() const { return editor->findChild<QPushButton*>(QStringLiteral("categoryBadge")); }
    // Clears the whole text, then types key by key, so each keystroke reaches the editor as typing
    // would and the suggestions update along the way. An empty text leaves the input empty.
    void typeValue(const QString& text)
    {
        input()->selectAll();
        input()->del();
        QTest::keyClicks(input(), text);
    }
};

} // namespace

class TestCategoryEditor : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void startsEditingWithTheCurrentCategorySelected();
    void commits_data();
    void commits();
    void commitsOnFocusLossAfterADelay();
    void escapeAndCancelRestore();
    void offersSuggestions();
    void suggestionCommitsAtOnce();
    void bulkDialogAnswers_data();
    void bulkDialogAnswers();
    void dismissedBulkDialogKeepsEditing();
    void committedListHost();
    void stagedListHost();
    void ampersandsShowAsThemselves();
    void bulkDialogHidesSuggestions();
};

// Checks that the badge follows a new category given through setTransaction for the same id, and
// that starting an edit selects the whole current category so typing replaces it.
void TestCategoryEditor::startsEditingWithTheCurrentCategorySelected()
{
    Fixture f(false);
    QCOMPARE(f.badge()->text(), QStringLiteral("Food"));
    // Changed elsewhere while the row stayed: editing starts from the new category.
    f.editor->setTransaction(line(QStringLiteral("t1"), QStringLiteral("Coffee Shop"), QStringLiteral("Dining")));
    QCOMPARE(f.badge()->text(), QStringLiteral("Dining"));
    f.badge()->click();
    QVERIFY(f.editor->isEditing());
    QVERIFY(f.input()->isVisible());
    QCOMPARE(f.input()->text(), QStringLiteral("Dining"));
    QCOMPARE(f.input()->selectedText(), QStringLiteral("Dining"));
    QCOMPARE(f.input()->placeholderText(), QStringLiteral("Enter category..."));
    // Focus arrives through the event loop, so the check waits for it.
    QTRY_VERIFY(f.input()->hasFocus());
}

// Each row gives the typed text, whether the check button or Enter ends the edit, and the updates
// expected. The comparison with the current category "Food" is exact: "food" and "Dining " count
// as changes, while "Food" or an empty text commits nothing.
void TestCategoryEditor::commits_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("byButton");
    QTest::addColumn<QList<Call>>("expected");
    const QList<Call> none;
    QTest::newRow("new name on Enter") << u"Dining"_s << false << QList<Call>{{u"t1"_s, u"Dining"_s}};
    QTest::newRow("new name by the check button") << u"Dining"_s << true << QList<Call>{{u"t1"_s, u"Dining"_s}};
    QTest::newRow("trailing space is kept") << u"Dining "_s << false << QList<Call>{{u"t1"_s, u"Dining "_s}};
    QTest::newRow("other letter case is a change") << u"food"_s << false << QList<Call>{{u"t1"_s, u"food"_s}};
    QTest::newRow("unchanged") << u"Food"_s << false << none;
    QTest::newRow("empty") << u""_s << false << none;
    QTest::newRow("empty by the check button") << u""_s << true << none;
}

void TestCategoryEditor::commits()
{
    QFETCH(QString, typed);
    QFETCH(bool, byButton);
    QFETCH(QList<Call>, expected);
    Fixture f(false);
    f.editor->startEditing();
    f.typeValue(typed);
    if (byButton) {
        f.editor->findChild<QToolButton*>(QStringLiteral("confirmCategory"))->click();
    } else {
        QTest::keyClick(f.input(), Qt::Key_Return);
    }
    QCOMPARE(f.updates, expected);
    QVERIFY(!f.editor->isEditing());
    // When nothing is committed, the input shows the starting category again.
    if (expected.isEmpty()) {
        QCOMPARE(f.input()->text(), QStringLiteral("Food")); // restored
    }
    // The focus loss of ending the edit must not commit a second time.
    QCoreApplication::processEvents();
    // Advancing far past the focus-loss delay lets any pending timer fire. The update list must
    // stay as it was.
    f.timers.advance(1000);
    QCOMPARE(f.updates, expected);
}

// Moving focus elsewhere starts a delay of 200 on the manual timers. At 199 nothing has happened
// and the edit is still open; one more unit commits "Travel" and ends the edit.
void TestCategoryEditor::commitsOnFocusLossAfterADelay()
{
    Fixture f(false);
    f.editor->startEditing();
    QTRY_VERIFY(f.input()->hasFocus());
    f.typeValue(QStringLiteral("Travel"));
    f.elsewhere->setFocus();
    QVERIFY(!f.input()->hasFocus());
    f.timers.advance(199);
    QVERIFY(f.updates.isEmpty());
    QVERIFY(f.editor->isEditing());
    f.timers.advance(1);
    QCOMPARE(f.updates, (QList<Call>{{u"t1"_s, u"Travel"_s}}));
    QVERIFY(!f.editor->isEditing());
}

void TestCategoryEditor::escapeAndCancelRestore()
{
    // Runs the same steps for Escape and for the cancel button. Both must end the edit with "Food"
    // restored and leave no delayed commit behind, even after focus moves away and the timers run.
    for (const bool byButton : {false, true}) {
        Fixture f(false);
        f.editor->startEditing();
        f.typeValue(QStringLiteral("Travel"));
        if (byButton) {
            f.editor->findChild<QToolButton*>(QStringLiteral("cancelCategory"))->click();
        } else {
            QTest::keyClick(f.input(), Qt::Key_Escape);
        }
        QVERIFY(!f.editor->isEditing());
        QCOMPARE(f.input()->text(), QStringLiteral("Food"));
        f.elsewhere->setFocus();
        QCoreApplication::processEvents();
        f.timers.advance(1000);
        QVERIFY(f.updates.isEmpty());
    }
}

void TestCategoryEditor::offersSuggestions()
{
    Fixture f(false);
    // Matching is by substring and ignores case: "foo" matches "Fast Food", "PET FOOD" and
    // "Seafood" but not "Dining". The expected order is that of the list given.
    f.editor->setAllCategories({u"Dining"_s, u"Fast Food"_s, u"Food"_s, u"Food Court"_s, u"Groceries"_s, u"PET FOOD"_s,
                                u"Seafood"_s, u"Travel"_s});
    f.editor->startEditing();
    QVERIFY(f.editor->suggestions().isEmpty()); // the current category is no search
    f.typeValue(QStringLiteral("foo"));
    QCOMPARE(f.editor->suggestions(),
             (QStringList{u"Fast Food"_s, u"Food"_s, u"Food Court"_s, u"PET FOOD"_s, u"Seafood"_s}));
    f.typeValue(QStringLiteral("xyz"));
    QVERIFY(f.editor->suggestions().isEmpty());
    f.typeValue(QStringLiteral("TRA"));
    QCOMPARE(f.editor->suggestions(), QStringList{u"Travel"_s});
    // Clearing the input clears the suggestions as well.
    f.typeValue(QString());
    QVERIFY(f.editor->suggestions().isEmpty());
}

void TestCategoryEditor::suggestionCommitsAtOnce()
{
    Fixture f(false);
    f.editor->setAllCategories({u"Dining"_s, u"Groceries"_s});
    f.editor->startEditing();
    QTRY_VERIFY(f.input()->hasFocus());
    f.typeValue(QStringLiteral("gro"));
    // The suggestion buttons are found by name on the window, not on the editor.
    auto* suggestion = f.window.findChild<QPushButton*>(QStringLiteral("categorySuggestion"));
    QVERIFY(suggestion && suggestion->isVisible());
    // The suggestion takes no focus, and the test then only presses it. The commit must come from
    // the press itself: the input is set to the suggestion, the edit ends and the list empties.
    QCOMPARE(suggestion->focusPolicy(), Qt::NoFocus);
    QTest::mousePress(suggestion, Qt::LeftButton);
    QCOMPARE(f.updates, (QList<Call>{{u"t1"_s, u"Groceries"_s}}));
    QCOMPARE(f.input()->text(), QStringLiteral("Groceries"));
    QVERIFY(!f.editor->isEditing());
    QVERIFY(f.editor->suggestions().isEmpty());
}

// Two answers to the bulk dialog. One sends a single update keyed by id, the other a bulk update
// keyed by the description "Coffee Shop"; neither sends both.
void TestCategoryEditor::bulkDialogAnswers_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QList<Call>>("updates");
    QTest::addColumn<QList<Call>>("bulkUpdates");
    QTest::newRow("only this one") << u"onlyThisOne"_s << QList<Call>{{u"t1"_s, u"Dining"_s}} << QList<Call>{};
    QTest::newRow("apply to all similar")
        << u"applyToAllSimilar"_s << QList<Call>{} << QList<Call>{{u"Coffee Shop"_s, u"Dining"_s}};
}

void TestCategoryEditor::bulkDialogAnswers()
{
    QFETCH(QString, button);
    QFETCH(QList<Call>, updates);
    QFETCH(QList<Call>, bulkUpdates);
    Fixture f(true);
    f.editor->startEditing();
    f.typeValue(QStringLiteral("Dining"));
    QTest::keyClick(f.input(), Qt::Key_Return);
    // With a bulk callback set, Enter opens the dialog instead of committing, and nothing is
    // reported until one of its buttons is pressed.
    QDialog* dialog = f.editor->bulkDialog();
    QVERIFY(dialog && dialog->isVisible());
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Apply to Similar Transactions?"));
    QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("applySimilarDescription"))->text(),
             QStringLiteral("Coffee Shop"));
    QVERIFY(f.updates.isEmpty() && f.bulkUpdates.isEmpty());
    dialog->findChild<QPushButton*>(button)->click();
    QCOMPARE(f.updates, updates);
    QCOMPARE(f.bulkUpdates, bulkUpdates);
    QVERIFY(!f.editor->isEditing());
    QCOMPARE(f.input()->text(), QStringLiteral("Dining")); // keeps the pending value
    // The dialog goes away after the answer, so the check waits for it.
    QTRY_VERIFY(!f.editor->bulkDialog());
    // The focus the dialog took must not ask again once it is answered.
    QCoreApplication::processEvents();
    f.timers.advance(1000);
    QVERIFY(!f.editor->bulkDialog());
    // Exactly one callback fired across both lists.
    QCOMPARE(f.updates.size() + f.bulkUpdates.size(), 1);
}

void TestCategoryEditor::dismissedBulkDialogKeepsEditing()
{
    Fixture f(true);
    f.editor->startEditing();
    f.typeValue(QStringLiteral("Dining"));
    QTest::keyClick(f.input(), Qt::Key_Return);
    // A QPointer becomes null once the dialog object is destroyed, which lets the later
    // QTRY_VERIFY observe the removal.
    QPointer<QDialog> dialog = f.editor->bulkDialog();
    QVERIFY(dialog);
    // Rejecting the dialog, as closing it would, keeps the edit open with the typed value and
    // reports nothing.
    dialog->reject();
    QTRY_VERIFY(!dialog);
    QVERIFY(f.editor->isEditing());
    QCOMPARE(f.input()->text(), QStringLiteral("Dining"));
    QVERIFY(f.updates.isEmpty() && f.bulkUpdates.isEmpty());
}

// Wires the editor to a store's committed transactions. The four lines differ from "Coffee Shop"
// by letter case and by a trailing space, and one has an empty category.
void TestCategoryEditor::committedListHost()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    persistence::TransactionStore store(kv, core::Clock::system());
    store.setTransactions({line(u"a"_s, u"Coffee Shop"_s, u"Food"_s), line(u"b"_s, u"COFFEE SHOP"_s, u"Dining"_s),
                           line(u"c"_s, u"Coffee Shop "_s, u"Food"_s), line(u"d"_s, u"Bakery"_s, u""_s)});
    ui::Notifications notifications;
    // The offered categories are distinct and sorted, and the empty category appears as
    // "Uncategorized".
    QCOMPARE(ui::committedListCategories(store), (QStringList{u"Dining"_s, u"Food"_s, u"Uncategorized"_s}));

    // The single answer runs first, so the second pass starts from a store where line a is
    // "Treats". Each pass builds a new fixture on the same store and notifications.
    for (const bool all : {false, true}) {
        Fixture f(true);
        ui::hostOnCommittedList(*f.editor, store, notifications);
        // The editor is given line a, whose description is "Coffee Shop".
        f.editor->setTransaction(store.transactions()[0]);
        f.editor->startEditing();
        f.typeValue(all ? QStringLiteral("Cafes") : QStringLiteral("Treats"));
        QTest::keyClick(f.input(), Qt::Key_Return);
        // Enter opens the bulk dialog because the host supplies a bulk callback; the button is
        // picked by its object name.
        f.editor->bulkDialog()->findChild<QPushButton*>(all ? u"applyToAllSimilar"_s : u"onlyThisOne"_s)->click();
        QStringList categories;
        for (const auto& t : store.transactions()) {
            categories << t.category();
        }
        if (all) {
            // Every letter case of the whole description, and the notification counts exactly those.
            QCOMPARE(categories, (QStringList{u"Cafes"_s, u"Cafes"_s, u"Food"_s, u""_s}));
            QCOMPARE(notifications.shown().last().text, QStringLiteral("Updated 2 transactions to Cafes"));
        } else {
            QCOMPARE(categories, (QStringList{u"Treats"_s, u"Dining"_s, u"Food"_s, u""_s}));
            // The single answer changes line a only and its notification names no count.
            QCOMPARE(notifications.shown().last().text, QStringLiteral("Updated to Treats"));
        }
    }
    // Lets the store's pending writes finish while the temporary directory still exists.
    store.waitForWrites();
}

// The same flow on the staged list, with one committed line sharing the description.
void TestCategoryEditor::stagedListHost()
{
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    persistence::TransactionStore store(kv, core::Clock::system());
    store.setTransactions({line(u"k"_s, u"Coffee Shop"_s, u"Food"_s)});
    store.setPendingTransactions({line(u"p1"_s, u"Coffee Shop"_s, u"Uncategorized"_s),
                                  line(u"p2"_s, u"COFFEE SHOP"_s, u""_s),
                                  line(u"p3"_s, u"Coffee Shop"_s, u"Travel"_s)});
    // Committed and staged categories are combined here: "Food" comes only from the committed
    // line. "Uncategorized" is listed once, although p1 names it and p2 is empty.
    QCOMPARE(ui::stagedListCategories(store), (QStringList{u"Food"_s, u"Travel"_s, u"Uncategorized"_s}));

    Fixture f(true);
    ui::hostOnStagedList(*f.editor, store);
    f.editor->setTransaction(store.pendingTransactions()[0]);
    f.editor->startEditing();
    f.typeValue(QStringLiteral("Cafes"));
    QTest::keyClick(f.input(), Qt::Key_Return);
    f.editor->bulkDialog()->findChild<QPushButton*>(QStringLiteral("applyToAllSimilar"))->click();
    QStringList categories;
    for (const auto& t : store.pendingTransactions()) {
        categories << t.category();
    }
    // Staged lines with the identical description only; the committed list is not touched.
    QCOMPARE(categories, (QStringList{u"Cafes"_s, u""_s, u"Cafes"_s}));
    QCOMPARE(store.transactions()[0].category(), QStringLiteral("Food"));

    // p2, whose description differs only by case, was left empty by the bulk answer. Its single
    // answer changes it alone, and p1 keeps "Cafes".
    f.editor->setTransaction(store.pendingTransactions()[1]);
    f.editor->startEditing();
    f.typeValue(QStringLiteral("Bakery"));
    QTest::keyClick(f.input(), Qt::Key_Return);
    f.editor->bulkDialog()->findChild<QPushButton*>(QStringLiteral("onlyThisOne"))->click();
    QCOMPARE(store.pendingTransactions()[1].category(), QStringLiteral("Bakery"));
    QCOMPARE(store.pendingTransactions()[0].category(), QStringLiteral("Cafes"));
    store.waitForWrites();
}

// The badge and the suggestion buttons are compared through shownText, not text(), so that an "&"
// in a name shows as itself and not as a shortcut marker.
void TestCategoryEditor::ampersandsShowAsThemselves()
{
    Fixture f(false);
    f.editor->setTransaction(line(u"t1"_s, u"AT&T WIRELESS"_s, u"Food & Drink"_s));
    QCOMPARE(shownText(f.badge()), u"Food & Drink"_s);
    f.editor->setAllCategories({u"Food & Drink"_s, u"Phone & Internet"_s, u"R&D"_s});
    f.editor->startEditing();
    // A lone "&" matches all three names.
    f.typeValue(u"&"_s);
    QCOMPARE(f.editor->suggestions(), (QStringList{u"Food & Drink"_s, u"Phone & Internet"_s, u"R&D"_s}));
    QStringList shown;
    for (auto* button : f.window.findChildren<QPushButton*>(u"categorySuggestion"_s)) {
        if (button->isVisible()) {
            shown << shownText(button);
        }
    }
    QCOMPARE(shown, (QStringList{u"Food & Drink"_s, u"Phone & Internet"_s, u"R&D"_s}));
    // A pressed suggestion commits the name itself, not its escaped form.
    QTest::mousePress(f.window.findChildren<QPushButton*>(u"categorySuggestion"_s).last(), Qt::LeftButton);
    QCOMPARE(f.updates, (QList<Call>{{u"t1"_s, u"R&D"_s}}));
}

// The suggestion list is visible while typing and must be hidden while the bulk dialog is up. The
// single answer then commits the typed "Din", not a suggestion.
void TestCategoryEditor::bulkDialogHidesSuggestions()
{
    Fixture f(true);
    f.editor->setAllCategories({u"Dining"_s, u"Dining Out"_s});
    f.editor->startEditing();
    f.typeValue(u"Din"_s);
    auto* list = f.window.findChild<QFrame*>(u"categorySuggestions"_s);
    QVERIFY(list && list->isVisible());
    QTest::keyClick(f.input(), Qt::Key_Return);
    QVERIFY(f.editor->bulkDialog() && f.editor->bulkDialog()->isVisible());
    QVERIFY(!list->isVisible());
    f.editor->bulkDialog()->findChild<QPushButton*>(u"onlyThisOne"_s)->click();
    QCOMPARE(f.updates, (QList<Call>{{u"t1"_s, u"Din"_s}}));
}

QTEST_MAIN(TestCategoryEditor)
#include "TestCategoryEditor.moc"
