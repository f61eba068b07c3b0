/*
 * Checks the core routines that make folders and files readable only by their owner, and that
 * narrow the rights of existing ones. Each creating routine is run under several umasks and must
 * still give 0700 folders and 0600 files. Anything that existed before the call keeps its mode.
 * narrowToOwner and narrowTreeToOwner must clear only the rights of others, report whether they
 * changed anything and log each change at info level. They must also leave symbolic links and
 * their targets alone.
 */
#include "core/PrivateFiles.h"
#include "support/FileModes.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace testsupport;

class TestPrivateFiles : public QObject
{
    Q_OBJECT

private:
    // Shared by two data-driven tests so that files and folders are checked under the same umasks.
    static void addUmasks()
    {
        QTest::addColumn<int>("mask");
        QTest::newRow("umask 022") << 022;
        QTest::newRow("umask 000") << 0;
        // Takes even the owner's write right away: a folder made under it must still be usable.
        QTest::newRow("umask 0277") << 0277;
    }

private slots:
    void foldersAreMadeForTheOwnerOnly_data() { addUmasks(); }
    void foldersAreMadeForTheOwnerOnly()
    {
        QFETCH(int, mask);
        QTemporaryDir temp;
        // The temporary root is set to 0755 so that the end of the test can show makePrivateFolder
        // left alone a folder it did not create.
        QVERIFY(setMode(temp.path(), 0755));
        const QString deepest = temp.filePath(QStringLiteral("home/.local/share/Tarnwick/backups"));
        {
            // The umask under test applies only inside this block, so the mode checks after it do
            // not run under it.
            const ScopedUmask masked{mode_t(mask & 0777)};
            // The doubled trailing slash must be accepted. Every missing folder on the way is
            // made, not only the last.
            const core::Status made = core::makePrivateFolder(deepest + QStringLiteral("//"));
            QVERIFY2(made, qPrintable(made.error()));
        }
        for (const char* made : {"home", "home/.local", "home/.local/share", "home/.local/share/Tarnwick",
                                 "home/.local/share/Tarnwick/backups"}) {
            // Each of the five levels must be 0700 whatever the umask. Under 0277 that means the
            // resulting mode cannot simply be what the umask leaves.
            QCOMPARE(octal(modeOf(temp.filePath(QLatin1StringView(made)))), QByteArray("0700"));
        }
        // A folder that was there already is not this call's to change.
        QCOMPARE(octal(modeOf(temp.path())), QByteArray("0755"));
        // Calling again on a folder that now exists succeeds.
        QVERIFY(core::makePrivateFolder(deepest));
    }

    void anExistingFolderIsLeftAsItIs()
    {
        QTemporaryDir temp;
        const QString shared = temp.filePath(QStringLiteral("shared"));
        QVERIFY(QDir().mkdir(shared));
        QVERIFY(setMode(shared, 0750));
        // An existing folder counts as success and keeps its 0750 mode; narrowing it takes a
        // separate call.
        QVERIFY(core::makePrivateFolder(shared));
        QCOMPARE(octal(modeOf(shared)), QByteArray("0750"));
    }

