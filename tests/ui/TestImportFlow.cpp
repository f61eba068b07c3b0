/*
 * Drives the statement-import screens end to end under QTest, checking what reaches the store,
 * which notifications appear and where navigation lands. Most tests build a Session: it owns a
 * temporary key-value storage, optionally seeded with committed lines, and a shown App opened at a
 * given route. Files are written into the storage's directory and fed in by a simulated drop, by
 * the select button with a replaced file chooser, or by takeFiles. The tests then answer the
 * institution dialog, the column-mapping dialog or the review page. Page delays run on manual
 * timers, so a test moves time forward by a set number of milliseconds. The suggestion model and
 * the file chooser are static hooks: init clears the first before every test, and the helpers
 * reset the second after use.
 */
#include "ShownText.h"
#include "core/Timers.h"
#include "core/TransactionJson.h"
#include "persistence/TransactionStore.h"
#include "storage/KeyValueStorage.h"
#include "ui/components/CategoryEditor.h"
#include "ui/components/CsvMappingDialog.h"
#include "ui/components/DuplicateSection.h"
#include "ui/components/StyledDialog.h"
#include "ui/pages/review/ImportReview.h"
#include "ui/pages/upload/SavedLayoutsCard.h"
#include "ui/pages/upload/Upload.h"
#include "ui/pages/upload/UploadInstitutionDialog.h"
#include "ui/shell/App.h"
#include "ui/shell/Application.h"
#include "ui/shell/MainWindow.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Notifications.h"
#include "ui/theme/AppStyle.h"

#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QScopeGuard>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <sqlite3.h>

using namespace Qt::StringLiterals;
using ui::App;

namespace {

// Storage key of the committed transactions; Session writes its seed lines under it, so the App
// finds them as stored data when it loads.
const QString kKey = QString::fromLatin1(persistence::kTransactionsKey);

// A statement in the generic CSV layout; each row is "date,description,amount[,institution[,id]]".
QString statement(const QStringList& rows, bool institution = false, bool transactionId = false)
{
    // Worked example: statement({"01/05/2024,COFFEE,-4.50"}, true) gives
    // "Date,Description,Amount,Institution\n01/05/2024,COFFEE,-4.50\n". Rows are appended
    // verbatim, so tests that ask for the Transaction ID column end a row with a comma to leave
    // that field empty.
    QString text = u"Date,Description,Amount"_s;
    if (institution) {
        text += u",Institution"_s;
    }
    if (transactionId) {
        text += u",Transaction ID"_s;
    }
    text += u'\n';
    for (const QString& row : rows) {
        text += row + u'\n';
    }
    return text;
}

// Keeps list order, so comparing the result checks both which lines are present and the order they
// are in.
QStringList descriptions(const core::TransactionList& list)
{
    QStringList out;
    for (const auto& t : list) {
        out << t.description();
    }
    return out;
}

qint64 localNoon(int y, int m, int d)
{
    // Noon keeps the timestamp twelve hours from either day boundary, so a time-zone offset of
    // less than twelve hours can't move a line onto the neighbouring date.
    return QDateTime(QDate(y, m, d), QTime(12, 0)).toMSecsSinceEpoch();
}

core::Transaction line(const QString& id, qint64 date, const QString& description, double amount,
                       const QString& category = {}, const QString& institution = {})
{
    // The date-added stamp is set equal to the line's date. An empty institution is never set, so
    // the transaction keeps its default instead of an explicit empty string.
    core::Transaction t;
    t.setId(id).setDate(date).setDescription(description).setCategory(category).setAmount(amount);
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    t.setDateAdded(date);
    return t;
}

// One interface over a private storage, with helpers to drive the import road.
struct Session
{
    // The pages take their delays from it: a test moves time on by hand.
    core::ManualTimers timers;
    // Declared right after timers and before the storage and app, so the scope is in place while
    // the App is built; members are destroyed in reverse order, so it also outlives the App.
    core::TimerSource::Scope timerScope{timers};
    // The storage lives in this directory. Declared before kv and app, it is destroyed after both
    // of them.
    QTemporaryDir dir;
    // Optional so that it can be built in the constructor body from dir.path(). Tests also reach
    // it directly to read stored values and the database path.
    std::optional<storage::KeyValueStorage> kv;
    std::unique_ptr<App> app;

    explicit Session(const QString& location, const core::TransactionList& committed = {})
    {
        // Committed lines are written before the App exists, so its start-up load sees them as
        // data that was already stored.
        kv.emplace(dir.path());
        if (!committed.isEmpty()) {
            kv->write(kKey, QString::fromStdString(core::serializeTransactions(committed)));
        }
        app = std::make_unique<App>(ui::AppEnvironment(*kv), location);
        app->resize(1400, 900);
        app->show();
        // Loading isn't assumed finished when the constructor returns; every test waits on
        // store().isLoaded() before acting.
        app->start();
    }

    persistence::TransactionStore& store() { return app->store(); }
    QString location() { return app->navigation().location(); }
    // Null whenever the current page is another type, which lets tests poll these in QTRY checks
    // while navigation settles.
    ui::Upload* upload() { return qobject_cast<ui::Upload*>(app->currentPage()); }
    ui::ImportReview* review() { return qobject_cast<ui::ImportReview*>(app->currentPage()); }
    // Null both when the upload page isn't current and when it holds no dialog, so !dialog()
    // covers leaving the page as well as closing the dialog.
    ui::UploadInstitutionDialog* dialog() { return upload() ? upload()->institutionDialog() : nullptr; }

    QString file(const QString& name, const QString& text)
    {
        // The file lands in the session's temporary directory as UTF-8. WriteOnly truncates, so
        // reusing a name replaces the earlier content.
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toUtf8());
        return path;
    }

    QStringList messages()
    {
        QStringList texts;
        // Every notification shown so far, in order. Nothing here clears them, so most checks use
        // contains() unless a test expects the exact list.
        for (const auto& n : app->notifications().shown()) {
            texts << n.text;
        }
        return texts;
    }

    // Stages lines as an import would and opens the review.
    void stageAndReview(const core::TransactionList& lines, const QStringList& notes = {})
    {
        // Staging goes through the store directly and skips file reading; notes become the pending
        // import notes that the review page shows.
        store().setPendingTransactions(lines, notes);
        app->navigation().navigate(u"/import-review"_s);
    }

    // Drags the files over the drop card and drops them there.
    void drop(const QStringList& paths)
    {
        // The card is looked up over the whole app. A failed QVERIFY returns only from drop, but
        // the failure is still recorded for the running test.
        auto* card = app->findChild<ui::UploadDropCard*>(u"dropCard"_s);
        QVERIFY(card);
        QMimeData mime;
        QList<QUrl> urls;
        for (const QString& path : paths) {
            urls << QUrl::fromLocalFile(path);
        }
        mime.setUrls(urls);
        // Both events carry the card's centre in card coordinates, because they are sent straight
        // to the card rather than routed through the window.
        const QPoint at = card->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &enter);
        // The enter must switch the card into its dragging state and the drop must clear it;
        // otherwise the drop didn't go the way a user's would.
        QVERIFY(card->isDragging());
        QDropEvent dropEvent(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(card, &dropEvent);
        QVERIFY(!card->isDragging());
    }

    // Chooses the files through the select button, as a user with the file chooser would.
    void choose(const QStringList& paths)
    {
        // The static chooser is replaced only around the click and then reset to an empty
        // function, so later tests see the default chooser again.
        ui::Upload::setFileChooser([paths](QWidget*) { return paths; });
        QTest::mouseClick(app->findChild<QPushButton*>(u"selectFiles"_s), Qt::LeftButton);
        ui::Upload::setFileChooser({});
    }
};

QPushButton* button(QWidget* root, const QString& name)
{
    return root->findChild<QPushButton*>(name);
}

} // namespace

class TestImportFlow : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void firstRunTakesOnlyTheCsvFiles();
    void firstRunFormMovesOnWithStoredData();
    // Qt runs each _data slot before the test of the same name; the test then runs once per
    // QTest::newRow row.
    void refusesWhatItCannotRead_data();
    void refusesWhatItCannotRead();
    void institutionDialog_data();
    void institutionDialog();
    void institutionDialogWithoutDetection();
    void secondImportStagesOnlyNewLines();
    void ofxAndQifJoinTheList();
    void mapsColumnsOnceThenRemembers();
    void remapsAFileFromTheReview();
    void namesTheFiveFormats();
    void addFormWithNothingCommittedLoadsAndMovesOn();
    void dragStatesAndProcessing();
    void suggestionPassAppliesConfidentPredictions();
    void comparesMonthsAndFlagsRises();
    void commitAndDiscard_data();
    void commitAndDiscard();
    void editingACategoryInTheReview();
    void editingKeepsTheReviewScrolledWhereItWas();
    void longReviewKeepsItsHeaderAndWidth();
    void leftReviewIsOfferedAgain();
    void ctrlOOpensTheFileChooser();
    void screenshots();
    void newUserRoad();
};

void TestImportFlow::initTestCase()
{
    // Applied once for the whole run, so the sizes and texts checked below come from the app's
    // real style.
    ui::applyAppStyle(*qApp);
}

void TestImportFlow::init()
{
    // The suggestion model is static and several tests install one. Clearing it before every test
    // keeps a test from inheriting another's predictions.
    ui::ImportReview::setSuggestionModel({});
}

