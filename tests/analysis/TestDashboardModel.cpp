/*
 * Drives DashboardModel through its setters and checks what it reports: filtered lines, option
 * lists, totals, averages, chart year, month highlight, sorting, paging, selection, merge and
 * delete. Setters are called in a fixed order because choosing a year can drop the chosen month,
 * and filter, search, switch and sort changes send the table back to page 1. drawn renders a
 * model's visible state as text, so a model reused across an edit, or given facts made on a worker
 * thread, can be compared with a fresh one in one step. Figures are also checked bit for bit
 * against the analysis functions over plain records.
 */
#include "SampleLedger.h"
#include "analysis/ChartData.h"
#include "analysis/DashboardModel.h"

#include <QDateTime>
#include <QTest>
#include <QtConcurrent/QtConcurrentRun>

using namespace Qt::StringLiterals;

using analysis::DashboardModel;
using analysis::DashboardSortColumn;
using analysis::SortDirection;
using core::Transaction;

namespace {

// QDateTime built without a time spec is local time. The default of noon keeps each line far from
// midnight, so it stays on its calendar day.
qint64 local(int y, int m, int d, int h = 12, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min)).toMSecsSinceEpoch();
}

// The setters chain by returning the transaction. Category and institution are set only when
// non-empty, so an empty argument leaves the Transaction's own default.
Transaction line(const QString& id, qint64 date, const QString& description, double amount,
                 const QString& category = {}, const QString& institution = {})
{
    Transaction t;
    t.setId(id).setDate(date).setDescription(description).setAmount(amount);
    if (!category.isEmpty()) {
        t.setCategory(category);
    }
    if (!institution.isEmpty()) {
        t.setInstitution(institution);
    }
    return t;
}

// Keeps list order, so comparing ids checks order as well as membership.
QStringList ids(const core::TransactionList& lines)
{
    QStringList out;
    for (const Transaction& t : lines) {
        out.append(t.id());
    }
    return out;
}

// Two years of a small household, with a payment, an income-only month and a line without category.
core::TransactionList household()
{
    // a, d and g share a description, and e and f share a day. g's lower-case category is a
    // different category from a's and d's. b is a positive payment and c is the only income.
    return {
        line(u"a"_s, local(2023, 11, 3), u"Corner Grocer"_s, -40, u"Groceries"_s, u"Chase"_s),
        line(u"b"_s, local(2023, 12, 24), u"PAYMENT THANK YOU"_s, 500, u"Payment"_s, u"Chase"_s),
        line(u"c"_s, local(2024, 1, 5), u"Salary"_s, 2000, u"Income"_s, u"Amex"_s),
        line(u"d"_s, local(2024, 2, 10), u"Corner Grocer"_s, -60, u"Groceries"_s, u"Amex"_s),
        line(u"e"_s, local(2024, 2, 11), u"Fuel Stop"_s, -30, u"Transport"_s, u"Chase"_s),
        line(u"f"_s, local(2024, 2, 11), u"Mystery shop"_s, -10, {}, {}),
        line(u"g"_s, local(2024, 3, 1), u"Corner Grocer"_s, -25, u"groceries"_s, u"Chase"_s),
    };
}

// What the page draws from a model, as text, so that two models can be compared in one go.
QStringList drawn(const DashboardModel& model)
{
    // Each part becomes one string, so a failed comparison shows which part differs.
    QStringList out{model.categoryOptions().join(u'|'),    model.yearOptions().join(u'|'),
                    model.institutionOptions().join(u'|'), ids(model.filtered()).join(u'|'),
                    ids(model.pageRows()).join(u'|'),      QString::number(model.total())};
    // Category rows read as name, total and count. Each month is followed by its category amounts,
    // indented.
    for (const analysis::CategoryTotal& row : model.categoryRows()) {
        out.append(u"%1 %2 %3"_s.arg(row.category).arg(row.total).arg(row.count));
    }
    for (const analysis::MonthlyTotal& row : model.monthRows()) {
        out.append(u"%1 %2"_s.arg(row.month).arg(row.total));
        for (const analysis::CategoryAmount& c : row.categories) {
            out.append(u"  %1 %2"_s.arg(c.category).arg(c.amount));
        }
    }
    return out;
}

} // namespace

class TestDashboardModel : public QObject
{
    Q_OBJECT
private slots:
    void filters_data();
    void filters();
    void searchFindsTextWithinOneLine();
    void yearChangeDropsForeignMonth();
    void clearKeepsPaymentsSortAndSelection();
    void optionLists();
    void cardsAndHeader();
    void averagesCountIncomeOnlyMonths();
    void chartYear_data();
    void chartYear();
    void highlightedMonth();
    void sorting_data();
    void sorting();
    void sortHeaderPresses();
    void descriptionsInPersonOrder();
    void paging();
    void everyPageFollowsTheWholeSort_data();
    void everyPageFollowsTheWholeSort();
    void pageBackInRangeAfterDeletion();
    void pageSelection();
    void mergeWithHiddenSelectedLine();
    void deleteActsOnWholeSelection();
    void totalsMatchTheRecordFunctions_data();
    void totalsMatchTheRecordFunctions();
    void editedListAgreesWithAFreshModel_data();
    void editedListAgreesWithAFreshModel();
    void factsMadeElsewhereAgreeAndFitOnlyTheirList();
};

