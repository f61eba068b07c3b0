/*
 * Drives the backup file commands end to end. Most tests build a Host, which registers the
 * commands on a HostChannel over a private temporary data directory, sends calls by name and waits
 * in the event loop for each reply. Files are also planted and aged by hand. This lets the tests
 * check against the disk the pruning to the two newest of a kind, the naming rules, listing order
 * by modification time, error texts taken from the system, and how failed writes, links and
 * leftover partial files are handled.
 */
#include "host/BackupFileService.h"
#include "host/HostChannel.h"
#include "host/HostCommands.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

using host::HostArgs;
using host::HostChannel;
using host::HostReply;

namespace fs = std::filesystem;

namespace {
// What a reply came to, copied out of the HostReply in its finished handler.
struct Answer
{
    bool isError = false;
    QJsonValue result;
    QString error;
};

QString str(const char* text)
{
    return QString::fromUtf8(text);
}

// A channel with the file commands over a data directory of its own.
class Host
{
public:
    // Each Host registers the commands over its own temporary directory, so tests never share
    // backups.
    Host() { host::registerHostCommands(channel, host::BackupFileService::inDirectory(dataDir.path())); }

    Answer call(const char* name, const HostArgs& args = {})
    {
        HostReply* reply = channel.call(str(name), args);
        Answer answer;
        bool done = false;
        // `reply` as context ties the handler to the reply's life. The lambda captures locals by
        // reference, which stay valid because this call does not return until `done` is set or the
        // run aborts.
        QObject::connect(reply, &HostReply::finished, reply, [&] {
            answer = {reply->isError(), reply->result(), reply->errorText()};
            done = true;
        });
        // qWaitFor keeps the event loop turning for at most 5 s so the reply can arrive; with no
        // answer qFatal ends the whole run instead of comparing an empty Answer.
        if (!QTest::qWaitFor([&] { return done; }, 5000)) {
            qFatal("no answer from %s", name);
        }
        return answer;
    }

    Answer save(const QString& name, const QString& content)
    {
        return call("save_backup", {{str("filename"), name}, {str("content"), content}});
    }
    Answer load(const QString& name) { return call("load_backup", {{str("filename"), name}}); }
    QStringList list(const QString& prefix)
    {
        const Answer a = call("list_backups", {{str("prefix"), prefix}});
        // A failed listing becomes a one-name list that no expected list, even an empty one, can
        // match.
        if (a.isError) {
            qWarning("list_backups failed: %s", qPrintable(a.error));
            return {str("<error>")};
        }
        QStringList names;
        for (const QJsonValue& v : a.result.toArray()) {
            names << v.toString();
        }
        return names;
    }

    QString backups() const { return dataDir.path() + str("/backups"); }
    QString file(const QString& name) const { return backups() + u'/' + name; }

