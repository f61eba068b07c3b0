/*
 * Qt Test suite for the category management page, driven entirely through its widgets, which are
 * found by object name. Each test builds a PageFixture: a temporary key-value store is seeded with
 * a serialized transaction list, and an App is started on "/categories". The test waits until the
 * summaries show, then clicks cards, checkboxes and dialog buttons. Results are checked in three
 * places: the store's transaction list, the card order and labels, and the notifications the app
 * records. Undo is tested by pressing a toast's button or calling the notification trigger by id.
 */
#include "ShownText.h"
#include "core/TransactionJson.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/CompactionDialog.h"
#include "ui/pages/Categories.h"
#include "ui/shell/App.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using ui::App;

namespace {

// Builds one transaction with a fixed timestamp for both date and date added, so only id,
// description, category and amount vary between test lines. Amounts default to a debit of 10.
core::Transaction line(const QString& id, const QString& description, const QString& category, double amount = -10)
{
    core::Transaction t;
    t.setId(id)
        .setDate(1705294800000)
        .setDescription(description)
        .setCategory(category)
        .setAmount(amount)
        .setDateAdded(1705294800000);
    return t;
}

// Food 4 lines, Dining 2, Uncategorized 2 (one of them empty), Travel 1.
core::TransactionList sample()
{
    // The order matters to the tests: ties in count and spending are broken by first appearance
    // (Dining at index 2 before Uncategorized at 4; Travel at 5 before dining at 9). The lowercase
    // "dining" line checks that category names are case-sensitive.
    return {
        line(u"f1"_s, u"Coffee Shop"_s, u"Food"_s, -4.5),   line(u"f2"_s, u"COFFEE SHOP"_s, u"Food"_s, -5),
        line(u"d1"_s, u"Bistro 22"_s, u"Dining"_s, -40),    line(u"f3"_s, u"Grocer"_s, u"Food"_s, -1185),
        line(u"u1"_s, u"Refund"_s, u"Uncategorized"_s, 12), line(u"t1"_s, u"coffee shop"_s, u"Travel"_s, -3),
        line(u"d2"_s, u"Bistro 22"_s, u"Dining"_s, -60),    line(u"f4"_s, u"Grocer"_s, u"Food"_s, -40),
        line(u"u2"_s, u"Mystery"_s, QString(), -1),         line(u"x1"_s, u"Corner"_s, u"dining"_s, -1),
    };
}

// Projects the list to its categories in list order, so a whole-list comparison also pins down
// which lines changed.
QStringList categories(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out << t.category();
    }
    return out;
}

// Same projection for descriptions, used to check which lines compaction rewrote.
QStringList descriptions(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out << t.description();
    }
    return out;
}

// One app on "/categories" over a stored list.
struct PageFixture
{
    // Declared first, so its path exists when the storage is built and it is destroyed after the
    // other members.
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<App> app;

    // The list is written under the transactions key before the App exists, so the app reads it as
    // already stored data when it starts.
    explicit PageFixture(const core::TransactionList& list = sample())
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        // The write result is deliberately ignored; a failed write would show up later as a page
        // with no cards, or the wrong ones.
        [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                        QString::fromStdString(core::serializeTransactions(list)));
        // The App is created directly on the categories route, so currentPage() is the Categories
        // page without any navigation.
        app = std::make_unique<App>(ui::AppEnvironment(*kv), u"/categories"_s);
        app->resize(1400, 900);
        app->show();
        // The store may finish loading after start() returns (the long-list test relies on this),
        // so tests poll with QTRY_VERIFY rather than checking at once.
        app->start();
    }
    // Pending store writes are awaited and the App destroyed explicitly, before the storage and
    // temporary directory members are torn down beneath it.
    ~PageFixture()
    {
        app->store().waitForWrites();
        app.reset();
    }

    // Returns null once the app has navigated to any other page, which the leave-the-page test
    // polls for.
    ui::Categories* page() const { return qobject_cast<ui::Categories*>(app->currentPage()); }
    const core::TransactionList& list() const { return app->store().transactions(); }

    // Cards are found by object name. The tests compare the order of this list with the expected
    // display order, so they depend on children being created in display order.
    QList<QFrame*> cards() const { return app->findChildren<QFrame*>(u"categoryCard"_s); }
    QStringList cardNames() const
    {
        QStringList names;
        for (QFrame* card : cards()) {
            names << card->property("categoryName").toString();
        }
        return names;
    }
    // Matches on the "categoryName" property rather than on label text, so it is unaffected by how
    // a label renders special characters. Returns null when no card has that name.
    QFrame* card(const QString& name) const
    {
        for (QFrame* c : cards()) {
            if (c->property("categoryName").toString() == name) {
                return c;
            }
        }
        return nullptr;
    }
    // Null when either the card or the child is missing, which lets tests assert a control's
    // absence with QVERIFY(!...).
    template <typename W> W* inCard(const QString& name, const QString& objectName) const
    {
        QFrame* c = card(name);
        return c ? c->findChild<W*>(objectName) : nullptr;
    }
    // Only a visible dialog counts. A closed dialog can remain a child of the app, so checking
    // existence alone would not prove it closed.
    template <typename W = QDialog> W* dialog(const QString& objectName) const
    {
        for (auto* d : app->findChildren<W*>(objectName)) {
            if (d->isVisible()) {
                return d;
            }
        }
        return nullptr;
    }
    // The id of the newest shown notification with `text`, or nothing.
    QString notification(const QString& text) const
    {
        // Iterates backwards so the most recent notification with the text wins. An empty id tells
        // the caller that no such notification was ever shown.
        const auto& shown = app->notifications().shown();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
            if (it->text == text) {
                return it->id;
            }
        }
        return {};
    }
    // A page is ready only once the store has loaded, the Categories page is current, and at least
    // one card exists. An empty list therefore never becomes ready, and the empty-list test waits
    // on other conditions.
    bool ready() const { return app->store().isLoaded() && page() != nullptr && !cards().isEmpty(); }
};

} // namespace