void TestDashboardModel::filters_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("month");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("institution");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("payments");
    QTest::addColumn<QStringList>("expected");

    // kAllFilter in a field means no restriction on that field.
    const QString all = analysis::kAllFilter;
    // b is the payment, so it is missing from every row where the switch is off.
    QTest::newRow("nothing set leaves payments out") << all << all << all << all << QString() << false
                                                     << QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QTest::newRow("payments switch on") << all << all << all << all << QString() << true
                                        << QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QTest::newRow("year") << u"2024"_s << all << all << all << QString() << false
                          << QStringList{u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QTest::newRow("year and month") << u"2024"_s << u"2024-02"_s << all << all << QString() << false
                                    << QStringList{u"d"_s, u"e"_s, u"f"_s};
    // g's category differs from Groceries only in case and is not matched.
    QTest::newRow("category is exact") << all << all << u"Groceries"_s << all << QString() << false
                                       << QStringList{u"a"_s, u"d"_s};
    // f has no category and is matched by the name it is shown under.
    QTest::newRow("uncategorized lines under their shown name")
        << all << all << u"Uncategorized"_s << all << QString() << false << QStringList{u"f"_s};
    QTest::newRow("institution") << all << all << all << u"Amex"_s << QString() << false << QStringList{u"c"_s, u"d"_s};
    // Search ignores case and looks in description, category and institution.
    QTest::newRow("search in description, any case")
        << all << all << all << all << u"GROCER"_s << false << QStringList{u"a"_s, u"d"_s, u"g"_s};
    QTest::newRow("search in category") << all << all << all << all << u"transp"_s << false << QStringList{u"e"_s};
    QTest::newRow("search in institution")
        << all << all << all << all << u"amex"_s << false << QStringList{u"c"_s, u"d"_s};
    QTest::newRow("search finds a payment only with the switch on")
        << all << all << all << all << u"thank"_s << true << QStringList{u"b"_s};
    // filters() sets the year before the month, so the chosen month survives the year change.
    QTest::newRow("everything at once") << u"2024"_s << u"2024-02"_s << u"Groceries"_s << u"Amex"_s << u"corner"_s
                                        << true << QStringList{u"d"_s};
    QTest::newRow("a year without lines") << u"2019"_s << all << all << all << QString() << true << QStringList{};
}

void TestDashboardModel::filters()
{
    QFETCH(QString, year);
    QFETCH(QString, month);
    QFETCH(QString, category);
    QFETCH(QString, institution);
    QFETCH(QString, search);
    QFETCH(bool, payments);
    QFETCH(QStringList, expected);

    // A long list's facts are made in two parts at once; it filters as the short one, each copy.
    constexpr int kCopies = 7200;
    // 7 lines × 7200 copies give 50400 lines. Appending the copy number keeps every id unique.
    core::TransactionList longList;
    for (int copy = 0; copy < kCopies; ++copy) {
        for (core::Transaction t : household()) {
            t.setId(t.id() + QString::number(copy));
            longList.append(t);
        }
    }
    // Both lists get the same setters in the same order. The year goes before the month because a
    // year change drops a month outside that year.
    for (const core::TransactionList& list : {household(), longList}) {
        DashboardModel model;
        model.setTransactions(list);
        model.setYear(year);
        model.setMonth(month);
        model.setCategory(category);
        model.setInstitution(institution);
        model.setSearch(search);
        model.setIncludePayments(payments);
        // Only the long list has at least kCopies lines.
        if (list.size() < kCopies) {
            QCOMPARE(ids(model.filtered()), expected);
            continue;
        }
        QHash<QString, int> found;
        for (const QString& id : ids(model.filtered())) {
            // Household ids are single letters and the suffixes are digits, so the first character
            // names the original line. Each expected line must then appear once per copy.
            ++found[id.left(1)];
        }
        QHash<QString, int> wanted;
        for (const QString& id : expected) {
            wanted[id] = kCopies;
        }
        QCOMPARE(found, wanted);
    }
}

// The descriptions are searched end to end: a find that runs from one line into the next is none.
void TestDashboardModel::searchFindsTextWithinOneLine()
{
    const qint64 day = local(2024, 3, 1);
    DashboardModel model;
    model.setTransactions({line(u"1"_s, day, u"Xab"_s, -1), line(u"2"_s, day, u"Cx"_s, -1),
                           line(u"3"_s, day, QString(), -1), line(u"4"_s, day, u"ABC"_s, -1),
                           line(u"5"_s, day, u"ab"_s, -1), line(u"6"_s, day, u"c abc"_s, -1),
                           line(u"7"_s, day, u"aabbaabbaabbaabbaabbabab"_s, -1),
                           line(u"8"_s, day, u"Crème Brûlée Café"_s, -1), line(u"9"_s, day, u"Cafe"_s, -1)});
    model.setSearch(u"abc"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"4"_s, u"6"_s}));
    model.setSearch(u"bcx"_s);
    QCOMPARE(ids(model.filtered()), QStringList());
    model.setSearch(u"c"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"2"_s, u"4"_s, u"6"_s, u"8"_s, u"9"_s}));
    model.setSearch(u"ab"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"1"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s}));
    // Many places start and end like it before the one that matches.
    model.setSearch(u"abab"_s);
    // 7 has runs of "aabb" and ends in "abab", so the matcher must resume correctly after each
    // partial match to find the single full match at the end.
    QCOMPARE(ids(model.filtered()), QStringList({u"7"_s}));
    // Accents are letters of their own, in any case.
    model.setSearch(u"ÛLÉE CAF"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"8"_s}));
    model.setSearch(u"café"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"8"_s}));
    model.setSearch(u"caf"_s);
    QCOMPARE(ids(model.filtered()), QStringList({u"8"_s, u"9"_s}));
}

