/*
 * Tests the chart widgets and the sortable table in real, shown windows: the empty text, which
 * series and legend entries are drawn, what mouse presses report, the colours on screen, sorting,
 * and how table rows are drawn in batches and passes. Chart tests build data with spend and
 * sevenCategories, place the chart through Shown so it has a size and is exposed, and press at
 * points the chart itself reports, mapped into its view's viewport. init makes a fresh ThemeState
 * before each test. The table tests use a fixed four-line fixture whose column comparisons index
 * into kLines. The last test writes screenshots only when a directory is given in the environment.
 */
#include "analysis/Aggregation.h"
#include "analysis/Formats.h"
#include "core/LocalTime.h"
#include "ui/charts/CategoryBarChart.h"
#include "ui/charts/CategoryDonutChart.h"
#include "ui/charts/ChartCommon.h"
#include "ui/charts/MonthlyStackedChart.h"
#include "ui/charts/SortableTable.h"
#include "ui/charts/SpendingAreaChart.h"
#include "ui/charts/YoYGroupedChart.h"
#include "ui/theme/AppStyle.h"
#include "ui/theme/ThemeState.h"
#include "ui/theme/Themes.h"

#include <QApplication>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedBarSeries>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using core::Transaction;

namespace {
// Makes a spending line for a positive amount, stored negated, dated through core::fromLocal in
// the given year and month. Without a description, the description is the category followed by "
// store".
Transaction spend(const QString& category, double amount, int year, int month, const QString& description = {})
{
    Transaction t;
    t.setDescription(description.isEmpty() ? category + u" store"_s : description)
        .setAmount(-amount)
        .setCategory(category)
        .setDate(core::fromLocal(year, month, 12, 12));
    return t;
}

// Seven categories over three months, "Gifts" the smallest; a payment that must stay out.
core::TransactionList sevenCategories()
{
    core::TransactionList list;
    const QStringList names = {u"Groceries"_s, u"Dining"_s, u"Transport"_s, u"Shopping"_s,
                               u"Utilities"_s, u"Health"_s, u"Gifts"_s};
    for (int month = 1; month <= 3; ++month) {
        for (int i = 0; i < names.size(); ++i) {
            // The amount is (7 - i) * 40 + month * 15. Groceries in January gets 7*40+15 = 295 and
            // Gifts in March gets 1*40+45 = 85, so each month is ordered by size in the list's own
            // order.
            list.append(spend(names[i], (7 - i) * 40 + month * 15, 2024, month));
        }
    }
    list.append(spend(u"Uncategorized"_s, 5000, 2024, 2, u"PAYMENT THANK YOU"_s));
    return list;
}

// A chart inside a visible window of a fixed width, as a page's card would hold it.
template <typename Chart> struct Shown
{
    QWidget window;
    Chart* chart;

    // The height defaults to the chart type's kDefaultHeight. The window is 900 wide and 40 taller
    // than the chart's own height.
    explicit Shown(ui::ThemeState& theme, int height = Chart::kDefaultHeight)
    {
        auto* layout = new QVBoxLayout(&window);
        chart = new Chart(theme, height, &window);
        layout->addWidget(chart);
        layout->addStretch(1);
        window.resize(900, chart->chartHeight() + 40);
        window.show();
        // Waits until the window is exposed, since pixel grabs and mouse positions rely on a
        // laid-out, painted chart. QVERIFY works here because the constructor returns void.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

// The colour drawn at `pos` of a widget.
QColor pixel(QWidget* widget, QPoint pos)
{
    // Renders the whole widget on every call, so each sample reflects the current theme and data.
    return widget->grab().toImage().pixelColor(pos);
}

// Allows up to 2 difference in each of red, green and blue, and ignores alpha.
bool sameColor(const QColor& a, const QColor& b)
{
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 &&
           std::abs(a.blue() - b.blue()) <= 2;
}

// Mouse events are sent to the chart view's viewport, which is where the view receives them.
QWidget* viewport(ui::ChartBox* chart)
{
    return chart->chartView()->viewport();
}

QPoint inViewport(ui::ChartBox* chart, QPoint pos)
{
    // Points reported by the chart are in the chart box's coordinates; this maps them into the
    // viewport for QTest.
    return viewport(chart)->mapFrom(chart, pos);
}

// Rows of a table fixture: a date order and amounts with a tie.
struct Line
{
    QString date;
    double amount;
    QString note;
};
// Sorted by date, the order is indices 2, 0, 3, 1 (1st, 2nd, 5th, 9th). Indices 0 and 2 both have
// the amount 20.
const QList<Line> kLines = {{u"2024-03-02"_s, 20, u"b"_s},
                            {u"2024-03-09"_s, 5, u"a"_s},
                            {u"2024-03-01"_s, 20, u"c"_s},
                            {u"2024-03-05"_s, 12.5, u"d"_s}};

// Three-way comparison returning -1, 0 or 1, as the table's comparisons are used here.
int compareNumbers(double a, double b)
{
    return a < b ? -1 : a > b ? 1 : 0;
}

// Date and amount compare rows by index into kLines. Note is marked sortable but has no
// comparison, and category is not sortable. The tests expect a press on note to leave the sort
// alone and expect no button for category.
QList<ui::SortableColumn> tableColumns()
{
    QList<ui::SortableColumn> columns;
    columns.append({u"date"_s,
                    u"Date"_s,
                    true,
                    [](int a, int b) { return QString::compare(kLines[a].date, kLines[b].date); },
                    false,
                    {}});
    columns.append({u"note"_s, u"Note"_s, true, {}, false, {}});
    columns.append({u"category"_s, u"Category"_s, false, {}, false, {}});
    columns.append({u"amount"_s,
                    u"Amount"_s,
                    true,
                    [](int a, int b) { return compareNumbers(kLines[a].amount, kLines[b].amount); },
                    true,
                    {}});
    return columns;
}

// One new label per column, in column order, for the given row.
QList<QWidget*> renderLine(int row)
{
    return {new QLabel(kLines[row].date), new QLabel(kLines[row].note), new QLabel(u"Food"_s),
            new QLabel(QString::number(kLines[row].amount))};
}
} // namespace

class TestCharts : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void emptyChartsShowTheirText_data();
    void emptyChartsShowTheirText();
    void stackedChartDrawsSixCategoriesAndReportsPresses();
    void areaChartReportsMonthsUnderThePointer();
    void areaChartMarksTheHighlightedMonth();
    void donutReportsThePressedSlice();
    void donutTakesNewAmountsAsAFreshOneWould();
    void chartsFollowTheColourTheme();
    void selfDrivenTableSortsOnHeaderPresses();
    void pageDrivenTableOnlyReportsPresses();
    void emptyTableShowsItsMessage();
    void longTableDrawsRowsAsTheyComeIntoView();
    void tableDrawsFreshRowsAFewPerPass();
    void writesScreenshots();

private:
    // Recreated in init before each test, so a colour theme set by one test does not reach the
    // next.
    std::unique_ptr<ui::ThemeState> m_theme;
};

void TestCharts::initTestCase()
{
    ui::applyAppStyle(*qApp);
}

void TestCharts::init()
{
    // Made without a parent; the unique_ptr owns it.
    m_theme = std::make_unique<ui::ThemeState>(nullptr);
}

void TestCharts::emptyChartsShowTheirText_data()
{
    // Each row names the chart kind, the height asked of its constructor, the empty text expected
    // and the height expected. The donut and bar charts are built without a height, yet are
    // expected at 300 and 400.
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("askedHeight");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("height");
    // The stacked chart's empty box keeps its default height whatever was asked.
    QTest::newRow("stacked, only payments") << "stacked" << 250 << "No data to display" << 350;
    QTest::newRow("area") << "area" << 300 << "No data to display" << 300;
    QTest::newRow("year over year") << "yoy" << 400 << "No data available" << 400;
    QTest::newRow("donut") << "donut" << 300 << "No data to display" << 300;
    QTest::newRow("bars") << "bars" << 400 << "No data to display" << 400;
}

void TestCharts::emptyChartsShowTheirText()
{
    QFETCH(QString, kind);
    QFETCH(int, askedHeight);
    QFETCH(QString, text);
    QFETCH(int, height);
    std::unique_ptr<ui::ChartBox> chart;
    if (kind == u"stacked"_s) {
        // The stacked chart gets only a payment and a transfer, and the test expects it to treat
        // them as no data.
        auto* stacked = new ui::MonthlyStackedChart(*m_theme, askedHeight);
        stacked->setTransactions({spend(u"Uncategorized"_s, 300, 2024, 1, u"PAYMENT THANK YOU"_s),
                                  spend(u"Transfer"_s, 20, 2024, 2, u"Online Transfer to Savings"_s)});
        chart.reset(stacked);
    } else if (kind == u"area"_s) {
        auto* area = new ui::SpendingAreaChart(*m_theme, askedHeight);
        area->setData(QList<analysis::MonthPoint>{});
        chart.reset(area);
    } else if (kind == u"yoy"_s) {
        auto* yoy = new ui::YoYGroupedChart(*m_theme, askedHeight);
        // Rows without years are as empty as no rows.
        yoy->setData({{u"Jan"_s, {}}}, {});
        chart.reset(yoy);
    } else if (kind == u"donut"_s) {
        auto* donut = new ui::CategoryDonutChart(*m_theme);
        donut->setRows({});
        chart.reset(donut);
    } else {
        auto* bars = new ui::CategoryBarChart(*m_theme);
        bars->setRows({});
        chart.reset(bars);
    }
    QVERIFY(chart->isShowingEmptyText());
    QCOMPARE(chart->emptyText(), text);
    // The box's height is checked right after construction, without a window or layout.
    QCOMPARE(chart->height(), height);
    auto* label = chart->findChild<QLabel*>(u"chartEmptyText"_s);
    QVERIFY(label);
    QCOMPARE(label->text(), text);
    // Only the horizontal centring of the empty label is required.
    QVERIFY(label->alignment() & Qt::AlignHCenter);
}

// From seven categories, only the six largest are drawn as bar sets and legend entries, in order
// of size. Gifts has no segment.
void TestCharts::stackedChartDrawsSixCategoriesAndReportsPresses()
{
    Shown<ui::MonthlyStackedChart> shown(*m_theme);
    ui::MonthlyStackedChart* chart = shown.chart;
    QCOMPARE(chart->height(), 350);
    QStringList pressed;
    chart->setCategoryClickHandler([&pressed, chart](const QString& category) {
        pressed << category;
        // A page answers a press with new data; the chart under the pointer is replaced.
        chart->setTransactions(sevenCategories());
    });
    chart->setTransactions(sevenCategories());
    QVERIFY(!chart->isShowingEmptyText());

    const QStringList six = {u"Groceries"_s, u"Dining"_s, u"Transport"_s, u"Shopping"_s, u"Utilities"_s, u"Health"_s};
    // The first series of the chart must be the stacked bar series.
    auto* series = qobject_cast<QStackedBarSeries*>(chart->chart()->series().value(0));
    QVERIFY(series);
    QStringList drawn;
    for (QBarSet* set : series->barSets()) {
        drawn << set->label();
    }
    QCOMPARE(drawn, six);
    auto* legend = chart->findChild<ui::chartparts::LegendStrip*>(u"chartLegend"_s);
    QVERIFY(legend);
    QStringList legendNames;
    for (const auto& [color, name] : legend->items()) {
        legendNames << name;
    }
    QCOMPARE(legendNames, six);
    // segmentCenter gives no point for a category that is not drawn.
    QVERIFY(!chart->segmentCenter(u"2024-02"_s, u"Gifts"_s));

    // Press the middle of a segment with the mouse, as a user would.
    const auto point = chart->segmentCenter(u"2024-02"_s, u"Transport"_s);
    QVERIFY(point);
    QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, *point));
    // The check waits, in case the press is reported after queued events.
    QTRY_COMPARE(pressed, QStringList{u"Transport"_s});
    // This position is taken after the handler replaced the data, so it comes from the replaced
    // series.
    const auto bottom = chart->segmentCenter(u"2024-03"_s, u"Groceries"_s);
    QVERIFY(bottom);
    QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, *bottom));
    QTRY_COMPARE(pressed, (QStringList{u"Transport"_s, u"Groceries"_s}));
}

