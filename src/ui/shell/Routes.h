#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <optional>

namespace ui {

enum class PageId { Upload, ImportReview, ImportHistory, Dashboard, Analytics, Categories, CategoryDetail, NotFound };

struct Route
{
    QString path; // empty: matches every location
    PageId page;
};

struct RouteMatch
{
    PageId page = PageId::NotFound;
    QString path; // the route's path, e.g. "/import" or "/category/:name"
    QHash<QString, QString> params;
};

// The routes of the interface, tried in order.
const QList<Route>& routeTable();

// Percent-decodes a location except the escapes of characters that are reserved in URIs
// (";/?:@&=+$,#" stay escaped). A location whose escapes do not form UTF-8 is kept as it is.
QString decodeLocation(const QString& location);

// Matches one route against a location: letter case is ignored, one trailing "/" is allowed, and a
// ":name" segment takes exactly one non-empty segment.
std::optional<RouteMatch> matchRoute(const Route& route, const QString& location);

// The first route of the table that matches.
RouteMatch resolveLocation(const QString& location);

// What the navigation bar shows.
struct NavItem
{
    QString label;
    QString target;
    QString icon;
};
const QList<NavItem>& navItems();
bool isNavItemCurrent(const NavItem& item, const QString& location);
// The bar stands aside on the first-run and empty import screens.
bool isNavBarVisible(const QString& location, bool committedListEmpty);

} // namespace ui