class TestCategoriesPage : public QObject
{
    Q_OBJECT
private slots:
    // Applies the app-wide style once for all tests, so widget states and screenshots match the
    // running application.
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void showsSummaries();
    void emptyListShowsTheMessage();
    void searchesAndSorts_data();
    void searchesAndSorts();
    void expandsOneCardAtATime();
    void mergesTwoCategoriesAndUndoes();
    void renamesOntoAnExistingName();
    void deletesButNeverUncategorized();
    void movesADescriptionWithItsCaseVariants();
    void undoRestoresOnlyTheLatestOperation();
    void undoStillWorksAfterLeavingThePage();
    void compactsCaseVariantsInsideTheCategory();
    void compactionDialogGroupsByHand();
    void nothingToCompactIsSaid();
    void ampersandsShowAsThemselves();
    void moveIsReachableByKeyboard();
    void longListIsSummarisedAwayFromTheGuiThread();
    void screenshots();
};

// Uses the default sample: 5 distinct names, because "dining" and "Dining" differ and the empty
// category joins Uncategorized.
void TestCategoriesPage::showsSummaries()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    QCOMPARE(f.app->findChild<QLabel*>(u"pageTitle"_s)->text(), u"Category Management"_s);
    QCOMPARE(f.app->findChild<QLabel*>(u"categoryCountBadge"_s)->text(), u"5 categories"_s);
    // Count descending, ties in order of first appearance.
    QCOMPARE(f.cardNames(), (QStringList{u"Food"_s, u"Dining"_s, u"Uncategorized"_s, u"Travel"_s, u"dining"_s}));
    QCOMPARE(f.inCard<QLabel>(u"Food"_s, u"transactionCountBadge"_s)->text(), u"4 txns"_s);
    QCOMPARE(f.inCard<QLabel>(u"Travel"_s, u"transactionCountBadge"_s)->text(), u"1 txn"_s);
    // Spending sums the debits only: 4.5 + 5 + 1185 + 40 = 1234.50 for Food.
    QCOMPARE(f.inCard<QLabel>(u"Food"_s, u"spending"_s)->text(), u"$1234.50"_s);
    // A credit adds nothing to spending.
    QCOMPARE(f.inCard<QLabel>(u"Uncategorized"_s, u"spending"_s)->text(), u"$1.00"_s);
    QVERIFY(f.inCard<QToolButton>(u"Food"_s, u"deleteButton"_s));
    // Uncategorized is the fallback target for deletions, so its card offers no delete button.
    QVERIFY(!f.inCard<QToolButton>(u"Uncategorized"_s, u"deleteButton"_s));
    QCOMPARE(f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->text(), u"Food"_s);
    QVERIFY(!f.app->findChild<QLabel*>(u"emptyMessage"_s));
}

void TestCategoriesPage::emptyListShowsTheMessage()
{
    PageFixture f(core::TransactionList{});
    // ready() would never hold here because there are no cards, so the test waits for the load and
    // then for the message itself.
    QTRY_VERIFY(f.app->store().isLoaded());
    QTRY_VERIFY(f.app->findChild<QLabel*>(u"emptyMessage"_s));
    QCOMPARE(f.app->findChild<QLabel*>(u"emptyMessage"_s)->text(), u"No categories match your search."_s);
    QCOMPARE(f.app->findChild<QLabel*>(u"categoryCountBadge"_s)->text(), u"0 categories"_s);
}

// Sort index 0 sorts by transaction count and 1 by spending. The direction starts descending, and
// "flip" clicks it once to ascending.
void TestCategoriesPage::searchesAndSorts_data()
{
    QTest::addColumn<QString>("search");
    QTest::addColumn<int>("sortIndex");
    QTest::addColumn<bool>("flip");
    QTest::addColumn<QStringList>("cards");
    QTest::newRow("by description, any case") << u"COFFEE"_s << 0 << false << QStringList{u"Food"_s, u"Travel"_s};
    QTest::newRow("by name") << u"dinING"_s << 0 << false << QStringList{u"Dining"_s, u"dining"_s};
    QTest::newRow("nothing") << u"zzz"_s << 0 << false << QStringList{};
    // Spending order: Food 1234.5, Dining 100, Travel 3, then Uncategorized and dining tie at 1
    // and keep their first-appearance order.
    QTest::newRow("by spending") << QString() << 1 << false
                                 << QStringList{u"Food"_s, u"Dining"_s, u"Travel"_s, u"Uncategorized"_s, u"dining"_s};
    // Ascending is not a plain reversal of the descending list: tied counts still keep
    // first-appearance order (Travel before dining, Dining before Uncategorized).
    QTest::newRow("by transactions ascending")
        << QString() << 0 << true << QStringList{u"Travel"_s, u"dining"_s, u"Dining"_s, u"Uncategorized"_s, u"Food"_s};
}

void TestCategoriesPage::searchesAndSorts()
{
    QFETCH(QString, search);
    QFETCH(int, sortIndex);
    QFETCH(bool, flip);
    QFETCH(QStringList, cards);
    PageFixture f;
    QTRY_VERIFY(f.ready());
    // Setting the search text and the sort index through the widgets drives the same signals that
    // typing and selecting would.
    f.app->findChild<QLineEdit*>(u"categorySearch"_s)->setText(search);
    f.app->findChild<QComboBox*>(u"sortSelector"_s)->setCurrentIndex(sortIndex);
    auto* direction = f.app->findChild<QToolButton*>(u"sortDirection"_s);
    QCOMPARE(direction->text(), u"↓"_s);
    if (flip) {
        direction->click();
        QCOMPARE(direction->text(), u"↑"_s);
    }
    QCOMPARE(f.cardNames(), cards);
    // The empty message appears exactly when no card matches the search.
    QCOMPARE(f.app->findChild<QLabel*>(u"emptyMessage"_s) != nullptr, cards.isEmpty());
    // The header counts every category, not only the shown ones.
    QCOMPARE(f.app->findChild<QLabel*>(u"categoryCountBadge"_s)->text(), u"5 categories"_s);
}