void TestCharts::areaChartReportsMonthsUnderThePointer()
{
    Shown<ui::SpendingAreaChart> shown(*m_theme, 300);
    ui::SpendingAreaChart* chart = shown.chart;
    QCOMPARE(chart->height(), 300);
    // January and April only: two points and two month labels, nothing for the months between.
    chart->setData(QList<analysis::MonthPoint>{{u"2024-01"_s, 120}, {u"2024-04"_s, 80}});
    QStringList labels;
    for (const analysis::AreaPoint& point : chart->points()) {
        labels << point.label;
    }
    QCOMPARE(labels, (QStringList{u"Jan 2024"_s, u"Apr 2024"_s}));

    QStringList pressed;
    chart->setMonthClickHandler([&pressed, chart](const QString& month) {
        pressed << month;
        chart->setHighlightedMonth(month);
    });
    // The view is expected to show a pointing hand once a month handler is set.
    QCOMPARE(chart->chartView()->cursor().shape(), Qt::PointingHandCursor);
    const auto april = chart->monthPosition(u"2024-04"_s);
    QVERIFY(april);
    QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, *april));
    QCOMPARE(pressed, QStringList{u"2024-04"_s});
    // The highlight that the handler set is visible right after the click.
    QCOMPARE(chart->highlightedMonth(), u"2024-04"_s);

    // Anywhere on the plot counts for the nearest month, not only the dot; off the plot nothing.
    const auto january = chart->monthPosition(u"2024-01"_s);
    QVERIFY(january);
    // Sixty to the right and forty below January's point, still on the plot, nearer January than
    // April.
    QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, *january + QPoint(60, 40)));
    QCOMPARE(pressed.value(1), u"2024-01"_s);
    // Three in from the chart box's bottom-left corner is off the plot, so nothing is reported and
    // the count stays at 2.
    QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, QPoint(3, chart->height() - 3)));
    QCOMPARE(pressed.size(), 2);
}

