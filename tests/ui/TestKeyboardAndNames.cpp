// The interface from the keyboard and for assistive tools: shortcuts, names and focus of every
// control, and user data with "&" in every theme.

#include "ShownText.h"
#include "core/TransactionJson.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/Categories.h"
#include "ui/pages/dashboard/Dashboard.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using namespace Qt::StringLiterals;
using ui::App;

namespace {

core::Transaction line(const QString& id, int month, int day, const QString& description, double amount,
                       const QString& category, const QString& institution = {})
{
    core::Transaction t;
    const qint64 at = QDateTime(QDate(2024, month, day), QTime(12, 0)).toMSecsSinceEpoch();
    t.setId(id).setDate(at).setDescription(description).setAmount(amount).setCategory(category).setDateAdded(at);
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    return t;
}

// Names with "&" everywhere a name can go, two of them only case variants so that compaction has
// something to offer, and enough lines for a second page.
core::TransactionList ampersandLedger()
{
    // Entries a1 and a2 differ only in the case of their description, and a8 has an empty
    // category, so the ledger also holds an uncategorized entry.
    core::TransactionList list{
        line(u"a1"_s, 1, 3, u"AT&T WIRELESS"_s, -85.5, u"Phone & Internet"_s, u"B&T Bank"_s),
        line(u"a2"_s, 2, 3, u"AT&T Wireless"_s, -85.5, u"Phone & Internet"_s, u"B&T Bank"_s),
        line(u"a3"_s, 1, 9, u"Ben & Jerry's"_s, -12, u"Food & Drink"_s, u"B&T Bank"_s),
        line(u"a4"_s, 2, 11, u"Barnes & Noble"_s, -40, u"Books & Media"_s, u"Card & Co"_s),
        line(u"a5"_s, 3, 2, u"Crate & Barrel"_s, -240, u"Home & Garden"_s, u"Card & Co"_s),
        line(u"a6"_s, 3, 5, u"Johnson & Johnson"_s, -19.99, u"Health & Care"_s, u"Card & Co"_s),
        line(u"a7"_s, 3, 8, u"P&G REFUND"_s, 25, u"Health & Care"_s, u"Card & Co"_s),
        line(u"a8"_s, 2, 20, u"Procter & Gamble"_s, -9, QString(), u"Card & Co"_s),
    };
    // The 55 generated entries bring the ledger to 63; month cycles 1 to 3 by i % 3, day 1 to 27
    // by i % 27, description "#0" to "#3" by i % 4, and amount -7 to -11 by i % 5. For example, i
    // = 30 gives month 1, day 4, "Fish & Chips #2" and -7.
    for (int i = 0; i < 55; ++i) {
        list.append(line(u"m%1"_s.arg(i), 1 + i % 3, 1 + i % 27, u"Fish & Chips #%1"_s.arg(i % 4), -7 - i % 5,
                         u"Food & Drink"_s, u"B&T Bank"_s));
    }
    return list;
}

// What Qt would have drawn of each "&" name had it gone onto a button unescaped.
QStringList eatenForms(const core::TransactionList& list)
{
    // A set, so a name shared by many entries, such as "B&T Bank", is probed only once;
    // categories, descriptions and institutions all go into the same set.
    QSet<QString> names;
    for (const auto& t : list) {
        for (const QString& name : {t.category(), t.description(), t.institution()}) {
            if (name.contains(u'&')) {
                names.insert(name);
            }
        }
    }
    QStringList eaten;
    // One probe button serves every name; it is never shown, and only the text it would display is
    // read back through shownText.
    QPushButton probe;
    for (const QString& name : std::as_const(names)) {
        probe.setText(name);
        eaten << shownText(&probe);
    }
    return eaten;
}

struct Fixture
{
    // Members are destroyed in reverse order, so app goes first, then kv, and the temporary
    // directory holding the storage files is removed last.
    QTemporaryDir dir;
    std::unique_ptr<storage::KeyValueStorage> kv;
    std::unique_ptr<App> app;

