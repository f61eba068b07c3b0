#pragma once

#include "analysis/Aggregation.h"
#include "core/Transaction.h"

#include <QList>
#include <QPointF>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace analysis {

// A money amount to whole cents, an exact half going up. `value` is scaled by 100 in double first,
// so 2.125 (stored a hair below) still becomes 2.13 because 212.5 comes out exact.
double roundCentsHalfUp(double value);

// `value` with one decimal, a half going away from zero as in "23.45" -> "23.5".
QString oneDecimal(double value);

// Monthly spend split by the six largest categories, the bars of the stacked chart.
struct StackedMonth
{
    QString month;        // "2024-03"
    QString label;        // "Mar 2024"
    QList<double> values; // one per entry of StackedChartData::categories, in cents-rounded dollars
};

struct StackedChartData
{
    QStringList categories; // largest spend first, at most six
    QList<StackedMonth> months;
    bool isEmpty() const { return months.isEmpty(); }
};

inline constexpr int kStackedCategoryCount = 6;

// Payments and transfers are always left out, whatever the caller filtered.
StackedChartData shapeMonthlyStacked(const core::TransactionList& transactions);
// The same from month and category totals already made without payments and transfers.
StackedChartData shapeMonthlyStacked(const QList<MonthlyTotal>& months, const QList<CategoryTotal>& categories);

// One point of the area chart: a month key and its spend.
struct MonthPoint
{
    QString month;
    double total = 0;
};

struct AreaPoint
{
    QString month;
    QString label; // through formatMonthKey
    double total = 0;
};

// The points in the order given; months without a row get no point.
QList<AreaPoint> shapeAreaPoints(const QList<MonthPoint>& rows);
QList<MonthPoint> monthPoints(const QList<MonthlyTotal>& rows);

// One row of the year-over-year chart: an abbreviated month name and a spend per year ("2024").
struct YoYRow
{
    QString month;
    QList<std::pair<QString, double>> values;
    double value(const QString& year) const;
};

struct YoYChartData
{
    QStringList months;
    QStringList years;                 // oldest first, as given
    QList<QList<double>> valuesByYear; // [year][month]; 0 where a row has no value for the year
    bool isEmpty() const { return months.isEmpty() || years.isEmpty(); }
};

YoYChartData shapeYoY(const QList<YoYRow>& rows, const QList<int>& years);

struct DonutSlice
{
    QString category;
    double total = 0;
    QString label; // "Groceries (23.4%)"
};

inline constexpr int kDonutSliceCount = 8;

// The first eight rows; the share in the label is of every row's spend, not of the eight shown.
QList<DonutSlice> shapeDonut(const QList<CategoryTotal>& rows);

// A smooth curve through `points` (x increasing) that never overshoots between two neighbours, with
// `steps` samples per segment: monotone cubic pieces whose slopes are limited as in Fritsch and
// Carlson's method. The given points are among the samples.
QList<QPointF> monotoneCurve(const QList<QPointF>& points, int steps = 16);

// Tick values for a money or count axis from zero: at most `count` round steps (1, 2 or 5 times a
// power of ten) whose last tick is at or above `maxValue`. Once the ticks pass 1,000 the step is a
// whole number of thousands, so that every tick reads exactly in formatAxisDollars' "$3k" form.
QList<double> niceTicks(double maxValue, int count = 5);

// The sort of a table: a column key (empty: none) and "asc" or "desc".
struct TableSort
{
    QString key;
    QString dir = QStringLiteral("asc");
    bool operator==(const TableSort&) const = default;
};

struct SortColumnTraits
{
    bool sortable = false;
    bool hasComparator = false;
};

// What a press on the header of `column` makes of `current`. Nothing when the column is not
// sortable, or when the table sorts itself and the column has no comparison. Otherwise "desc" when
// the column is already sorted "asc", else "asc".
std::optional<TableSort> pressHeader(const TableSort& current, const QString& column, SortColumnTraits traits,
                                     bool selfDriven);

// Row positions 0..rowCount-1 in a stable order by `compare` (negative: a first), reversed
// comparison for "desc". Without a comparison the rows keep their order.
QList<int> sortedRowOrder(int rowCount, const std::function<int(int, int)>& compare, const QString& dir);

} // namespace analysis
