/*
 * Qt Test suite that drives a whole App through the import flow: files are uploaded, lines already
 * in the list are explained and can be imported anyway, a review is committed into the import
 * history, and an import is undone and then restored. Each test builds its own Session, which owns
 * the manual timers, a temporary storage directory and the App, so no state carries between tests.
 * Session helpers must run in order: firstImport before overlappingImport, because the second
 * statement's duplicates are judged against the lines the first one added. One test exercises
 * DuplicateSection on its own, and the screenshots test runs only when an output directory is set.
 */
#include "core/Timers.h"
#include "persistence/ImportHistory.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/DuplicateSection.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/imports/ImportHistoryPage.h"
#include "ui/pages/review/ImportReview.h"
#include "ui/pages/upload/Upload.h"
#include "ui/pages/upload/UploadInstitutionDialog.h"
#include "ui/shell/App.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using ui::App;

namespace {

// A statement in the generic CSV layout with a reference column; each row is
// "date,description,amount,reference".
QString statement(const QStringList& rows)
{
    // Prepends the header row and ends every row with a newline, so statement({"a","b"}) yields
    // the header, then "a\nb\n"; a row with an empty fourth field carries no reference.
    return u"Date,Description,Amount,Transaction ID\n"_s + rows.join(u'\n') + u'\n';
}

// Collects only labels visible within their window, so rows in a folded or hidden part are left
// out of the comparison.
QStringList texts(const QList<QLabel*>& labels)
{
    QStringList out;
    for (const QLabel* l : labels) {
        if (l->isVisibleTo(l->window())) {
            out << l->text();
        }
    }
    return out;
}

// Members are built top to bottom and destroyed in reverse: the timer scope needs the timers, kv
// needs the directory path, and the app is torn down before its storage and directory go away.
struct Session
{
    core::ManualTimers timers;
    core::TimerSource::Scope timerScope{timers};
    QTemporaryDir dir;
    std::optional<storage::KeyValueStorage> kv;
    std::unique_ptr<App> app;

    Session()
    {
        kv.emplace(dir.path());
        // The app reads and writes through the key-value storage rooted in the temporary
        // directory, so each Session starts from an empty list.
        app = std::make_unique<App>(ui::AppEnvironment(*kv), u"/"_s);
        app->resize(1400, 900);
        app->show();
        // start runs after show, and the loaded flags are awaited later in firstImport rather than
        // assumed here.
        app->start();
    }

    persistence::TransactionStore& store() { return app->store(); }
    persistence::ImportHistory& imports() { return app->imports(); }
    QString location() { return app->navigation().location(); }
    // Each page accessor returns null through qobject_cast when the current page is of another
    // type, so a test can check which page is showing.
    ui::Upload* upload() { return qobject_cast<ui::Upload*>(app->currentPage()); }
    ui::ImportReview* review() { return qobject_cast<ui::ImportReview*>(app->currentPage()); }
    ui::ImportHistoryPage* history() { return qobject_cast<ui::ImportHistoryPage*>(app->currentPage()); }

    QString file(const QString& name, const QString& text)
    {
        // The file is written inside the temporary directory and is removed with it.
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return path;
    }
    QStringList messages()
    {
        QStringList out;
        for (const auto& n : app->notifications().shown()) {
            out << n.text;
        }
        return out;
    }
    // Takes the files in and answers the institution dialog with "Skip".
    void takeIn(const QStringList& paths)
    {
        upload()->takeFiles(paths);
        // The institution dialog may appear only after events are processed, so this waits for it
        // before clicking its skip button.
        QTRY_VERIFY(upload()->institutionDialog());
        QTest::mouseClick(upload()->institutionDialog()->findChild<QPushButton*>(u"skipInstitution"_s), Qt::LeftButton);
    }
    // The first statement, loaded on the empty list.
    void firstImport()
    {
        // The store and the import history must both be loaded before taking files in; otherwise
        // the first statement could be checked against a list that is not there yet.
        QTRY_VERIFY(store().isLoaded() && imports().isLoaded());
        takeIn({file(u"march.csv"_s, statement({u"03/01/2024,COFFEE,-4.50,"_s, u"03/03/2024,GYM,-30,T2"_s,
                                                u"03/04/2024,RENT,-1500,"_s}))});
        QTRY_COMPARE(location(), u"/dashboard"_s);
    }
    // The same month again with one new line, staged for review.
    void overlappingImport()
    {
        // Of these three rows, COFFEE matches the first import on date, description and amount,
        // the GYM MEMBERSHIP line shares reference T2 with the Mar 3 GYM line, and only BOOKS is
        // new.
        app->navigation().navigate(u"/import"_s);
        takeIn(
            {file(u"march-again.csv"_s, statement({u"03/01/2024,COFFEE,-4.50,"_s, u"03/20/2024,GYM MEMBERSHIP,-35,T2"_s,
                                                   u"03/21/2024,BOOKS,-12,"_s}))});
        // Time moves only through the manual timers scoped in by this Session, so advancing them
        // by 600 is what lets the staged import reach the review route.
        timers.advance(600);
        QTRY_COMPARE(location(), u"/import-review"_s);
    }
};

QPushButton* button(QWidget* root, const QString& name)
{
    return root->findChild<QPushButton*>(name);
}

} // namespace