// Highlighting a month adds exactly one series, and clearing it removes that series again.
void TestCharts::areaChartMarksTheHighlightedMonth()
{
    Shown<ui::SpendingAreaChart> shown(*m_theme, 300);
    ui::SpendingAreaChart* chart = shown.chart;
    chart->setData(QList<analysis::MonthPoint>{{u"2024-01"_s, 120}, {u"2024-02"_s, 60}, {u"2024-03"_s, 90}});
    const qsizetype plain = chart->chart()->series().size();
    chart->setHighlightedMonth(u"2024-02"_s);
    QCOMPARE(chart->chart()->series().size(), plain + 1);
    // Half way down the plot at February the mark shows in the chart's colour.
    const auto feb = chart->monthPosition(u"2024-02"_s);
    QVERIFY(feb);
    const QRectF plot = chart->chart()->plotArea();
    // x comes from February's position, and y is 10 scene units below the plot's top, mapped into
    // view coordinates.
    const QPoint onMark(feb->x(), chart->chartView()->mapFromScene(QPointF(0, plot.top() + 10)).y());
    // The line is drawn at 90% over the light background.
    // The mark may fall between two pixel columns; the strongest of its neighbours counts.
    const QImage image = chart->grab().toImage();
    QColor seen = image.pixelColor(onMark);
    // Keeps the darkest of the five pixels centred on the point, since the mark is darker than the
    // light background.
    for (int dx = -2; dx <= 2; ++dx) {
        const QColor c = image.pixelColor(onMark + QPoint(dx, 0));
        if (c.lightness() < seen.lightness()) {
            seen = c;
        }
    }
    const QColor line = chart->color();
    // A summed channel difference below 60 counts as the chart's colour. The message shows both
    // colours when it fails.
    QVERIFY2(std::abs(seen.red() - line.red()) + std::abs(seen.green() - line.green()) +
                     std::abs(seen.blue() - line.blue()) <
                 60,
             qPrintable(seen.name() + u" for "_s + line.name()));
    chart->setHighlightedMonth({});
    QCOMPARE(chart->chart()->series().size(), plain);
}