void TestDashboardModel::yearChangeDropsForeignMonth()
{
    DashboardModel model;
    model.setTransactions(household());
    model.setYear(u"2024"_s);
    model.setMonth(u"2024-02"_s);
    // Setting the year it already has keeps the month.
    model.setYear(u"2024"_s);
    QCOMPARE(model.filters().month, u"2024-02"_s);
    // The chosen month lies in another year, so it resets to kAllFilter.
    model.setYear(u"2023"_s);
    QCOMPARE(model.filters().month, analysis::kAllFilter);
    model.setMonth(u"2023-11"_s);
    // Choosing all years also resets the month. The 6 lines that remain are every line but the
    // payment.
    model.setYear(analysis::kAllFilter);
    QCOMPARE(model.filters().month, analysis::kAllFilter);
    QCOMPARE(model.filtered().size(), 6);
}

void TestDashboardModel::clearKeepsPaymentsSortAndSelection()
{
    DashboardModel model;
    model.setTransactions(household());
    QVERIFY(!model.filters().anyCleared());
    model.setIncludePayments(true);
    model.setSort(DashboardSortColumn::Amount, SortDirection::Asc);
    model.toggleSelected(u"d"_s);
    model.setCategory(u"Groceries"_s);
    model.setSearch(u"corner"_s);
    // Category and search count as clearable filters.
    QVERIFY(model.filters().anyCleared());

    // clearFilters reports a change. The sort, the selection and the payment switch survive it,
    // and the switch keeps anyCleared false, so all 7 lines show.
    QVERIFY(model.clearFilters());
    QVERIFY(!model.filters().anyCleared());
    QVERIFY(model.filters().includePayments);
    QCOMPARE(model.sortColumn(), DashboardSortColumn::Amount);
    QCOMPARE(model.sortDirection(), SortDirection::Asc);
    QCOMPARE(model.selection(), QSet<QString>{u"d"_s});
    QCOMPARE(model.filtered().size(), 7);
}

void TestDashboardModel::optionLists()
{
    DashboardModel model;
    model.setTransactions(household());
    // Years are offered newest first.
    QCOMPARE(model.yearOptions(), (QStringList{u"2024"_s, u"2023"_s}));
    // No months are offered until a year is chosen. After that, months of that year are offered in
    // ascending order.
    QCOMPARE(model.monthOptions(), QStringList());
    model.setYear(u"2024"_s);
    QCOMPARE(model.monthOptions(), (QStringList{u"2024-01"_s, u"2024-02"_s, u"2024-03"_s}));
    model.setYear(u"2023"_s);
    QCOMPARE(model.monthOptions(), (QStringList{u"2023-11"_s, u"2023-12"_s}));
    // Upper-case letters sort before lower-case ones; payments are options too.
    QCOMPARE(model.categoryOptions(), (QStringList{u"Groceries"_s, u"Income"_s, u"Payment"_s, u"Transport"_s,
                                                   u"Uncategorized"_s, u"groceries"_s}));
    // Only lines with an institution add options, so f adds no entry.
    QCOMPARE(model.institutionOptions(), (QStringList{u"Amex"_s, u"Chase"_s}));

    model.setTransactions({line(u"x"_s, local(2024, 5, 5), u"A"_s, -1)});
    // A list whose lines have no institution offers none.
    QCOMPARE(model.institutionOptions(), QStringList());
}

void TestDashboardModel::cardsAndHeader()
{
    DashboardModel model;
    model.setTransactions(household());
    // Spending leaves out payment b and income c: 40 + 60 + 30 + 10 + 25 = 165.
    QCOMPARE(model.total(), 165.0);
    // b is hidden, so 6 of 7 lines show. The range runs from the first filtered line to the last.
    QCOMPARE(model.headerText(), u"6 of 7 transactions · Nov 3, 2023 - Mar 1, 2024"_s);
    QCOMPARE(model.categoryRows().front().category, u"Groceries"_s);
    // 40 + 60 = 100. g's lower-case category is counted apart.
    QCOMPARE(model.categoryRows().front().total, 100.0);
    // Figures worked out ahead of drawing are those of the lines filtered now.
    model.prepareFigures(true);
    const double perMonth = model.averagePerMonth();
    // Four months have filtered lines: November, January with only the salary, February and March.
    // December holds only the hidden payment. The 165 is spread over five spending lines, since
    // the salary counts toward months but not toward lines.
    QCOMPARE(perMonth, 165.0 / 4);
    QCOMPARE(model.averageTransaction(), 165.0 / 5);
    model.setYear(u"2024"_s);
    model.prepareFigures(false);
    const double perMonthIn2024 = model.averagePerMonth();
    QCOMPARE(perMonthIn2024, 125.0 / 3); // January has only the salary, and counts as a month
    // 125 = 60 + 30 + 10 + 25, over four spending lines.
    QCOMPARE(model.averageTransaction(), 125.0 / 4);
    QVERIFY(perMonth != perMonthIn2024);

    model.setYear(u"2019"_s);
    // With no lines, the header drops the date range and both averages are 0 rather than a
    // division by zero.
    QCOMPARE(model.headerText(), u"0 of 7 transactions"_s);
    QCOMPARE(model.averagePerMonth(), 0.0);
    QCOMPARE(model.averageTransaction(), 0.0);

    model.setTransactions({line(u"one"_s, local(2019, 1, 1), u"A"_s, -1)});
    // With one line, the range starts and ends on the same day.
    QCOMPARE(model.headerText(), u"1 of 1 transactions · Jan 1, 2019 - Jan 1, 2019"_s);
}