    // The storage is created and seeded before the App is built, so the ledger is already on disk
    // when start() runs. An empty list writes nothing and gives a first-run store; the result of
    // the write is ignored.
    explicit Fixture(const core::TransactionList& list, const QString& location = u"/dashboard"_s)
    {
        kv = std::make_unique<storage::KeyValueStorage>(dir.path());
        if (!list.isEmpty()) {
            [[maybe_unused]] const auto written = kv->write(QString::fromLatin1(persistence::kTransactionsKey),
                                                            QString::fromStdString(core::serializeTransactions(list)));
        }
        app = std::make_unique<App>(ui::AppEnvironment(*kv), location);
        // Size and show come before start(), so the pages are built into a 1400x900 window.
        app->resize(1400, 900);
        app->show();
        app->start();
    }
    // Waits for the store's pending writes before the app is destroyed, so no write is still
    // running when the app, the storage and the directory go away.
    ~Fixture()
    {
        app->store().waitForWrites();
        app.reset();
    }
    QString location() const { return app->navigation().location(); }
    bool loaded() const { return app->store().isLoaded(); }
    // The open dialogs, then the window: everything a user can reach now.
    QList<QWidget*> roots() const
    {
        // Only dialogs that are children of the app are found, and hidden ones are skipped even if
        // they still exist; the main window is always added last.
        QList<QWidget*> out;
        for (auto* dialog : app->findChildren<QDialog*>()) {
            if (dialog->isVisible()) {
                out << dialog;
            }
        }
        out << app.get();
        return out;
    }
};

// Buttons, line edits, combo boxes, spin boxes and sliders count as controls; scroll bars are left
// out even though they are sliders.
bool isInteractive(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           (qobject_cast<const QAbstractSlider*>(w) && !qobject_cast<const QScrollBar*>(w));
}

// Gives the class and object name for failure messages, for example QToolButton "expandButton".
QString describe(const QWidget* w)
{
    return u"%1 \"%2\""_s.arg(QString::fromLatin1(w->metaObject()->className()), w->objectName());
}

// Every control a user can reach under `root` has a name a screen reader can say and takes the
// focus from the Tab key. Controls whose action the keyboard reaches another way (the editor's
// check and cross, which Enter and Escape stand for) say so with the property "keyboardEquivalent".
QStringList unnamedOrUnfocusable(QWidget* root)
{
    QStringList faults;
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Skips controls hidden under root and those in another top-level window. A dialog
        // parented under the main window is skipped here and checked instead when it is a root of
        // its own.
        if (!isInteractive(w) || !w->isVisibleTo(root) || w->window() != root->window()) {
            continue;
        }
        // A line edit inside a combo box or a spin box, and a line edit's own icons (the clear button,
        // which the keyboard does by deleting), are parts of that control.
        if (qobject_cast<QComboBox*>(w->parentWidget()) || qobject_cast<QAbstractSpinBox*>(w->parentWidget()) ||
            qobject_cast<QLineEdit*>(w->parentWidget())) {
            continue;
        }
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
        // A missing interface and a name of only whitespace both count as having no name.
        if (!face || face->text(QAccessible::Name).trimmed().isEmpty()) {
            faults << describe(w) + u" has no accessible name"_s;
        }
        // TabFocus is a bit in the focus policy, so TabFocus and StrongFocus pass while ClickFocus
        // and NoFocus fail, unless the widget sets keyboardEquivalent to true.
        if (!(w->focusPolicy() & Qt::TabFocus) && !w->property("keyboardEquivalent").toBool()) {
            faults << describe(w) + u" cannot take the focus"_s;
        }
    }
    return faults;
}

} // namespace