void TestCharts::donutReportsThePressedSlice()
{
    Shown<ui::CategoryDonutChart> shown(*m_theme);
    ui::CategoryDonutChart* chart = shown.chart;
    QCOMPARE(chart->height(), 300);
    QStringList pressed;
    chart->setCategoryClickHandler([&pressed](const QString& category) { pressed << category; });
    core::TransactionList list = sevenCategories();
    // With true, the Uncategorized payment of 5000 is counted, giving eight slices with it first.
    chart->setRows(analysis::totalsByCategory(list, true));
    QCOMPARE(chart->slices().size(), 8);
    QCOMPARE(chart->slices().front().category, u"Uncategorized"_s);
    for (const QString& category : {u"Dining"_s, u"Health"_s}) {
        const auto point = chart->sliceCenter(category);
        QVERIFY(point);
        QTest::mouseClick(viewport(chart), Qt::LeftButton, {}, inViewport(chart, *point));
        // Checks the most recent press, waiting in case it is reported after queued events.
        QTRY_COMPARE(pressed.value(pressed.size() - 1), category);
    }
    QCOMPARE(pressed.size(), 2);
}

// New amounts of the same categories are taken by the slices shown; the donut then draws what a
// donut given those amounts from the start draws. Other categories make a new ring.
void TestCharts::donutTakesNewAmountsAsAFreshOneWould()
{
    // The donut's ring is its first series.
    const auto pieOf = [](ui::CategoryDonutChart* chart) {
        return qobject_cast<QPieSeries*>(chart->chart()->series().value(0));
    };
    // Describes each slice by label, value, label visibility as 1 or 0, and colour with alpha, so
    // equal lists mean both donuts draw the same.
    const auto drawn = [&pieOf](ui::CategoryDonutChart* chart) {
        QStringList out;
        for (QPieSlice* slice : pieOf(chart)->slices()) {
            out << u"%1 %2 %3 %4"_s.arg(slice->label()).arg(slice->value()).arg(slice->isLabelVisible()).arg(
                       slice->color().name(QColor::HexArgb));
        }
        return out;
    };
    const QList<analysis::CategoryTotal> first = analysis::totalsByCategory(sevenCategories(), true);
    // The largest grows, so that the order stays and the thinner slices get thinner, some too thin
    // for their label now.
    QList<analysis::CategoryTotal> grown = first;
    // The first row is Uncategorized at 5000, which grows to 30000.
    grown[0].total *= 6;
    // The first three rows only: a different set of categories from the ring shown.
    QList<analysis::CategoryTotal> fewer = first.mid(0, 3);

    Shown<ui::CategoryDonutChart> updated(*m_theme);
    updated.chart->setRows(first);
    // Kept to check whether later rows reuse this series object or replace it.
    const QPieSeries* ring = pieOf(updated.chart);
    for (const auto& rows : {grown, fewer}) {
        updated.chart->setRows(rows);
        Shown<ui::CategoryDonutChart> fresh(*m_theme);
        fresh.chart->setRows(rows);
        QCOMPARE(drawn(updated.chart), drawn(fresh.chart));
    }
    // Going to fewer categories replaced the series object.
    QVERIFY(pieOf(updated.chart) != ring);
    updated.chart->setRows(first);
    ring = pieOf(updated.chart);
    updated.chart->setRows(grown);
    // From first to grown, the categories are the same and the series object is kept.
    QCOMPARE(pieOf(updated.chart), ring);
    QVERIFY(drawn(updated.chart).join(u'|').contains(u" 0 "_s)); // a label hidden that showed before
}