void TestDashboardModel::averagesCountIncomeOnlyMonths()
{
    DashboardModel model;
    model.setTransactions({
        line(u"1"_s, local(2024, 1, 5), u"Salary"_s, 1000, u"Income"_s),
        line(u"2"_s, local(2024, 2, 5), u"Shop"_s, -60, u"Shopping"_s),
        line(u"3"_s, local(2024, 2, 6), u"Shop"_s, -30, u"Shopping"_s),
        line(u"4"_s, local(2024, 2, 7), u"Shop"_s, 0, u"Shopping"_s),
    });
    // 60 + 30 = 90 over the two months, January and February.
    QCOMPARE(model.total(), 90.0);
    QCOMPARE(model.averagePerMonth(), 45.0);    // January has only income and still counts
    QCOMPARE(model.averageTransaction(), 45.0); // the zero line is not spending
}

void TestDashboardModel::chartYear_data()
{
    QTest::addColumn<QString>("yearFilter");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<int>("expectedYear"); // 0: no restriction
    QTest::addColumn<bool>("offersList");
    QTest::addColumn<int>("chartLines");

    // "recent" means the newest year, which holds lines c to g: five lines.
    QTest::newRow("recent is the newest year") << analysis::kAllFilter << u"recent"_s << 2024 << true << 5;
    // "all" gives the 6 filtered lines, and 0 in expectedYear means no year restriction.
    QTest::newRow("all years") << analysis::kAllFilter << u"all"_s << 0 << true << 6;
    // Only a falls in this year once payment b is hidden.
    QTest::newRow("a chosen year") << analysis::kAllFilter << u"2023"_s << 2023 << true << 1;
    // With a year filter set, the chart follows the filter and no list of years is offered.
    QTest::newRow("year filter wins") << u"2023"_s << u"recent"_s << 2023 << false << 1;
}

void TestDashboardModel::chartYear()
{
    QFETCH(QString, yearFilter);
    QFETCH(QString, choice);
    QFETCH(int, expectedYear);
    QFETCH(bool, offersList);
    QFETCH(int, chartLines);

    DashboardModel model;
    model.setTransactions(household());
    model.setYear(yearFilter);
    model.setChartYearChoice(choice);
    // value_or(0) turns "no year" into the 0 used in the table.
    QCOMPARE(model.chartYear().value_or(0), expectedYear);
    QCOMPARE(model.offersChartYears(), offersList);
    QCOMPARE(model.chartTransactions().size(), chartLines);
}

void TestDashboardModel::highlightedMonth()
{
    DashboardModel model;
    model.setTransactions(household());
    model.pressMonth(u"2024-02"_s);
    QCOMPARE(model.highlightedMonth(), u"2024-02"_s);
    // d, e and f; spent 60 + 30 + 10 = 100.
    QCOMPARE(ids(model.highlightedMonthLines()), (QStringList{u"d"_s, u"e"_s, u"f"_s}));
    QCOMPARE(model.highlightedMonthSummary(), u"3 transactions · $100.00 spent"_s);

    // The highlight survives a filter change and follows the new filtered list.
    model.setCategory(u"Transport"_s);
    QCOMPARE(model.highlightedMonthSummary(), u"1 transaction · $30.00 spent"_s);
    model.setCategory(u"Income"_s);
    // The salary lies in January, so none of February's lines pass the Income filter.
    QCOMPARE(model.highlightedMonthSummary(), u"0 transactions · $0.00 spent"_s);

    model.pressMonth(u"2024-03"_s);
    QCOMPARE(model.highlightedMonth(), u"2024-03"_s);
    // Pressing the highlighted month again clears the highlight.
    model.pressMonth(u"2024-03"_s);
    QVERIFY(model.highlightedMonth().isEmpty());
}

void TestDashboardModel::sorting_data()
{
    QTest::addColumn<DashboardSortColumn>("column");
    QTest::addColumn<SortDirection>("direction");
    QTest::addColumn<QStringList>("expected");

    // e and f share a date; d and g share a description; equal lines keep filtered-list order.
    QTest::newRow("date desc") << DashboardSortColumn::Date << SortDirection::Desc
                               << QStringList{u"g"_s, u"e"_s, u"f"_s, u"d"_s, u"c"_s, u"a"_s};
    QTest::newRow("date asc") << DashboardSortColumn::Date << SortDirection::Asc
                              << QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s};
    QTest::newRow("amount asc") << DashboardSortColumn::Amount << SortDirection::Asc
                                << QStringList{u"d"_s, u"a"_s, u"e"_s, u"g"_s, u"f"_s, u"c"_s};
    QTest::newRow("amount desc") << DashboardSortColumn::Amount << SortDirection::Desc
                                 << QStringList{u"c"_s, u"f"_s, u"g"_s, u"e"_s, u"a"_s, u"d"_s};
    QTest::newRow("description asc") << DashboardSortColumn::Description << SortDirection::Asc
                                     << QStringList{u"a"_s, u"d"_s, u"g"_s, u"e"_s, u"f"_s, u"c"_s};
    QTest::newRow("description desc") << DashboardSortColumn::Description << SortDirection::Desc
                                      << QStringList{u"c"_s, u"f"_s, u"e"_s, u"a"_s, u"d"_s, u"g"_s};
}

void TestDashboardModel::sorting()
{
    QFETCH(DashboardSortColumn, column);
    QFETCH(SortDirection, direction);
    QFETCH(QStringList, expected);

    DashboardModel model;
    model.setTransactions(household());
    model.setSort(column, direction);
    // All six lines fit on page 1, so the page rows show the whole sort.
    QCOMPARE(ids(model.pageRows()), expected);
}