// Expanding a second card collapses the first, and clicking an expanded card's button collapses
// it, leaving no captions at all.
void TestCategoriesPage::expandsOneCardAtATime()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->click();
    // The count of 3 is the distinct descriptions compared case-sensitively: Grocer, Coffee Shop
    // and COFFEE SHOP, even though the two coffee lines differ only in case.
    QCOMPARE(f.inCard<QLabel>(u"Food"_s, u"descriptionsCaption"_s)->text(),
             u"Descriptions mapped to this category (3)"_s);
    QStringList rows;
    for (auto* row : f.card(u"Food"_s)->findChildren<QFrame*>(u"descriptionRow"_s)) {
        rows << row->property("description").toString() + u' ' + row->findChild<QLabel*>(u"descriptionCount"_s)->text();
    }
    // By count, ties in order of first appearance.
    QCOMPARE(rows, (QStringList{u"Grocer 2x"_s, u"Coffee Shop 1x"_s, u"COFFEE SHOP 1x"_s}));
    f.inCard<QToolButton>(u"Dining"_s, u"expandButton"_s)->click();
    QVERIFY(!f.inCard<QLabel>(u"Food"_s, u"descriptionsCaption"_s));
    QVERIFY(f.inCard<QLabel>(u"Dining"_s, u"descriptionsCaption"_s));
    f.inCard<QToolButton>(u"Dining"_s, u"expandButton"_s)->click();
    QVERIFY(!f.app->findChild<QLabel*>(u"descriptionsCaption"_s));
}

// A merge needs at least two ticked cards. Its button sits on Uncategorized's card, and Food
// (unticked) has none.
void TestCategoriesPage::mergesTwoCategoriesAndUndoes()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    const core::TransactionList before = f.list();
    f.inCard<QCheckBox>(u"Uncategorized"_s, u"mergeCheck"_s)->click();
    QVERIFY(!f.inCard<QPushButton>(u"Uncategorized"_s, u"mergeButton"_s)); // one ticked: no merge yet
    // Ticking also sets a "ticked" dynamic property on the card, presumably so the style can
    // highlight it.
    QCOMPARE(f.card(u"Uncategorized"_s)->property("ticked").toBool(), true);
    f.inCard<QCheckBox>(u"Travel"_s, u"mergeCheck"_s)->click();
    auto* merge = f.inCard<QPushButton>(u"Uncategorized"_s, u"mergeButton"_s);
    QVERIFY(merge);
    QCOMPARE(merge->text(), u"Merge 2"_s);
    QCOMPARE(merge->accessibleName(), u"Merge 2 selected categories"_s);
    QVERIFY(!f.inCard<QPushButton>(u"Food"_s, u"mergeButton"_s));
    merge->click();

    QDialog* dialog = f.dialog(u"mergeDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Merge Categories"_s);
    auto* target = dialog->findChild<QComboBox*>(u"mergeTarget"_s);
    QCOMPARE(target->count(), 2);
    // Targets are labelled with their line counts and ordered with the larger category first.
    QCOMPARE(target->itemText(0), u"Uncategorized (2 txns)"_s);
    QCOMPARE(target->itemText(1), u"Travel (1 txns)"_s);
    // The default target is the category with the most lines. Index 1 then overrides it to merge
    // into Travel.
    QCOMPARE(target->currentData().toString(), u"Uncategorized"_s); // the one with most lines
    target->setCurrentIndex(1);
    dialog->findChild<QPushButton*>(u"mergeConfirm"_s)->click();

    // Both uncategorised lines, the empty one included, take the target.
    QCOMPARE(categories(f.list()), (QStringList{u"Food"_s, u"Food"_s, u"Dining"_s, u"Food"_s, u"Travel"_s, u"Travel"_s,
                                                u"Dining"_s, u"Food"_s, u"Travel"_s, u"dining"_s}));
    // A completed merge clears the selection, so no merge button is left on any card.
    QVERIFY(f.page()->model().selection().isEmpty());
    QVERIFY(!f.inCard<QPushButton>(u"Travel"_s, u"mergeButton"_s));
    // The count is the number of source categories other than the target: Uncategorized is the
    // only one.
    const QString id = f.notification(u"Merged 1 category into \"Travel\""_s);
    QVERIFY(!id.isEmpty());

    // Undo through the toast's own button.
    QPushButton* undo = nullptr;
    // Each toast carries the notification id as a property. This is how the test locates the
    // button belonging to this merge rather than another toast's.
    for (auto* toast : f.app->findChildren<QFrame*>(u"toast"_s)) {
        if (toast->property("notificationId").toString() == id) {
            undo = toast->findChild<QPushButton*>(u"toastAction"_s);
        }
    }
    QVERIFY(undo);
    QCOMPARE(undo->text(), u"Undo"_s);
    undo->click();
    // The undo confirmation is polled for, and then the whole list must equal the snapshot taken
    // before the merge, line for line.
    QTRY_VERIFY(!f.notification(u"Merge undone"_s).isEmpty());
    QCOMPARE(f.list(), before);
    QCOMPARE(f.cardNames().size(), 5);
}