class TestImportHistoryPages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    // The suggestion model is set through the class, so it is cleared before every test to keep
    // one test's model from reaching the next.
    void init() { ui::ImportReview::setSuggestionModel({}); }
    void reviewExplainsEachLineLeftOut();
    void importAnywayStagesTheLine();
    void everyLineLeftOutOffersShowTheLines();
    void undoFromTheHistoryAndUndoAgain();
    void longListsOfLeftOutLinesComeAHundredAtATime();
    void screenshots();
};

void TestImportHistoryPages::initTestCase()
{
    // The app style is applied once for the whole run, before any Session builds widgets.
    ui::applyAppStyle(*qApp);
}

void TestImportHistoryPages::reviewExplainsEachLineLeftOut()
{
    Session s;
    s.firstImport();
    QCOMPARE(s.imports().records().size(), 1);
    QCOMPARE(s.imports().records().first().added, 3);
    s.overlappingImport();

    ui::DuplicateSection* section = s.review()->duplicateSection();
    QVERIFY(section->isVisible());
    QVERIFY(!section->isOpen());
    // Two of the three rows of the overlapping statement are left out, so the folded toggle counts
    // 2.
    QCOMPARE(button(section, u"duplicateToggle"_s)->text(), u"2 lines already in your list"_s);
    QTest::mouseClick(button(section, u"duplicateToggle"_s), Qt::LeftButton);
    QVERIFY(section->isOpen());
    QCOMPARE(texts(section->findChildren<QLabel*>(u"duplicateReason"_s)),
             (QStringList{u"same date, description and amount as a line already in your list"_s,
                          u"same reference id as the line of Mar 3"_s}));
    // Each row links to the line it matched.
    QList<QPushButton*> links = section->findChildren<QPushButton*>(u"matchLink"_s);
    QCOMPARE(links.size(), 2);
    QVERIFY(links[1]->text().contains(u"GYM"_s));
    QTest::mouseClick(links[1], Qt::LeftButton);
    // Clicking the GYM link opens a dialog on the review page showing the matched line, whose
    // labels include its description and reference.
    auto* shown = s.review()->findChild<ui::StyledDialog*>(u"matchingLineDialog"_s);
    QVERIFY(shown);
    QStringList fields;
    for (QLabel* l : shown->findChildren<QLabel*>()) {
        fields << l->text();
    }
    QVERIFY(fields.contains(u"GYM"_s));
    QVERIFY(fields.contains(u"T2"_s));
    shown->close();
}

void TestImportHistoryPages::importAnywayStagesTheLine()
{
    Session s;
    s.firstImport();
    s.overlappingImport();
    // Only BOOKS is pending before anything is imported anyway.
    QCOMPARE(s.store().pendingTransactions().size(), 1);
    ui::DuplicateSection* section = s.review()->duplicateSection();
    section->setOpen(true);
    QList<QPushButton*> anyway = section->findChildren<QPushButton*>(u"importAnyway"_s);
    QCOMPARE(anyway.size(), 2);
    QTest::mouseClick(anyway[0], Qt::LeftButton); // the COFFEE line
    QTRY_COMPARE(s.store().pendingTransactions().size(), 2);
    // The line imported anyway is appended after the already pending line.
    QCOMPARE(s.store().pendingTransactions().last().description(), u"COFFEE"_s);
    QTRY_COMPARE(button(s.review()->duplicateSection(), u"duplicateToggle"_s)->text(),
                 u"1 line already in your list"_s);

    s.review()->commit();
    // Committing adds the 2 pending lines to the first import's 3, giving 5.
    QCOMPARE(s.store().transactions().size(), 5);
    const analysis::ImportRecord& record = s.imports().records().last();
    QCOMPARE(record.read, 3);
    // Of 3 rows read, 2 were flagged, but COFFEE was imported anyway, so the record counts 1
    // duplicate and 2 added.
    QCOMPARE(record.duplicates, 1);
    QCOMPARE(record.added, 2);
    QCOMPARE(record.files.first().name, u"march-again.csv"_s);
    QCOMPARE(record.files.first().format, u"CSV"_s);
    // A SHA-256 written as hex has 64 characters.
    QCOMPARE(record.files.first().sha256.size(), 64);
    QStringList committedIds;
    for (qsizetype i = 3; i < 5; ++i) {
        committedIds << s.store().transactions()[i].id();
    }
    // The record keeps its lines in commit order, matching the transactions at positions 3 and 4.
    QCOMPARE(QStringList({record.lines[0].id, record.lines[1].id}), committedIds);
}