void TestDashboardModel::sortHeaderPresses()
{
    DashboardModel model;
    model.setTransactions(household());
    QCOMPARE(model.sortColumn(), DashboardSortColumn::Date);
    QCOMPARE(model.sortDirection(), SortDirection::Desc);
    // Pressing the current column flips the direction.
    model.pressSortHeader(DashboardSortColumn::Date);
    QCOMPARE(model.sortDirection(), SortDirection::Asc);
    model.pressSortHeader(DashboardSortColumn::Date);
    QCOMPARE(model.sortDirection(), SortDirection::Desc);
    // A different column starts ascending.
    model.pressSortHeader(DashboardSortColumn::Amount);
    QCOMPARE(model.sortColumn(), DashboardSortColumn::Amount);
    QCOMPARE(model.sortDirection(), SortDirection::Asc);
}

void TestDashboardModel::descriptionsInPersonOrder()
{
    DashboardModel model;
    model.setTransactions({
        line(u"1"_s, local(2024, 1, 1), u"banana"_s, -1),
        line(u"2"_s, local(2024, 1, 2), u"Apple"_s, -1),
        line(u"3"_s, local(2024, 1, 3), u"Äpfel"_s, -1),
        line(u"4"_s, local(2024, 1, 4), u"apple"_s, -1),
        line(u"5"_s, local(2024, 1, 5), u"10 Downing"_s, -1),
    });
    // "Äpfel" comes before "apple" because the base letters decide first and f sorts before p.
    // "apple" comes before "Apple" by case alone.
    model.setSort(DashboardSortColumn::Description, SortDirection::Asc);
    // Digits before letters, letters before case, lower case first; not by character code.
    QCOMPARE(ids(model.pageRows()), (QStringList{u"5"_s, u"3"_s, u"4"_s, u"2"_s, u"1"_s}));
}