class TestKeyboardAndNames : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before any test, so every window built afterwards uses the app style.
    void initTestCase() { ui::applyAppStyle(*qApp); }
    void shortcutsOpenThePages();
    void ctrlFFocusesTheSearchField();
    void everyControlIsNamedAndFocusable();
    void ampersandsInEveryTheme();
};

void TestKeyboardAndNames::shortcutsOpenThePages()
{
    Fixture f(ampersandLedger());
    QTRY_COMPARE(f.location(), u"/dashboard"_s);
    // Window-level shortcuts fire only in the active window, so the test waits for activation
    // before pressing keys.
    QVERIFY(QTest::qWaitForWindowActive(f.app.get()));
    const QList<std::pair<Qt::Key, QString>> keys{{Qt::Key_2, u"/analytics"_s},
                                                  {Qt::Key_3, u"/categories"_s},
                                                  {Qt::Key_4, u"/import"_s},
                                                  {Qt::Key_1, u"/dashboard"_s}};
    // Each location is compared right after its key press, so the page change has to happen during
    // the key event and not later from the event loop.
    for (const auto& [key, location] : keys) {
        QTest::keyClick(f.app.get(), key, Qt::ControlModifier);
        QCOMPARE(f.location(), location);
    }
    // A dialog has the keyboard to itself, and Escape closes it.
    auto* dashboard = qobject_cast<ui::Dashboard*>(f.app->currentPage());
    QTRY_VERIFY(dashboard && dashboard->model().transactions().size() > 0);
    dashboard->setTab(ui::Dashboard::Tab::Transactions);
    dashboard->setSearchText(u"AT&T"_s);
    // Clicking every visible selectPage box after the search gives the dashboard a selection,
    // which openMergeDialog then works on.
    for (auto* box : f.app->findChildren<QAbstractButton*>(u"selectPage"_s)) {
        if (box->isVisible()) {
            box->click();
        }
    }
    ui::StyledDialog* merge = dashboard->openMergeDialog();
    QTRY_VERIFY(merge->isVisible());
    // Ctrl+3 sent to the open dialog must leave the location at /dashboard, because the page
    // shortcuts must not reach past a dialog.
    QTest::keyClick(merge, Qt::Key_3, Qt::ControlModifier);
    QCOMPARE(f.location(), u"/dashboard"_s);
    // A QPointer becomes null if closing deletes the dialog, so the check below passes whether the
    // dialog was deleted or only hidden.
    QPointer<QDialog> open = merge;
    QTest::keyClick(merge, Qt::Key_Escape);
    QTRY_VERIFY(!open || !open->isVisible());
}

