/*
 * Maps location strings to pages. routeTable lists the routes in order, and resolveLocation tries
 * each one through matchRoute, which percent-decodes the location with decodeLocation and compares
 * it segment by segment with the route's pattern. The navigation bar's entries also live here,
 * along with the rules for which entry is current and when the bar is shown.
 */
#include "ui/shell/Routes.h"

#include <QStringList>

namespace ui {

namespace {
// The value of one hexadecimal digit in either letter case; -1 for any other character.
int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9') {
        return u - '0';
    }
    if (u >= 'a' && u <= 'f') {
        return u - 'a' + 10;
    }
    if (u >= 'A' && u <= 'F') {
        return u - 'A' + 10;
    }
    return -1;
}

// The byte of the escape "%XX" at `at`, or -1 when there is none.
int escapedByte(const QString& text, qsizetype at)
{
    // Needs the '%' plus two more characters, so "%4" at the end of "ab%4" is rejected.
    if (at + 2 >= text.size() || text[at] != QLatin1Char('%')) {
        return -1;
    }
    const int hi = hexDigit(text[at + 1]);
    const int lo = hexDigit(text[at + 2]);
    // For example, "%2F" gives 2 * 16 + 15 = 47.
    return hi < 0 || lo < 0 ? -1 : hi * 16 + lo;
}

constexpr char16_t kReserved[] = u";/?:@&=+$,#";

QStringList segmentsOf(QString path)
{
    // A single trailing slash is cut while "/" itself is kept, so "/import/" becomes "/import".
    if (path.endsWith(QLatin1Char('/')) && path.size() > 1) {
        path.chop(1);
    }
    if (!path.startsWith(QLatin1Char('/'))) {
        path.prepend(QLatin1Char('/'));
    }
    // Splitting "/" leaves one empty piece, which is cleared so the root has zero segments;
    // "/category/food" gives "category" and "food".
    QStringList segments = path.mid(1).split(QLatin1Char('/'));
    if (segments.size() == 1 && segments[0].isEmpty()) {
        segments.clear();
    }
    return segments;
}
} // namespace

const QList<Route>& routeTable()
{
    // resolveLocation takes the first match, and the empty-path entry matches everything, so it
    // has to stay last to catch what the others miss as NotFound.
    static const QList<Route> routes{
        {QStringLiteral("/"), PageId::Upload},
        {QStringLiteral("/import"), PageId::Upload},
        {QStringLiteral("/import-review"), PageId::ImportReview},
        {QStringLiteral("/imports"), PageId::ImportHistory},
        {QStringLiteral("/dashboard"), PageId::Dashboard},
        {QStringLiteral("/analytics"), PageId::Analytics},
        {QStringLiteral("/categories"), PageId::Categories},
        {QStringLiteral("/category/:name"), PageId::CategoryDetail},
        {QStringLiteral("/404"), PageId::NotFound},
        {QString(), PageId::NotFound},
    };
    return routes;
}

QString decodeLocation(const QString& location)
{
    QString out;
    out.reserve(location.size());
    qsizetype i = 0;
    while (i < location.size()) {
        if (location[i] != QLatin1Char('%')) {
            out += location[i++];
            continue;
        }
        const int first = escapedByte(location, i);
        // A '%' that is not followed by two hex digits makes the whole location come back
        // undecoded.
        if (first < 0) {
            return location;
        }
        // Single-byte escapes: reserved ones keep their three characters, so "%2F" cannot turn
        // into a segment separator, while "%20" becomes a space.
        if (first < 0x80) {
            if (std::u16string_view(kReserved).find(static_cast<char16_t>(first)) != std::u16string_view::npos) {
                out += location.mid(i, 3);
            } else {
                out += QChar(static_cast<char16_t>(first));
            }
            i += 3;
            continue;
        }
        // A multi-byte character: its lead byte says how many escaped bytes follow.
        const int length = (first & 0xE0) == 0xC0 ? 2 : (first & 0xF0) == 0xE0 ? 3 : (first & 0xF8) == 0xF0 ? 4 : 0;
        // A lead byte of 110xxxxx means two bytes, 1110xxxx three and 11110xxx four. For "%C3%A9",
        // 0xC3 & 0xE0 is 0xC0, so the length is 2. A continuation byte or another value as lead
        // gives 0.
        if (length == 0) {
            return location;
        }
        QByteArray bytes(1, static_cast<char>(first));
        for (int k = 1; k < length; ++k) {
            const qsizetype at = i + 3 * k;
            const int next = escapedByte(location, at);
            // Each following escape must be a continuation byte 10xxxxxx; for example, 0xA9 & 0xC0
            // is 0x80.
            if (next < 0 || (next & 0xC0) != 0x80) {
                return location;
            }
            bytes += static_cast<char>(next);
        }
        const QString decoded = QString::fromUtf8(bytes);
        // A sequence that fromUtf8 cannot decode shows up as the replacement character, and then
        // the location is kept as given.
        if (decoded.contains(QChar::ReplacementCharacter)) {
            return location;
        }
        out += decoded;
        // Skips every escape of the character, for example six characters for "%C3%A9".
        i += 3 * length;
    }
    return out;
}