void TestDashboardModel::paging()
{
    core::TransactionList lines;
    for (int i = 0; i < 120; ++i) {
        // Lines are one minute apart, so date order equals id order.
        lines.append(line(QString::number(i), local(2024, 1, 1) + i * 60'000, u"Shop"_s, -1));
    }
    DashboardModel model;
    model.setTransactions(lines);
    QVERIFY(model.showsFooter());
    // At 50 per page, 120 lines make pages of 50, 50 and 20.
    QCOMPARE(model.pageCount(), 3);
    QCOMPARE(model.showingText(), u"Showing 1–50 of 120"_s);
    QCOMPARE(model.pageText(), u"Page 1 of 3"_s);
    model.setPage(3);
    QCOMPARE(model.showingText(), u"Showing 101–120 of 120"_s);
    QCOMPARE(model.pageText(), u"Page 3 of 3"_s);
    // Under the default newest-first sort, page 3 holds the 20 oldest lines, ids 19 down to 0.
    QCOMPARE(model.pageRows().size(), 20);
    QCOMPARE(model.pageRows().front().id(), u"19"_s); // newest first
    // A page past the last is clamped to the last.
    model.setPage(4);
    QCOMPARE(model.page(), 3);

    // Every filter, the search, the switch and the sort take the table back to page 1.
    model.setSearch(u"shop"_s);
    QCOMPARE(model.page(), 1);
    model.setPage(2);
    model.pressSortHeader(DashboardSortColumn::Amount);
    QCOMPARE(model.page(), 1);
    model.setPage(2);
    model.setIncludePayments(true);
    QCOMPARE(model.page(), 1);

    // Exactly 50 lines fit on one page, so the footer is hidden.
    model.setTransactions(lines.mid(0, 50));
    QVERIFY(!model.showsFooter());
}

void TestDashboardModel::everyPageFollowsTheWholeSort_data()
{
    QTest::addColumn<DashboardSortColumn>("column");
    QTest::addColumn<SortDirection>("direction");
    QTest::addColumn<QString>("category");

    // 3 columns × 2 directions × 2 category filters give 12 rows.
    for (const auto& [column, name] :
         {std::pair{DashboardSortColumn::Date, "date"}, std::pair{DashboardSortColumn::Amount, "amount"},
          std::pair{DashboardSortColumn::Description, "description"}}) {
        for (const SortDirection direction : {SortDirection::Asc, SortDirection::Desc}) {
            const char* dir = direction == SortDirection::Asc ? "asc" : "desc";
            QTest::addRow("%s %s, every line", name, dir) << column << direction << analysis::kAllFilter;
            QTest::addRow("%s %s, one category", name, dir) << column << direction << u"Dining"_s;
        }
    }
}

void TestDashboardModel::everyPageFollowsTheWholeSort()
{
    QFETCH(DashboardSortColumn, column);
    QFETCH(SortDirection, direction);
    QFETCH(QString, category);

    // 260 lines in shuffled order with few distinct dates, amounts and descriptions, so that most
    // lines tie with others, also across page boundaries.
    const QStringList descriptions{u"Café Luna"_s, u"cafe luna"_s, u"Bob's & Sons"_s, u"Zeta"_s, u"Café Luna"_s};
    core::TransactionList lines;
    for (int i = 0; i < 260; ++i) {
        // 37 and 260 share no factor, so k takes each value from 0 to 259 exactly once, in
        // shuffled order.
        const int k = (i * 37) % 260;
        // Descriptions 0 and 4 are the same text. Months come from k % 3, days from k % 2 and
        // amounts from k % 4, and every k divisible by 3 is Dining: 87 lines.
        lines.append(line(QString::number(i), local(2024, 1 + k % 3, 1 + k % 2), descriptions.at(k % 5),
                          -double(k % 4) - 0.5, k % 3 == 0 ? u"Dining"_s : u"Groceries"_s));
    }

    // The plain definition: the filtered list, stably sorted by the column.
    core::TransactionList expected;
    for (const Transaction& t : lines) {
        if (category == analysis::kAllFilter || t.category() == category) {
            expected.append(t);
        }
    }
    const auto before = [column](const Transaction& a, const Transaction& b) {
        switch (column) {
        case DashboardSortColumn::Date:
            return a.date() < b.date();
        case DashboardSortColumn::Amount:
            return a.amount() < b.amount();
        case DashboardSortColumn::Description:
            return analysis::compareText(a.description(), b.description()) < 0;
        }
        return false;
    };
    // Descending swaps the arguments rather than negating the result, so ties stay in input order
    // as in the model, instead of being reversed.
    std::stable_sort(expected.begin(), expected.end(), [&](const Transaction& a, const Transaction& b) {
        return direction == SortDirection::Asc ? before(a, b) : before(b, a);
    });

    DashboardModel model;
    model.setTransactions(lines);
    model.setCategory(category);
    model.setSort(column, direction);
    QStringList shown;
    // Forwards, then the first page again after a later one: a page never depends on the last.
    for (qsizetype page = 1; page <= model.pageCount(); ++page) {
        model.setPage(page);
        const core::TransactionList rows = model.pageRows();
        // For example, all 260 lines give five pages of 50 and one of 10, and the 87 Dining lines
        // give pages of 50 and 37.
        QCOMPARE(rows.size(), std::min<qsizetype>(50, expected.size() - (page - 1) * 50));
        shown += ids(rows);
    }
    // The pages joined together must equal the whole sorted list, so no tie is repeated or lost at
    // a page boundary.
    QCOMPARE(shown, ids(expected));
    model.setPage(1);
    QCOMPARE(ids(model.pageRows()), ids(expected.mid(0, 50)));
}

void TestDashboardModel::pageBackInRangeAfterDeletion()
{
    core::TransactionList lines;
    // 101 lines make pages of 50, 50 and 1.
    for (int i = 0; i < 101; ++i) {
        lines.append(line(QString::number(i), local(2024, 1, 1) + i * 60'000, u"Shop"_s, -1));
    }
    DashboardModel model;
    model.setTransactions(lines);
    model.setPage(3);
    model.toggleSelected(u"0"_s);
    model.setTransactions(model.listAfterDelete());
    // Deleting it leaves 100 lines on two pages, so page 3 is clamped to 2.
    QCOMPARE(model.page(), 2);
    QCOMPARE(model.pageRows().size(), 50);
    QVERIFY(model.selection().isEmpty());

    // Selected lines that are gone leave the selection; the others stay selected.
    model.toggleSelected(u"7"_s);
    model.toggleSelected(u"8"_s);
    core::TransactionList without8 = model.transactions();
    without8.removeIf([](const core::Transaction& t) { return t.id() == u"8"_s; });
    // setTransactions drops selected ids that are not in the new list.
    model.setTransactions(without8);
    QCOMPARE(model.selection(), QSet<QString>{u"7"_s});
}

void TestDashboardModel::pageSelection()
{
    core::TransactionList lines;
    for (int i = 0; i < 60; ++i) {
        lines.append(line(QString::number(i), local(2024, 1, 1) + i * 60'000, u"Shop"_s, -1));
    }
    DashboardModel model;
    model.setTransactions(lines);
    QVERIFY(!model.pageAllSelected());
    // Only the 50 rows of page 1 are selected, not all 60 filtered lines.
    model.setPageSelected(true);
    QCOMPARE(model.selection().size(), 50);
    QVERIFY(model.pageAllSelected());
    model.setPage(2);
    QVERIFY(!model.pageAllSelected());
    model.toggleSelected(u"0"_s);
    QCOMPARE(model.selectedText(), u"51 selected"_s);
    model.setPage(1);
    model.setPageSelected(false);
    QCOMPARE(model.selection(), QSet<QString>{u"0"_s});

    model.setSearch(u"nothing like it"_s);
    QVERIFY(!model.pageAllSelected()); // an empty page is never all selected
}

void TestDashboardModel::mergeWithHiddenSelectedLine()
{
    DashboardModel model;
    model.setTransactions(household());
    model.toggleSelected(u"d"_s);
    model.toggleSelected(u"a"_s);
    // a comes first in the filtered list, although d was selected first.
    QCOMPARE(model.defaultKeepId(), u"a"_s); // first in filtered-list order, not in selection order
    model.setYear(u"2024"_s);                // hides a
    // Only visible selected lines are candidates, but the counts and the merge act on the whole
    // selection.
    QCOMPARE(ids(model.mergeCandidates()), QStringList{u"d"_s});
    QCOMPARE(model.defaultKeepId(), u"d"_s);
    // The hidden a is the one other line to be deleted.
    QCOMPARE(model.mergeButtonText(), u"Keep selected, delete 1 other"_s);
    QCOMPARE(model.mergedMessage(), u"Merged — kept 1, deleted 1 duplicate"_s);
    // a is removed although it is hidden. b, the payment, was never selected and stays.
    QCOMPARE(ids(model.listAfterMerge(model.defaultKeepId())),
             (QStringList{u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s}));

    model.toggleSelected(u"e"_s);
    QCOMPARE(model.mergeButtonText(), u"Keep selected, delete 2 others"_s);
    model.setCategory(u"Income"_s);
    // No selected line is visible, so there is no default line to keep.
    QVERIFY(model.defaultKeepId().isEmpty());
}

void TestDashboardModel::deleteActsOnWholeSelection()
{
    DashboardModel model;
    model.setTransactions(household());
    model.toggleSelected(u"b"_s); // a payment, hidden while the switch is off
    model.toggleSelected(u"g"_s);
    QCOMPARE(model.deleteButtonText(), u"Delete (2)"_s);
    QCOMPARE(model.deleteTitle(), u"Delete 2 transactions?"_s);
    QCOMPARE(model.deletedMessage(), u"Deleted 2 transactions"_s);
    // b is removed although the switch hides it.
    QCOMPARE(ids(model.listAfterDelete()), (QStringList{u"a"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s}));

    model.setTransactions(model.listAfterDelete());
    QVERIFY(model.selection().isEmpty()); // ids that left the list leave the selection
    model.toggleSelected(u"a"_s);
    // One line gives the singular title.
    QCOMPARE(model.deleteTitle(), u"Delete 1 transaction?"_s);
}

void TestDashboardModel::totalsMatchTheRecordFunctions_data()
{
    QTest::addColumn<QString>("year");
    QTest::addColumn<QString>("category");
    QTest::addColumn<QString>("search");
    QTest::addColumn<bool>("payments");
    QTest::addColumn<QString>("chartYear");

    const QString all = analysis::kAllFilter;
    QTest::newRow("everything") << all << all << QString() << false << u"recent"_s;
    QTest::newRow("payments in, all chart years") << all << all << QString() << true << u"all"_s;
    QTest::newRow("a year") << u"2025"_s << all << QString() << true << u"recent"_s;
    QTest::newRow("a category and a search") << all << u"Dining"_s << u"cafe"_s << false << u"2026"_s;
    QTest::newRow("uncategorized") << all << u"Uncategorized"_s << QString() << true << u"all"_s;
    QTest::newRow("nothing left") << u"1999"_s << all << QString() << false << u"recent"_s;
}

// The model adds up its own copies of the amounts; every figure must still be the one the functions
// over records give, to the last bit.
void TestDashboardModel::totalsMatchTheRecordFunctions()
{
    QFETCH(QString, year);
    QFETCH(QString, category);
    QFETCH(QString, search);
    QFETCH(bool, payments);
    QFETCH(QString, chartYear);

    DashboardModel model;
    model.setTransactions(sample::householdLedger(3000));
    model.setYear(year);
    model.setCategory(category);
    model.setSearch(search);
    model.setIncludePayments(payments);
    model.setChartYearChoice(chartYear);
    const core::TransactionList& lines = model.filtered();
    // filteredCount must agree with the list it counts.
    QCOMPARE(model.filteredCount(), lines.size());

    const auto categories = analysis::totalsByCategory(lines, true);
    QCOMPARE(model.categoryRows().size(), categories.size());
    for (qsizetype i = 0; i < categories.size(); ++i) {
        const auto& got = model.categoryRows().at(i);
        QCOMPARE(got.category, categories[i].category);
        // QVERIFY with == is used because QCOMPARE on doubles tolerates a small relative
        // difference, and these must be exactly equal.
        QVERIFY(got.total == categories[i].total);
        QCOMPARE(got.count, categories[i].count);
        QVERIFY(got.percentage == categories[i].percentage);
    }
    const auto months = analysis::totalsByMonth(lines, true);
    QCOMPARE(model.monthRows().size(), months.size());
    for (qsizetype i = 0; i < months.size(); ++i) {
        const auto& got = model.monthRows().at(i);
        QCOMPARE(got.month, months[i].month);
        QVERIFY(got.total == months[i].total);
        QCOMPARE(got.categories.size(), months[i].categories.size());
        for (qsizetype k = 0; k < got.categories.size(); ++k) {
            QCOMPARE(got.categories[k].category, months[i].categories[k].category);
            QVERIFY(got.categories[k].amount == months[i].categories[k].amount);
        }
    }
    QVERIFY(model.total() == analysis::totalSpending(lines, true));
    const auto range = analysis::dateRange(lines);
    // The model has a range exactly when the record function finds one.
    QCOMPARE(model.range().has_value(), range.has_value());
    if (range) {
        QCOMPARE(model.range()->start, range->start);
        QCOMPARE(model.range()->end, range->end);
    }
    // The stacked chart is checked against the record function applied to the model's own chart
    // lines.
    const auto stacked = analysis::shapeMonthlyStacked(model.chartTransactions());
    QCOMPARE(model.stackedChartData().categories, stacked.categories);
    QCOMPARE(model.stackedChartData().months.size(), stacked.months.size());
    for (qsizetype i = 0; i < stacked.months.size(); ++i) {
        QCOMPARE(model.stackedChartData().months[i].label, stacked.months[i].label);
        QCOMPARE(model.stackedChartData().months[i].values, stacked.months[i].values);
    }
}

// A model that has worked out its list keeps its facts through an edit of a few lines; what it then
// draws must be what a model made for the edited list draws.
void TestDashboardModel::editedListAgreesWithAFreshModel_data()
{
    QTest::addColumn<int>("at");
    QTest::addColumn<QString>("category");    // empty: unchanged
    QTest::addColumn<QString>("description"); // empty: unchanged
    QTest::addColumn<double>("amount");       // 0: unchanged
    QTest::addColumn<QString>("search");
    QTest::addColumn<QString>("filter"); // category filter, "all" for none

    // Index 4 is e, the only Transport line.
    QTest::newRow("last line of a category moves") << 4 << u"Groceries"_s << QString() << 0.0 << QString() << u"all"_s;
    // The filter is set to the category the edit empties.
    QTest::newRow("filtered to the emptied category")
        << 4 << u"Groceries"_s << QString() << 0.0 << QString() << u"Transport"_s;
    // The new category's name holds an ampersand.
    QTest::newRow("a new category") << 5 << u"Travel & Fun"_s << QString() << 0.0 << QString() << u"Travel & Fun"_s;
    // d becomes a payment and drops out while the switch is off.
    QTest::newRow("becomes a payment") << 3 << u"Payment"_s << QString() << 0.0 << QString() << u"all"_s;
    QTest::newRow("category found by search") << 5 << u"Dining"_s << QString() << 0.0 << u"din"_s << u"all"_s;
    // a's new description keeps the 13 characters of the old one.
    QTest::newRow("description of the same length")
        << 0 << QString() << u"Corner Bakery"_s << 0.0 << u"bakery"_s << u"all"_s;
    QTest::newRow("old description no longer found")
        << 0 << QString() << u"Corner Bakery"_s << 0.0 << u"grocer"_s << u"all"_s;
    // A longer description with accents changes the text length.
    QTest::newRow("longer description with accents")
        << 0 << QString() << u"Café Étoile du Nord"_s << 0.0 << u"étoile"_s << u"all"_s;
    // Only the amount changes, which alters the Groceries totals.
    QTest::newRow("amount") << 3 << QString() << QString() << -90.0 << QString() << u"Groceries"_s;
}

void TestDashboardModel::editedListAgreesWithAFreshModel()
{
    QFETCH(int, at);
    QFETCH(QString, category);
    QFETCH(QString, description);
    QFETCH(double, amount);
    QFETCH(QString, search);
    QFETCH(QString, filter);

    const core::TransactionList before = household();
    DashboardModel kept;
    kept.setTransactions(before);
    // Every fact made before the edit: the search texts and the description order too.
    kept.setSearch(u"grocer"_s);
    // The drawn call below forces the model to make every fact it keeps before the edit happens.
    kept.setSort(DashboardSortColumn::Description, SortDirection::Asc);
    (void)drawn(kept);

    core::TransactionList after = before;
    // Indexes follow household(): 0 is a, 3 is d, 4 is e and 5 is f.
    Transaction& edited = after[at];
    if (!category.isEmpty()) {
        edited.setCategory(category);
    }
    if (!description.isEmpty()) {
        edited.setDescription(description);
    }
    // 0 means unchanged, so no row can set an amount to zero.
    if (amount != 0) {
        edited.setAmount(amount);
    }
    // kept gets the edited list while still holding the facts it made for the old one. Search and
    // filter follow, in the same order as on fresh.
    kept.setTransactions(after);
    kept.setSearch(search);
    kept.setCategory(filter);

    DashboardModel fresh;
    fresh.setTransactions(after);
    fresh.setSearch(search);
    fresh.setCategory(filter);
    // fresh gets the same sort as kept, or its page rows would differ by order alone.
    fresh.setSort(DashboardSortColumn::Description, SortDirection::Asc);

    QCOMPARE(drawn(kept), drawn(fresh));
}

// Facts made on another thread are handed to the model of the same list, which then draws what a
// model that made its own draws; facts of another list, or given to a model that has its own, are
// not taken.
void TestDashboardModel::factsMadeElsewhereAgreeAndFitOnlyTheirList()
{
    const core::TransactionList list = household();
    const auto prepareOnWorker = [](const core::TransactionList& lines) {
        // The list is captured by copy, so the worker has its own data. result() blocks until
        // prepareFacts returns.
        return QtConcurrent::run([lines] {
                   // The facts are wrapped in a shared pointer and later moved out of it for
                   // adoptFacts.
                   return std::make_shared<DashboardModel::PreparedFacts>(DashboardModel::prepareFacts(lines));
               })
            .result();
    };

    DashboardModel handed;
    handed.setTransactions(list);
    QVERIFY(!handed.hasFacts());
    // Facts made for the same list are taken.
    QVERIFY(handed.adoptFacts(std::move(*prepareOnWorker(list))));
    QVERIFY(handed.hasFacts());
    DashboardModel own;
    own.setTransactions(list);
    for (DashboardModel* model : {&handed, &own}) {
        model->setSearch(u"grocer"_s);
        model->setSort(DashboardSortColumn::Description, SortDirection::Asc);
    }
    QCOMPARE(drawn(handed), drawn(own));

    // The list changed while the facts were being made: they are not taken, and the model makes
    // the right ones itself.
    core::TransactionList edited = list;
    edited[2].setCategory(u"Travel"_s);
    DashboardModel moved;
    moved.setTransactions(edited);
    // Facts of the unedited list do not fit the edited one and are refused.
    QVERIFY(!moved.adoptFacts(std::move(*prepareOnWorker(list))));
    QVERIFY(!moved.hasFacts());
    DashboardModel fresh;
    fresh.setTransactions(edited);
    // Drawing makes the model build its own facts, which must equal those of a fresh model.
    QCOMPARE(drawn(moved), drawn(fresh));

    // A model that made its own keeps them.
    QVERIFY(moved.hasFacts());
    // Once it has facts of its own, the model refuses even facts of its current list.
    QVERIFY(!moved.adoptFacts(std::move(*prepareOnWorker(edited))));
    QCOMPARE(drawn(moved), drawn(fresh));
}

QTEST_GUILESS_MAIN(TestDashboardModel)
#include "TestDashboardModel.moc"