void TestKeyboardAndNames::ctrlFFocusesTheSearchField()
{
    Fixture f(ampersandLedger());
    QTRY_COMPARE(f.location(), u"/dashboard"_s);
    QVERIFY(QTest::qWaitForWindowActive(f.app.get()));
    auto* dashboard = qobject_cast<ui::Dashboard*>(f.app->currentPage());
    QTRY_VERIFY(dashboard->model().transactions().size() > 0);
    // The dashboard starts on Overview, and Ctrl+F both switches to Transactions and puts the
    // focus in its search field; the focus check retries because the focus may arrive through the
    // event loop.
    QCOMPARE(dashboard->tab(), ui::Dashboard::Tab::Overview);
    QTest::keyClick(f.app.get(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(dashboard->tab(), ui::Dashboard::Tab::Transactions);
    QTRY_VERIFY(f.app->findChild<QLineEdit*>(u"searchTransactions"_s)->hasFocus());

    QTest::keyClick(f.app.get(), Qt::Key_3, Qt::ControlModifier);
    QTRY_VERIFY(f.app->findChild<ui::Categories*>());
    // On the Categories page the same shortcut focuses that page's own search field, so Ctrl+F
    // follows whichever page is current.
    QTest::keyClick(f.app.get(), Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(f.app->findChild<QLineEdit*>(u"categorySearch"_s)->hasFocus());
}

void TestKeyboardAndNames::everyControlIsNamedAndFocusable()
{
    // Collects the faults of every reachable root and reports them all in one message, labelled
    // with the state under test.
    const auto check = [](Fixture& f, const QString& where) {
        QStringList faults;
        for (QWidget* root : f.roots()) {
            faults += unnamedOrUnfocusable(root);
        }
        QVERIFY2(faults.isEmpty(), qPrintable(where + u": "_s + faults.join(u"; "_s)));
    };

    {
        // An empty ledger at "/" checks the first-run screen; the braces destroy this App before
        // the next fixture builds another.
        Fixture first({}, u"/"_s);
        QTRY_VERIFY(first.loaded());
        check(first, u"/"_s);
    }

    Fixture f(ampersandLedger());
    QTRY_COMPARE(f.location(), u"/dashboard"_s);
    auto* dashboard = qobject_cast<ui::Dashboard*>(f.app->currentPage());
    QTRY_VERIFY(dashboard->model().transactions().size() > 0);
    for (auto tab : {ui::Dashboard::Tab::Overview, ui::Dashboard::Tab::Categories, ui::Dashboard::Tab::Timeline,
                     ui::Dashboard::Tab::Transactions}) {
        dashboard->setTab(tab);
        // The tab number in the label tells which tab failed.
        check(f, u"/dashboard tab %1"_s.arg(int(tab)));
    }
    // With a selection, its tools; and the merge dialog.
    for (auto* box : f.app->findChildren<QAbstractButton*>(u"selectRow"_s)) {
        // Row boxes are clicked only while no dialog exists at all, so a click that opens a dialog
        // stops all further clicks.
        if (box->isVisible() && f.app->findChildren<QDialog*>().isEmpty()) {
            box->click();
        }
    }
    check(f, u"/dashboard with a selection"_s);
    dashboard->openMergeDialog();
    check(f, u"merge dialog"_s);
    // Rejecting every dialog leaves only the page for the next check.
    for (auto* dialog : f.app->findChildren<QDialog*>()) {
        dialog->reject();
    }

    f.app->navigation().navigate(u"/categories"_s);
    auto* categories = qobject_cast<ui::Categories*>(f.app->currentPage());
    QVERIFY(categories);
    QTest::qWait(20); // the cards are shown from the event loop
    // Only the first visible card is expanded, which is enough for its inner controls to be
    // checked as well.
    for (auto* expand : f.app->findChildren<QToolButton*>(u"expandButton"_s)) {
        if (expand->isVisible()) {
            expand->click();
            break;
        }
    }
    check(f, u"/categories"_s);
    categories->openMove(u"Food & Drink"_s, u"Ben & Jerry's"_s);
    check(f, u"move dialog"_s);
    for (auto* dialog : f.app->findChildren<QDialog*>()) {
        dialog->reject();
    }
    categories->openCompaction(u"Phone & Internet"_s);
    check(f, u"compaction dialog"_s);
    for (auto* dialog : f.app->findChildren<QDialog*>()) {
        dialog->reject();
    }

    // "/nowhere" matches no page, so whatever the app shows for an unknown location is checked
    // too.
    for (const QString& location : {u"/import"_s, u"/analytics"_s, u"/nowhere"_s}) {
        f.app->navigation().navigate(location);
        check(f, location);
    }
    // One pending entry with no category gives the review page something to list; it is cleared
    // afterwards so later checks see no pending import.
    f.app->store().setPendingTransactions({line(u"p1"_s, 4, 1, u"H&M"_s, -30, QString(), u"B&T Bank"_s)});
    f.app->navigation().navigate(u"/import-review"_s);
    check(f, u"/import-review"_s);
    f.app->store().clearPendingTransactions();
}

void TestKeyboardAndNames::ampersandsInEveryTheme()
{
    // Nothing eaten anywhere; the pictures show whether anything is cut or unreadable.
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    const core::TransactionList list = ampersandLedger();
    // The eaten forms are worked out before the app exists: the texts that a name would show if
    // its "&" had been taken as a shortcut marker.
    const QStringList eaten = eatenForms(list);
    Fixture f(list);
    QTRY_COMPARE(f.location(), u"/dashboard"_s);
    auto* dashboard = qobject_cast<ui::Dashboard*>(f.app->currentPage());
    QTRY_VERIFY(dashboard->model().transactions().size() > 0);

    const auto look = [&](const QString& name) {
        // Painting needs time only when pictures are saved, so the 150 ms wait applies only when a
        // screenshot directory is set.
        QTest::qWait(outDir.isEmpty() ? 0 : 150);
        for (QWidget* root : f.roots()) {
            for (auto* button : root->findChildren<QAbstractButton*>()) {
                if (button->isVisibleTo(root)) {
                    // A visible button whose shown text equals an eaten form has lost an "&", and
                    // the message names the button and what it shows.
                    QVERIFY2(!eaten.contains(shownText(button)),
                             qPrintable(name + u": "_s + describe(button) + u" shows "_s + shownText(button)));
                }
            }
            if (!outDir.isEmpty()) {
                // The window is saved as amp-<name>.png and each dialog as
                // amp-<name>-<objectName>.png.
                QVERIFY(root->grab().save(u"%1/amp-%2%3.png"_s.arg(
                    outDir, name, root == f.app.get() ? QString() : u"-"_s + root->objectName())));
            }
        }
    };
    for (const ui::ColorTheme& theme : ui::colorThemes()) {
        f.app->theme().setColorTheme(theme.key);
        // Each theme's pass ends on /import, so it navigates back to the dashboard first. The page
        // pointer is fetched again because currentPage may now be a different object.
        f.app->navigation().navigate(u"/dashboard"_s);
        dashboard = qobject_cast<ui::Dashboard*>(f.app->currentPage());
        QTRY_VERIFY(dashboard->model().transactions().size() > 0);
        for (auto tab : {ui::Dashboard::Tab::Overview, ui::Dashboard::Tab::Categories, ui::Dashboard::Tab::Timeline,
                         ui::Dashboard::Tab::Transactions}) {
            dashboard->setTab(tab);
            look(u"%1-dashboard-%2"_s.arg(theme.key).arg(int(tab)));
        }
        f.app->navigation().navigate(u"/categories"_s);
        auto* categories = qobject_cast<ui::Categories*>(f.app->currentPage());
        QTest::qWait(20); // the cards are shown from the event loop
        for (auto* expand : f.app->findChildren<QToolButton*>(u"expandButton"_s)) {
            // The Phone & Internet card is chosen because compaction is opened for it next, and
            // its shown text must be the full name with the "&" intact.
            if (expand->isVisible() && shownText(expand) == u"Phone & Internet"_s) {
                expand->click();
                break;
            }
        }
        look(theme.key + u"-categories"_s);
        categories->openCompaction(u"Phone & Internet"_s);
        look(theme.key + u"-compaction"_s);
        for (auto* dialog : f.app->findChildren<QDialog*>()) {
            dialog->reject();
        }
        // Two pending entries, one without a category, so the review page shows both a categorized
        // and an uncategorized row.
        f.app->store().setPendingTransactions({line(u"p1"_s, 4, 1, u"H&M"_s, -30, u"Food & Drink"_s, u"B&T Bank"_s),
                                               line(u"p2"_s, 4, 2, u"AT&T WIRELESS"_s, -90, QString(), u"B&T Bank"_s)});
        f.app->navigation().navigate(u"/import-review"_s);
        look(theme.key + u"-review"_s);
        f.app->navigation().navigate(u"/import"_s);
        look(theme.key + u"-import"_s);
        f.app->store().clearPendingTransactions();
    }
}

QTEST_MAIN(TestKeyboardAndNames)
#include "TestKeyboardAndNames.moc"