void TestImportFlow::firstRunTakesOnlyTheCsvFiles()
{
    // Starts at "/" with an empty store, which shows the first-run form rather than the
    // add-statements form.
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    QVERIFY(s.upload() && !s.upload()->isAddStatementsForm());
    // notes.txt holds valid CSV text, yet only jan.CSV is read: the extension decides, and the
    // upper-case ".CSV" is accepted.
    const QString notes = s.file(u"notes.txt"_s, u"Date,Description,Amount\n01/02/2024,NOT A STATEMENT,-1\n"_s);
    const QString csv =
        s.file(u"jan.CSV"_s,
               statement({u"01/05/2024,COFFEE,-4.50"_s, u"01/06/2024,BOOKS,-20"_s, u"01/07/2024,SALARY,1000"_s}));
    s.drop({notes, csv});
    // No institution column: the dialog cannot name one.
    QTRY_VERIFY(s.dialog());
    QCOMPARE(s.dialog()->descriptionLabel()->text(),
             u"We couldn't detect the institution. Please select or enter one."_s);
    // With nothing committed there are no known institutions to list, so only a single choice is
    // shown.
    QCOMPARE(s.dialog()->choices().size(), 1);
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);

    // On the first run, skipping the institution puts the lines straight into the committed list;
    // nothing waits for review.
    QCOMPARE(descriptions(s.store().transactions()), (QStringList{u"COFFEE"_s, u"BOOKS"_s, u"SALARY"_s}));
    QVERIFY(s.store().pendingTransactions().isEmpty());
    QVERIFY(s.messages().contains(u"Loaded 3 transactions"_s));
    QTRY_COMPARE(s.location(), u"/dashboard"_s);
}

void TestImportFlow::firstRunFormMovesOnWithStoredData()
{
    // Stored data plus the "/" route first shows the import page, and the app then moves on to the
    // dashboard by itself.
    Session s(u"/"_s, {line(u"a"_s, localNoon(2024, 1, 2), u"Shop"_s, -5)});
    QCOMPARE(s.app->currentPage()->objectName(), u"page-Import"_s);
    QTRY_COMPARE(s.location(), u"/dashboard"_s);

    // The add-statements form stays, whatever the data.
    Session t(u"/import"_s, {line(u"a"_s, localNoon(2024, 1, 2), u"Shop"_s, -5)});
    QTRY_VERIFY(t.store().isLoaded());
    // A short real wait gives any queued redirect a chance to run before the location is checked.
    QTest::qWait(50);
    QCOMPARE(t.location(), u"/import"_s);
    QVERIFY(t.upload()->isAddStatementsForm());
}

void TestImportFlow::refusesWhatItCannotRead_data()
{
    // names and texts pair up by index to form the files of one intake; message is the single
    // error notification expected.
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QString>("message");
    const QString good = statement({u"01/05/2024,COFFEE,-4.50"_s});
    // No file has a statement extension, so nothing is read at all and the message lists the
    // accepted formats.
    QTest::newRow("no statement names") << QStringList{u"a.txt"_s, u"b.xlsx"_s} << QStringList{good, good}
                                        << "Please upload CSV, PDF, OFX, QFX or QIF files";
    // A good file first doesn't save the intake: the header-only file's error is the only
    // notification, and nothing is loaded.
    QTest::newRow("a header only, after a good file")
        << QStringList{u"good.csv"_s, u"bad.csv"_s} << QStringList{good, u"Date,Description,Amount\n"_s}
        << "bad.csv: CSV file must contain at least a header row and one data row";
    QTest::newRow("a PDF that is none") << QStringList{u"good.csv"_s, u"fake.pdf"_s}
                                        << QStringList{good, u"%PDF-1.4 nothing more"_s}
                                        << "fake.pdf: this PDF is damaged and cannot be read";
    // The explicit length of 16 keeps the whole literal; without a size, fromLatin1 would stop at
    // the literal's first zero byte.
    const QString picture = QString::fromLatin1("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    QTest::newRow("a picture named OFX") << QStringList{u"good.csv"_s, u"pic.OFX"_s} << QStringList{good, picture}
                                         << "pic.OFX: not an OFX statement: the file is not text";
    // CSV text under a .qfx name is read as OFX and refused, because the extension picks the
    // reader, not the content.
    QTest::newRow("a CSV named QFX") << QStringList{u"card.qfx"_s} << QStringList{good}
                                     << "card.qfx: not an OFX statement: there is no <OFX> element";
    QTest::newRow("a picture named QIF") << QStringList{u"good.csv"_s, u"old.Qif"_s} << QStringList{good, picture}
                                         << "old.Qif: not a QIF file: the file is not text";
    QTest::newRow("a letter named QIF") << QStringList{u"notes.qif"_s} << QStringList{u"Dear bank,\nthanks.\n"_s}
                                        << "notes.qif: not a QIF file: there is no !Type line";
    QTest::newRow("a picture named CSV") << QStringList{u"good.csv"_s, u"pic.csv"_s} << QStringList{good, picture}
                                         << "pic.csv: not a CSV file: the file is not text";
}

void TestImportFlow::refusesWhatItCannotRead()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, texts);
    QFETCH(QString, message);
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    QStringList paths;
    // names and texts have equal length in every row; each pair becomes one file in the session
    // directory.
    for (qsizetype i = 0; i < names.size(); ++i) {
        paths << s.file(names[i], texts[i]);
    }
    s.choose(paths);
    // Reading runs off the GUI thread, so the test waits for processing to end before counting
    // notifications.
    QTRY_VERIFY(!s.upload()->isProcessing());
    QTRY_COMPARE(s.messages().size(), 1);
    // Every row here sets a message; an empty one would only check that exactly one error was
    // shown.
    if (!message.isEmpty()) {
        QCOMPARE(s.messages().first(), message);
    }
    QCOMPARE(s.app->notifications().shown().first().kind, ui::NotificationKind::Error);
    // Nothing of the intake remains.
    QVERIFY(!s.dialog());
    QVERIFY(s.store().transactions().isEmpty());
    QVERIFY(s.store().pendingTransactions().isEmpty());
    // The route stays at "/" because nothing was loaded.
    QCOMPARE(s.location(), u"/"_s);
}

void TestImportFlow::institutionDialog_data()
{
    QTest::addColumn<QString>("detected");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("institution"); // on the staged lines; "-" when nothing is staged
    // Citi comes from the file's Institution column but isn't among the committed institutions, so
    // the dialog opens. Amex already is, which is why the last row sees no dialog.
    QTest::newRow("detected") << "Citi"
                              << "confirm"
                              << "Citi";
    QTest::newRow("existing") << "Citi"
                              << "existing"
                              << "Amex";
    QTest::newRow("custom with Enter") << "Citi"
                                       << "custom"
                                       << "Fidelity";
    QTest::newRow("skip") << "Citi"
                          << "skip"
                          << "Citi";
    QTest::newRow("dismissal") << "Citi"
                               << "dismiss"
                               << "-";
    QTest::newRow("known institution: no dialog") << "Amex"
                                                  << ""
                                                  << "Amex";
}

void TestImportFlow::institutionDialog()
{
    QFETCH(QString, detected);
    QFETCH(QString, action);
    QFETCH(QString, institution);
    // Committed institutions are Amex and Other. The dropped file names the same institution on
    // both lines, and that institution becomes the detected one.
    const core::TransactionList committed{
        line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s, u"Amex"_s),
        line(u"c2"_s, localNoon(2023, 12, 2), u"OLDER"_s, -1, u"Food"_s, u"Other"_s),
    };
    Session s(u"/import"_s, committed);
    QTRY_VERIFY(s.store().isLoaded());
    s.drop({s.file(u"feb.csv"_s,
                   statement({u"02/01/2024,TAXI,-12,"_s + detected, u"02/02/2024,LUNCH,-9,"_s + detected}, true))});
    // An empty action is the known-institution row: the lines stage at once and no dialog appears.
    if (action.isEmpty()) {
        QTRY_COMPARE(s.store().pendingTransactions().size(), 2);
        QVERIFY(!s.dialog());
    } else {
        QTRY_VERIFY(s.dialog());
        auto* dialog = s.dialog();
        QCOMPARE(dialog->descriptionLabel()->text(),
                 u"We detected this statement is from \"Citi\". Confirm or select a different institution."_s);
        QStringList shown;
        for (auto* choice : dialog->choices()) {
            shown << choice->text();
        }
        // "Other" is never offered.
        QCOMPARE(shown, (QStringList{u"Citi"_s, u"Amex"_s, u"Enter a new name..."_s}));
        QVERIFY(dialog->findChild<QLabel*>(u"badge-detected"_s));
        QVERIFY(dialog->findChild<QLabel*>(u"badge-existing"_s));
        // The detected institution is listed first and is already chosen, so confirming alone
        // keeps it.
        QVERIFY(dialog->choices().first()->isChecked());
        if (action == u"confirm"_s) {
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (action == u"existing"_s) {
            // Choice 1 is Amex, the existing institution, following the order checked above.
            QTest::mouseClick(dialog->choices()[1], Qt::LeftButton);
            QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        } else if (action == u"custom"_s) {
            QTest::mouseClick(dialog->choices().last(), Qt::LeftButton);
            QVERIFY(!dialog->customNameField()->isHidden());
            QVERIFY(!dialog->confirmButton()->isEnabled());
            // Spaces alone keep confirm disabled, and Return then leaves the dialog open.
            QTest::keyClicks(dialog->customNameField(), u"   "_s);
            QVERIFY(!dialog->confirmButton()->isEnabled());
            QTest::keyClick(dialog->customNameField(), Qt::Key_Return);
            QVERIFY(s.dialog());
            // Typing appends after the three spaces, so the field holds "   Fidelity  ". The
            // staged lines then carry "Fidelity", which shows the spaces around the name are
            // trimmed.
            QTest::keyClicks(dialog->customNameField(), u"Fidelity  "_s);
            QVERIFY(dialog->confirmButton()->isEnabled());
            QTest::keyClick(dialog->customNameField(), Qt::Key_Return);
        } else if (action == u"skip"_s) {
            // Skip keeps each line's own institution, Citi from the file, as the data row expects.
            QTest::mouseClick(button(dialog, u"skipInstitution"_s), Qt::LeftButton);
        } else {
            // Escape dismisses the dialog: nothing is staged and no notification appears.
            QTest::keyClick(dialog, Qt::Key_Escape);
        }
        QTRY_VERIFY(!s.dialog());
    }
    if (institution == u"-"_s) {
        QVERIFY(s.messages().isEmpty());
        // Moving time 10 s on shows that no delayed navigation was queued either.
        s.timers.advance(10000);
        QVERIFY(s.store().pendingTransactions().isEmpty());
        QCOMPARE(s.location(), u"/import"_s);
        return;
    }
    const auto& staged = s.store().pendingTransactions();
    QCOMPARE(descriptions(staged), (QStringList{u"TAXI"_s, u"LUNCH"_s}));
    for (const auto& t : staged) {
        QCOMPARE(t.institution(), institution);
    }
    // Staging leaves the committed data alone.
    QCOMPARE(s.store().transactions().size(), committed.size());
    QCOMPARE(s.messages(), QStringList{u"Found 2 new transactions to review"_s});
    // The review opens 600 ms later.
    s.timers.advance(599);
    QCOMPARE(s.location(), u"/import"_s);
    // Advancing 599 ms and then 1 ms pins the delay at exactly 600 ms.
    s.timers.advance(1);
    QCOMPARE(s.location(), u"/import-review"_s);
    // One CSV file: "Map columns…" opens its dialog at once, with no menu to choose from.
    QTRY_VERIFY(s.review());
    QTest::mouseClick(s.review()->mapColumnsButton(), Qt::LeftButton);
    QVERIFY(s.review()->mappingDialog());
    QVERIFY(!s.review()->mapColumnsMenu());
    // Rejecting the mapping dialog leaves the staged lines as they were.
    s.review()->mappingDialog()->reject();
    QTRY_VERIFY(!s.review()->mappingDialog());
    QCOMPARE(descriptions(s.store().pendingTransactions()), (QStringList{u"TAXI"_s, u"LUNCH"_s}));
}

