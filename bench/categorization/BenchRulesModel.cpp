// Times the rules model on generated statement lines: training on 100,000 lines and 10,000
// predictions over 50 categories, each against its budget of 100 ms, and training at three sizes to
// show that its cost grows linearly with the number of tokens; then importing the exported model of
// 50,000 to 200,000 lines from its JSON text, as the start does with the newest rules backup, against
// a budget of 300 ms for 200,000 lines. Exits with 1 when a budget is missed.

#include "categorization/NaiveBayesCategorizer.h"
#include "categorization/Tokenizer.h"
#include "core/Transaction.h"

#include <QElapsedTimer>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <random>
#include <time.h>
#include <tuple>

namespace {
constexpr int kCategories = 50;

QStringList makeWords(std::mt19937& rng, int count)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz";
    std::uniform_int_distribution<int> length(3, 9);
    std::uniform_int_distribution<int> letter(0, 25);
    QStringList words;
    for (int i = 0; i < count; ++i) {
        QString word;
        const int n = length(rng);
        for (int k = 0; k < n; ++k) {
            word.append(QLatin1Char(letters[letter(rng)]));
        }
        words.append(word.toUpper());
    }
    return words;
}

// Lines whose descriptions look like card statement text: two or three merchant words typical of the
// line's category, a store number, a city, now and then a reference.
core::TransactionList makeLines(int count, unsigned seed)
{
    std::mt19937 wordRng(1);
    static const QStringList merchantWords = makeWords(wordRng, 5000);
    static const QStringList cities = makeWords(wordRng, 200);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> category(0, kCategories - 1);
    std::uniform_int_distribution<int> wordInCategory(0, 99);
    std::uniform_int_distribution<int> city(0, static_cast<int>(cities.size()) - 1);
    std::uniform_int_distribution<int> number(0, 99999);
    std::uniform_int_distribution<int> coin(0, 3);
    core::TransactionList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        const int c = category(rng);
        QString description =
            merchantWords[c * 100 + wordInCategory(rng)] + u' ' + merchantWords[c * 100 + wordInCategory(rng)];
        if (coin(rng) == 0) {
            description += u' ' + merchantWords[c * 100 + wordInCategory(rng)];
        }
        description += QStringLiteral(" #%1 ").arg(number(rng)) + cities[city(rng)];
        if (coin(rng) == 0) {
            description += QStringLiteral(" REF%1").arg(number(rng));
        }
        core::Transaction t;
        t.setId(QString::number(i)).setDescription(description).setCategory(QStringLiteral("Category %1").arg(c));
        t.setAmount(-12.5);
        lines.append(t);
    }
    return lines;
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The best wall time of `runs` runs; the machine may be shared, so the CPU time of that run is
// reported too.
template <typename F> double bestOfMs(int runs, F&& f, double* cpuMs = nullptr)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuMs();
        timer.start();
        f();
        const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e6;
        if (wall < best) {
            best = wall;
            if (cpuMs) {
                *cpuMs = threadCpuMs() - cpuStart;
            }
        }
    }
    return best;
}
} // namespace

int main()
{
    bool withinBudget = true;
    categorization::NaiveBayesCategorizer model;

    std::printf("training (best of 5):\n");
    double perLine100k = 0;
    for (const int size : {25000, 100000, 400000}) {
        const auto lines = makeLines(size, 7);
        qint64 tokens = 0;
        for (const auto& t : lines) {
            tokens += categorization::tokenize(t.description()).size();
        }
        // Reading the words alone, as the floor under training.
        std::string scratch;
        size_t sink = 0;
        const double readMs = bestOfMs(5, [&] {
            for (const auto& t : lines) {
                categorization::detail::forEachToken(t.description(), scratch,
                                                     [&](std::string_view token) { sink += token.size(); });
            }
        });
        std::printf("  %7d lines: reading the words alone %.2f ms (%zu)\n", size, readMs, sink % 10);
        double cpu = 0;
        const double ms = bestOfMs(
            5, [&] { model.train(lines); }, &cpu);
        std::printf("  %7d lines, %8lld tokens: %8.2f ms, cpu %8.2f ms  (%.1f ns per token, vocabulary %d)\n", size,
                    static_cast<long long>(tokens), ms, cpu, ms * 1e6 / static_cast<double>(tokens),
                    model.getStats().vocabularySize);
        if (size == 100000) {
            perLine100k = ms;
            if (ms >= 100) {
                withinBudget = false;
            }
        }
    }
    std::printf("  budget: 100,000 lines under 100 ms: %s (%.2f ms)\n", perLine100k < 100 ? "met" : "MISSED",
                perLine100k);

    model.train(makeLines(100000, 7));
    const auto queries = makeLines(10000, 11);
    QStringList descriptions;
    for (const auto& t : queries) {
        descriptions.append(t.description());
    }
    int correct = 0;
    const double predictMs = bestOfMs(5, [&] {
        correct = 0;
        const auto predictions = model.predictBatch(descriptions);
        for (qsizetype i = 0; i < predictions.size(); ++i) {
            correct += predictions[i].category == queries[i].category() ? 1 : 0;
        }
    });
    std::printf("prediction (best of 5): 10,000 descriptions over %d categories: %.2f ms (%d correct)\n",
                model.getStats().categories, predictMs, correct);
    std::printf("  budget: under 100 ms: %s\n", predictMs < 100 ? "met" : "MISSED");
    if (predictMs >= 100) {
        withinBudget = false;
    }

    std::printf("import of an exported model from its text (best of 5):\n");
    for (const int size : {50000, 100000, 200000}) {
        categorization::NaiveBayesCategorizer trainedModel;
        trainedModel.train(makeLines(size, 13));
        const QByteArray text = QByteArray::fromStdString(categorization::exportRulesModelJson(trainedModel));
        categorization::NaiveBayesCategorizer imported;
        double cpu = 0;
        const double ms = bestOfMs(
            5, [&] { std::ignore = categorization::importRulesModelJson(imported, text); }, &cpu);
        const auto stats = imported.getStats();
        std::printf("  %7d lines (%6.1f MB, vocabulary %d, %d categories): %8.2f ms, cpu %8.2f ms\n", size,
                    static_cast<double>(text.size()) / 1e6, stats.vocabularySize, stats.categories, ms, cpu);
        if (size == 200000) {
            std::printf("  budget: 200,000 lines under 300 ms: %s (%.2f ms)\n", ms < 300 ? "met" : "MISSED", ms);
            if (ms >= 300 || stats.totalDocuments != trainedModel.getStats().totalDocuments) {
                withinBudget = false;
            }
        }
    }
    return withinBudget ? 0 : 1;
}
