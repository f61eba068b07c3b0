/*
 * Tests the package installer against real temporary folders. detectInstallLayout decides, from a
 * bin folder, whether the program sits in a version folder beside a `current` link. installPackage
 * unpacks a package into a new version folder next to the running one and repoints `current`.
 * Helpers build a fake existing install and packages made from PackageEntry lists. Each refusal
 * test checks the fault kind, Package for a bad archive and Disk for a failed write. It also
 * checks that `current` still names 1.1.0 and that no new version or .partial folder is left
 * behind.
 */
#include "host/PackageFixture.h"
#include "host/PackageInstaller.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace host;
using namespace testsupport;

namespace {

// An installed copy: <root>/<version>/bin/tarnwick and `current` pointing at `current`.
void makeInstall(const QString& root, const QStringList& versions, const QString& current)
{
    // Each bin program holds "old <version>", so tests can tell old files from the package's by
    // their bytes.
    for (const QString& v : versions) {
        QVERIFY(QDir().mkpath(root + u'/' + v + QStringLiteral("/bin")));
        QFile f(root + u'/' + v + QStringLiteral("/bin/tarnwick"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("old " + v.toUtf8());
    }
    // The link text is the bare version name given, which the refusal tests later compare with
    // linkText.
    QVERIFY(QFile::link(current, root + QStringLiteral("/current")));
}

// Runs `work` as an ordinary user when the test runs as the superuser, whom modes do not stop.
template <typename Work> auto asOrdinaryUser(Work work)
{
    // The superuser bypasses file modes, so the read-only root would not fail the install.
    // Dropping the effective ids to 65534 makes the mode checks apply.
    const bool superuser = ::geteuid() == 0;
    if (superuser) {
        // The group id is changed first, while the process still has the privilege to change it;
        // the user id is changed second.
        [[maybe_unused]] const int g = ::setegid(65534);
        [[maybe_unused]] const int u = ::seteuid(65534);
    }
    auto result = work();
    if (superuser) {
        // The user id is restored first, so the process regains the privilege needed to set the
        // group id back.
        [[maybe_unused]] const int u = ::seteuid(0);
        [[maybe_unused]] const int g = ::setegid(0);
    }
    return result;
}

} // namespace

class TestPackageInstaller : public QObject
{
    Q_OBJECT

private slots:
    void findsTheInstallLayout_data();
    void findsTheInstallLayout();
    void installsBesideTheRunningVersion();
    void refusesBadPackages_data();
    void refusesBadPackages();
    void readOnlyRootLeavesTheInstallAlone();
    void fullDiskLeavesTheInstallAlone();
};

void TestPackageInstaller::findsTheInstallLayout_data()
{
    // binUnderRoot is the bin folder relative to a temporary root, withCurrent says whether a
    // `current` link is made there, and installable is the expected verdict.
    QTest::addColumn<QString>("binUnderRoot");
    QTest::addColumn<bool>("withCurrent");
    QTest::addColumn<bool>("installable");
    QTest::newRow("version folder beside current") << "1.1.0/bin" << true << true;
    QTest::newRow("no current link") << "1.1.0/bin" << false << false;
    // The "build" and "usr" parents are refused even though a `current` link points at them.
    QTest::newRow("build tree") << "build/bin" << true << false;
    QTest::newRow("system prefix") << "usr/bin" << true << false;
    QTest::newRow("not a bin folder") << "1.1.0/libexec" << true << false;
}

void TestPackageInstaller::findsTheInstallLayout()
{
    QFETCH(QString, binUnderRoot);
    QFETCH(bool, withCurrent);
    QFETCH(bool, installable);
    QTemporaryDir dir;
    const QString bin = dir.filePath(binUnderRoot);
    QVERIFY(QDir().mkpath(bin));
    if (withCurrent) {
        // section() takes the first path part, for example "1.1.0" from "1.1.0/bin", so `current`
        // points at the folder holding this bin.
        QVERIFY(QFile::link(binUnderRoot.section(u'/', 0, 0), dir.filePath(QStringLiteral("current"))));
    }
    const InstallLayout layout = detectInstallLayout(bin);
    QCOMPARE(layout.installable, installable);
    if (installable) {
        // root must be the absolute path of the temporary folder, and runningVersion the name of
        // the folder holding bin.
        QCOMPARE(layout.root, QDir(dir.path()).absolutePath());
        QCOMPARE(layout.runningVersion, QStringLiteral("1.1.0"));
    }
}

void TestPackageInstaller::installsBesideTheRunningVersion()
{
    QTemporaryDir dir;
    const QString root = dir.path();
    makeInstall(root, {QStringLiteral("1.0.0"), QStringLiteral("1.1.0")}, QStringLiteral("1.1.0"));
    // A leftover staging folder that a successful install is expected to remove.
    QVERIFY(QDir().mkpath(root + QStringLiteral("/1.0.5.partial/bin")));
    QVERIFY(QDir().mkpath(root + QStringLiteral("/notes"))); // not ours: stays
    const QString package = dir.filePath(QStringLiteral("p.tar.gz"));
    QVERIFY(writePackage(package, versionPackage("1.2.0")));

    // Installs 1.2.0 while 1.1.0 is current, with 1.0.0 and the leftovers alongside.
    const auto status = installPackage(root, QStringLiteral("1.2.0"), package);
    QVERIFY2(status.ok(), qPrintable(status.error()));

    const QFileInfo current(root + QStringLiteral("/current"));
    QVERIFY(current.isSymLink());
    // A relative link keeps working when the whole prefix moves.
    QCOMPARE(QFile::symLinkTarget(current.filePath()), root + QStringLiteral("/1.2.0"));
    // linkText returns the stored link text, so this checks that the link is relative, while
    // symLinkTarget above resolves it to an absolute path.
    QCOMPARE(linkText(current.filePath()), QStringLiteral("1.2.0"));
    // The program reached through currentProgramPath must hold the package's script bytes and keep
    // its executable mode.
    QCOMPARE(fileBytes(currentProgramPath(root)), QByteArray("#!/bin/sh\necho 'Tarnwick 1.2.0'\n"));
    QVERIFY(QFileInfo(currentProgramPath(root)).isExecutable());
    // The package's library link must be recreated as a link, not copied as a file, and must still
    // resolve to the bytes "library".
    QVERIFY(QFileInfo(root + QStringLiteral("/1.2.0/lib/libexample.so.1")).isSymLink());
    QCOMPARE(fileBytes(root + QStringLiteral("/1.2.0/lib/libexample.so.1")), QByteArray("library"));
    // The version it replaced stays for a rollback; older ones and leftovers go.
    QCOMPARE(fileBytes(root + QStringLiteral("/1.1.0/bin/tarnwick")), QByteArray("old 1.1.0"));
    // 1.0.0 is older than the replaced 1.1.0 and is removed; the staging folders and .current.new
    // must be gone as well.
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.0")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.0.5.partial")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0.partial")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/.current.new")));
    QVERIFY(QFileInfo::exists(root + QStringLiteral("/notes")));
}

