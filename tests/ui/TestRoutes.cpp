/*
 * Table-driven checks of the routing helpers, which take a location string and return plain
 * results with no widgets involved. resolveLocation gives a page and optional parameters.
 * decodeLocation undoes percent escapes. isNavItemCurrent and isNavBarVisible decide what the
 * navigation bar marks and whether it shows. Each check pairs a _data method that builds named
 * rows with a method that fetches one row and compares.
 */
#include "ui/shell/Routes.h"

#include <QTest>

using ui::PageId;

class TestRoutes : public QObject
{
    Q_OBJECT
private slots:
    void resolvesLocations_data();
    void resolvesLocations();
    void decodesAllButReservedEscapes_data();
    void decodesAllButReservedEscapes();
    void marksTheCurrentItem_data();
    void marksTheCurrentItem();
    void hidesTheBarOnlyOnEmptyImportScreens_data();
    void hidesTheBarOnlyOnEmptyImportScreens();
};

void TestRoutes::resolvesLocations_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<PageId>("page");
    QTest::addColumn<QString>("name");
    // Page paths match whatever their letter case, and one trailing slash is dropped; these rows
    // set where that leniency stops.
    QTest::newRow("root") << "/" << PageId::Upload << "";
    QTest::newRow("import") << "/import" << PageId::Upload << "";
    QTest::newRow("review") << "/import-review" << PageId::ImportReview << "";
    QTest::newRow("dashboard") << "/dashboard" << PageId::Dashboard << "";
    QTest::newRow("capitals") << "/DASHBOARD" << PageId::Dashboard << "";
    QTest::newRow("one trailing slash") << "/dashboard/" << PageId::Dashboard << "";
    // Only a single trailing slash is dropped, so the empty segment left by the second one makes
    // the path unknown.
    QTest::newRow("two trailing slashes") << "/dashboard//" << PageId::NotFound << "";
    QTest::newRow("further segment") << "/dashboard/extra" << PageId::NotFound << "";
    QTest::newRow("analytics") << "/Analytics" << PageId::Analytics << "";
    QTest::newRow("categories") << "/categories" << PageId::Categories << "";
    QTest::newRow("category") << "/category/Food" << PageId::CategoryDetail << "Food";
    // The fixed "category" part ignores case, but the name keeps its own case and has its %20
    // decoded.
    QTest::newRow("category keeps its case") << "/CATEGORY/Dining%20Out" << PageId::CategoryDetail << "Dining Out";
    QTest::newRow("category with trailing slash") << "/category/Food/" << PageId::CategoryDetail << "Food";
    // An escaped slash is kept as "%2F" in the name, so "A%2FB" stays one segment instead of
    // splitting into two.
    QTest::newRow("escaped slash stays one segment") << "/category/A%2FB" << PageId::CategoryDetail << "A%2FB";
    QTest::newRow("empty category name") << "/category/" << PageId::NotFound << "";
    QTest::newRow("category path alone") << "/category" << PageId::NotFound << "";
    QTest::newRow("two segments for a name") << "/category/a/b" << PageId::NotFound << "";
    QTest::newRow("404") << "/404" << PageId::NotFound << "";
    QTest::newRow("anything else") << "/nowhere" << PageId::NotFound << "";
}

void TestRoutes::resolvesLocations()
{
    QFETCH(QString, location);
    QFETCH(PageId, page);
    QFETCH(QString, name);
    const ui::RouteMatch match = ui::resolveLocation(location);
    QCOMPARE(match.page, page);
    // Pages without parameters have no "name" key; value() then gives an empty QString, which is
    // why those rows expect "".
    QCOMPARE(match.params.value(QStringLiteral("name")), name);
}

void TestRoutes::decodesAllButReservedEscapes_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("decoded");
    // %20 becomes a space, but %26 stays escaped because it is one of the reserved characters.
    QTest::newRow("blank") << "/category/Gas%20%26%20Fuel" << "/category/Gas %26 Fuel";
    QTest::newRow("reserved stay") << "/a%2Fb%3Fc%23d%40" << "/a%2Fb%3Fc%23d%40";
    // %25 becomes a literal "%" and is not decoded a second time, so the result holds a bare
    // percent sign.
    QTest::newRow("unreserved go") << "/%41%7e%25" << "/A~%";
    QTest::newRow("two-byte character") << "/caf%C3%A9" << "/café";
    QTest::newRow("emoji") << "/%F0%9F%98%80" << "/😀";
    QTest::newRow("cut-off escape is left alone") << "/a%2" << "/a%2";
    // One bad escape leaves the whole location as it was: here the valid %20 after the broken byte
    // pair also stays encoded, and the same holds for the "not hex" row.
    QTest::newRow("broken UTF-8 is left alone") << "/%C3%28%20" << "/%C3%28%20";
    QTest::newRow("not hex") << "/%zz%20" << "/%zz%20";
}

void TestRoutes::decodesAllButReservedEscapes()
{
    QFETCH(QString, location);
    QFETCH(QString, decoded);
    QCOMPARE(ui::decodeLocation(location), decoded);
}

void TestRoutes::marksTheCurrentItem_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("current");
    QTest::newRow("dashboard") << "/dashboard" << "Dashboard";
    // A category detail page has no item of its own and marks Dashboard.
    QTest::newRow("category detail") << "/category/Food" << "Dashboard";
    QTest::newRow("analytics") << "/analytics" << "Analytics";
    QTest::newRow("categories") << "/categories" << "Categories";
    QTest::newRow("import") << "/import" << "Import";
    QTest::newRow("first run") << "/" << "Import";
    QTest::newRow("review") << "/import-review" << "Import";
    // resolveLocation accepts "/DASHBOARD", but marking compares case-sensitively, so no item is
    // marked.
    QTest::newRow("capitals match no item") << "/DASHBOARD" << "";
    QTest::newRow("not found") << "/nowhere" << "";
}

void TestRoutes::marksTheCurrentItem()
{
    QFETCH(QString, location);
    QFETCH(QString, current);
    QStringList marked;
    for (const ui::NavItem& item : ui::navItems()) {
        if (ui::isNavItemCurrent(item, location)) {
            marked << item.label;
        }
    }
    // The loop collects every item that claims to be current, so this also checks that at most one
    // item is marked.
    QCOMPARE(marked, current.isEmpty() ? QStringList() : QStringList{current});
}

void TestRoutes::hidesTheBarOnlyOnEmptyImportScreens_data()
{
    QTest::addColumn<QString>("location");
    QTest::addColumn<bool>("empty");
    QTest::addColumn<bool>("visible");
    // The bar hides only when the store is empty and the location is exactly "/" or "/import".
    QTest::newRow("first run, empty") << "/" << true << false;
    QTest::newRow("import, empty") << "/import" << true << false;
    QTest::newRow("first run with data") << "/" << false << true;
    QTest::newRow("import with data") << "/import" << false << true;
    QTest::newRow("review, empty") << "/import-review" << true << true;
    QTest::newRow("dashboard, empty") << "/dashboard" << true << true;
    // With a trailing slash the location no longer matches that exact text, so the bar stays
    // visible even when the store is empty.
    QTest::newRow("import with slash, empty") << "/import/" << true << true;
}

void TestRoutes::hidesTheBarOnlyOnEmptyImportScreens()
{
    QFETCH(QString, location);
    QFETCH(bool, empty);
    QFETCH(bool, visible);
    QCOMPARE(ui::isNavBarVisible(location, empty), visible);
}

QTEST_APPLESS_MAIN(TestRoutes)
#include "TestRoutes.moc"