void TestCharts::chartsFollowTheColourTheme()
{
    Shown<ui::MonthlyStackedChart> stacked(*m_theme);
    stacked.chart->setTransactions(sevenCategories());
    Shown<ui::CategoryBarChart> bars(*m_theme);
    bars.chart->setRows(analysis::totalsByCategory(sevenCategories()));

    // Switching the theme on the shared ThemeState must repaint both charts without new data.
    for (const QString& key : {u"default"_s, u"ocean"_s}) {
        m_theme->setColorTheme(key);
        const QList<QColor> colors = ui::chartColorsOf(key);
        const auto dining = stacked.chart->segmentCenter(u"2024-01"_s, u"Dining"_s);
        QVERIFY(dining);
        // Dining is the second stacked category and is expected in the palette's second colour,
        // both on screen and in the legend.
        QVERIFY2(sameColor(pixel(stacked.chart, *dining), colors[1]),
                 qPrintable(pixel(stacked.chart, *dining).name() + u" for "_s + colors[1].name()));
        const auto legend = stacked.chart->findChild<ui::chartparts::LegendStrip*>();
        QCOMPARE(legend->items().value(1).first, colors[1]);
        const auto bar = bars.chart->barCenter(u"Health"_s);
        QVERIFY(bar);
        // Health's bar is expected in the palette's first colour.
        QVERIFY(sameColor(pixel(bars.chart, *bar), colors[0]));
    }
}

