/*
 * Turns the bytes of a release manifest into an UpdateManifest, checking each member in turn and
 * stopping at the first problem with a sentence that names it. The raw bytes are kept beside the
 * parsed fields. Only the entry under "platforms" for the requested platform is read, and its
 * package address must be an absolute URL.
 */
#include "host/UpdateManifest.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>

namespace host {

core::Result<UpdateManifest> parseUpdateManifest(const QByteArray& json, const QString& platform)
{
    using R = core::Result<UpdateManifest>;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    // Rejects malformed JSON and also valid JSON whose top level is an array or a scalar.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) {
        return R::failure(QStringLiteral("the release manifest is not a JSON object"));
    }
    const QJsonObject root = doc.object();
    UpdateManifest manifest;
    manifest.rawJson = json;
    const QJsonValue version = root.value(QLatin1String("version"));
    // A version of only spaces counts as missing; the stored one is trimmed, so " 1.2.0 " becomes
    // "1.2.0".
    if (!version.isString() || version.toString().trimmed().isEmpty()) {
        return R::failure(QStringLiteral("the release manifest has no version"));
    }
    manifest.version = version.toString().trimmed();
    const QJsonValue notes = root.value(QLatin1String("notes"));
    // Absent or null notes become an empty string through toString(); a number or object fails.
    if (!notes.isUndefined() && !notes.isNull() && !notes.isString()) {
        return R::failure(QStringLiteral("the release notes are not text"));
    }
    manifest.notes = notes.toString();
    const QJsonValue pubDate = root.value(QLatin1String("pub_date"));
    if (pubDate.isString()) {
        manifest.pubDate = pubDate.toString();
    }
    // A missing or non-object "platforms", a missing platform key, and an entry written as {} all
    // end in the same failure.
    const QJsonObject entry = root.value(QLatin1String("platforms")).toObject().value(platform).toObject();
    if (entry.isEmpty()) {
        return R::failure(QStringLiteral("the release manifest has no package for %1").arg(platform));
    }
    const QJsonValue url = entry.value(QLatin1String("url"));
    const QJsonValue signature = entry.value(QLatin1String("signature"));
    if (!url.isString() || !signature.isString()) {
        return R::failure(QStringLiteral("the package entry for %1 lacks its address or signature").arg(platform));
    }
    manifest.url = QUrl(url.toString());
    if (!manifest.url.isValid() || manifest.url.isRelative()) {
        return R::failure(QStringLiteral("the package address is not valid"));
    }
    manifest.signature = signature.toString().toUtf8();
    return manifest;
}

} // namespace host