void TestCategoriesPage::renamesOntoAnExistingName()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Dining"_s, u"expandButton"_s)->click();
    f.inCard<QPushButton>(u"Dining"_s, u"renameButton"_s)->click();
    QDialog* dialog = f.dialog(u"renameDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(u"dialogDescription"_s)->text(),
             u"All transactions in \"Dining\" will be updated to the new name."_s);
    auto* input = dialog->findChild<QLineEdit*>(u"renameInput"_s);
    auto* rename = dialog->findChild<QPushButton*>(u"renameConfirm"_s);
    QCOMPARE(input->text(), u"Dining"_s);
    // Focus is polled because it may arrive only after the dialog is shown, so a direct check
    // could race.
    QTRY_VERIFY(input->hasFocus());
    // Input that is blank after trimming disables the Rename button.
    input->setText(u"   "_s);
    QVERIFY(!rename->isEnabled());
    // Surrounding spaces are trimmed, so this renames Dining to the existing Food and joins the
    // two categories.
    input->setText(u"  Food "_s);
    QVERIFY(rename->isEnabled());
    QTest::keyClick(input, Qt::Key_Return); // Enter acts as "Rename"

    // The two join; "dining" differs in letter case and stays.
    QCOMPARE(categories(f.list()), (QStringList{u"Food"_s, u"Food"_s, u"Food"_s, u"Food"_s, u"Uncategorized"_s,
                                                u"Travel"_s, u"Food"_s, u"Food"_s, QString(), u"dining"_s}));
    QVERIFY(!f.notification(u"Renamed \"Dining\" to \"Food\""_s).isEmpty());
    // The expanded card follows the rename to its new name instead of collapsing.
    QCOMPARE(f.page()->model().expanded(), u"Food"_s);
    // Food's 4 lines plus Dining's 2 give 6.
    QCOMPARE(f.inCard<QLabel>(u"Food"_s, u"transactionCountBadge"_s)->text(), u"6 txns"_s);
    QVERIFY(!f.card(u"Dining"_s));

    // Unchanged but for surrounding spaces: the dialog closes and nothing happens.
    const core::TransactionList now = f.list();
    f.inCard<QPushButton>(u"Food"_s, u"renameButton"_s)->click();
    dialog = f.dialog(u"renameDialog"_s);
    dialog->findChild<QLineEdit*>(u"renameInput"_s)->setText(u" Food  "_s);
    dialog->findChild<QPushButton*>(u"renameConfirm"_s)->click();
    QTRY_VERIFY(!f.dialog(u"renameDialog"_s));
    QCOMPARE(f.list(), now);
}

// Dining and Food are ticked first, to check that deleting one ticked category drops only it from
// the selection.
void TestCategoriesPage::deletesButNeverUncategorized()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    QVERIFY(!f.inCard<QToolButton>(u"Uncategorized"_s, u"deleteButton"_s));
    f.inCard<QCheckBox>(u"Dining"_s, u"mergeCheck"_s)->click();
    f.inCard<QCheckBox>(u"Food"_s, u"mergeCheck"_s)->click();
    f.inCard<QToolButton>(u"Dining"_s, u"deleteButton"_s)->click();
    QDialog* dialog = f.dialog(u"deleteDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Delete category \"Dining\"?"_s);
    QCOMPARE(dialog->findChild<QLabel*>(u"dialogDescription"_s)->text(),
             u"This will reset 2 transactions to \"Uncategorized\". You can undo this action from the toast "
             u"notification."_s);
    // Cancel first: nothing changes.
    const core::TransactionList before = f.list();
    dialog->findChild<QPushButton*>(u"cancelButton"_s)->click();
    QTRY_VERIFY(!f.dialog(u"deleteDialog"_s));
    QCOMPARE(f.list(), before);

    f.inCard<QToolButton>(u"Dining"_s, u"deleteButton"_s)->click();
    f.dialog(u"deleteDialog"_s)->findChild<QPushButton*>(u"deleteConfirm"_s)->click();
    // Dining's lines at indexes 2 and 6 become Uncategorized. The lowercase "dining" line at 9 is
    // untouched because names are matched case-sensitively.
    QCOMPARE(f.list()[2].category(), u"Uncategorized"_s);
    QCOMPARE(f.list()[6].category(), u"Uncategorized"_s);
    QCOMPARE(f.list()[9].category(), u"dining"_s);
    QVERIFY(!f.notification(u"Reset 2 transactions to \"Uncategorized\""_s).isEmpty());
    // Only Food remains selected, and one ticked card is too few for a merge button.
    QCOMPARE(f.page()->model().selection(), QStringList{u"Food"_s});
    QVERIFY(!f.inCard<QPushButton>(u"Food"_s, u"mergeButton"_s));
}

void TestCategoriesPage::movesADescriptionWithItsCaseVariants()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->click();
    QPushButton* move = nullptr;
    for (auto* row : f.card(u"Food"_s)->findChildren<QFrame*>(u"descriptionRow"_s)) {
        if (row->property("description").toString() == u"Coffee Shop"_s) {
            move = row->findChild<QPushButton*>(u"moveButton"_s);
        }
    }
    QVERIFY(move);
    move->click();
    QDialog* dialog = f.dialog(u"moveDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLabel*>(u"dialogDescription"_s)->text(),
             u"Move all \"Coffee Shop\" transactions from \"Food\" to a different category."_s);
    // The badge counts lines in Food whose description matches ignoring case: Coffee Shop and
    // COFFEE SHOP give 2.
    QCOMPARE(dialog->findChild<QLabel*>(u"moveMatchBadge"_s)->text(), u"2 match"_s);
    auto* target = dialog->findChild<QComboBox*>(u"moveTarget"_s);
    auto* confirm = dialog->findChild<QPushButton*>(u"moveConfirm"_s);
    // No target is preselected, so Move stays disabled until one is chosen.
    QCOMPARE(target->currentIndex(), -1);
    QVERIFY(!confirm->isEnabled());
    QStringList offered;
    for (int i = 0; i < target->count(); ++i) {
        offered << target->itemText(i);
    }
    // The source category Food is left out. The others follow the card order, with ties in
    // first-appearance order.
    QCOMPARE(offered, (QStringList{u"Dining (2 txns)"_s, u"Uncategorized (2 txns)"_s, u"Travel (1 txns)"_s,
                                   u"dining (1 txns)"_s}));
    target->setCurrentIndex(0);
    QVERIFY(confirm->isEnabled());
    confirm->click();
    // Both letter cases inside Food move; Travel's "coffee shop" stays.
    QCOMPARE(categories(f.list()), (QStringList{u"Dining"_s, u"Dining"_s, u"Dining"_s, u"Food"_s, u"Uncategorized"_s,
                                                u"Travel"_s, u"Dining"_s, u"Food"_s, QString(), u"dining"_s}));
    QVERIFY(!f.notification(u"Moved 2 \"Coffee Shop\" txns to \"Dining\""_s).isEmpty());
}

