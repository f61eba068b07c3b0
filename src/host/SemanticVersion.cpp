/*
 * Parses, prints and orders semantic versions. parse cuts off the build part after '+', then the
 * pre-release part after the first '-', and requires exactly three numeric core parts. compare
 * orders by the core numbers, then by the pre-release identifiers, ignoring the build part.
 * isNewerVersion parses both strings and is false when either fails.
 */
#include "host/SemanticVersion.h"

#include <QRegularExpression>

#include <algorithm>

namespace host {

namespace {

bool isNumeric(const QString& part)
{
    return !part.isEmpty() && std::all_of(part.cbegin(), part.cend(), [](QChar c) { return c.isDigit(); });
}

std::optional<quint64> numberPart(const QString& text)
{
    // Leading zeros are not allowed, so "01" and "1" cannot both name one release.
    if (!isNumeric(text) || (text.size() > 1 && text.front() == u'0')) {
        return std::nullopt;
    }
    bool ok = false;
    // toULongLong fails past the largest quint64, so an oversized part makes the whole version
    // invalid.
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional(value) : std::nullopt;
}

// Leading zeros are refused only in pre-release identifiers; build identifiers may have them.
// Empty identifiers fail the pattern, so "1.0.0-" and "1.0.0-a..b" are rejected.
bool validIdentifiers(const QStringList& parts, bool numericRule)
{
    static const QRegularExpression allowed(QStringLiteral("^[0-9A-Za-z-]+$"));
    for (const QString& part : parts) {
        if (!allowed.match(part).hasMatch()) {
            return false;
        }
        if (numericRule && isNumeric(part) && part.size() > 1 && part.front() == u'0') {
            return false;
        }
    }
    return true;
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& given)
{
    QString text = given.trimmed();
    // Only one leading "v" is dropped, so "vv1.0.0" is rejected.
    if (text.startsWith(u'v') || text.startsWith(u'V')) {
        text.remove(0, 1);
    }
    SemanticVersion v;
    // The build part is cut off first because it may contain '-': "1.0.0+b-5" has the build "b-5".
    if (const qsizetype plus = text.indexOf(u'+'); plus >= 0) {
        v.build = text.mid(plus + 1);
        text.truncate(plus);
        if (!validIdentifiers(v.build.split(u'.'), false)) {
            return std::nullopt;
        }
    }
    // Only the first '-' splits, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (const qsizetype dash = text.indexOf(u'-'); dash >= 0) {
        v.preRelease = text.mid(dash + 1).split(u'.');
        text.truncate(dash);
        if (!validIdentifiers(v.preRelease, true)) {
            return std::nullopt;
        }
    }
    const QStringList core = text.split(u'.');
    if (core.size() != 3) {
        return std::nullopt;
    }
    const auto major = numberPart(core[0]);
    const auto minor = numberPart(core[1]);
    const auto patch = numberPart(core[2]);
    if (!major || !minor || !patch) {
        return std::nullopt;
    }
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    return v;
}

QString SemanticVersion::toString() const
{
    // The leading "v" is not restored, so "v1.2.3" prints as "1.2.3".
    QString text = QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(patch);
    if (!preRelease.isEmpty()) {
        text += u'-' + preRelease.join(u'.');
    }
    if (!build.isEmpty()) {
        text += u'+' + build;
    }
    return text;
}

std::strong_ordering compare(const SemanticVersion& a, const SemanticVersion& b)
{
    if (auto c = a.major <=> b.major; c != 0) {
        return c;
    }
    if (auto c = a.minor <=> b.minor; c != 0) {
        return c;
    }
    if (auto c = a.patch <=> b.patch; c != 0) {
        return c;
    }
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty()) {
        // When exactly one side has a pre-release, the side without one is greater: true <=>
        // false. Two empty lists are equal.
        return a.preRelease.isEmpty() <=> b.preRelease.isEmpty();
    }
    const qsizetype n = std::min(a.preRelease.size(), b.preRelease.size());
    for (qsizetype i = 0; i < n; ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool xNum = isNumeric(x);
        const bool yNum = isNumeric(y);
        if (xNum && yNum) {
            // Numbers compare by value, so "rc.10" is after "rc.9".
            if (auto c = x.toULongLong() <=> y.toULongLong(); c != 0) {
                return c;
            }
        } else if (xNum != yNum) {
            // Numeric identifiers sort before alphanumeric ones.
            return xNum ? std::strong_ordering::less : std::strong_ordering::greater;
        } else if (const int c = QString::compare(x, y, Qt::CaseSensitive); c != 0) {
            // The comparison is case-sensitive, so "B" sorts before "a".
            return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
        }
    }
    // When one list is a prefix of the other, the longer one is greater: "alpha" comes before
    // "alpha.1".
    return a.preRelease.size() <=> b.preRelease.size();
}

bool isNewerVersion(const QString& candidate, const QString& current)
{
    const auto a = SemanticVersion::parse(candidate);
    const auto b = SemanticVersion::parse(current);
    return a && b && compare(*a, *b) == std::strong_ordering::greater;
}

} // namespace host