    // A file put in place by hand, dated `age` seconds before now.
    void put(const QString& name, const QByteArray& content, int age = 0)
    {
        QDir().mkpath(backups());
        QFile f(file(name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(content);
        f.close();
        // An age of 0 keeps the time of the write itself.
        if (age) {
            setAge(name, age);
        }
    }
    void setAge(const QString& name, int seconds)
    {
        const fs::path p = file(name).toStdString();
        // Moves the modification time back by `seconds`; pruning and listing order go by this
        // time, not by the date in the name.
        fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::seconds(seconds));
    }
    QStringList filesOnDisk() const
    {
        // Hidden and system files are included, so no leftover escapes the comparison; the sort
        // makes the order fixed.
        QStringList names = QDir(backups()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        names.sort();
        return names;
    }
    QByteArray contentOf(const QString& name) const
    {
        QFile f(file(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir dataDir;
    HostChannel channel;
};

// The system's text for ENOENT; error replies are compared against it word for word.
const QString kMissing = QString::fromStdString(std::generic_category().message(ENOENT));
} // namespace

class TestBackupFileService : public QObject
{
    Q_OBJECT
private slots:
    void firstUseCreatesTheDirectory();
    void pathThatIsNotUtf8IsInvalid_data();
    void pathThatIsNotUtf8IsInvalid();
    void keepsTheTwoNewestOfTheSavedKind();
    void savingUnderAnExistingNameCountsOnce();
    void nameWithoutUnderscoreIsWrittenButRefused();
    void refusesNamesThatAreNotPlain_data();
    void refusesNamesThatAreNotPlain();
    void listsByPrefixNewestFirstByModificationTime();
    void listingFollowsLinksAndSkipsWhatIsNotAFile();
    void loadsTheTextAsWritten();
    void loadingFailsWithTheSystemsText();
    void failedWriteLeavesTheOldFileWhole();
    void partialFilesAreNeverBackups();
    void migrationChangesNothing();
    void deletesEveryBackupAndNothingElse();
    void pickedFilesAnyPath();
    void missingArgumentFailsTheCall();
};

void TestBackupFileService::firstUseCreatesTheDirectory()
{
    Host h;
    // Missing parents are created too.
    host::BackupFileService deep = host::BackupFileService::inDirectory(h.dataDir.path() + str("/a/b"));
    // getBackupDir makes backups and every missing parent under a/b.
    const auto dir = deep.getBackupDir();
    QVERIFY(dir);
    QVERIFY(dir->endsWith(str("/a/b/backups")));
    QVERIFY(QFileInfo(*dir).isDir());

    // The directory is made on the first get_backup_dir call, not when the Host is built.
    QVERIFY(!QFileInfo::exists(h.backups()));
    const Answer a = h.call("get_backup_dir");
    QVERIFY(!a.isError);
    QCOMPARE(a.result.toString(), h.backups());
    QVERIFY(QFileInfo(h.backups()).isDir());
    QVERIFY(QDir::isAbsolutePath(a.result.toString()));
    // An existing directory is simply used.
    QCOMPARE(h.call("get_backup_dir").result.toString(), h.backups());
    // With an empty prefix every backup is listed; a fresh directory yields an empty list, not an
    // error.
    QCOMPARE(h.list(QString()), QStringList());
}

// A folder named in Latin-1 ("Données"), as older systems made them: its bytes are no UTF-8.
void TestBackupFileService::pathThatIsNotUtf8IsInvalid_data()
{
    QTest::addColumn<bool>("fromHome");
    QTest::newRow("data directory given as bytes") << false;
    QTest::newRow("home directory of the platform") << true;
}

void TestBackupFileService::pathThatIsNotUtf8IsInvalid()
{
    QFETCH(bool, fromHome);
    QTemporaryDir root;
    // The literal is split so the e after \xe9 is not read as part of the hex escape.
    const QByteArray folder = QFile::encodeName(root.path()) + "/Donn\xe9"
                                                               "es";
    const QByteArray savedHome = qgetenv("HOME");
    const QByteArray savedDataHome = qgetenv("XDG_DATA_HOME");
    // qgetenv gives a null array for an unset variable, so XDG_DATA_HOME is unset again rather
    // than set to empty.
    const auto restore = qScopeGuard([&] {
        qputenv("HOME", savedHome);
        if (savedDataHome.isNull()) {
            qunsetenv("XDG_DATA_HOME");
        } else {
            qputenv("XDG_DATA_HOME", savedDataHome);
        }
    });
    // HOME is the Latin-1 folder and XDG_DATA_HOME is cleared for the fromHome row, whose service
    // is built with no path.
    qputenv("HOME", folder);
    qunsetenv("XDG_DATA_HOME");
    const host::BackupFileService service =
        fromHome ? host::BackupFileService() : host::BackupFileService::inNativeDirectory(folder);

    const auto dir = service.getBackupDir();
    // The path cannot be reported as text, so the call fails with Invalid path.
    QVERIFY(!dir);
    QCOMPARE(dir.error(), str("Invalid path"));
    // The other commands work in that very folder, not in one named after its decoded text.
    QVERIFY(service.saveBackup(str("transactions_1.csv"), str("a,b")));
    const auto names = service.listBackups(str("transactions"));
    QVERIFY(names);
    QCOMPARE(*names, QStringList{str("transactions_1.csv")});
    bool found = false;
    // The search walks the raw bytes of the folder, since the backup lies somewhere beneath it.
    for (const auto& entry : fs::recursive_directory_iterator(folder.toStdString())) {
        found = found || entry.path().filename() == "transactions_1.csv";
    }
    QVERIFY(found);
    // No folder was made under the name the bytes decode to.
    QVERIFY(!QFileInfo::exists(QFile::decodeName(folder)));
}

void TestBackupFileService::keepsTheTwoNewestOfTheSavedKind()
{
    Host h;
    // Other kinds and a name with no underscore after the word, all two hours old, must outlive
    // the pruning.
    h.put(str("rules_2024-01-01_00-00-00.json"), "{}", 7200);
    h.put(str("notes.txt"), "mine", 7200);
    h.put(str("transactionsX.csv"), "no underscore after the word", 7200);

    QVERIFY(!h.save(str("transactions_2025-01-01_00-00-01.csv"), str("one")).isError);
    h.setAge(str("transactions_2025-01-01_00-00-01.csv"), 300);
    QVERIFY(!h.save(str("transactions_2025-01-01_00-00-02.csv"), str("two")).isError);
    h.setAge(str("transactions_2025-01-01_00-00-02.csv"), 200);
    // The first two are now 300 s and 200 s old. Once the third is written, the oldest of the
    // three goes, leaving two.
    QVERIFY(!h.save(str("transactions_2025-01-01_00-00-03.csv"), str("three")).isError);

    QCOMPARE(h.filesOnDisk(),
             QStringList({str("notes.txt"), str("rules_2024-01-01_00-00-00.json"), str("transactionsX.csv"),
                          str("transactions_2025-01-01_00-00-02.csv"), str("transactions_2025-01-01_00-00-03.csv")}));

    // Age decides, not the name: an older stamp written last survives, the file dated oldest goes.
    h.setAge(str("transactions_2025-01-01_00-00-03.csv"), 100);
    // Ages now: -02 at 200 s, -03 at 100 s, the new 2020 file at 0 s. So -02 is pruned, and the
    // list, newest first, is the 2020 file then -03.
    QVERIFY(!h.save(str("transactions_2020-06-01_00-00-00.csv"), str("late")).isError);
    QCOMPARE(h.list(str("transactions_")),
             QStringList({str("transactions_2020-06-01_00-00-00.csv"), str("transactions_2025-01-01_00-00-03.csv")}));
    QCOMPARE(h.contentOf(str("rules_2024-01-01_00-00-00.json")), QByteArray("{}"));
}

void TestBackupFileService::savingUnderAnExistingNameCountsOnce()
{
    Host h;
    // If the rewrite of b counted as a second backup, a, the oldest, would be pruned; it stays.
    h.put(str("transactions_a.csv"), "a", 300);
    QVERIFY(!h.save(str("transactions_b.csv"), str("first")).isError);
    QVERIFY(!h.save(str("transactions_b.csv"), str("second")).isError);
    QCOMPARE(h.filesOnDisk(), QStringList({str("transactions_a.csv"), str("transactions_b.csv")}));
    QCOMPARE(h.contentOf(str("transactions_b.csv")), QByteArray("second"));
}

void TestBackupFileService::nameWithoutUnderscoreIsWrittenButRefused()
{
    Host h;
    for (int i = 0; i < 3; ++i) {
        h.put(str("x_%1").arg(i), "old", 100 * (i + 1));
    }
    // plain.csv has no underscore: the file is written, then the reply fails, and the x_ files are
    // not pruned.
    const Answer a = h.save(str("plain.csv"), str("content"));
    QVERIFY(a.isError);
    QCOMPARE(a.error, str("Invalid filename format"));
    QCOMPARE(h.contentOf(str("plain.csv")), QByteArray("content"));
    QCOMPARE(h.filesOnDisk(), QStringList({str("plain.csv"), str("x_0"), str("x_1"), str("x_2")}));
}

void TestBackupFileService::refusesNamesThatAreNotPlain_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("empty") << QString();
    QTest::newRow("dot") << str(".");
    QTest::newRow("dot dot") << str("..");
    QTest::newRow("separator") << str("sub/rules_x.json");
    QTest::newRow("climbs out") << str("../rules_x.json");
    QTest::newRow("absolute") << str("/tmp/tarnwick-escape_x.json");
    QTest::newRow("backslash") << str("..\\rules_x.json");
    // QString keeps the embedded NUL, so the name reaches the service with its tail.
    QTest::newRow("NUL cuts the name short") << (str("rules_x.json") + QChar(u'\0') + str("tail"));
}

void TestBackupFileService::refusesNamesThatAreNotPlain()
{
    QFETCH(QString, name);
    Host h;
    const Answer saved = h.save(name, str("content"));
    QVERIFY(saved.isError);
    QCOMPARE(saved.error, str("Invalid filename format"));
    const Answer loaded = h.load(name);
    QVERIFY(loaded.isError);
    QCOMPARE(loaded.error, str("Invalid filename format"));
    // Nothing was touched: not even the backup directory was made.
    QCOMPARE(QDir(h.dataDir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
    // The absolute and climbing rows must not have written outside the data directory either.
    QVERIFY(!QFileInfo::exists(str("/tmp/tarnwick-escape_x.json")));
    QVERIFY(!QFileInfo::exists(h.dataDir.path() + str("/rules_x.json")));
}

void TestBackupFileService::listsByPrefixNewestFirstByModificationTime()
{
    Host h;
    h.put(str("rules_2025-12-31_00-00-00.json"), "{}", 300); // newest stamp, oldest file
    h.put(str("rules_2025-01-01_00-00-00.json"), "{}", 100);
    h.put(str("rulesbook.txt"), "x", 200);
    h.put(str("Rules_2026.json"), "x", 50);
    h.put(str("transactions_2025-06-01_00-00-00.csv"), "x", 10);

    // Prefix matching is plain and case-sensitive: rulesbook.txt counts, Rules_2026.json does not.
    // Order is by age: 100 s, 200 s, then 300 s.
    QCOMPARE(h.list(str("rules")), QStringList({str("rules_2025-01-01_00-00-00.json"), str("rulesbook.txt"),
                                                str("rules_2025-12-31_00-00-00.json")}));
    QCOMPARE(h.list(str("rules_")),
             QStringList({str("rules_2025-01-01_00-00-00.json"), str("rules_2025-12-31_00-00-00.json")}));
    QCOMPARE(h.list(QString()).size(), 5);
    // With no prefix all five are listed, the 10 s old transactions file first.
    QCOMPARE(h.list(QString()).first(), str("transactions_2025-06-01_00-00-00.csv"));
    QCOMPARE(h.list(str("nothing")), QStringList());
}

void TestBackupFileService::listingFollowsLinksAndSkipsWhatIsNotAFile()
{
    Host h;
    h.put(str("rules_target.json"), "{}", 300);
    QTemporaryDir elsewhere;
    QFile outside(elsewhere.filePath(str("real.json")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.close();
    const fs::path dir = h.backups().toStdString();
    fs::create_symlink(elsewhere.filePath(str("real.json")).toStdString(), dir / "rules_link.json");
    // The link's target is aged 100 s, so the link sorts by its target's time.
    fs::last_write_time(elsewhere.filePath(str("real.json")).toStdString(),
                        fs::file_time_type::clock::now() - std::chrono::seconds(100));
    fs::create_symlink(dir / "gone", dir / "rules_dangling.json");
    fs::create_directory(dir / "rules_folder");
    // A name that is not UTF-8 is listed with U+FFFD in place of the bad byte.
    {
        // native() gives the path's raw bytes, so fopen creates a name holding a byte that is not
        // UTF-8.
        const std::string badName = (dir / "rules_caf\xE9.json").native();
        FILE* f = std::fopen(badName.c_str(), "w");
        QVERIFY(f);
        std::fclose(f);
        fs::last_write_time(badName, fs::file_time_type::clock::now() - std::chrono::seconds(500));
    }

    // Order by age: link 100 s, target 300 s, the badly named file 500 s; the dangling link and
    // the folder are left out.
    QCOMPARE(h.list(str("rules")), QStringList({str("rules_link.json"), str("rules_target.json"),
                                                str("rules_caf") + QChar(0xFFFD) + str(".json")}));
    // Pruning counts the link (by its target's time) and never the directory or the dangling link.
    QVERIFY(!h.save(str("rules_new.json"), str("{}")).isError);
    QVERIFY(fs::is_symlink(dir / "rules_link.json"));
    QVERIFY(fs::exists(dir / "rules_new.json"));
    // The new file and the link are the two newest, so the target and the badly named file go.
    QVERIFY(!fs::exists(dir / "rules_target.json"));
    QVERIFY(!fs::exists(dir / "rules_caf\xE9.json"));
    QVERIFY(fs::is_symlink(dir / "rules_dangling.json"));
    QVERIFY(fs::is_directory(dir / "rules_folder"));
}

void TestBackupFileService::loadsTheTextAsWritten()
{
    Host h;
    // A byte order mark, CRLF, a blank line, quotes and non-ASCII text must all be written and
    // read back unchanged.
    const QString text = QChar(0xFEFF) + str("id,description\r\n1,Café \"x\"\n\n2,€5");
    QVERIFY(!h.save(str("transactions_x.csv"), text).isError);
    QCOMPARE(h.contentOf(str("transactions_x.csv")), text.toUtf8());
    const Answer a = h.load(str("transactions_x.csv"));
    QVERIFY(!a.isError);
    QCOMPARE(a.result.toString(), text);
    QVERIFY(!h.save(str("transactions_empty.csv"), QString()).isError);
    // Empty content loads as a string value, not as null.
    QCOMPARE(h.load(str("transactions_empty.csv")).result, QJsonValue(QString()));
}

void TestBackupFileService::loadingFailsWithTheSystemsText()
{
    Host h;
    const Answer missing = h.load(str("transactions_nope.csv"));
    QVERIFY(missing.isError);
    QCOMPARE(missing.error, kMissing);

    // Broken in the middle and cut short at the end.
    for (const QByteArray& bytes : {QByteArray("caf\xE9 au lait"), QByteArray("caf\xC3")}) {
        // Neither is valid UTF-8; only a non-empty error is required, not a set text.
        h.put(str("rules_latin1.json"), bytes);
        const Answer notText = h.load(str("rules_latin1.json"));
        QVERIFY(notText.isError);
        QVERIFY(!notText.error.isEmpty());
    }
}

void TestBackupFileService::failedWriteLeavesTheOldFileWhole()
{
    // A file-size limit makes the disk "full" half way through the new content.
    Host h;
    const QString old = QString(3000, u'o');
    QVERIFY(!h.save(str("transactions_same.csv"), old).isError);
    QVERIFY(!h.save(str("transactions_other.csv"), str("x")).isError);

    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Ignoring SIGXFSZ turns writes past the limit into EFBIG errors instead of ending the
    // process.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 10000 one-byte characters pass the 4096-byte limit. b tries a new name, while a reuses one
    // that exists.
    const Answer a = h.save(str("transactions_same.csv"), QString(10000, u'n'));
    const Answer b = h.save(str("transactions_third.csv"), QString(10000, u'n'));
    // Limit and handler are restored before any QVERIFY, which could return early and leave them
    // in place.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(a.isError);
    QCOMPARE(a.error, QString::fromStdString(std::generic_category().message(EFBIG)));
    QVERIFY(b.isError);
    // The old 3000 bytes survive, so the new text never overwrote the file in place.
    QCOMPARE(h.contentOf(str("transactions_same.csv")), old.toUtf8());
    // Nothing was pruned for the failed saves, and no piece of them is left.
    QCOMPARE(h.filesOnDisk(), QStringList({str("transactions_other.csv"), str("transactions_same.csv")}));
}

void TestBackupFileService::partialFilesAreNeverBackups()
{
    Host h;
    const QString leftover = QString(host::kPartialFilePrefix) + str("abc");
    // The leftover's content starts like a transactions backup, yet it is neither listed nor left
    // on disk after a save.
    h.put(leftover, "transactions_half a li");
    QCOMPARE(h.list(QString()), QStringList());
    QVERIFY(!h.save(str("transactions_1.csv"), str("whole")).isError);
    QCOMPARE(h.filesOnDisk(), QStringList({str("transactions_1.csv")}));
}

void TestBackupFileService::deletesEveryBackupAndNothingElse()
{
    Host h;
    h.put(str("transactions_2025-01-31_18-04-05.csv"), "a");
    h.put(str("rules_2025-01-31_18-04-05.json"), "{}");
    h.put(str("imports_2025-01-31_18-04-05.json"), "[]");
    h.put(QString(host::kPartialFilePrefix) + str("abc"), "transactions_half a li");
    h.put(str("notes"), "mine");
    QVERIFY(QDir().mkpath(h.file(str("kept_folder"))));
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(str("target.csv"));
    {
        QFile target(outside);
        QVERIFY(target.open(QIODevice::WriteOnly));
        target.write("not a backup");
    }
    // A link among the backups goes; what it points at stays.
    QVERIFY(QFile::link(outside, h.file(str("transactions_link.csv"))));

    // Backups, the partial leftover and the link go; notes, which has no underscore, and the
    // folder stay.
    const Answer a = h.call("delete_backups");
    QVERIFY2(!a.isError, qPrintable(a.error));
    QVERIFY(a.result.isNull());
    QCOMPARE(h.filesOnDisk(), QStringList{str("notes")});
    // filesOnDisk lists files only, so the kept folder is checked on its own.
    QVERIFY(QFileInfo(h.file(str("kept_folder"))).isDir());
    QVERIFY(QFileInfo::exists(outside));
    QCOMPARE(h.list(QString()), QStringList{str("notes")});
}

void TestBackupFileService::migrationChangesNothing()
{
    Host h;
    h.put(str("rules_a.json"), "{}", 100);
    h.put(str("other"), "x", 50);
    const QStringList before = h.filesOnDisk();
    const Answer a = h.call("migrate_legacy_backups");
    QVERIFY(!a.isError);
    QVERIFY(a.result.isNull());
    // File list and bytes are both compared, so neither a rename nor a rewrite would pass.
    QCOMPARE(h.filesOnDisk(), before);
    QCOMPARE(h.contentOf(str("rules_a.json")), QByteArray("{}"));
}

void TestBackupFileService::pickedFilesAnyPath()
{
    Host h;
    QTemporaryDir elsewhere;
    const QString path = elsewhere.filePath(str("picked.txt"));
    const QString text = str("naïve\nline");
    Answer a = h.call("write_picked_file", {{str("path"), path}, {str("content"), text}});
    QVERIFY(!a.isError);
    QVERIFY(a.result.isNull());
    // A second write replaces the file rather than appending; the read shows only text + text.
    a = h.call("write_picked_file", {{str("path"), path}, {str("content"), text + text}});
    QVERIFY(!a.isError);
    a = h.call("read_picked_file", {{str("path"), path}});
    QCOMPARE(a.result.toString(), text + text);

    // A missing parent fails the write, and no folder is made for it.
    a = h.call("write_picked_file",
               {{str("path"), elsewhere.filePath(str("no/such/dir.txt"))}, {str("content"), text}});
    QVERIFY(a.isError);
    QVERIFY(!QFileInfo::exists(elsewhere.filePath(str("no"))));
    a = h.call("read_picked_file", {{str("path"), elsewhere.filePath(str("absent.txt"))}});
    QVERIFY(a.isError);
    QCOMPARE(a.error, kMissing);
    QVERIFY(!QFileInfo::exists(h.backups())); // neither touches the backup directory
}

void TestBackupFileService::missingArgumentFailsTheCall()
{
    Host h;
    // content is left out; the error must name both the missing argument and the command.
    const Answer a = h.call("save_backup", {{str("filename"), str("rules_x.json")}});
    QVERIFY(a.isError);
    QVERIFY(a.error.contains(str("content")));
    QVERIFY(a.error.contains(str("save_backup")));
    QVERIFY(!QFileInfo::exists(h.file(str("rules_x.json"))));
}

QTEST_GUILESS_MAIN(TestBackupFileService)
#include "TestBackupFileService.moc"