// Only one undo slot exists. Each new operation replaces it, and using it empties it.
void TestCategoriesPage::undoRestoresOnlyTheLatestOperation()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    const core::TransactionList original = f.list();
    f.inCard<QPushButton>(u"Travel"_s, u"renameButton"_s)->click();
    auto* dialog = f.dialog(u"renameDialog"_s);
    dialog->findChild<QLineEdit*>(u"renameInput"_s)->setText(u"Trips"_s);
    dialog->findChild<QPushButton*>(u"renameConfirm"_s)->click();
    const core::TransactionList afterRename = f.list();
    // Index 5 is the Travel line, now Trips.
    QCOMPARE(afterRename[5].category(), u"Trips"_s);
    const QString renameId = f.notification(u"Renamed \"Travel\" to \"Trips\""_s);

    f.inCard<QToolButton>(u"Food"_s, u"deleteButton"_s)->click();
    f.dialog(u"deleteDialog"_s)->findChild<QPushButton*>(u"deleteConfirm"_s)->click();
    QCOMPARE(f.list()[0].category(), u"Uncategorized"_s);
    const QString deleteId = f.notification(u"Reset 4 transactions to \"Uncategorized\""_s);
    QVERIFY(!renameId.isEmpty() && !deleteId.isEmpty());

    // The older notification's Undo restores the list before the latest operation, and confirms
    // what that notification was about.
    QVERIFY(f.app->notifications().trigger(renameId));
    QCOMPARE(f.list(), afterRename);
    QVERIFY(!f.notification(u"Restored name \"Travel\""_s).isEmpty());
    // The slot is empty now: the other Undo does nothing.
    QVERIFY(f.app->notifications().trigger(deleteId));
    QCOMPARE(f.list(), afterRename);
    QVERIFY(f.notification(u"Restored category \"Food\""_s).isEmpty());
    // The rename survives, so the list never gets back to the original.
    QVERIFY(f.list() != original);
}

void TestCategoriesPage::undoStillWorksAfterLeavingThePage()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    const core::TransactionList before = f.list();
    f.inCard<QToolButton>(u"Travel"_s, u"deleteButton"_s)->click();
    f.dialog(u"deleteDialog"_s)->findChild<QPushButton*>(u"deleteConfirm"_s)->click();
    const QString id = f.notification(u"Reset 1 transactions to \"Uncategorized\""_s);
    QVERIFY(!id.isEmpty());
    // The undo slot must outlive the page: once navigation has removed the Categories page,
    // triggering the notification still restores the list.
    f.app->navigation().navigate(u"/dashboard"_s);
    QTRY_VERIFY(!f.page());
    QVERIFY(f.app->notifications().trigger(id));
    QCOMPARE(f.list(), before);
    QVERIFY(!f.notification(u"Restored category \"Travel\""_s).isEmpty());
}

// Only Food's descriptions are candidates. The Travel line and the empty-category line share those
// descriptions but must come through compaction unchanged.
void TestCategoriesPage::compactsCaseVariantsInsideTheCategory()
{
    PageFixture f({
        line(u"a"_s, u"CORNER CAFE 12345"_s, u"Food"_s),
        line(u"b"_s, u"Corner Cafe #0042"_s, u"Food"_s),
        line(u"c"_s, u"CORNER CAFE 12345"_s, u"Food"_s),
        line(u"d"_s, u"CORNER CAFE 12345"_s, u"Travel"_s),
        line(u"e"_s, u"corner cafe"_s, u"Food"_s),
        line(u"f"_s, u"Corner Cafe #0042"_s, QString()),
    });
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->click();
    f.inCard<QPushButton>(u"Food"_s, u"compactButton"_s)->click();
    auto* dialog = f.dialog<ui::CompactionDialog>(u"compactionDialog"_s);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"Compact Similar Descriptions"_s);
    const auto cards = dialog->findChildren<QFrame*>(u"groupCard"_s);
    // The dialog finds one group, shown as one card, from the case-insensitively equal prefixes.
    QCOMPARE(cards.size(), 1);
    // Prefixes equal but for letter case make one group, named after the first.
    auto* name = cards[0]->findChild<QLineEdit*>(u"canonicalName"_s);
    QCOMPARE(name->text(), u"CORNER CAFE"_s);
    // "corner cafe" is alone and ungrouped: no hand-grouping section for one description.
    QVERIFY(!dialog->findChild<QWidget*>(u"manualSection"_s)->isVisibleTo(dialog));
    // selectAll followed by keyClicks replaces the proposed name the way a user would retype it.
    name->selectAll();
    QTest::keyClicks(name, u"Corner Cafe"_s);
    auto* compact = dialog->findChild<QPushButton*>(u"compactConfirm"_s);
    QVERIFY(compact->isEnabled());
    compact->click();

    // Lines a, b and c, all in Food, take the new name. Line e keeps "corner cafe" because it was
    // not grouped.
    QCOMPARE(descriptions(f.list()), (QStringList{u"Corner Cafe"_s, u"Corner Cafe"_s, u"Corner Cafe"_s,
                                                  u"CORNER CAFE 12345"_s, u"corner cafe"_s, u"Corner Cafe #0042"_s}));
    QCOMPARE(categories(f.list()), (QStringList{u"Food"_s, u"Food"_s, u"Food"_s, u"Travel"_s, u"Food"_s, QString()}));
    // "2 descriptions" counts the distinct strings rewritten (CORNER CAFE 12345 and Corner Cafe
    // #0042), not the 3 lines.
    const QString id = f.notification(u"Compacted 2 descriptions into 1 merchant"_s);
    QVERIFY(!id.isEmpty());
    QVERIFY(f.app->notifications().trigger(id));
    QVERIFY(!f.notification(u"Compact undone"_s).isEmpty());
    // After undo, the first line has its original description again.
    QCOMPARE(f.list()[0].description(), u"CORNER CAFE 12345"_s);
}