void TestPackageInstaller::refusesBadPackages_data()
{
    QTest::addColumn<QList<PackageEntry>>("entries");
    QTest::addColumn<int>("cut");
    // cut is the number of bytes removed from the end of the written archive, and reason is the
    // expected start of the error text.
    QTest::addColumn<QString>("reason"); // the installer's own words, not the unpacker's
    const auto good = versionPackage("1.2.0");
    // Appends entries to a complete package, so a row can fail only because of what it adds, not
    // because the program is missing.
    auto with = [&good](QList<PackageEntry> more) { return good + more; };
    // The last 40 bytes of a complete package are removed after it is written.
    QTest::newRow("cut short") << good << 40 << "the package cannot be read";
    QTest::newRow("no program") << QList<PackageEntry>{{"share/readme", PackageEntry::File, "x", 0644}} << 0
                                << "the package holds no bin/tarnwick";
    QTest::newRow("parent path") << with({{"../escape", PackageEntry::File, "x", 0644}}) << 0
                                 << "the package holds a path outside its folder: ../escape";
    // bin/../../escape reduces to ../escape, one level above the package folder, even though it
    // begins with a real folder.
    QTest::newRow("parent inside path") << with({{"bin/../../escape", PackageEntry::File, "x", 0644}}) << 0
                                        << "the package holds a path outside its folder: bin/../../escape";
    QTest::newRow("absolute path") << with({{"/tmp/escape", PackageEntry::File, "x", 0644}}) << 0
                                   << "the package holds a path outside its folder: /tmp/escape";
    // The link lives in lib, so the first .. reaches the package folder and the second leaves it,
    // and the path then names the old version's program.
    QTest::newRow("link out of the folder")
        << with({{"lib/evil", PackageEntry::Link, "../../1.1.0/bin/tarnwick", 0777}}) << 0
        << "the package holds a link outside its folder: lib/evil";
    QTest::newRow("absolute link") << with({{"lib/evil", PackageEntry::Link, "/etc", 0777}}) << 0
                                   << "the package holds a link outside its folder: lib/evil";
    // A hard link is refused for its kind alone, even though its target lies inside the package.
    QTest::newRow("hard link") << with({{"lib/hard", PackageEntry::HardLink, "bin/tarnwick", 0}}) << 0
                               << "the package holds an entry of an unexpected kind: lib/hard";
    // Each of these links stays inside on its own; together L leads to the install prefix.
    QTest::newRow("link through a link") << with({{"d1/d2/A", PackageEntry::Link, "../..", 0777},
                                                  {"d1/d2/L", PackageEntry::Link, "A/../../..", 0777}})
                                         << 0 << "the package holds a link outside its folder: d1/d2/L";
    // Read lexically, d1/d2/A/../../.. reduces to the package folder. Followed through A, which
    // points at the package folder, the three .. steps leave it. This row lists L before A, so the
    // check cannot rely on A being unpacked first.
    QTest::newRow("link through a link unpacked after it")
        << with({{"d1/d2/L", PackageEntry::Link, "A/../../..", 0777}, {"d1/d2/A", PackageEntry::Link, "../..", 0777}})
        << 0 << "the package holds a link outside its folder: d1/d2/L";
    // a/up and b/top both lead to the package folder, so b/out = top/.. leads one level above it,
    // while b/top/.. read lexically is just b.
    QTest::newRow("link through two links") << with({{"a/up", PackageEntry::Link, "..", 0777},
                                                     {"b/top", PackageEntry::Link, "../a/up", 0777},
                                                     {"b/out", PackageEntry::Link, "top/..", 0777}})
                                            << 0 << "the package holds a link outside its folder: b/out";
    // a and b point at each other; the error names lib/b, the entry that closes the loop.
    QTest::newRow("links in a loop") << with({{"lib/a", PackageEntry::Link, "b", 0777},
                                              {"lib/b", PackageEntry::Link, "a", 0777}})
                                     << 0 << "the package holds a link that loops: lib/b";
    // lib/here points at lib itself, so lib/here/x would be written through a link and is refused,
    // even though it would land inside.
    QTest::newRow("file written through a link")
        << with({{"lib/here", PackageEntry::Link, ".", 0777}, {"lib/here/x", PackageEntry::File, "x", 0644}}) << 0
        << "the package holds a path through a link: lib/here/x";
    // The same name arrives first as a link and then as a file, so the file would be written over
    // or through the link.
    QTest::newRow("file in place of a link")
        << with({{"lib/here", PackageEntry::Link, ".", 0777}, {"lib/here", PackageEntry::File, "x", 0644}}) << 0
        << "the package holds a path through a link: lib/here";
}