void TestImportHistoryPages::everyLineLeftOutOffersShowTheLines()
{
    Session s;
    s.firstImport();
    s.app->navigation().navigate(u"/import"_s);
    // Both rows already exist from the first import, so nothing is staged and the upload page
    // stays put with a notification.
    s.takeIn({s.file(u"march.csv"_s, statement({u"03/01/2024,COFFEE,-4.50,"_s, u"03/03/2024,GYM,-30,T2"_s}))});
    QVERIFY(s.messages().contains(u"All transactions in these files already exist in your data"_s));
    QVERIFY(s.store().pendingTransactions().isEmpty());
    QPushButton* show = button(s.upload(), u"showTheLines"_s);
    QTRY_VERIFY(show && show->isVisible());
    ui::DuplicateSection* section = s.upload()->leftOutSection();
    // The left-out section starts hidden and appears only after the show-the-lines button is
    // clicked.
    QVERIFY(!section->isVisible());
    QTest::mouseClick(show, Qt::LeftButton);
    QVERIFY(section->isVisible());
    QCOMPARE(section->findChildren<QLabel*>(u"duplicateReason"_s).size(), 2);

    // "Import anyway" here begins a review with that line.
    QTRY_VERIFY(section->findChildren<QPushButton*>(u"importAnyway"_s).first()->height() > 0); // laid out
    QTest::mouseClick(section->findChildren<QPushButton*>(u"importAnyway"_s).first(), Qt::LeftButton);
    QCOMPARE(s.store().pendingTransactions().size(), 1);
    // The imported-anyway line becomes pending while the other remains left out, and the section
    // rebuilds to one reason.
    QCOMPARE(s.imports().pendingImport().leftOut.size(), 1);
    QTRY_COMPARE(s.upload()->leftOutSection()->findChildren<QLabel*>(u"duplicateReason"_s).size(), 1);
}

void TestImportHistoryPages::undoFromTheHistoryAndUndoAgain()
{
    Session s;
    s.firstImport();
    s.overlappingImport();
    s.review()->duplicateSection()->setOpen(true);
    QTest::mouseClick(s.review()->duplicateSection()->findChildren<QPushButton*>(u"importAnyway"_s).first(),
                      Qt::LeftButton);
    s.review()->commit();
    // A copy of the list is kept to compare with after the undo; positions 3 and 4 are the second
    // import's lines.
    const core::TransactionList before = s.store().transactions();
    QCOMPARE(before.size(), 5);
    const QString wrongImport = s.imports().records().last().id;
    // One line of the second import is edited since, the other deleted.
    core::TransactionChanges change;
    change.setCategory(u"Fitness"_s);
    s.store().updateTransaction(before[3].id(), change);
    s.store().deleteTransaction(before[4].id());

    s.app->navigation().navigate(u"/imports"_s);
    QVERIFY(s.history());
    QList<QFrame*> cards = s.history()->findChildren<QFrame*>(u"importRecord"_s);
    QTRY_COMPARE(s.history()->findChildren<QFrame*>(u"importRecord"_s).size(), 2);
    // Cards are taken from the record list container so their order is the displayed order.
    cards = s.history()->findChild<QWidget*>(u"importRecords"_s)->findChildren<QFrame*>(u"importRecord"_s);
    QCOMPARE(cards.first()->property("recordId").toString(), wrongImport); // newest first
    QCOMPARE(cards.first()->findChild<QLabel*>(u"recordCounts"_s)->text(),
             u"3 read · 1 left out as already in your list · 2 added"_s);

    // It opens to its lines.
    s.history()->setRecordOpen(wrongImport, true);
    QWidget* lines = s.history()->findChild<QWidget*>(u"recordLines"_s);
    QVERIFY(lines);
    QCOMPARE(lines->findChildren<QWidget*>(u"recordLine"_s).size(), 2);
    QCOMPARE(lines->findChildren<QLabel*>(u"lineGone"_s).size(), 1);

    ui::StyledDialog* dialog = s.history()->openUndoDialog(wrongImport);
    QVERIFY(dialog);
    // Of the 2 lines added by this import, one was deleted, so 1 is removed and 1 counted as gone;
    // the remaining one had its category changed, so it counts as edited.
    QCOMPARE(dialog->descriptionLabel()->text(),
             u"This removes the 1 transaction of this import still in your list; the other 1 is no longer there. 1 of "
             "them was edited since (category changed or merged)."_s);
    QTest::mouseClick(button(dialog, u"confirmUndo"_s), Qt::LeftButton);
    QCOMPARE(s.store().transactions().size(), 3);
    // Undo leaves exactly the first import's three lines, in their former order.
    QCOMPARE(s.store().transactions(), before.mid(0, 3));
    QVERIFY(s.messages().contains(u"Removed 1 transaction of this import"_s));
    QVERIFY(s.imports().find(wrongImport)->undoneAt);

    // "Undo" brings it back, edit and all.
    const QString id = s.app->notifications().shown().last().id;
    QCOMPARE(s.app->notifications().shown().last().action.label, u"Undo"_s);
    QVERIFY(s.app->notifications().trigger(id));
    // Triggering the notification's action restores only the line that was still present, so the
    // list grows to 4, not 5, and keeps the Fitness category.
    QCOMPARE(s.store().transactions().size(), 4);
    QCOMPARE(s.store().transactions()[3].category(), u"Fitness"_s);
    QVERIFY(!s.imports().find(wrongImport)->undoneAt);
}