// These descriptions share no prefix the dialog groups on its own, so no group cards exist and
// Compact stays disabled until a group is made by hand.
void TestCategoriesPage::compactionDialogGroupsByHand()
{
    PageFixture f({
        line(u"a"_s, u"Bakery Downtown"_s, u"Food"_s),
        line(u"b"_s, u"Bakery Uptown"_s, u"Food"_s),
        line(u"c"_s, u"Bakery Uptown"_s, u"Food"_s),
        line(u"d"_s, u"Fish Market"_s, u"Food"_s),
    });
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->click();
    f.inCard<QPushButton>(u"Food"_s, u"compactButton"_s)->click();
    auto* dialog = f.dialog<ui::CompactionDialog>(u"compactionDialog"_s);
    QVERIFY(dialog);
    QVERIFY(dialog->findChildren<QFrame*>(u"groupCard"_s).isEmpty());
    QCOMPARE(dialog->findChild<QLabel*>(u"manualCaption"_s)->text(), u"Select descriptions to group"_s);
    QVERIFY(!dialog->findChild<QPushButton*>(u"compactConfirm"_s)->isEnabled());
    // Clicks the checkbox whose "description" property matches, and returns whether one was found,
    // so a missing entry fails the QVERIFY instead of passing silently.
    auto tick = [dialog](const QString& description) {
        for (auto* check : dialog->findChildren<QCheckBox*>(u"ungroupedCheck"_s)) {
            if (check->property("description").toString() == description) {
                check->click();
                return true;
            }
        }
        return false;
    };
    // Reads the checkbox texts in child order, which the tests take to be display order, so the
    // lists below also check the ordering.
    auto visible = [dialog] {
        QStringList out;
        for (auto* check : dialog->findChildren<QCheckBox*>(u"ungroupedCheck"_s)) {
            out << check->text();
        }
        return out;
    };
    auto* nameField = dialog->findChild<QLineEdit*>(u"manualName"_s);
    auto* addGroup = dialog->findChild<QPushButton*>(u"addGroup"_s);
    // Bakery Uptown comes first because it has two lines.
    QCOMPARE(visible(), (QStringList{u"Bakery Uptown"_s, u"Bakery Downtown"_s, u"Fish Market"_s}));
    QVERIFY(tick(u"Bakery Uptown"_s));
    QCOMPARE(nameField->text(), u"Bakery Uptown"_s);
    // The name narrows the list to its first three letters; ticked ones stay.
    QCOMPARE(visible(), (QStringList{u"Bakery Uptown"_s, u"Bakery Downtown"_s}));
    // A single ticked description is not enough to add a group.
    QVERIFY(!addGroup->isEnabled());
    QVERIFY(tick(u"Bakery Downtown"_s));
    // Ticking a second description keeps the name already in the field instead of replacing it.
    QCOMPARE(nameField->text(), u"Bakery Uptown"_s); // a name in the field is kept
    QCOMPARE(dialog->findChild<QCheckBox*>(u"selectAll"_s)->checkState(), Qt::Checked);
    nameField->clear();
    QTest::keyClicks(nameField, u"Bakery"_s);
    // Once two descriptions are ticked and a name is typed, adding the group becomes possible.
    QVERIFY(addGroup->isEnabled());
    QTest::keyClick(nameField, Qt::Key_Return); // Enter adds the group

    const auto cards = dialog->findChildren<QFrame*>(u"groupCard"_s);
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards[0]->findChild<QLineEdit*>(u"canonicalName"_s)->text(), u"Bakery"_s);
    QVERIFY(cards[0]->findChild<QToolButton*>(u"removeGroup"_s));
    // Adding a group clears the name field. Only Fish Market is left ungrouped, and one
    // description cannot form a group, so the section hides.
    QCOMPARE(nameField->text(), QString());
    // One description left: the hand-grouping section goes.
    QVERIFY(!dialog->findChild<QWidget*>(u"manualSection"_s)->isVisibleTo(dialog));
    QVERIFY(dialog->findChild<QPushButton*>(u"compactConfirm"_s)->isEnabled());

    // Removing the group returns its descriptions.
    cards[0]->findChild<QToolButton*>(u"removeGroup"_s)->click();
    // The removal is polled because the group card may be deleted only after the click returns.
    QTRY_VERIFY(dialog->findChildren<QFrame*>(u"groupCard"_s).isEmpty());
    QCOMPARE(visible(), (QStringList{u"Bakery Uptown"_s, u"Bakery Downtown"_s, u"Fish Market"_s}));
    QVERIFY(!dialog->findChild<QPushButton*>(u"compactConfirm"_s)->isEnabled());
    dialog->findChild<QPushButton*>(u"cancelButton"_s)->click();
    QTRY_VERIFY(!f.dialog<ui::CompactionDialog>(u"compactionDialog"_s));
    // Cancel discards the dialog's grouping, so the stored descriptions are unchanged.
    QCOMPARE(f.list()[1].description(), u"Bakery Uptown"_s);
}