void TestPackageInstaller::refusesBadPackages()
{
    QFETCH(QList<PackageEntry>, entries);
    QFETCH(int, cut);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    // The root sits two folders below the temporary folder; the checks at the end confirm that
    // nothing named escape appeared in either of those outer folders.
    const QString root = dir.filePath(QStringLiteral("lib/tarnwick"));
    makeInstall(root, {QStringLiteral("1.1.0")}, QStringLiteral("1.1.0"));
    const QString package = dir.filePath(QStringLiteral("p.tar.gz"));
    QVERIFY(writePackage(package, entries));
    if (cut > 0) {
        QFile f(package);
        // Shortens the written archive by cut bytes, for example 40 for the "cut short" row.
        QVERIFY(f.resize(f.size() - cut));
    }

    const auto status = installPackage(root, QStringLiteral("1.2.0"), package);
    QVERIFY(!status.ok());
    // startsWith lets the installer add detail after the reason, and QVERIFY2 prints the full
    // error on failure.
    QVERIFY2(status.error().startsWith(reason), qPrintable(status.error()));
    QCOMPARE(status.fault(), InstallFault::Package);
    QCOMPARE(linkText(root + QStringLiteral("/current")), QStringLiteral("1.1.0"));
    QCOMPARE(fileBytes(root + QStringLiteral("/1.1.0/bin/tarnwick")), QByteArray("old 1.1.0"));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0.partial")));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("escape"))));
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("lib/escape"))));
}