std::optional<RouteMatch> matchRoute(const Route& route, const QString& location)
{
    if (route.path.isEmpty()) {
        // The catch-all route matches without looking at the location and carries no params.
        return RouteMatch{route.page, route.path, {}};
    }
    const QString decoded = decodeLocation(location);
    if (decoded.endsWith(QStringLiteral("//"))) {
        return std::nullopt; // only one trailing "/" is allowed
    }
    const QStringList want = segmentsOf(route.path);
    const QStringList have = segmentsOf(decoded);
    // "/category/:name" needs exactly two segments, so both "/category" and "/category/a/b" fail
    // here.
    if (want.size() != have.size()) {
        return std::nullopt;
    }
    RouteMatch match{route.page, route.path, {}};
    for (qsizetype i = 0; i < want.size(); ++i) {
        if (want[i].startsWith(QLatin1Char(':'))) {
            if (have[i].isEmpty()) {
                return std::nullopt;
            }
            // Stored under the name without ':' and holding the decoded text, so
            // "/category/Caf%C3%A9" gives name → "Café".
            match.params.insert(want[i].mid(1), have[i]);
        } else if (want[i].compare(have[i], Qt::CaseInsensitive) != 0) {
            return std::nullopt;
        }
    }
    return match;
}

RouteMatch resolveLocation(const QString& location)
{
    for (const Route& route : routeTable()) {
        if (auto match = matchRoute(route, location)) {
            return *match;
        }
    }
    // A default RouteMatch is NotFound with an empty path; it is reached only when no table entry
    // matches.
    return {};
}

const QList<NavItem>& navItems()
{
    static const QList<NavItem> items{
        {QStringLiteral("Dashboard"), QStringLiteral("/dashboard"), QStringLiteral("layout-dashboard")},
        {QStringLiteral("Analytics"), QStringLiteral("/analytics"), QStringLiteral("trending-up")},
        {QStringLiteral("Categories"), QStringLiteral("/categories"), QStringLiteral("tag")},
        {QStringLiteral("Import"), QStringLiteral("/import"), QStringLiteral("upload")},
    };
    return items;
}

bool isNavItemCurrent(const NavItem& item, const QString& location)
{
    // An exact, case-sensitive comparison with the raw, undecoded location.
    if (location == item.target) {
        return true;
    }
    // Category detail pages mark Dashboard as current.
    if (item.target == QLatin1StringView("/dashboard")) {
        return location.startsWith(QStringLiteral("/category/"));
    }
    if (item.target == QLatin1StringView("/import")) {
        // Import is also current on the first-run page, the review page and the history page.
        return location == QLatin1StringView("/") || location == QLatin1StringView("/import-review") ||
               location == QLatin1StringView("/imports");
    }
    return false;
}

bool isNavBarVisible(const QString& location, bool committedListEmpty)
{
    // Hidden only when the committed list is empty and the location is exactly "/" or "/import".
    return !(committedListEmpty && (location == QLatin1StringView("/") || location == QLatin1StringView("/import")));
}

} // namespace ui