// Travel has a single description, so instead of opening a dialog the page only posts a
// notification.
void TestCategoriesPage::nothingToCompactIsSaid()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Travel"_s, u"expandButton"_s)->click();
    f.inCard<QPushButton>(u"Travel"_s, u"compactButton"_s)->click();
    QVERIFY(!f.notification(u"No descriptions to group in this category"_s).isEmpty());
    QVERIFY(!f.dialog(u"compactionDialog"_s));
}

// Every category name and description contains an ampersand. In Qt button and checkbox labels a
// single "&" marks a shortcut, so these checks make sure the text shows as written.
void TestCategoriesPage::ampersandsShowAsThemselves()
{
    PageFixture f({
        line(u"a"_s, u"AT&T WIRELESS"_s, u"Phone & Internet"_s),
        line(u"b"_s, u"Barnes & Noble"_s, u"Phone & Internet"_s),
        line(u"c"_s, u"Ben & Jerry's"_s, u"Phone & Internet"_s),
    });
    QTRY_VERIFY(f.ready());
    auto* expand = f.inCard<QToolButton>(u"Phone & Internet"_s, u"expandButton"_s);
    // The comparison uses the displayed text from shownText rather than the stored name, which the
    // card property already holds unchanged.
    QCOMPARE(shownText(expand), u"Phone & Internet"_s);
    expand->click();
    f.inCard<QPushButton>(u"Phone & Internet"_s, u"compactButton"_s)->click();
    auto* dialog = f.dialog<ui::CompactionDialog>(u"compactionDialog"_s);
    QVERIFY(dialog);
    QStringList shown;
    for (auto* check : dialog->findChildren<QCheckBox*>(u"ungroupedCheck"_s)) {
        shown << shownText(check);
    }
    // Sorted before comparing, so the check covers only what is shown and not the order.
    shown.sort();
    QCOMPARE(shown, (QStringList{u"AT&T WIRELESS"_s, u"Barnes & Noble"_s, u"Ben & Jerry's"_s}));
    // Escape closes a dialog.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!f.dialog<ui::CompactionDialog>(u"compactionDialog"_s));
}

// The Move button is hidden until hovered, yet it must stay focusable and be operable with Space.
void TestCategoriesPage::moveIsReachableByKeyboard()
{
    PageFixture f;
    QTRY_VERIFY(f.ready());
    f.inCard<QToolButton>(u"Food"_s, u"expandButton"_s)->click();
    QPushButton* move = nullptr;
    // Assigning inside the poll captures the button as soon as the expanded rows exist.
    QTRY_VERIFY((move = f.inCard<QPushButton>(u"Food"_s, u"moveButton"_s)));
    // At rest it shows nothing, yet keeps its place in the focus chain.
    QTRY_VERIFY(move->isVisible());
    // The "concealed" property and the missing icon keep the button invisible at rest, while it
    // stays shown and in the tab chain.
    QVERIFY(move->focusPolicy() & Qt::TabFocus);
    QVERIFY(move->property("concealed").toBool());
    QVERIFY(move->icon().isNull());
    // Focus reveals it: "concealed" clears and the icon returns.
    move->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(move->hasFocus());
    QVERIFY(!move->property("concealed").toBool());
    QVERIFY(!move->icon().isNull());
    QTest::keyClick(move, Qt::Key_Space);
    QDialog* dialog = nullptr;
    QTRY_VERIFY((dialog = f.dialog(u"moveDialog"_s)));
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!f.dialog(u"moveDialog"_s));
}

void TestCategoriesPage::longListIsSummarisedAwayFromTheGuiThread()
{
    // 6,000 lines: Food 4,000, Travel 2,000.
    core::TransactionList list;
    for (int i = 0; i < 6000; ++i) {
        // i % 3 == 2 sends one line in three to Travel, which gives 2,000 Travel and 4,000 Food.
        // The descriptions cycle through 7 shop names.
        list.append(line(u"n%1"_s.arg(i), u"Shop %1"_s.arg(i % 7), i % 3 == 2 ? u"Travel"_s : u"Food"_s));
    }
    PageFixture f(list);
    // Until the list is there: a spinner, and no word of an empty list.
    QVERIFY(!f.app->store().isLoaded());
    QVERIFY(f.app->findChild<QWidget*>(u"categoriesLoading"_s)->isVisible());
    QVERIFY(!f.app->findChild<QLabel*>(u"emptyMessage"_s));
    QVERIFY(!f.app->findChild<QLabel*>(u"categoryCountBadge"_s)->isVisible());
    // The timeout is generous because summarising 6,000 lines off the GUI thread can take a while
    // on slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(f.ready() && !f.page()->isComputing(), 20000);
    QVERIFY(!f.app->findChild<QWidget*>(u"categoriesLoading"_s));
    QCOMPARE(f.cardNames(), (QStringList{u"Food"_s, u"Travel"_s}));
    QCOMPARE(f.inCard<QLabel>(u"Food"_s, u"transactionCountBadge"_s)->text(), u"4000 txns"_s);
    QCOMPARE(f.app->findChild<QLabel*>(u"categoryCountBadge"_s)->text(), u"2 categories"_s);
    QVERIFY(f.card(u"Food"_s)->isEnabled());

    // A new list (as an undo brings): the cards of the list before stay, disabled, until its own
    // summaries arrive; an operation meanwhile acts on the new list, so nothing of it is lost.
    core::TransactionList renamed = list;
    for (core::Transaction& t : renamed) {
        if (t.category() == u"Travel"_s) {
            t.setCategory(u"Trips"_s);
        }
    }
    // Replacing the store's list restarts the summary. Until the new result arrives, the old cards
    // stay but are disabled.
    f.app->store().setTransactions(renamed);
    QVERIFY(f.page()->isComputing());
    QCOMPARE(f.cardNames(), (QStringList{u"Food"_s, u"Travel"_s}));
    QVERIFY(!f.card(u"Food"_s)->isEnabled());
    // openDelete is called on the page directly because the stale card is disabled and cannot be
    // clicked.
    f.page()->openDelete(u"Food"_s);
    f.dialog(u"deleteDialog"_s)->findChild<QPushButton*>(u"deleteConfirm"_s)->click();
    // The delete worked on the new list: the 2,000 renamed Trips lines survive, and Food's 4,000
    // lines become Uncategorized.
    QCOMPARE(categories(f.list()).count(u"Trips"_s), 2000);
    QCOMPARE(categories(f.list()).count(u"Uncategorized"_s), 4000);
    QTRY_VERIFY_WITH_TIMEOUT(!f.page()->isComputing(), 20000);
    // Once computing ends, the cards reflect the new list, ordered by count.
    QCOMPARE(f.cardNames(), (QStringList{u"Uncategorized"_s, u"Trips"_s}));
    QCOMPARE(f.inCard<QLabel>(u"Trips"_s, u"transactionCountBadge"_s)->text(), u"2000 txns"_s);
    QVERIFY(f.card(u"Trips"_s)->isEnabled());
}