void TestPackageInstaller::readOnlyRootLeavesTheInstallAlone()
{
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tarnwick"));
    makeInstall(root, {QStringLiteral("1.1.0")}, QStringLiteral("1.1.0"));
    const QString package = dir.filePath(QStringLiteral("p.tar.gz"));
    QVERIFY(writePackage(package, versionPackage("1.2.0")));
    // Read and search bits for everyone, with no write bit.
    const auto readable = QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::ReadOther |
                          QFileDevice::ExeOther | QFileDevice::ReadGroup | QFileDevice::ExeGroup;
    // The temporary folder stays writable by its owner, while root loses every write bit, so
    // nothing can be created inside root.
    QVERIFY(QFile::setPermissions(dir.path(), readable | QFileDevice::WriteOwner));
    QVERIFY(QFile::setPermissions(root, readable));
    QVERIFY(QFile::setPermissions(package, QFileDevice::ReadOwner | QFileDevice::ReadOther));

    const auto status = asOrdinaryUser([&] { return installPackage(root, QStringLiteral("1.2.0"), package); });
    // Write permission is restored before any check that could return early, so QTemporaryDir can
    // still delete root.
    QVERIFY(QFile::setPermissions(root, readable | QFileDevice::WriteOwner));
    QVERIFY(!status.ok());
    QCOMPARE(status.fault(), InstallFault::Disk);
    QCOMPARE(linkText(root + QStringLiteral("/current")), QStringLiteral("1.1.0"));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0")));
}

void TestPackageInstaller::fullDiskLeavesTheInstallAlone()
{
    // A file size limit fails writes the way a full disk does, without needing one.
    QTemporaryDir dir;
    const QString root = dir.filePath(QStringLiteral("tarnwick"));
    makeInstall(root, {QStringLiteral("1.1.0")}, QStringLiteral("1.1.0"));
    auto entries = versionPackage("1.2.0");
    // A 262144-byte file, four times the 65536-byte limit set below.
    entries.append({"lib/libbig.so", PackageEntry::File, QByteArray(256 * 1024, 'x'), 0644});
    const QString package = dir.filePath(QStringLiteral("p.tar.gz"));
    // The package is written before the limit is lowered, so only the install's own writes are
    // affected.
    QVERIFY(writePackage(package, entries));

    rlimit saved{};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, whose default action ends the process; ignoring it
    // makes the oversized write fail with an error instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved;
    // Only the soft limit is lowered, leaving the hard limit as it was so the saved values can be
    // restored.
    limited.rlim_cur = 64 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &limited), 0);
    // No check sits between lowering and restoring the limit, so an early return cannot leave it
    // in place for later tests.
    const auto status = installPackage(root, QStringLiteral("1.2.0"), package);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    QVERIFY(!status.ok());
    QCOMPARE(status.fault(), InstallFault::Disk);
    // After the failed write, `current` must still name 1.1.0, and neither the version folder nor
    // its staging folder may remain.
    QCOMPARE(linkText(root + QStringLiteral("/current")), QStringLiteral("1.1.0"));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0")));
    QVERIFY(!QFileInfo::exists(root + QStringLiteral("/1.2.0.partial")));
}

QTEST_GUILESS_MAIN(TestPackageInstaller)
#include "TestPackageInstaller.moc"