void TestImportFlow::institutionDialogWithoutDetection()
{
    // Two institutions in one file: none is detected. The known one has an "&" in its name.
    Session s(u"/import"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s, u"AT&T Credit"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    // The Institution column names two different banks, so no institution is detected.
    s.drop({s.file(u"mixed.csv"_s, statement({u"02/01/2024,TAXI,-12,Citi"_s, u"02/02/2024,LUNCH,-9,Amex"_s}, true))});
    QTRY_VERIFY(s.dialog());
    auto* dialog = s.dialog();
    QTRY_VERIFY(dialog->isVisible());
    QCOMPARE(dialog->descriptionLabel()->text(), u"We couldn't detect the institution. Please select or enter one."_s);
    QStringList shown;
    for (auto* choice : dialog->choices()) {
        // Buttons treat "&" in their text as a shortcut marker, so the comparison goes through
        // shownText, and the expected list holds the name as the user reads it.
        shown << shownText(choice);
        // Nothing is chosen for the user.
        QVERIFY(!choice->isChecked());
    }
    // Only the committed institution and the custom entry are offered; neither Citi nor Amex from
    // the file appears.
    QCOMPARE(shown, (QStringList{u"AT&T Credit"_s, u"Enter a new name..."_s}));
    // Confirm is enabled even with nothing chosen, unlike when the custom field is open and empty.
    QVERIFY(dialog->confirmButton()->isEnabled());
    QVERIFY(dialog->customNameField()->isHidden());
    // With the screenshot directory variable set, the dialog is also saved as an image; without
    // it, this step is skipped.
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (!outDir.isEmpty()) {
        QVERIFY(dialog->grab().save(outDir + u"/institution-none-detected.png"_s));
    }

    // The custom choice opens its field: the dialog grows, and no row is squeezed.
    QList<int> heights;
    // Row heights are recorded before the custom field opens, so they can be compared after the
    // dialog grows.
    const auto rows = dialog->findChildren<QFrame*>(u"choiceRow"_s);
    for (auto* row : rows) {
        heights << row->height();
    }
    const int before = dialog->height();
    QTest::mouseClick(dialog->choices().last(), Qt::LeftButton);
    QVERIFY(!dialog->customNameField()->isHidden());
    QVERIFY(!dialog->confirmButton()->isEnabled());
    // QTRY, because the dialog may resize after the click has returned.
    QTRY_VERIFY(dialog->height() > before);
    // Pending layout requests are flushed so the rows reach their final heights before they are
    // compared.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        QCOMPARE(rows[i]->height(), heights[i]);
    }
    auto* badge = dialog->findChild<QLabel*>(u"badge-existing"_s);
    // The badge isn't squeezed below its own size hint.
    QVERIFY(badge->height() >= badge->sizeHint().height());
    if (!outDir.isEmpty()) {
        QVERIFY(dialog->grab().save(outDir + u"/institution-custom.png"_s));
    }

    // Confirming with nothing chosen (a fresh intake) stages the lines as they came.
    QTest::keyClick(dialog, Qt::Key_Escape);
    QTRY_VERIFY(!s.dialog());
    s.drop({s.file(u"mixed2.csv"_s, statement({u"02/01/2024,TAXI,-12,Citi"_s, u"02/02/2024,LUNCH,-9,Amex"_s}, true))});
    QTRY_VERIFY(s.dialog());
    // No choice is checked, so confirming applies no institution and each line keeps the one from
    // its own row.
    QTest::mouseClick(s.dialog()->confirmButton(), Qt::LeftButton);
    QTRY_VERIFY(!s.dialog());
    // The lines are staged as they came.
    const auto& staged = s.store().pendingTransactions();
    QCOMPARE(descriptions(staged), (QStringList{u"TAXI"_s, u"LUNCH"_s}));
    QCOMPARE(staged[0].institution(), u"Citi"_s);
    QCOMPARE(staged[1].institution(), u"Amex"_s);
}

void TestImportFlow::secondImportStagesOnlyNewLines()
{
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    // The first statement, through the first-run form.
    s.choose({s.file(u"jan.csv"_s,
                     statement({u"01/05/2024,COFFEE,-4.50,"_s, u"01/09/2024,GYM,-30,T2"_s, u"01/10/2024,RENT,-1500,"_s},
                               false, true))});
    // Three lines with the Transaction ID column; only GYM has an ID, T2, and the other rows end
    // with a comma to leave it empty.
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    // On the first run all three lines go straight into the committed list.
    QCOMPARE(s.store().transactions().size(), 3);
    QTRY_COMPARE(s.location(), u"/dashboard"_s);

    s.app->navigation().navigate(u"/import"_s);
    // Back on /import the add-statements form shows, since committed data exists now.
    QVERIFY(s.upload()->isAddStatementsForm());
    // The overlap: COFFEE is the same line; T2 is the same bank line even with other fields; "coffee"
    // differs in case. The same file twice in one intake stages each new line twice.
    const QString overlap =
        s.file(u"jan-feb.csv"_s, statement({u"01/05/2024,COFFEE,-4.50,"_s, u"01/11/2024,GYM MEMBERSHIP,-35,T2"_s,
                                            u"01/05/2024,coffee,-4.50,"_s, u"02/01/2024,RENT,-1500,"_s},
                                           false, true));
    // Per copy, COFFEE 01/05 −4.50 matches a committed line and GYM MEMBERSHIP shares ID T2, so
    // both drop. "coffee" and RENT dated 02/01 (the committed RENT is 01/10) stay, so two copies
    // stage four lines.
    s.drop({overlap, overlap});
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    QCOMPARE(descriptions(s.store().pendingTransactions()),
             (QStringList{u"coffee"_s, u"RENT"_s, u"coffee"_s, u"RENT"_s}));
    QCOMPARE(s.store().transactions().size(), 3);
    QVERIFY(s.messages().contains(u"Found 4 new transactions to review"_s));
    // After the 600 ms delay the review opens.
    s.timers.advance(600);
    QCOMPARE(s.location(), u"/import-review"_s);

    // Everything known already: nothing staged, the page stays.
    s.app->navigation().navigate(u"/import"_s);
    // Staged lines are cleared first, so the next check counts only what the new file stages.
    s.store().clearPendingTransactions();
    // This single RENT line, on 01/10 with −1500, matches the committed one.
    s.drop({s.file(u"again.csv"_s, statement({u"01/10/2024,RENT,-1500,"_s}, false, true))});
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    QVERIFY(s.messages().contains(u"All transactions in these files already exist in your data"_s));
    QVERIFY(s.store().pendingTransactions().isEmpty());
    // Ten seconds on, the page hasn't moved, so no navigation was scheduled.
    s.timers.advance(10000);
    QCOMPARE(s.location(), u"/import"_s);
}

