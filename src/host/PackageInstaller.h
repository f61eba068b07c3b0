#pragma once

#include "core/Result.h"

#include <QString>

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

// Unpacks a package (a compressed tar of one version folder's contents) into `destination`,
// which must not exist yet. Refuses absolute paths, "..", hard links and links that point
// outside the folder. On failure nothing is left at `destination`.
core::Status unpackPackage(const QString& packagePath, const QString& destination);

// Installs a verified package as <root>/<version> and points `current` at it: unpack into
// <version>.partial, rename that to <version>, then swap the link atomically (a new link, then a
// rename over the old one). The version `current` pointed at stays for a rollback; older
// version folders are removed. Any failure before the swap leaves `current` as it was.
core::Status installPackage(const QString& root, const QString& version, const QString& packagePath);

} // namespace host