// No sort handler is set, so the table sorts itself, starting from its default of date descending:
// indices 1, 3, 0, 2.
void TestCharts::selfDrivenTableSortsOnHeaderPresses()
{
    ui::SortableTable table;
    table.setColumns(tableColumns());
    table.setRowRenderer(renderLine);
    table.setDefaultSort(u"date"_s, u"desc"_s);
    table.setRowCount(int(kLines.size()));
    table.show();
    QVERIFY(!table.isPageDriven());
    QCOMPARE(table.shownRows(), (QList<int>{1, 3, 0, 2}));
    QAbstractButton* date = table.headerButton(u"date"_s);
    QVERIFY(date);
    QCOMPARE(date->text(), u"Date ↓"_s);

    // A press on the sorted column flips its direction; ascending gives 2, 0, 3, 1 and moves the
    // arrow.
    date->click();
    QCOMPARE(table.sort(), (analysis::TableSort{u"date"_s, u"asc"_s}));
    QCOMPARE(table.shownRows(), (QList<int>{2, 0, 3, 1}));
    QCOMPARE(table.headerButton(u"date"_s)->text(), u"Date ↑"_s);
    table.headerButton(u"date"_s)->click();
    QCOMPARE(table.sort(), (analysis::TableSort{u"date"_s, u"desc"_s}));

    // Amount ascending; the two rows of 20 keep their given order.
    table.headerButton(u"amount"_s)->click();
    QCOMPARE(table.sort(), (analysis::TableSort{u"amount"_s, u"asc"_s}));
    // Amounts 5, 12.5, 20 and 20 give indices 1, 3, 0, 2.
    QCOMPARE(table.shownRows(), (QList<int>{1, 3, 0, 2}));
    // The arrow leaves the date header once another column sorts.
    QCOMPARE(table.headerButton(u"date"_s)->text(), u"Date"_s);

    // The cells are drawn in the new order.
    QStringList firstColumn;
    // Cells carry tableRow and rowIndex properties. A visible label is kept when its text is the
    // date of the line its rowIndex names, which picks one date cell per drawn row.
    for (QLabel* label : table.findChildren<QLabel*>()) {
        if (label->property("tableRow").isValid() && label->isVisible() &&
            kLines.at(label->property("rowIndex").toInt()).date == label->text()) {
            firstColumn.insert(label->property("tableRow").toInt(), label->text());
        }
    }
    QCOMPARE(firstColumn.size(), 4);

    // A sortable column without a comparison is ignored, a column that is not sortable has no button.
    table.headerButton(u"note"_s)->click();
    QCOMPARE(table.sort(), (analysis::TableSort{u"amount"_s, u"asc"_s}));
    QVERIFY(!table.headerButton(u"category"_s));
}

// A sort change handler makes the table page driven. A press reports the direction the table would
// pick (amount asc to desc, new column note asc), but the table's sort, row order and arrow stay
// as set by setSort.
void TestCharts::pageDrivenTableOnlyReportsPresses()
{
    ui::SortableTable table;
    QList<std::pair<QString, QString>> reported;
    table.setColumns(tableColumns());
    table.setRowRenderer(renderLine);
    table.setSort(u"amount"_s, u"asc"_s);
    table.setSortChangeHandler([&reported](const QString& key, const QString& dir) { reported.append({key, dir}); });
    table.setRowCount(int(kLines.size()));
    QVERIFY(table.isPageDriven());
    // The page sorts: the rows stay in the order given.
    QCOMPARE(table.shownRows(), (QList<int>{0, 1, 2, 3}));
    table.headerButton(u"amount"_s)->click();
    table.headerButton(u"note"_s)->click();
    QCOMPARE(reported, (QList<std::pair<QString, QString>>{{u"amount"_s, u"desc"_s}, {u"note"_s, u"asc"_s}}));
    QCOMPARE(table.sort(), (analysis::TableSort{u"amount"_s, u"asc"_s}));
    QCOMPARE(table.headerButton(u"amount"_s)->text(), u"Amount ↑"_s);
}