// Writes reference images of the page, the compaction dialog and open drop-downs. It runs only
// when the screenshot directory environment variable is set.
void TestCategoriesPage::screenshots()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    // QSKIP marks the test skipped and returns at once, so nothing below runs without an output
    // directory.
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    core::TransactionList list;
    const QList<std::pair<QString, QStringList>> data = {
        {u"Groceries"_s,
         {u"WHOLE FOODS #1042"_s, u"Whole Foods #2210"_s, u"TRADER JOES 552"_s, u"Farmers Market"_s,
          u"WHOLE FOODS #1042"_s, u"Costco Wholesale"_s, u"TRADER JOES 552"_s, u"Farm Stand"_s}},
        {u"Dining"_s, {u"CORNER CAFE 12345"_s, u"Corner Cafe #0042"_s, u"Thai Orchid"_s, u"Pizza Place"_s}},
        {u"Transport"_s, {u"CITY PARKING 01/15"_s, u"CITY PARKING 02/15"_s, u"Metro Card"_s}},
        {u"Subscriptions"_s, {u"Streamflix"_s, u"Music Box"_s}},
        {u"Uncategorized"_s, {u"Refund"_s, u"Mystery"_s}},
    };
    int n = 0;
    for (const auto& [category, descs] : data) {
        for (const QString& d : descs) {
            // Amounts cycle every 9 lines: n = 0 gives -12.5, n = 8 gives -70.5, and n = 9 starts
            // over at -12.5. This spreads spending across the categories.
            list.append(line(u"s%1"_s.arg(n), d, category, -12.5 - 7.25 * (n % 9)));
            ++n;
        }
    }
    PageFixture f(list);
    QTRY_VERIFY(f.ready());
    f.inCard<QCheckBox>(u"Dining"_s, u"mergeCheck"_s)->click();
    f.inCard<QCheckBox>(u"Subscriptions"_s, u"mergeCheck"_s)->click();
    f.inCard<QToolButton>(u"Groceries"_s, u"expandButton"_s)->click();
    // Show the hover state of one row.
    auto* row = f.card(u"Groceries"_s)->findChildren<QFrame*>(u"descriptionRow"_s).value(1);
    QTest::mouseMove(row);
    QEvent enter(QEvent::Enter);
    // An explicit Enter event is sent because a synthetic mouse move may not trigger hover styling
    // in a headless run.
    QCoreApplication::sendEvent(row, &enter);
    QTest::qWait(100);
    QVERIFY(f.app->grab().save(outDir + u"/categories.png"_s));

    f.inCard<QPushButton>(u"Groceries"_s, u"compactButton"_s)->click();
    auto* dialog = f.dialog<ui::CompactionDialog>(u"compactionDialog"_s);
    QVERIFY(dialog);
    for (auto* check : dialog->findChildren<QCheckBox*>(u"ungroupedCheck"_s)) {
        if (check->text().startsWith(u"Farm"_s)) {
            check->click();
        }
    }
    QTest::qWait(100);
    QVERIFY(dialog->grab().save(outDir + u"/compaction-dialog.png"_s));
    // The dialog over the page, as the window shows it.
    QImage shot = f.app->grab().toImage();
    QPainter painter(&shot);
    // A translucent black layer (alpha 80) dims the page behind the dialog, which is then drawn
    // centred, imitating a modal dialog in the window.
    painter.fillRect(shot.rect(), QColor(0, 0, 0, 80));
    painter.drawPixmap((f.app->width() - dialog->width()) / 2, (f.app->height() - dialog->height()) / 2,
                       dialog->grab());
    painter.end();
    QVERIFY(shot.save(outDir + u"/categories-compaction.png"_s));
    dialog->close();

    // The open drop-down lists, their current entry readable.
    auto* sort = f.page()->findChild<QComboBox*>(u"sortSelector"_s);
    sort->showPopup();
    QTest::qWait(150);
    // The popup lives in its own top-level window, so that window is grabbed rather than the combo
    // box.
    QVERIFY(sort->view()->window()->grab().save(outDir + u"/categories-sort-list.png"_s));
    sort->hidePopup();
    f.page()->openMerge();
    auto* merge = f.dialog(u"mergeDialog"_s);
    QVERIFY(merge);
    auto* target = merge->findChild<QComboBox*>(u"mergeTarget"_s);
    target->showPopup();
    QTest::qWait(150);
    QVERIFY(merge->grab().save(outDir + u"/categories-merge-dialog.png"_s));
    QVERIFY(target->view()->window()->grab().save(outDir + u"/categories-merge-list.png"_s));
    target->hidePopup();
    merge->close();
}

// Creates the application object that the widget tests need and runs every private slot in
// declaration order.
QTEST_MAIN(TestCategoriesPage)
#include "TestCategoriesPage.moc"