void TestImportHistoryPages::longListsOfLeftOutLinesComeAHundredAtATime()
{
    ui::DuplicateSection section;
    // Every line is paired with itself as its match, so only the count and paging are under test.
    QList<analysis::LeftOutLine> lines;
    core::Transaction t;
    t.setId(u"x"_s).setDate(0).setDescription(u"X"_s).setCategory(u"Y"_s).setAmount(-1);
    for (int i = 0; i < 250; ++i) {
        t.setId(u"x%1"_s.arg(i));
        lines.append({t, analysis::DuplicateReason::SameDateDescriptionAmount, t, {}});
    }
    section.setLines(lines);
    section.show();
    QCOMPARE(section.shownRows(), 0); // folded: nothing made yet
    section.setOpen(true);
    // Opening builds the first 100 rows.
    QCOMPARE(section.shownRows(), 100);
    QPushButton* more = button(&section, u"moreDuplicates"_s);
    QCOMPARE(more->text(), u"Show 100 more"_s);
    more->click();
    more->click();
    // Two more clicks add 100 and then the remaining 50, giving 250, after which the more button
    // is hidden.
    QCOMPARE(section.shownRows(), 250);
    QCOMPARE(section.findChildren<QPushButton*>(u"importAnyway"_s).size(), 250);
    QVERIFY(!more->isVisibleTo(&section));
}

void TestImportHistoryPages::screenshots()
{
    // Without the output directory in the environment the test is skipped, so normal runs write no
    // files.
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    Session s;
    s.firstImport();
    s.overlappingImport();
    // Each short wait processes events so layout and painting settle before the widget is grabbed.
    QTest::qWait(50);
    QWidget* section = s.review()->duplicateSection();
    auto* scroll = s.review()->findChild<QWidget*>(u"reviewContent"_s);
    Q_UNUSED(scroll);
    QVERIFY(s.app->grab().save(outDir + u"/review-duplicates-folded.png"_s));
    s.review()->duplicateSection()->setOpen(true);
    QTest::qWait(50);
    QVERIFY(section->grab().save(outDir + u"/review-duplicates-open.png"_s));
    s.review()->commit();
    s.app->navigation().navigate(u"/imports"_s);
    s.history()->setRecordOpen(s.imports().records().last().id, true);
    QTest::qWait(50);
    QVERIFY(s.app->grab().save(outDir + u"/import-history.png"_s));
    s.app->navigation().navigate(u"/import"_s);
    // A repeat of rows already imported, so the upload page shows the show-the-lines button used
    // next.
    s.takeIn({s.file(u"march.csv"_s, statement({u"03/01/2024,COFFEE,-4.50,"_s, u"03/03/2024,GYM,-30,T2"_s}))});
    QTest::mouseClick(button(s.upload(), u"showTheLines"_s), Qt::LeftButton);
    QTest::qWait(50);
    QVERIFY(s.app->grab().save(outDir + u"/import-show-the-lines.png"_s));
}

QTEST_MAIN(TestImportHistoryPages)
#include "TestImportHistoryPages.moc"