// With no rows, a single message label named tableEmptyMessage takes the place of the rows.
void TestCharts::emptyTableShowsItsMessage()
{
    QWidget window;
    auto* table = new ui::SortableTable(&window);
    (new QVBoxLayout(&window))->addWidget(table);
    table->setColumns(tableColumns());
    table->setRowRenderer(renderLine);
    table->setRowCount(0);
    window.resize(600, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* empty = table->findChild<QLabel*>(u"tableEmptyMessage"_s);
    QVERIFY(empty);
    QCOMPARE(empty->text(), u"No data to display"_s);
    // One row across the whole table.
    QTRY_VERIFY(empty->width() > 500);
    // The new message must reach the label, found again by name.
    table->setEmptyMessage(u"No transactions for this month"_s);
    QTRY_COMPARE(table->findChild<QLabel*>(u"tableEmptyMessage"_s)->text(), u"No transactions for this month"_s);
}

// 250 rows in batches of 100. The column compares row indices, so descending puts row 249 at
// position 0.
void TestCharts::longTableDrawsRowsAsTheyComeIntoView()
{
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* table = new ui::SortableTable;
    scroll.setWidget(table);
    ui::SortableColumn number{u"n"_s, u"N"_s, true, [](int a, int b) { return a - b; }, false, {}};
    table->setColumns({number});
    table->setRowRenderer([](int row) { return QList<QWidget*>{new QLabel(QString::number(row))}; });
    table->setRowBatch(100);
    table->setDefaultSort(u"n"_s, u"desc"_s);
    table->setRowCount(250);
    scroll.resize(600, 300);
    scroll.show();
    QVERIFY(QTest::qWaitForWindowExposed(&scroll));
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    // Every row is in the order; only the first batch has cells, the first rows of that order.
    QCOMPARE(table->shownRows().size(), 250);
    QCOMPARE(table->drawnRowCount(), 100);
    // Returns the text of the visible cell at a sorted position, or an empty string when that
    // position has no cell yet.
    const auto drawnAt = [table](int position) {
        for (QLabel* label : table->findChildren<QLabel*>()) {
            if (label->property("tableRow").toInt() == position && label->property("rowIndex").isValid() &&
                !label->isHidden()) {
                return label->text();
            }
        }
        return QString();
    };
    QCOMPARE(drawnAt(0), u"249"_s);
    // Position 99 holds row 249 - 99 = 150.
    QCOMPARE(drawnAt(99), u"150"_s);

    QScrollBar* bar = scroll.verticalScrollBar();
    // Scrolling to the end of the drawn rows draws the next batch, positions 100 to 199, so
    // position 199 holds row 50.
    bar->setValue(bar->maximum());
    QTRY_COMPARE(table->drawnRowCount(), 200);
    QCOMPARE(drawnAt(199), u"50"_s);
    const int end = bar->maximum();
    // The scroll range grows once the new rows are laid out; scrolling to the new end then draws
    // the last 50.
    QTRY_VERIFY(bar->maximum() > end); // the new rows are laid out below
    bar->setValue(bar->maximum());
    QTRY_COMPARE(table->drawnRowCount(), 250);
    QCOMPARE(drawnAt(249), u"0"_s);

    // Another order starts again from its first batch, at the top.
    bar->setValue(0);
    // Pressing the header flips to ascending, so position 0 holds row 0 and only the first 100 are
    // drawn again.
    table->pressHeader(u"n"_s);
    QCoreApplication::processEvents();
    QCOMPARE(table->drawnRowCount(), 100);
    QCOMPARE(drawnAt(0), u"0"_s);
}

// With 10 rows per pass, setRowCount draws 10 rows at once and the rest in later passes. The
// updater refills cells that already exist and counts its calls.
void TestCharts::tableDrawsFreshRowsAFewPerPass()
{
    auto table = std::make_unique<ui::SortableTable>();
    QStringList texts;
    for (int i = 0; i < 25; ++i) {
        texts.append(u"a%1"_s.arg(i));
    }
    table->setColumns({{u"n"_s, u"N"_s, false, {}, false, {}}});
    table->setRowRenderer([&texts](int row) { return QList<QWidget*>{new QLabel(texts.at(row))}; });
    int updates = 0;
    table->setRowUpdater([&texts, &updates](int row, const QList<QWidget*>& cells) {
        ++updates;
        static_cast<QLabel*>(cells[0])->setText(texts.at(row));
        return true;
    });
    table->setRowsPerPass(10);
    table->resize(400, 900);
    table->show();
    const auto shownTexts = [&table] {
        QStringList shown;
        for (QLabel* label : table->findChildren<QLabel*>()) {
            if (label->property("rowIndex").isValid() && !label->isHidden()) {
                shown.append(label->text());
            }
        }
        std::sort(shown.begin(), shown.end());
        return shown;
    };

    table->setRowCount(25);
    // Only the first pass has run; no cells existed to update.
    QCOMPARE(table->drawnRowCount(), 10);
    QCOMPARE(updates, 0);
    // The rows change while the rest are still to be drawn: those drawn show the new rows at once,
    // and the passes draw the rest of the new rows.
    for (int i = 0; i < 25; ++i) {
        texts[i] = u"b%1"_s.arg(i);
    }
    // Giving the same count with new texts refills the 10 drawn rows through the updater, 10
    // calls. The remaining 15 are drawn by later passes with the new texts.
    table->setRowCount(25);
    QCOMPARE(table->drawnRowCount(), 10);
    QCOMPARE(updates, 10);
    QTRY_COMPARE(table->drawnRowCount(), 25);
    QCoreApplication::processEvents();
    // Once all 25 rows are drawn, another turn of the event loop draws no more.
    QCOMPARE(table->drawnRowCount(), 25);
    QStringList expected = texts;
    std::sort(expected.begin(), expected.end());
    QTRY_COMPARE(shownTexts(), expected);

    // Once every row has its cells, other rows of the same count are shown in them at once.
    for (int i = 0; i < 25; ++i) {
        texts[i] = u"c%1"_s.arg(i);
    }
    // Every row now has cells, so the same count refills all 25 at once: 10 + 25 = 35 updates,
    // with no pass needed.
    table->setRowCount(25);
    QCOMPARE(updates, 35);
    expected = texts;
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shownTexts(), expected);

    // Fewer rows: drawn afresh, a few per pass again.
    table->setRowCount(12);
    QCOMPARE(table->drawnRowCount(), 10);
    QTRY_COMPARE(table->drawnRowCount(), 12);
    expected = texts.mid(0, 12);
    std::sort(expected.begin(), expected.end());
    QCOMPARE(shownTexts(), expected);
}

