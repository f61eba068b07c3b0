#pragma once

#include "core/Result.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace host {

// The platform key of this build in the release manifest.
inline constexpr auto kUpdatePlatform = "linux-x86_64";

// A release manifest, reduced to what this platform needs.
struct UpdateManifest
{
    QString version;
    QString notes;   // empty when the manifest has none
    QString pubDate; // as written, empty when absent
    QUrl url;        // the package for this platform
    QByteArray signature;
    QByteArray rawJson;
};

// Reads a manifest and picks the entry of `platform`. Fails when the text is not a JSON object,
// a required member is missing or of the wrong type, or there is no entry for the platform.
core::Result<UpdateManifest> parseUpdateManifest(const QByteArray& json,
                                                 const QString& platform = QString::fromLatin1(kUpdatePlatform));

} // namespace host