    void aFolderThatCannotBeMadeSaysWhy()
    {
        QTemporaryDir temp;
        QFile file(temp.filePath(QStringLiteral("a file")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const core::Status made = core::makePrivateFolder(file.fileName() + QStringLiteral("/inside"));
        QVERIFY(!made);
        // The error texts are the C library's messages. A path through a regular file fails as not
        // a directory, and a regular file at the path itself fails as already existing.
        QCOMPARE(made.error(), QStringLiteral("Not a directory"));
        const core::Status over = core::makePrivateFolder(file.fileName());
        QCOMPARE(over.error(), QStringLiteral("File exists"));
    }

    void filesAreMadeForTheOwnerOnly_data() { addUmasks(); }
    void filesAreMadeForTheOwnerOnly()
    {
        QFETCH(int, mask);
        QTemporaryDir temp;
        const QString created = temp.filePath(QStringLiteral("created"));
        const QString ensured = temp.filePath(QStringLiteral("ensured"));
        const QString saved = temp.filePath(QStringLiteral("saved"));
        const QString replaced = temp.filePath(QStringLiteral("replaced"));
        {
            // The file to be replaced starts with the content "old" and mode 0644. This lets the
            // test show that committing over it leaves neither behind.
            QFile old(replaced);
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old");
        }
        QVERIFY(setMode(replaced, 0644));
        {
            const ScopedUmask masked{mode_t(mask & 0777)};
            // Returns a raw descriptor that the caller must close; a negative value means failure.
            const int fd = core::createPrivateFile(QFile::encodeName(created));
            QVERIFY(fd >= 0);
            QCOMPARE(::write(fd, "x", 1), ssize_t(1));
            ::close(fd);
            QVERIFY(core::ensurePrivateFile(ensured));
            for (const QString& path : {saved, replaced}) {
                QSaveFile file(path);
                QVERIFY(file.open(QIODevice::WriteOnly));
                // Called right after open and before any write. QSaveFile writes to a temporary
                // file and renames it over the target on commit. The committed file must be 0600
                // even where the old one was 0644.
                QVERIFY(core::makeDevicePrivate(file));
                file.write("new");
                QVERIFY(file.commit());
            }
        }
        for (const QString& path : {created, ensured, saved, replaced}) {
            QCOMPARE(nameWithMode(path), nameWithMode(path, 0600));
        }
        QFile read(replaced);
        QVERIFY(read.open(QIODevice::ReadOnly));
        QCOMPARE(read.readAll(), QByteArray("new"));
    }

    void anExistingFileIsNeitherReplacedNorChanged()
    {
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("storage.sqlite3"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("kept");
        file.close();
        QVERIFY(setMode(path, 0644));
        // The create is exclusive. On an existing path it returns -1 with errno EEXIST instead of
        // opening or truncating the file.
        QCOMPARE(core::createPrivateFile(QFile::encodeName(path)), -1);
        QCOMPARE(errno, EEXIST);
        // ensurePrivateFile accepts the existing file as it is: its 0644 mode and its four bytes
        // stay.
        QVERIFY(core::ensurePrivateFile(path));
        QCOMPARE(octal(modeOf(path)), QByteArray("0644"));
        QCOMPARE(QFileInfo(path).size(), qint64(4));
        // It does not make missing parent folders, so a path under a missing folder fails.
        QVERIFY(!core::ensurePrivateFile(temp.filePath(QStringLiteral("missing/file"))));
    }

    void widerRightsAreNarrowed_data()
    {
        QTest::addColumn<bool>("folder");
        QTest::addColumn<int>("before");
        QTest::addColumn<int>("after");
        QTest::newRow("folder 0755") << true << 0755 << 0700;
        QTest::newRow("folder 0777") << true << 0777 << 0700;
        QTest::newRow("folder already 0700") << true << 0700 << 0700;
        QTest::newRow("file 0644") << false << 0644 << 0600;
        QTest::newRow("file 0666") << false << 0666 << 0600;
        QTest::newRow("file 0640") << false << 0640 << 0600;
        QTest::newRow("file 0604") << false << 0604 << 0600;
        // The owner's rights stay as they were: a read-only file is not made writable.
        QTest::newRow("read-only file 0444") << false << 0444 << 0400;
        QTest::newRow("file already 0600") << false << 0600 << 0600;
        // Only the rights of others are taken: a folder's set-group-id bit is not theirs.
        QTest::newRow("set-group-id folder 02770") << true << 02770 << 02700;
    }
    void widerRightsAreNarrowed()
    {
        QFETCH(bool, folder);
        QFETCH(int, before);
        QFETCH(int, after);
        QTemporaryDir temp;
        const QString path = temp.filePath(QStringLiteral("it"));
        if (folder) {
            QVERIFY(QDir().mkdir(path));
        } else {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        QVERIFY(setMode(path, before));
        // Registering the expected message both silences it and fails the test if it is never
        // logged. When the modes are equal, nothing is expected.
        if (before != after) {
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("it was open to other accounts \\(%1\\); "
                                                                              "now for its owner only \\(%2\\)")
                                                                   .arg(QLatin1StringView(octal(before)),
                                                                        QLatin1StringView(octal(after)))));
        }
        // Returns true only when the mode changed. The second call must find nothing left to
        // narrow.
        QCOMPARE(core::narrowToOwner(path), before != after);
        QCOMPARE(octal(modeOf(path)), octal(after));
        QVERIFY(!core::narrowToOwner(path));
    }

    void linksAreNotFollowed()
    {
        QTemporaryDir temp;
        const QString elsewhere = temp.filePath(QStringLiteral("shared on purpose"));
        const QString elsewhereFile = elsewhere + QStringLiteral("/notes.txt");
        QVERIFY(QDir().mkdir(elsewhere));
        QVERIFY(QFile(elsewhereFile).open(QIODevice::WriteOnly));
        QVERIFY(setMode(elsewhere, 0755));
        QVERIFY(setMode(elsewhereFile, 0644));

        const QString tree = temp.filePath(QStringLiteral("models"));
        QVERIFY(QDir().mkpath(tree + QStringLiteral("/onnx")));
        QVERIFY(QFile(tree + QStringLiteral("/onnx/model.onnx")).open(QIODevice::WriteOnly));
        QVERIFY(QFile::link(elsewhere, tree + QStringLiteral("/linked")));
        QVERIFY(QFile::link(elsewhereFile, tree + QStringLiteral("/linked.txt")));
        for (const char* inside : {"", "/onnx"}) {
            QVERIFY(setMode(tree + QLatin1StringView(inside), 0755));
        }
        QVERIFY(setMode(tree + QStringLiteral("/onnx/model.onnx"), 0644));

        // Called on a symbolic link, it returns false and leaves the target folder and its file as
        // they were.
        QVERIFY(!core::narrowToOwner(tree + QStringLiteral("/linked")));
        // Three info messages are expected, one each for the tree, its onnx folder and model.onnx.
        // That matches the count narrowTreeToOwner returns. Both links are passed over without
        // following them.
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("open to other accounts")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("open to other accounts")));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression(QStringLiteral("open to other accounts")));
        QCOMPARE(core::narrowTreeToOwner(tree), 3);
        QCOMPARE(octal(modeOf(tree)), QByteArray("0700"));
        QCOMPARE(octal(modeOf(tree + QStringLiteral("/onnx"))), QByteArray("0700"));
        QCOMPARE(octal(modeOf(tree + QStringLiteral("/onnx/model.onnx"))), QByteArray("0600"));
        QCOMPARE(octal(modeOf(elsewhere)), QByteArray("0755"));
        QCOMPARE(octal(modeOf(elsewhereFile)), QByteArray("0644"));
        // A missing root narrows nothing and returns 0.
        QCOMPARE(core::narrowTreeToOwner(temp.filePath(QStringLiteral("missing"))), 0);
    }
};

QTEST_GUILESS_MAIN(TestPrivateFiles)
#include "TestPrivateFiles.moc"
