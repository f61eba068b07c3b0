#pragma once

#include <QString>

#include <utility>

namespace host {

// Where a running copy lives. An updatable copy runs from <root>/<version>/bin beside a
// <root>/current link; a build tree or a copy from the system's package manager does not.
struct InstallLayout
{
    QString root;           // empty unless installable
    QString runningVersion; // the version folder's name, when installable
    bool installable = false;
};

InstallLayout detectInstallLayout(const QString& applicationDirectory);

// The program that `current` starts.
QString currentProgramPath(const QString& root);

// Why an install failed: the package is unfit (damaged, or holding what may not be unpacked), or
// this machine could not take it (a folder that cannot be written, a full disk).
enum class InstallFault { None, Package, Disk };

class InstallStatus
{
public:
    static InstallStatus success() { return {}; }
    static InstallStatus failure(InstallFault fault, QString message)
    {
        InstallStatus s;
        s.m_fault = fault;
        s.m_error = std::move(message);
        return s;
    }
    bool ok() const { return m_fault == InstallFault::None; }
    explicit operator bool() const { return ok(); }
    InstallFault fault() const { return m_fault; }
    const QString& error() const { return m_error; }

private:
    InstallFault m_fault = InstallFault::None;
    QString m_error;
};

// Unpacks a package (a compressed tar of one version folder's contents) into `destination`,
// which must not exist yet. Refuses absolute paths, "..", hard links, entries written through a
// link, and links that lead outside the folder once resolved through the package's other links.
// On failure nothing is left at `destination`.
InstallStatus unpackPackage(const QString& packagePath, const QString& destination);

// Installs a verified package as <root>/<version> and points `current` at it: unpack into
// <version>.partial, rename that to <version>, then swap the link atomically (a new link, then a
// rename over the old one). The version `current` pointed at stays for a rollback; older
// version folders are removed. Any failure before the swap leaves `current` as it was.
InstallStatus installPackage(const QString& root, const QString& version, const QString& packagePath);

} // namespace host