// An OFX file that names its bank goes straight to the review; a QIF file asks for the institution;
// what a reader left out is said on the review; importing the same files again stages nothing.
void TestImportFlow::ofxAndQifJoinTheList()
{
    // One committed line to start with, so the committed count below grows 1 → 4 → 8 → 14.
    Session s(u"/import"_s, {line(u"c1"_s, localNoon(2023, 12, 5), u"UBER TRIP"_s, -9, u"Transport"_s, u"Citi"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    // Files from the test data directory set by the build, shared with other tests.
    const QString ofx = QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/ofx/sgml-102.ofx");
    const QString qif = QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/qif/accounts-splits.qif");
    const QString zones = QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/ofx/date-zones.ofx");
    // Passes the 600 ms delay, commits from the review (which lands on the dashboard at once) and
    // returns to /import for the next file.
    auto commit = [&] {
        s.timers.advance(600);
        QCOMPARE(s.location(), u"/import-review"_s);
        // Only CSV files are read again by hand.
        QVERIFY(!s.review()->mapColumnsButton()->isVisibleTo(s.review()));
        QTest::mouseClick(button(s.review(), u"commitBottom"_s), Qt::LeftButton);
        QCOMPARE(s.location(), u"/dashboard"_s);
        s.app->navigation().navigate(u"/import"_s);
    };

    s.choose({ofx});
    // Three lines, all named after the bank the OFX file gives, so no dialog is asked.
    QTRY_COMPARE(s.store().pendingTransactions().size(), 3);
    QVERIFY(!s.dialog());
    for (const auto& t : s.store().pendingTransactions()) {
        QCOMPARE(t.institution(), u"Harbour Credit Union"_s);
    }
    // Accented letters and "&" come through the OFX reading intact.
    QCOMPARE(s.store().pendingTransactions().first().description(), u"Café Müller & Söhne"_s);
    commit();
    // 1 committed + 3 from the OFX file = 4.
    QCOMPARE(s.store().transactions().size(), 4);

    s.drop({qif});
    // The QIF file names no bank, so the dialog opens.
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    QCOMPARE(descriptions(s.store().pendingTransactions()),
             (QStringList{u"Supermarket - Weekly shop"_s, u"Hardware store"_s, u"Move to holiday fund"_s,
                          u"From everyday"_s}));
    commit();
    // 4 + 4 QIF lines = 8.
    QCOMPARE(s.store().transactions().size(), 8);

    s.choose({zones});
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    // Six lines are staged and one is skipped by the reader; the skip is recorded as an import
    // note prefixed with the file's name.
    QCOMPARE(s.store().pendingTransactions().size(), 6);
    const QString skipped = u"date-zones.ofx: Skipped 1 line without a posting date or amount"_s;
    QCOMPARE(s.store().pendingImportNotes(), QStringList{skipped});
    s.timers.advance(600);
    QTRY_VERIFY(s.review());
    auto* notes = s.review()->findChild<QLabel*>(u"importNotesText"_s);
    QVERIFY(notes && notes->isVisibleTo(s.review()));
    QVERIFY2(notes->text().contains(skipped), qPrintable(notes->text()));
    QTest::mouseClick(button(s.review(), u"commitBottom"_s), Qt::LeftButton);
    // 8 + 6 = 14.
    QCOMPARE(s.store().transactions().size(), 14);
    s.app->navigation().navigate(u"/import"_s);

    // All three again, in one intake. The one bank named is known by now, so nothing is asked.
    s.choose({ofx, qif, zones});
    // Every line matches a committed one, so nothing is staged and the page stays.
    QTRY_VERIFY(s.messages().contains(u"All transactions in these files already exist in your data"_s));
    QVERIFY(!s.dialog());
    QVERIFY(s.store().pendingTransactions().isEmpty());
    QCOMPARE(s.store().transactions().size(), 14);
    s.timers.advance(10000);
    QCOMPARE(s.location(), u"/import"_s);
}

// A CSV file the reader reads no line from opens the mapping dialog; cancelling it stages nothing,
// using it imports the lines and remembers the layout, and the next file with that header needs
// no dialog. The page lists the layout, and deletes it.
void TestImportFlow::mapsColumnsOnceThenRemembers()
{
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    // Like Session::file but writes Latin-1, so the umlauts reach the reader as single bytes that
    // aren't valid UTF-8.
    const auto latin1File = [&](const QString& name, const QString& text) {
        const QString path = s.dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text.toLatin1());
        return path;
    };
    // Semicolon fields, a title line above the header, day-first dates and comma decimals: the
    // generic reader takes no line from this file, so the mapping dialog opens.
    const QString january =
        latin1File(u"umsatz-januar.csv"_s, u"Umsätze Girokonto;;;\r\n"
                                           "Buchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                                           "13.01.2024;15.01.2024;Bäckerei Müller & Söhne;-12,50\r\n"
                                           "02.01.2024;03.01.2024;Gehalt Dezember;1.234,56\r\n"_s);
    // Same header without the title line; its Bäckerei line repeats January's description with
    // another date and amount.
    const QString february =
        latin1File(u"umsatz-februar.csv"_s, u"Buchungstag;Valuta;Verwendungszweck;Betrag\r\n"
                                            "03.02.2024;05.02.2024;Bäckerei Müller & Söhne;-7,80\r\n"
                                            "29.02.2024;01.03.2024;Miete;-850,00\r\n"_s);
    // Null when there is no upload page, no mapping flow, or no dialog in the flow.
    const auto mappingDialog = [&]() -> ui::CsvMappingDialog* {
        auto* flow = s.upload() ? s.upload()->mappingFlow() : nullptr;
        return flow ? flow->dialog() : nullptr;
    };
    // The read returns two layers; if either is empty, the result is an empty array, so a missing
    // key and a failed read look alike here.
    const auto storedLayouts = [&] {
        const auto stored = s.kv->readUtf8(u"csv-layouts-v1"_s);
        return stored && stored.value() ? *stored.value() : QByteArray();
    };

    // Unreadable dates are no reason to give up on a file either; cancelled, nothing is kept.
    s.choose({s.file(u"odd.csv"_s, u"Date,Description,Amount\nx,y,z\n"_s)});
    QTRY_VERIFY(mappingDialog());
    QVERIFY(!mappingDialog()->useButton()->isEnabled());
    QTest::mouseClick(button(mappingDialog(), u"cancelMapping"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.upload()->mappingFlow());
    s.choose({january});
    QTRY_VERIFY(mappingDialog());
    QTest::mouseClick(button(mappingDialog(), u"cancelMapping"_s), Qt::LeftButton);
    QTRY_VERIFY(!s.upload()->mappingFlow());
    QVERIFY(s.messages().isEmpty());
    QVERIFY(s.store().transactions().isEmpty());
    QVERIFY(s.store().pendingTransactions().isEmpty());
    // After two cancels no layout is stored and the saved-layouts card stays hidden.
    QVERIFY(storedLayouts().isEmpty());
    QVERIFY(!s.upload()->savedLayoutsCard()->isVisibleTo(s.upload()));

    s.choose({january});
    QTRY_VERIFY(mappingDialog());
    // Two preview rows: January's data lines, without the title line or the header.
    QCOMPARE(mappingDialog()->preview()->rowCount(), 2);
    // With TARNWICK_SCREENSHOT_DIR set, the dialog and the page with its card are kept to look at.
    const QString shots = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QVERIFY(mappingDialog()->grab().save(shots + u"/csv-mapping-dialog.png"_s));
    }
    QTest::mouseClick(mappingDialog()->useButton(), Qt::LeftButton);
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    // Order follows the file, not the dates: 13.01 comes before 02.01. "1.234,56" reads as
    // 1234.56, with the dot grouping thousands and the comma marking decimals.
    QCOMPARE(descriptions(s.store().transactions()), (QStringList{u"Bäckerei Müller & Söhne"_s, u"Gehalt Dezember"_s}));
    QCOMPARE(s.store().transactions()[1].amount(), 1234.56);
    // The stored layout is keyed on the header in lower case.
    QVERIFY(storedLayouts().contains("buchungstag"));
    // The import's record names the mapped file, as it names every file read.
    QTRY_COMPARE(s.app->imports().records().size(), 1);
    const analysis::ImportRecord mappedImport = s.app->imports().records().first();
    QCOMPARE(mappedImport.files.size(), 1);
    QCOMPARE(mappedImport.files.first().name, u"umsatz-januar.csv"_s);
    QCOMPARE(mappedImport.files.first().format, u"CSV"_s);
    QCOMPARE(mappedImport.files.first().layout, u"mapped columns"_s);

    s.app->navigation().navigate(u"/import"_s);
    QTRY_VERIFY(s.upload());
    auto* card = s.upload()->savedLayoutsCard();
    QVERIFY(card->isVisibleTo(s.upload()));
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        QVERIFY(s.upload()->grab().save(shots + u"/import-saved-layouts.png"_s));
    }
    const auto labels = card->findChildren<QLabel*>();
    // The card lists the layout by its lower-cased header names joined with ", ".
    QVERIFY(std::any_of(labels.cbegin(), labels.cend(), [](const QLabel* label) {
        return label->text() == u"buchungstag, valuta, verwendungszweck, betrag"_s;
    }));

    // Both files match the saved layout, so no mapping dialog opens, and the message names them in
    // intake order.
    s.choose({february, january});
    QTRY_VERIFY(s.dialog());
    QVERIFY(!mappingDialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    QVERIFY(s.messages().contains(u"Read with your saved column layout: umsatz-februar.csv, umsatz-januar.csv"_s));
    // January's two lines are committed already and drop out; February's Bäckerei line differs in
    // date and amount, so it stays along with Miete.
    QCOMPARE(descriptions(s.store().pendingTransactions()), (QStringList{u"Bäckerei Müller & Söhne"_s, u"Miete"_s}));
    QCOMPARE(s.store().pendingTransactions()[1].amount(), -850.0);
    // The record says how a file read with a saved layout was read, as for any other.
    for (const auto& file : s.app->imports().pendingImport().files) {
        QCOMPARE(file.layout, u"mapped columns"_s);
    }

    // Deleting the only layout hides the card and stores an empty JSON array rather than removing
    // the key.
    QTest::mouseClick(button(card, u"deleteLayout"_s), Qt::LeftButton);
    QVERIFY(!card->isVisibleTo(s.upload()));
    QCOMPARE(storedLayouts(), QByteArray("[]"));
}

// A CSV file the reader did read, but wrongly (purchases positive), is read again from the review
// with the sign reversed: its lines are swapped for the new ones, which go through the duplicate
// filter and get the institution chosen; the other files' lines stay as they were. Cancelling the
// dialog changes nothing.
void TestImportFlow::remapsAFileFromTheReview()
{
    // The committed COFFEE is what the card's first line really is, once its sign is right.
    Session s(u"/import"_s, {line(u"c1"_s, localNoon(2024, 1, 5), u"COFFEE"_s, -4.5, u"Food"_s, u"Amex"_s),
                             line(u"c2"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s, u"Amex"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    const QString card =
        s.file(u"card & co.csv"_s,
               statement({u"01/05/2024,COFFEE,4.50"_s, u"01/06/2024,REFUND,-10"_s, u"01/07/2024,BOOKS,23.99"_s}));
    // bank.csv is read correctly by the generic reader and must come through the remap unchanged.
    const QString bank = s.file(u"bank.csv"_s, statement({u"01/08/2024,RENT,-1500"_s, u"01/09/2024,SALARY,2500"_s}));
    const QString qif = QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/qif/accounts-splits.qif");
    // One intake of three files: the card file (3 lines), the QIF test file (4) and bank.csv (2),
    // 9 lines in all.
    s.choose({card, qif, bank});
    QTRY_VERIFY(s.dialog());
    // Nothing is detected, so the only existing institution, Amex, is the first choice; clicking
    // it and then confirming applies it.
    auto* amex = s.dialog()->choices().first();
    QCOMPARE(amex->text(), u"Amex"_s);
    QTest::mouseClick(amex, Qt::LeftButton);
    QTest::mouseClick(s.dialog()->confirmButton(), Qt::LeftButton);
    s.timers.advance(600);
    QTRY_VERIFY(s.review());
    // Waiting for the suggestion pass keeps the snapshot below from being taken while the pending
    // lines can still change.
    QTRY_VERIFY(s.review()->suggestionPassDone());
    const core::TransactionList before = s.store().pendingTransactions();
    QCOMPARE(before.size(), 9);
    // The purchase reads as a positive amount, which is the wrong sign the remap corrects.
    QCOMPARE(before[0].amount(), 4.5);
    const persistence::PendingImport pendingBefore = s.app->imports().pendingImport();
    const QStringList notesBefore = s.store().pendingImportNotes();

    auto* review = s.review();
    auto* map = review->mapColumnsButton();
    QVERIFY(map->isVisibleTo(review));
    QCOMPARE(map->text(), u"Map columns…"_s);
    // Two CSV files: a menu names them, and only them.
    const auto openFor = [&](const QString& name) {
        // Clicks the button, checks that the menu offers just the two CSV files in intake order,
        // and triggers the one named; the QIF file is never offered.
        QTest::mouseClick(map, Qt::LeftButton);
        QTRY_VERIFY(review->mapColumnsMenu());
        QStringList offered;
        QAction* wanted = nullptr;
        for (QAction* action : review->mapColumnsMenu()->actions()) {
            offered << action->text();
            if (action->text() == name) {
                wanted = action;
            }
        }
        // A menu action shows a literal "&" only when it is doubled, so "card & co.csv" appears as
        // "card && co.csv" in the action's text.
        QCOMPARE(offered, (QStringList{u"card && co.csv"_s, u"bank.csv"_s}));
        if (const QString shots = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR"); !shots.isEmpty()) {
            QVERIFY(review->mapColumnsMenu()->grab().save(shots + u"/review-map-columns-menu.png"_s));
        }
        QVERIFY(wanted);
        wanted->trigger();
        review->mapColumnsMenu()->close();
        QTRY_VERIFY(review->mappingDialog());
    };

    openFor(u"card && co.csv"_s);
    QTest::mouseClick(button(review->mappingDialog(), u"cancelMapping"_s), Qt::LeftButton);
    QTRY_VERIFY(!review->mappingDialog());
    // Cancelling leaves the staged lines, the notes and the pending import record exactly as they
    // were, and no layout is stored.
    QCOMPARE(s.store().pendingTransactions(), before);
    QCOMPARE(s.store().pendingImportNotes(), notesBefore);
    QCOMPARE(s.app->imports().pendingImport(), pendingBefore);
    const auto storedLayouts = [&] {
        const auto stored = s.kv->readUtf8(u"csv-layouts-v1"_s);
        return stored && stored.value() ? *stored.value() : QByteArray();
    };
    QVERIFY(storedLayouts().isEmpty());

    openFor(u"card && co.csv"_s);
    auto* dialog = review->mappingDialog();
    // With TARNWICK_SCREENSHOT_DIR set, the review and its dialog are kept to look at.
    const QString shots = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        QVERIFY(s.app->grab().save(shots + u"/review-map-columns.png"_s));
    }
    auto* sign = dialog->findChild<QComboBox*>(u"signChoice"_s);
    QVERIFY(sign);
    // Picks the entry by its item data, 1, rather than by its position in the combo box.
    sign->setCurrentIndex(sign->findData(1));
    // Three preview rows, one per line in the card file.
    QCOMPARE(dialog->preview()->rowCount(), 3);
    if (!shots.isEmpty()) {
        QVERIFY(dialog->grab().save(shots + u"/review-mapping-dialog.png"_s));
    }
    QTest::mouseClick(dialog->useButton(), Qt::LeftButton);
    QTRY_VERIFY(!review->mappingDialog());

    const core::TransactionList after = s.store().pendingTransactions();
    // COFFEE is now the committed line and is left out; the card's other lines take its place,
    // with the institution chosen; the QIF file's and the bank's lines are the very same lines.
    QCOMPARE(descriptions(after), (QStringList{u"REFUND"_s, u"BOOKS"_s}) + descriptions(before.mid(3)));
    // Three card lines became two, so the rest shift by one place: after from index 2 equals
    // before from index 3.
    QCOMPARE(after.mid(2), before.mid(3));
    // REFUND −10 becomes 10 and BOOKS 23.99 becomes −23.99; COFFEE becomes −4.5, matches committed
    // c1 and is left out.
    QCOMPARE(after[0].amount(), 10.0);
    QCOMPARE(after[1].amount(), -23.99);
    QCOMPARE(after[0].institution(), u"Amex"_s);
    const persistence::PendingImport& pending = s.app->imports().pendingImport();
    QCOMPARE(pending.leftOut.size(), 1);
    QCOMPARE(pending.leftOut.first().line.description(), u"COFFEE"_s);
    QCOMPARE(pending.leftOut.first().file, u"card & co.csv"_s);
    // read stays at 9: the remap swaps lines within the import instead of counting the file a
    // second time.
    QCOMPARE(pending.read, pendingBefore.read);
    QCOMPARE(pending.files.first().layout, u"mapped columns"_s);
    // bank.csv's file entry is untouched, while the card file's entry now reports mapped columns.
    QCOMPARE(pending.files.last(), pendingBefore.files.last());
    // The layout saved from the generic header contains "description".
    QVERIFY(storedLayouts().contains("description"));
    // The review shows the corrected amounts.
    QTRY_VERIFY(review->duplicateSection()->isVisibleTo(review));
    QStringList shown;
    for (auto* row : review->findChildren<QFrame*>(u"lineRow"_s)) {
        if (row->property("lineId").toString() == after[0].id()) {
            for (auto* label : row->findChildren<QLabel*>()) {
                shown << label->text();
            }
        }
    }
    QVERIFY2(shown.contains(u"$10.00"_s), qPrintable(shown.join(u" | "_s)));
    // Commit 8: the 9 lines read minus COFFEE, which is now a duplicate.
    QVERIFY(review->findChild<QPushButton*>(u"commitTop"_s)->text().startsWith(u"Commit 8 "_s));
    if (!shots.isEmpty()) {
        QTest::qWait(100);
        QVERIFY(s.app->grab().save(shots + u"/review-after-mapping.png"_s));
    }

    QTest::mouseClick(button(review, u"commitBottom"_s), Qt::LeftButton);
    QTRY_COMPARE(s.app->imports().records().size(), 1);
    const analysis::ImportRecord record = s.app->imports().records().first();
    // The import record keeps the totals: 9 read, 1 duplicate, 8 added.
    QCOMPARE(record.read, 9);
    QCOMPARE(record.duplicates, 1);
    QCOMPARE(record.added, 8);
}

void TestImportFlow::namesTheFiveFormats()
{
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    QString shown;
    // All label texts on the page are joined, so the check doesn't depend on which label holds the
    // sentence.
    for (const QLabel* label : s.upload()->findChildren<QLabel*>()) {
        shown += label->text() + u'\n';
    }
    QVERIFY2(shown.contains(u"Drag and drop CSV, PDF, OFX, QFX or QIF statement files here, or click to browse"_s),
             qPrintable(shown));
    auto* card = s.upload()->findChild<QFrame*>(u"infoCard"_s);
    QVERIFY(card);
    QString formats;
    for (const QLabel* label : card->findChildren<QLabel*>()) {
        formats += label->text();
    }
    // OFX and QFX share one heading, so four headings cover the five formats.
    for (const QString& name : {u"CSV:"_s, u"PDF:"_s, u"OFX / QFX:"_s, u"QIF:"_s}) {
        QVERIFY2(formats.contains(name), qPrintable(name));
    }
}

void TestImportFlow::addFormWithNothingCommittedLoadsAndMovesOn()
{
    Session s(u"/import"_s);
    QTRY_VERIFY(s.store().isLoaded());
    // The add-statements form shows at /import even with nothing committed.
    QVERIFY(s.upload()->isAddStatementsForm());
    s.drop({s.file(u"jan.csv"_s, statement({u"01/05/2024,COFFEE,-4.50"_s, u"01/06/2024,BOOKS,-20"_s}))});
    QTRY_VERIFY(s.dialog());
    QTest::mouseClick(button(s.dialog(), u"skipInstitution"_s), Qt::LeftButton);
    // With nothing committed, the lines go straight into the committed list rather than to the
    // review.
    QCOMPARE(descriptions(s.store().transactions()), (QStringList{u"COFFEE"_s, u"BOOKS"_s}));
    QCOMPARE(s.messages(), QStringList{u"Loaded 2 transactions"_s});
    // The Dashboard opens 800 ms later.
    s.timers.advance(799);
    QCOMPARE(s.location(), u"/import"_s);
    s.timers.advance(1);
    QCOMPARE(s.location(), u"/dashboard"_s);
}

void TestImportFlow::dragStatesAndProcessing()
{
    Session s(u"/"_s);
    QTRY_VERIFY(s.store().isLoaded());
    auto* card = s.app->findChild<ui::UploadDropCard*>(u"dropCard"_s);
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(s.file(u"x.csv"_s, statement({u"01/05/2024,COFFEE,-4.50"_s})))});
    const QPoint at = card->rect().center();
    // Qt sends the card one enter and one leave however the drag moves over its children.
    auto send = [&](QEvent::Type type) {
        if (type == QEvent::DragEnter) {
            QDragEnterEvent event(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(card, &event);
        } else {
            QDragLeaveEvent event;
            QCoreApplication::sendEvent(card, &event);
        }
        return card->isDragging();
    };
    // Each enter/leave pair returns the card to its idle state; doing it twice shows the state
    // doesn't stick.
    QVERIFY(send(QEvent::DragEnter));
    QVERIFY(!send(QEvent::DragLeave));
    QVERIFY(send(QEvent::DragEnter));
    QVERIFY(!send(QEvent::DragLeave));

    // A large statement is read off the GUI thread: the window keeps handling events meanwhile,
    // the select button says so, and another drop is refused.
    QString big = u"Date,Description,Amount\n"_s;
    for (int i = 0; i < 60000; ++i) {
        big += u"01/05/2024,SHOP NUMBER %1 WITH A LONGER DESCRIPTION,-%2.25\n"_s.arg(i).arg(i % 500);
    }
    const QString path = s.file(u"big.csv"_s, big);
    // takeFiles returns before reading ends, so the processing state can be checked right after
    // the call.
    s.upload()->takeFiles({path});
    auto* select = s.app->findChild<QPushButton*>(u"selectFiles"_s);
    QVERIFY(s.upload()->isProcessing());
    QCOMPARE(select->text(), u"Processing..."_s);
    QVERIFY(!select->isEnabled());
    // A 1 ms timer counts how often the event loop runs while the file is read; the waiting inside
    // QTRY lets it fire.
    int ticks = 0;
    QTimer ticker;
    connect(&ticker, &QTimer::timeout, this, [&ticks] { ++ticks; });
    ticker.start(1);
    QDragEnterEvent refused(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(card, &refused);
    // While processing, the card rejects a new drag and doesn't enter its dragging state.
    QVERIFY(!refused.isAccepted());
    QVERIFY(!card->isDragging());
    // Up to 60 s for the large file to be read before the institution dialog appears.
    QTRY_VERIFY_WITH_TIMEOUT(s.dialog(), 60000);
    QVERIFY(ticks > 0);
    QCOMPARE(select->text(), u"Select File"_s);
    QVERIFY(select->isEnabled());
}

void TestImportFlow::suggestionPassAppliesConfidentPredictions()
{
    int trained = 0;
    // Three callables: a trainer that records how many lines it was given, a readiness check, and
    // a predictor returning a category with a confidence. EXACT gets exactly 0.6, ABOVE just over
    // it, and anything else 0.99.
    ui::ImportReview::setSuggestionModel({[&trained](const core::TransactionList& list) { trained = int(list.size()); },
                                          [] { return true; },
                                          [](const QString& description) {
                                              if (description == u"EXACT"_s) {
                                                  return std::pair{u"Coffee"_s, 0.6};
                                              }
                                              if (description == u"ABOVE"_s) {
                                                  return std::pair{u"Coffee"_s, 0.6000001};
                                              }
                                              return std::pair{u"Coffee"_s, 0.99};
                                          }});
    Session s(u"/import-review"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    // EXACT has no category, ABOVE has "UNCATEGORIZED", and KEPT has Books.
    s.stageAndReview({line(u"p1"_s, localNoon(2024, 1, 3), u"EXACT"_s, -3),
                      line(u"p2"_s, localNoon(2024, 1, 4), u"ABOVE"_s, -3, u"UNCATEGORIZED"_s),
                      line(u"p3"_s, localNoon(2024, 2, 4), u"KEPT"_s, -3, u"Books"_s)},
                     {u"A note"_s});
    QTRY_VERIFY(s.review() && s.review()->suggestionPassDone());
    // The trainer received the one committed line, not the staged ones.
    QCOMPARE(trained, 1);
    const auto& staged = s.store().pendingTransactions();
    // 0.6 isn't enough and just above it is, so a prediction applies only above 0.6; KEPT keeps
    // Books despite 0.99, so a set category isn't replaced.
    QCOMPARE(staged[0].category(), QString());
    QCOMPARE(staged[1].category(), u"Coffee"_s);
    QCOMPARE(staged[2].category(), u"Books"_s);
    // Exactly one prediction was applied, to ABOVE.
    QVERIFY(s.messages().contains(u"ML auto-categorized 1 transaction"_s));
    QVERIFY(s.app->findChild<QLabel*>(u"mlBadge"_s)->isVisibleTo(s.review()));
    QCOMPARE(s.app->findChild<QLabel*>(u"reviewSubtitle"_s)->text(), u"3 new transactions · Jan 2024, Feb 2024"_s);
    auto* amber = s.app->findChild<QLabel*>(u"uncategorizedCount"_s);
    QVERIFY(amber->isVisibleTo(s.review()));
    // EXACT is the line still left without a category.
    QCOMPARE(amber->text(), u"· 1 still uncategorized"_s);
    // The commit button counts every staged line, categorized or not.
    QCOMPARE(button(s.review(), u"commitTop"_s)->text(), u"Commit 3 Transactions"_s);
    QVERIFY(s.app->findChild<QLabel*>(u"importNotesText"_s)->text().contains(u"A note"_s));

    // Newest first.
    QStringList order;
    for (auto* row : s.review()->findChildren<QFrame*>(u"lineRow"_s)) {
        order << row->property("lineId").toString();
    }
    // Newest first: p3 on Feb 4, p2 on Jan 4, p1 on Jan 3.
    QCOMPARE(order, (QStringList{u"p3"_s, u"p2"_s, u"p1"_s}));
}

void TestImportFlow::comparesMonthsAndFlagsRises()
{
    // January 2023 holds a year-ago amount for Food and Travel; October to December 2023 hold Fun
    // at 30, 60 and 90.
    const core::TransactionList committed{
        line(u"y1"_s, localNoon(2023, 1, 10), u"MARKET"_s, -100, u"Food"_s),
        line(u"y2"_s, localNoon(2023, 1, 11), u"FLIGHT"_s, -100, u"Travel"_s),
        line(u"q1"_s, localNoon(2023, 10, 3), u"CINEMA"_s, -30, u"Fun"_s),
        line(u"q2"_s, localNoon(2023, 11, 3), u"CINEMA"_s, -60, u"Fun"_s),
        line(u"q3"_s, localNoon(2023, 12, 3), u"CINEMA"_s, -90, u"Fun"_s),
        line(u"q0"_s, localNoon(2023, 9, 3), u"CINEMA"_s, -900, u"Fun"_s),
        line(u"pp"_s, localNoon(2023, 12, 4), u"PAYMENT THANK YOU"_s, -999, u"Fun"_s),
    };
    Session s(u"/import-review"_s, committed);
    QTRY_VERIFY(s.store().isLoaded());
    s.stageAndReview({line(u"p1"_s, localNoon(2024, 1, 20), u"MARKET"_s, -116, u"Food"_s),
                      line(u"p2"_s, localNoon(2024, 1, 21), u"FLIGHT"_s, -115, u"Travel"_s),
                      line(u"p3"_s, localNoon(2024, 1, 22), u"CINEMA"_s, -60, u"Fun"_s)});
    QTRY_VERIFY(s.review() && !s.review()->findChildren<QFrame*>(u"monthCard"_s).isEmpty());
    const auto cards = s.review()->findChildren<QFrame*>(u"monthCard"_s);
    // All staged lines fall in January 2024, so one month card is built.
    QCOMPARE(cards.size(), 1);
    QCOMPARE(cards[0]->property("monthKey").toString(), u"2024-01"_s);
    QHash<QString, bool> flagged;
    QHash<QString, QStringList> texts;
    QStringList order;
    for (auto* row : cards[0]->findChildren<QFrame*>(u"comparisonRow"_s)) {
        const QString category = row->property("category").toString();
        order << category;
        flagged[category] = row->property("flagged").toBool();
        for (auto* l : row->findChildren<QLabel*>()) {
            if (!l->text().isEmpty()) {
                texts[category] << l->text();
            }
        }
    }
    QCOMPARE(order, (QStringList{u"Food"_s, u"Travel"_s, u"Fun"_s}));
    QVERIFY(flagged[u"Food"_s]);
    QVERIFY(!flagged[u"Travel"_s]);
    QVERIFY(!flagged[u"Fun"_s]);
    // Food: $116 against $100 in January 2023 is +16.0% and is flagged; Food had nothing in
    // October to December, hence the dashes.
    QCOMPARE(texts[u"Food"_s], (QStringList{u"Food"_s, u"$116.00"_s, u"$100.00"_s, u"—"_s, u"16.0%"_s, u"—"_s}));
    // Travel: $115 against $100 is +15.0% and isn't flagged, so the flag starts above 15%.
    QCOMPARE(texts[u"Travel"_s], (QStringList{u"Travel"_s, u"$115.00"_s, u"$100.00"_s, u"—"_s, u"15.0%"_s, u"—"_s}));
    // October, November and December of the year before; not September, not the payment.
    QCOMPARE(texts[u"Fun"_s], (QStringList{u"Fun"_s, u"$60.00"_s, u"—"_s, u"$60.00"_s, u"—"_s, u"0.0%"_s}));
    // Fun: (30 + 60 + 90) / 3 = 60, equal to January's $60, hence 0.0%; January 2023 had no Fun,
    // so the year column shows a dash.
    QCOMPARE(cards[0]->findChild<QLabel*>(u"flaggedText"_s)->text(), u"1 increase flagged"_s);
}

void TestImportFlow::commitAndDiscard_data()
{
    // commit picks the commit path over the discard path; writable decides whether the storage
    // accepts the write.
    QTest::addColumn<bool>("commit");
    QTest::addColumn<bool>("writable");
    QTest::newRow("commit one line") << true << true;
    QTest::newRow("commit, the data file refuses it") << true << false;
    QTest::newRow("discard") << false << true;
}

void TestImportFlow::commitAndDiscard()
{
    QFETCH(bool, commit);
    QFETCH(bool, writable);
    Session s(u"/import-review"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    // Stays null when the file is writable, in which case no second connection is opened.
    sqlite3* db = nullptr;
    if (!writable) {
        // Opens the storage's own SQLite file alongside the app's connection.
        QCOMPARE(sqlite3_open(QFile::encodeName(s.kv->databasePath()).constData(), &db), SQLITE_OK);
        // The trigger aborts any UPDATE of the kv table with "no room", which the test then
        // expects to see inside the failure message.
        QCOMPARE(sqlite3_exec(db, "CREATE TRIGGER full BEFORE UPDATE ON kv BEGIN SELECT RAISE(ABORT, 'no room'); END;",
                              nullptr, nullptr, nullptr),
                 SQLITE_OK);
    }
    // sqlite3_close on a null handle does nothing, so the guard serves both cases.
    const auto closeDb = qScopeGuard([db] { sqlite3_close(db); });
    s.stageAndReview({line(u"p1"_s, localNoon(2024, 1, 3), u"NEW"_s, -3, u"Food"_s)});
    QTRY_VERIFY(s.review() && s.review()->suggestionPassDone());
    // The label keeps the plural "Transactions" even for one line.
    QCOMPARE(button(s.review(), u"commitBottom"_s)->text(), u"Commit 1 Transactions"_s);
    if (commit) {
        QTest::mouseClick(button(s.review(), u"commitBottom"_s), Qt::LeftButton);
        // The committed list grows at the click, before the write has reached disk.
        QCOMPARE(descriptions(s.store().transactions()), (QStringList{u"OLD"_s, u"NEW"_s}));
        // Only once the lines are on disk; a refusal is said instead.
        QVERIFY(!s.messages().contains(u"Saved 1 new transactions"_s));
        // Waits for the background writes, after which the outcome message can appear.
        s.store().waitForWrites();
        if (writable) {
            QTRY_VERIFY(s.messages().contains(u"Saved 1 new transactions"_s));
        } else {
            QTRY_VERIFY(s.messages().contains(u"Added 1 new transactions, but they could not be saved: the data file "
                                              u"cannot be written (no room)"_s));
            QVERIFY(!s.messages().contains(u"Saved 1 new transactions"_s));
        }
    } else {
        // Cancel opens the discard confirmation instead of discarding at once.
        QTest::mouseClick(button(s.review(), u"cancelReview"_s), Qt::LeftButton);
        auto* dialog = s.review()->findChild<ui::StyledDialog*>(u"discardDialog"_s);
        QVERIFY(dialog);
        QCOMPARE(dialog->descriptionLabel()->text(),
                 u"This will discard 1 pending transaction. This action cannot be undone."_s);
        // Keep reviewing closes the dialog and changes nothing.
        QTest::mouseClick(button(dialog, u"keepReviewing"_s), Qt::LeftButton);
        QCOMPARE(s.store().pendingTransactions().size(), 1);
        QCOMPARE(s.location(), u"/import-review"_s);
        // The discard button opens the same confirmation.
        QTest::mouseClick(button(s.review(), u"discardImport"_s), Qt::LeftButton);
        QTRY_VERIFY(s.review()->findChild<ui::StyledDialog*>(u"discardDialog"_s));
        dialog = s.review()->findChild<ui::StyledDialog*>(u"discardDialog"_s);
        QTest::mouseClick(button(dialog, u"confirmDiscard"_s), Qt::LeftButton);
        QCOMPARE(descriptions(s.store().transactions()), QStringList{u"OLD"_s});
    }
    QVERIFY(s.store().pendingTransactions().isEmpty());
    // Both commit and discard end on the dashboard with nothing staged.
    QCOMPARE(s.location(), u"/dashboard"_s);
    // Coming back with nothing staged moves on again.
    s.app->navigation().navigate(u"/import-review"_s);
    QTRY_COMPARE(s.location(), u"/dashboard"_s);
}

void TestImportFlow::editingACategoryInTheReview()
{
    // A predictor that never offers a category, so all three lines stay uncategorized until the
    // edit.
    ui::ImportReview::setSuggestionModel({[](const core::TransactionList&) {}, [] { return true; },
                                          [](const QString&) {
                                              return std::pair{QString(), 0.0};
                                          }});
    Session s(u"/import-review"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    s.stageAndReview({line(u"p1"_s, localNoon(2024, 1, 3), u"Cafe"_s, -3),
                      line(u"p2"_s, localNoon(2024, 1, 4), u"Cafe"_s, -4),
                      line(u"p3"_s, localNoon(2024, 1, 5), u"CAFE"_s, -5)});
    QTRY_VERIFY(s.review() && s.review()->suggestionPassDone());
    auto* editor = s.review()->findChild<ui::CategoryEditor*>(u"categoryEditor-p1"_s);
    QVERIFY(editor);
    editor->startEditing();
    editor->findChild<QLineEdit*>(u"categoryInput"_s)->setText(u"Coffee"_s);
    editor->commit();
    // Setting a category on a line whose description other staged lines share offers the bulk
    // dialog.
    QTRY_VERIFY(editor->bulkDialog());
    QTest::mouseClick(button(editor->bulkDialog(), u"applyToAllSimilar"_s), Qt::LeftButton);
    // Exactly the same description only; committed lines stay as they are.
    const auto& staged = s.store().pendingTransactions();
    QCOMPARE(staged[0].category(), u"Coffee"_s);
    QCOMPARE(staged[1].category(), u"Coffee"_s);
    // "CAFE" is untouched, so matching is case-sensitive.
    QCOMPARE(staged[2].category(), QString());
    QCOMPARE(s.store().transactions()[0].category(), u"Food"_s);
    QCOMPARE(s.app->findChild<QLabel*>(u"uncategorizedCount"_s)->text(), u"· 1 still uncategorized"_s);
    // The table kept its editors, so the one just used shows the new value.
    QCOMPARE(editor->transaction().category(), u"Coffee"_s);
}

void TestImportFlow::editingKeepsTheReviewScrolledWhereItWas()
{
    ui::ImportReview::setSuggestionModel({[](const core::TransactionList&) {}, [] { return true; },
                                          [](const QString&) {
                                              return std::pair{QString(), 0.0};
                                          }});
    // Committed lines c1..c3 fall in Oct, Nov and Dec 2023 (month + 9). The nine staged lines run
    // Jan–Mar 2024 on days 1–3 at −10, −20, −30, odd days Food, even Travel; for example p2-2 is
    // Feb 2, SHOP 2, −20, Travel.
    core::TransactionList committed;
    core::TransactionList staged;
    for (int month = 1; month <= 3; ++month) {
        committed << line(u"c%1"_s.arg(month), localNoon(2023, month + 9, 2), u"MARKET"_s, -40, u"Food"_s);
        for (int day = 1; day <= 3; ++day) {
            staged << line(u"p%1-%2"_s.arg(month).arg(day), localNoon(2024, month, day), u"SHOP %1"_s.arg(day),
                           -10.0 * day, day % 2 ? u"Food"_s : u"Travel"_s);
        }
    }
    Session s(u"/import-review"_s, committed);
    QTRY_VERIFY(s.store().isLoaded());
    s.stageAndReview(staged);
    QTRY_VERIFY(s.review() && s.review()->suggestionPassDone());
    QScrollBar* bar = s.review()->findChild<QScrollArea*>(u"reviewScroll"_s)->verticalScrollBar();
    // More than 200 pixels of scroll, so a jump to the top would be seen.
    QTRY_VERIFY(bar->maximum() > 200);
    // At the bottom of the list a user sets the category of the oldest line; the comparison keeps
    // its rows, so the page keeps its length.
    bar->setValue(bar->maximum());
    const int at = bar->value();
    core::TransactionChanges change;
    change.setCategory(u"Travel"_s);
    // The change goes through the store directly. p1-1 (Jan 1) is the oldest line and sits at the
    // bottom of the newest-first list.
    s.store().updatePendingTransaction(u"p1-1"_s, change);
    // Layouts may be redone before anything else that was queued (a window system does so): the
    // page must not shrink meanwhile, or the scroll area moves to the top.
    for (int i = 0; i < 5; ++i) {
        // Five rounds of layout flushing, with nothing else processed in between.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    QCOMPARE(bar->value(), at);
    // A real wait lets the rest of the queued events run as well.
    QTest::qWait(50);
    QCOMPARE(bar->value(), at);
}

void TestImportFlow::longReviewKeepsItsHeaderAndWidth()
{
    // The readiness check answers false here.
    ui::ImportReview::setSuggestionModel({[](const core::TransactionList&) {}, [] { return false; },
                                          [](const QString&) {
                                              return std::pair{QString(), 0.0};
                                          }});
    // Eighty lines over two years: the subtitle names 24 months.
    core::TransactionList staged;
    // i % 24 walks 24 months from Jan 2022: i = 13 gives Feb 14 2023 at −18, and i = 37 lands in
    // Feb 2023 again, on the 10th.
    for (int i = 0; i < 80; ++i) {
        staged << line(u"p%1"_s.arg(i), localNoon(2022 + (i % 24) / 12, 1 + i % 12, 1 + i % 28),
                       u"SHOP NUMBER %1"_s.arg(i), -5 - i, u"Misc"_s);
    }
    Session s(u"/import-review"_s, {line(u"c1"_s, localNoon(2021, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    // The narrow size is set before loading, so the review is laid out at 1000 × 700 from the
    // start.
    s.app->resize(1000, 700);
    QTRY_VERIFY(s.store().isLoaded());
    s.stageAndReview(staged);
    QTRY_VERIFY(s.review() && s.review()->suggestionPassDone());
    QTest::qWait(50);
    // No sideways scrolling: the page fits the narrowest window.
    auto* page = s.app->findChild<QScrollArea*>(u"pageScroll"_s);
    // A horizontal maximum of 0 means nothing scrolls sideways.
    QCOMPARE(page->horizontalScrollBar()->maximum(), 0);
    QVERIFY(s.review()->minimumSizeHint().width() <= 1000);
    auto* commit = button(s.review(), u"commitTop"_s);
    // The commit button's right edge lies within the window.
    QVERIFY(commit->mapTo(s.app.get(), QPoint(commit->width(), 0)).x() <= s.app->width());
    // The lines scroll under the header; "Cancel" and the commit button stay in view.
    auto* lines = s.review()->findChild<QScrollArea*>(u"reviewScroll"_s);
    QVERIFY(lines->verticalScrollBar()->maximum() > 0);
    lines->verticalScrollBar()->setValue(lines->verticalScrollBar()->maximum());
    QTest::qWait(20);
    for (auto* fixed : {commit, button(s.review(), u"cancelReview"_s)}) {
        QVERIFY(fixed->isVisible());
        // The visible region matching the whole rect means the button isn't clipped.
        QCOMPARE(fixed->visibleRegion().boundingRect(), fixed->rect());
    }
    // Only the inner line list scrolled; the outer page stayed at the top.
    QCOMPARE(page->verticalScrollBar()->value(), 0);
}

void TestImportFlow::leftReviewIsOfferedAgain()
{
    Session s(u"/import-review"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    s.stageAndReview(
        {line(u"p1"_s, localNoon(2024, 1, 3), u"ONE"_s, -3), line(u"p2"_s, localNoon(2024, 1, 4), u"TWO"_s, -4)});
    QTRY_VERIFY(s.review());
    // Away through the navigation bar, to the import page.
    QTest::mouseClick(s.app->findChild<QToolButton*>(u"navItem-Import"_s), Qt::LeftButton);
    QCOMPARE(s.location(), u"/import"_s);
    auto* card = s.app->findChild<QPushButton*>(u"continueReview"_s);
    QVERIFY(card && card->isVisible());
    // The card counts the lines still staged.
    QCOMPARE(card->text(), u"Continue reviewing 2 new transactions"_s);
    QTest::mouseClick(card, Qt::LeftButton);
    QCOMPARE(s.location(), u"/import-review"_s);
    QCOMPARE(s.store().pendingTransactions().size(), 2);

    // Nothing staged: no card.
    s.store().clearPendingTransactions();
    s.app->navigation().navigate(u"/import"_s);
    // With nothing staged the card still exists but is hidden.
    QVERIFY(!s.app->findChild<QPushButton*>(u"continueReview"_s)->isVisible());
}

void TestImportFlow::ctrlOOpensTheFileChooser()
{
    Session s(u"/dashboard"_s, {line(u"c1"_s, localNoon(2023, 12, 1), u"OLD"_s, -1, u"Food"_s)});
    QTRY_VERIFY(s.store().isLoaded());
    // Keyboard shortcuts reach only the active window, so the test waits for it.
    QVERIFY(QTest::qWaitForWindowActive(s.app.get()));
    int asked = 0;
    // The chooser returns no files, so only the number of times it was asked is observed.
    ui::Upload::setFileChooser([&asked](QWidget*) {
        ++asked;
        return QStringList();
    });
    // From another page it goes to the import page first.
    QTest::keyClick(s.app.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 1);
    QCOMPARE(s.location(), u"/import"_s);
    // Pressed again on the import page itself, the shortcut opens the chooser a second time.
    QTest::keyClick(s.app.get(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(asked, 2);
    ui::Upload::setFileChooser({});
}

void TestImportFlow::screenshots()
{
    // This test only writes images; without the screenshot directory it is skipped.
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    // The main window builds its own App over the given storage.
    ui::MainWindow window(kv, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    App& app = *window.app();
    QTRY_VERIFY(app.store().isLoaded());
    QTest::qWait(100);
    QVERIFY(window.grab().save(outDir + u"/import-first-run.png"_s));

    const QString csv = dir.filePath(u"statement.csv"_s);
    QFile f(csv);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        statement({u"02/01/2024,UBER TRIP,-12.40,Chase"_s, u"02/03/2024,WHOLE FOODS,-88.10,Chase"_s}, true).toUtf8());
    f.close();
    // Committed lines with Amex and Citi are set after the first-run shot; Chase is detected from
    // the file but unknown, so the dialog opens.
    app.store().setTransactions({line(u"c1"_s, localNoon(2023, 2, 1), u"WHOLE FOODS"_s, -70, u"Groceries"_s, u"Amex"_s),
                                 line(u"c2"_s, localNoon(2023, 12, 5), u"UBER TRIP"_s, -9, u"Transport"_s, u"Citi"_s)});
    app.navigation().navigate(u"/import"_s);
    QTest::qWait(100);
    QVERIFY(window.grab().save(outDir + u"/import-add.png"_s));
    auto* upload = qobject_cast<ui::Upload*>(app.currentPage());
    upload->takeFiles({csv});
    QTRY_VERIFY(upload->institutionDialog());
    auto* dialog = upload->institutionDialog();
    QTest::qWait(100);
    QVERIFY(dialog->grab().save(outDir + u"/institution-dialog.png"_s));
    // Confirming the detected Chase stages the lines and leads to the review.
    QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    QTRY_COMPARE(app.navigation().location(), u"/import-review"_s);
    QTest::qWait(200);
    QVERIFY(window.grab().save(outDir + u"/import-review.png"_s));
    auto* review = qobject_cast<ui::ImportReview*>(app.currentPage());
    // The discard dialog is opened directly, only to be captured.
    review->openDiscardDialog();
    QTest::qWait(100);
    QVERIFY(review->findChild<QDialog*>(u"discardDialog"_s)->grab().save(outDir + u"/discard-dialog.png"_s));
}

// The road a new user takes with real statements: a CSV on the first-run page, then a PDF on the
// add-statements page, the review, and the commit. Needs the generated PDF statement.
void TestImportFlow::newUserRoad()
{
    // Runs only when both the PDF statement and the screenshot directory are given.
    const QString pdf = qEnvironmentVariable("TARNWICK_PDF_STATEMENT");
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (pdf.isEmpty() || outDir.isEmpty()) {
        QSKIP("set TARNWICK_PDF_STATEMENT and TARNWICK_SCREENSHOT_DIR to walk the road with real statements");
    }
    QTemporaryDir dir;
    storage::KeyValueStorage kv(dir.path());
    ui::MainWindow window(kv, nullptr);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    App& app = *window.app();
    QTRY_VERIFY(app.store().isLoaded());
    auto* upload = qobject_cast<ui::Upload*>(app.currentPage());
    // The chooser hands over the plain CSV from the test data for the first-run import.
    ui::Upload::setFileChooser(
        [](QWidget*) { return QStringList{QStringLiteral(TARNWICK_TEST_DATA_DIR "/import/card-plain.csv")}; });
    QTest::mouseClick(app.findChild<QPushButton*>(u"selectFiles"_s), Qt::LeftButton);
    ui::Upload::setFileChooser({});
    QTRY_VERIFY(upload->institutionDialog());
    QVERIFY(upload->institutionDialog()->grab().save(outDir + u"/road-1-dialog.png"_s));
    // The last choice opens the custom field, and Return in it confirms "Chase".
    QTest::mouseClick(upload->institutionDialog()->choices().last(), Qt::LeftButton);
    QTest::keyClicks(upload->institutionDialog()->customNameField(), u"Chase"_s);
    QTest::keyClick(upload->institutionDialog()->customNameField(), Qt::Key_Return);
    QTRY_COMPARE(app.navigation().location(), u"/dashboard"_s);
    const qsizetype first = app.store().transactions().size();
    qInfo() << "first import:" << first << "lines;" << app.notifications().shown().last().text;

    app.navigation().navigate(u"/import"_s);
    upload = qobject_cast<ui::Upload*>(app.currentPage());
    upload->takeFiles({pdf});
    // Whether the PDF's institution is known decides whether a dialog or the review comes first;
    // both are waited for, up to 20 s.
    QTRY_VERIFY_WITH_TIMEOUT(upload->institutionDialog() || app.navigation().location() == u"/import-review"_s, 20000);
    if (upload && app.currentPage() == upload && upload->institutionDialog()) {
        QVERIFY(upload->institutionDialog()->grab().save(outDir + u"/road-2-dialog.png"_s));
        qInfo() << "dialog:" << upload->institutionDialog()->descriptionLabel()->text();
        QTest::mouseClick(upload->institutionDialog()->confirmButton(), Qt::LeftButton);
    }
    QTRY_COMPARE(app.navigation().location(), u"/import-review"_s);
    QTest::qWait(300);
    QVERIFY(window.grab().save(outDir + u"/road-3-review.png"_s));
    const qsizetype staged = app.store().pendingTransactions().size();
    qInfo() << "staged:" << staged << "messages:";
    for (const auto& n : app.notifications().shown()) {
        qInfo() << "  " << n.text;
    }
    QTest::mouseClick(app.findChild<QPushButton*>(u"commitBottom"_s), Qt::LeftButton);
    QCOMPARE(app.navigation().location(), u"/dashboard"_s);
    // The commit adds exactly the staged lines to the first import's count.
    QCOMPARE(app.store().transactions().size(), first + staged);
    qInfo() << app.notifications().shown().last().text;
}

int main(int argc, char** argv)
{
    // The application object is built before the test object, so widgets created by the tests have
    // an application to belong to.
    ui::Application app(argc, argv);
    TestImportFlow test;
    return QTest::qExec(&test, argc, argv);
}

#include "TestImportFlow.moc"
