// Times what the Categories page recomputes on every change of the committed list (summaries, the
// visible cards with a search) and its bulk rewrites, on 100,000 generated lines over 50 categories.
// These run on the GUI thread, so each should stay well inside one frame's budget of a few tens of ms.

#include "categorization/CategoryOperations.h"
#include "categorization/CategorySummaries.h"
#include "categorization/Compaction.h"
#include "core/Transaction.h"

#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>
#include <random>

namespace {
// The fixed seed 3 gives the same lines on every run. A line's category depends on its merchant m
// and a random r: (m + r % 3) % 50. For example, m = 49 with r % 3 = 2 gives (51) % 50, Category
// 1, so each merchant falls in at most three categories. Amounts run from -500.00 to 20.00.
core::TransactionList makeLines(int count)
{
    std::mt19937 rng(3);
    std::uniform_int_distribution<int> category(0, 49);
    std::uniform_int_distribution<int> merchant(0, 1999);
    std::uniform_int_distribution<int> store(0, 30);
    std::uniform_int_distribution<int> cents(-50000, 2000);
    core::TransactionList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int m = merchant(rng);
        core::Transaction t;
        t.setId(QString::number(i))
            .setDescription(QStringLiteral("MERCHANT %1 #%2").arg(m).arg(1000 + store(rng)))
            .setCategory(QStringLiteral("Category %1").arg((m + category(rng) % 3) % 50))
            .setAmount(cents(rng) / 100.0);
        lines.append(t);
    }
    return lines;
}

// best starts far above any timing, so the first run always replaces it. With runs of zero, that
// starting value is returned.
template <typename F> double bestOfMs(int runs, F&& f)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        f();
        best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
    }
    return best;
}
} // namespace

int main()
{
    using namespace categorization;
    // lines is const, so every timed rewrite below gets the same unchanged input. Their results
    // are discarded.
    const auto lines = makeLines(100000);
    QList<CategorySummary> summaries;
    std::printf("100,000 lines, best of 5:\n");
    std::printf("  summaries:                %7.2f ms\n",
                bestOfMs(5, [&] { summaries = buildCategorySummaries(lines); }));
    qsizetype shown = 0;
    std::printf("  visible cards, search:    %7.2f ms\n", bestOfMs(5, [&] {
                    shown = visibleSummaries(summaries, QStringLiteral("#1017"), SummarySortKey::Name,
                                             SortDirection::Ascending)
                                .size();
                }));
    std::printf("  merge two categories:     %7.2f ms\n", bestOfMs(5, [&] {
                    (void)mergeCategories(lines, {QStringLiteral("Category 1"), QStringLiteral("Category 2")},
                                          QStringLiteral("Category 1"));
                }));
    std::printf("  move a description:       %7.2f ms\n", bestOfMs(5, [&] {
                    (void)moveDescription(lines, QStringLiteral("merchant 7 #1003"), QStringLiteral("Category 7"),
                                          QStringLiteral("Category 8"));
                }));
    // The pointer refers into summaries, which is not changed after this, so it stays valid for
    // the two timings below. Those use the first summary's name and descriptions.
    const CategorySummary* largest = &summaries.front();
    QList<CompactGroup> groups;
    std::printf("  detect groups (%4lld descriptions): %7.2f ms\n",
                static_cast<long long>(largest->descriptions.size()),
                bestOfMs(5, [&] { groups = detectCompactGroups(largest->descriptions); }));
    std::printf("  compact %lld groups:        %7.2f ms\n", static_cast<long long>(groups.size()),
                bestOfMs(5, [&] { (void)compactDescriptions(lines, largest->name, groups); }));
    std::printf("  (%lld cards matched the search)\n", static_cast<long long>(shown));
    return 0;
}
