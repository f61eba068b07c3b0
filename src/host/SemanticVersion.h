#pragma once

#include <QString>
#include <QStringList>

#include <compare>
#include <optional>

namespace host {

// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release and build part.
// A leading "v" is tolerated, as release tags often carry one.
struct SemanticVersion
{
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease;
    QString build;

    static std::optional<SemanticVersion> parse(const QString& text);
    QString toString() const;
};

// Orders by precedence: the build part is ignored, and a pre-release comes before its release.
std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b);

// True only when `candidate` is a valid version of higher precedence than `current`.
bool isNewerVersion(const QString& candidate, const QString& current);

} // namespace host
