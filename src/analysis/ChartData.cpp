#include "analysis/ChartData.h"

#include "analysis/Formats.h"
#include "core/NumberText.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

namespace analysis {

double roundCentsHalfUp(double value)
{
    // The scaling is done in double on purpose: 2.125 is stored as 2.12499999…, yet 2.125 * 100
    // comes out as exactly 212.5, which then rounds up. Rounding the exact binary value would give
    // 2.12 and disagree with the figures the user sees elsewhere.
    const double scaled = value * 100;
    const double whole = std::floor(scaled);
    // Comparing the remainder avoids the error that adding 0.5 would bring for 0.49999999999999994.
    const double rounded = scaled - whole >= 0.5 ? whole + 1 : whole;
    return rounded / 100;
}

QString oneDecimal(double value)
{
    return core::jsToFixed(value, 1);
}

StackedChartData shapeMonthlyStacked(const core::TransactionList& transactions)
{
    const QList<MonthlyTotal> months = totalsByMonth(transactions, false);
    if (months.isEmpty()) {
        return {};
    }
    return shapeMonthlyStacked(months, totalsByCategory(transactions, false));
}

StackedChartData shapeMonthlyStacked(const QList<MonthlyTotal>& months, const QList<CategoryTotal>& categories)
{
    StackedChartData data;
    if (months.isEmpty()) {
        return data;
    }
    for (qsizetype i = 0; i < categories.size() && i < kStackedCategoryCount; ++i) {
        data.categories.append(categories[i].category);
    }
    data.months.reserve(months.size());
    for (const MonthlyTotal& month : months) {
        StackedMonth row{month.month, formatMonthKey(month.month), {}};
        row.values.reserve(data.categories.size());
        for (const QString& category : std::as_const(data.categories)) {
            row.values.append(roundCentsHalfUp(month.categoryAmount(category)));
        }
        data.months.append(std::move(row));
    }
    return data;
}

QList<AreaPoint> shapeAreaPoints(const QList<MonthPoint>& rows)
{
    QList<AreaPoint> points;
    points.reserve(rows.size());
    for (const MonthPoint& row : rows) {
        points.append({row.month, formatMonthKey(row.month), row.total});
    }
    return points;
}

QList<MonthPoint> monthPoints(const QList<MonthlyTotal>& rows)
{
    QList<MonthPoint> points;
    points.reserve(rows.size());
    for (const MonthlyTotal& row : rows) {
        points.append({row.month, row.total});
    }
    return points;
}

double YoYRow::value(const QString& year) const
{
    for (const auto& [key, amount] : values) {
        if (key == year) {
            return amount;
        }
    }
    return 0;
}

YoYChartData shapeYoY(const QList<YoYRow>& rows, const QList<int>& years)
{
    YoYChartData data;
    if (rows.isEmpty() || years.isEmpty()) {
        return data;
    }
    for (const YoYRow& row : rows) {
        data.months.append(row.month);
    }
    for (int year : years) {
        const QString key = QString::number(year);
        data.years.append(key);
        QList<double> values;
        values.reserve(rows.size());
        for (const YoYRow& row : rows) {
            values.append(row.value(key));
        }
        data.valuesByYear.append(std::move(values));
    }
    return data;
}

QList<DonutSlice> shapeDonut(const QList<CategoryTotal>& rows)
{
    // The share is taken over every row handed in, so that the labels of the eight largest do not
    // add up to 100% when there are more categories.
    double sum = 0;
    for (const CategoryTotal& row : rows) {
        sum += row.total;
    }
    QList<DonutSlice> slices;
    for (qsizetype i = 0; i < rows.size() && i < kDonutSliceCount; ++i) {
        const CategoryTotal& row = rows[i];
        const double share = sum == 0 ? 0 : row.total / sum * 100;
        slices.append(
            {row.category, row.total, row.category + QStringLiteral(" (") + oneDecimal(share) + QStringLiteral("%)")});
    }
    return slices;
}

namespace {
double signOf(double x)
{
    return x < 0 ? -1 : 1;
}
} // namespace

QList<QPointF> monotoneCurve(const QList<QPointF>& points, int steps)
{
    const qsizetype n = points.size();
    if (n < 3) {
        return points;
    }
    steps = std::max(steps, 1);
    // Slopes at the inner points from both neighbouring secants, limited so that the curve stays
    // between neighbouring values; the end slopes follow from the slope next to them.
    QList<double> tangent(n, 0);
    for (qsizetype i = 1; i + 1 < n; ++i) {
        const double h0 = points[i].x() - points[i - 1].x();
        const double h1 = points[i + 1].x() - points[i].x();
        const double s0 = h0 == 0 ? 0 : (points[i].y() - points[i - 1].y()) / h0;
        const double s1 = h1 == 0 ? 0 : (points[i + 1].y() - points[i].y()) / h1;
        const double p = (s0 * h1 + s1 * h0) / (h0 + h1);
        const double t = (signOf(s0) + signOf(s1)) * std::min({std::abs(s0), std::abs(s1), 0.5 * std::abs(p)});
        tangent[i] = std::isfinite(t) ? t : 0;
    }
    const auto endSlope = [&points](qsizetype a, qsizetype b, double t) {
        const double h = points[b].x() - points[a].x();
        return h == 0 ? t : (3 * (points[b].y() - points[a].y()) / h - t) / 2;
    };
    tangent[0] = endSlope(0, 1, tangent[1]);
    tangent[n - 1] = endSlope(n - 2, n - 1, tangent[n - 2]);

    QList<QPointF> curve;
    curve.reserve((n - 1) * steps + 1);
    curve.append(points[0]);
    for (qsizetype i = 0; i + 1 < n; ++i) {
        const QPointF p0 = points[i];
        const QPointF p3 = points[i + 1];
        const double dx = (p3.x() - p0.x()) / 3;
        const QPointF p1(p0.x() + dx, p0.y() + dx * tangent[i]);
        const QPointF p2(p3.x() - dx, p3.y() - dx * tangent[i + 1]);
        for (int s = 1; s <= steps; ++s) {
            const double t = double(s) / steps;
            const double u = 1 - t;
            curve.append(u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3);
        }
        curve.back() = p3;
    }
    return curve;
}

QList<double> niceTicks(double maxValue, int count)
{
    count = std::max(count, 2);
    if (!(maxValue > 0) || !std::isfinite(maxValue)) {
        return {0, 1};
    }
    // A step is `multiple` × 10^power; each tick is worked out from whole numbers, so that 0.3 is
    // 0.3 and not the sum of three 0.1s.
    const int power = static_cast<int>(std::floor(std::log10(maxValue / (count - 1))));
    const auto tick = [](int i, int multiple, int exponent) {
        const double units = double(i) * multiple;
        return exponent >= 0 ? units * std::pow(10.0, exponent) : units / std::pow(10.0, -exponent);
    };
    int multiple = 10;
    int exponent = power;
    for (int m : {1, 2, 5, 10}) {
        // The smallest step that covers the maximum in at most `count` intervals.
        if (std::ceil(maxValue / tick(1, m, power) - 1e-9) <= count) {
            multiple = m;
            break;
        }
    }
    double step = tick(1, multiple, exponent);
    int last = std::max(1, static_cast<int>(std::ceil(maxValue / step - 1e-9)));
    if (step < 1000 && tick(last, multiple, exponent) > 1000) {
        // Axis labels from $1k up are written in whole thousands: a step below that would label
        // 1,500 as "$2k".
        multiple = 1;
        exponent = 3;
        step = 1000;
        last = std::max(1, static_cast<int>(std::ceil(maxValue / step - 1e-9)));
    }
    QList<double> ticks;
    ticks.reserve(last + 1);
    for (int i = 0; i <= last; ++i) {
        ticks.append(tick(i, multiple, exponent));
    }
    return ticks;
}

std::optional<TableSort> pressHeader(const TableSort& current, const QString& column, SortColumnTraits traits,
                                     bool selfDriven)
{
    if (!traits.sortable || (selfDriven && !traits.hasComparator)) {
        return std::nullopt;
    }
    const bool flip = current.key == column && current.dir == QLatin1String("asc");
    return TableSort{column, flip ? QStringLiteral("desc") : QStringLiteral("asc")};
}

QList<int> sortedRowOrder(int rowCount, const std::function<int(int, int)>& compare, const QString& dir)
{
    QList<int> order(std::max(rowCount, 0));
    std::iota(order.begin(), order.end(), 0);
    if (!compare) {
        return order;
    }
    if (dir == QLatin1String("desc")) {
        std::stable_sort(order.begin(), order.end(), [&compare](int a, int b) { return compare(a, b) > 0; });
    } else {
        std::stable_sort(order.begin(), order.end(), [&compare](int a, int b) { return compare(a, b) < 0; });
    }
    return order;
}

} // namespace analysis