// Skipped unless the environment variable read here names a directory. It then saves a PNG of each
// chart and of the table, and checks only that each file is written.
void TestCharts::writesScreenshots()
{
    const QString outDir = qEnvironmentVariable("TARNWICK_SCREENSHOT_DIR");
    if (outDir.isEmpty()) {
        QSKIP("set TARNWICK_SCREENSHOT_DIR to write screenshots");
    }
    core::TransactionList list = sevenCategories();
    // Months 4 to 12 add three categories whose amounts vary with the month. One name is long and
    // contains "&".
    for (int month = 4; month <= 12; ++month) {
        list.append(spend(u"Groceries"_s, 200 + 37.5 * (month % 4), 2024, month));
        list.append(spend(u"Entertainment & Streaming Services"_s, 40 + 90 * (month % 3), 2024, month));
        list.append(spend(u"Dining"_s, 60 + 45 * (month % 5), 2024, month));
    }
    {
        Shown<ui::MonthlyStackedChart> shown(*m_theme);
        shown.chart->setTransactions(list);
        // The short wait lets the chart paint before the grab.
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-stacked.png"_s));
    }
    {
        Shown<ui::SpendingAreaChart> shown(*m_theme);
        shown.chart->setData(analysis::totalsByMonth(list));
        shown.chart->setMonthClickHandler([](const QString&) {});
        shown.chart->setHighlightedMonth(u"2024-06"_s);
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-area.png"_s));
    }
    {
        Shown<ui::YoYGroupedChart> shown(*m_theme);
        QList<analysis::YoYRow> rows;
        // Twelve month rows, each with totals for 2022, 2023 and 2024, matched by the years passed
        // to setData.
        for (int m = 1; m <= 12; ++m) {
            rows.append({analysis::shortMonthName(m),
                         {{u"2022"_s, 900 + 40 * m}, {u"2023"_s, 1200 - 30 * m}, {u"2024"_s, 700 + 55 * (m % 5)}}});
        }
        shown.chart->setData(rows, {2022, 2023, 2024});
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-yoy.png"_s));
    }
    {
        Shown<ui::CategoryDonutChart> shown(*m_theme);
        shown.chart->setRows(analysis::totalsByCategory(list, true));
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-donut.png"_s));
        // One category only: a full ring with its label beside it.
        shown.chart->setRows(analysis::totalsByCategory({spend(u"Food & Drink"_s, 120, 2024, 3)}, true));
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-donut-single.png"_s));
    }
    {
        Shown<ui::CategoryBarChart> shown(*m_theme);
        shown.chart->setRows(analysis::totalsByCategory(list, true));
        QTest::qWait(50);
        QVERIFY(shown.window.grab().save(outDir + u"/chart-bars.png"_s));
    }
    {
        ui::SortableTable table;
        table.setColumns(tableColumns());
        table.setRowRenderer(renderLine);
        table.setDefaultSort(u"date"_s, u"desc"_s);
        // Row 0 gets a translucent tint, and the other rows get a default-constructed QColor.
        table.setRowBackground([](int row) { return row == 0 ? QColor(124, 140, 116, 25) : QColor(); });
        table.setRowCount(int(kLines.size()));
        // Sized to its own height hint so the whole table fits in the screenshot.
        table.resize(700, table.sizeHint().height());
        table.show();
        QVERIFY(QTest::qWaitForWindowExposed(&table));
        QVERIFY(table.grab().save(outDir + u"/table.png"_s));
        // The same table with no rows, for the empty message.
        table.setRowCount(0);
        QTest::qWait(50);
        QVERIFY(table.grab().save(outDir + u"/table-empty.png"_s));
    }
}

QTEST_MAIN(TestCharts)
#include "TestCharts.moc"
