// Times the sentence encoder on a generated model of the real model's shape (six layers, hidden
// size 384, twelve heads, a vocabulary of 30,522 pieces, 8-bit weights) with one thread: 5,000
// descriptions of a generated household ledger, in batches of texts of like length as the encoder
// forms them, beside batches of 32 in the order given and one text a call. Reports descriptions per second against a
// budget of 2,000 and the peak memory of the process. Exits with 1 when the budget is missed.
//
//   BenchSentenceEncoder [--texts-out FILE]   FILE: the descriptions, one a line, for other runtimes

#include "SampleLedger.h"
#include "categorization/embedding/SentenceEncoder.h"

#include <QElapsedTimer>
#include <QFile>

#include <cstdio>
#include <fstream>
#include <string>
#include <time.h>

namespace {

using categorization::embedding::ModelDtype;
using categorization::embedding::SentenceEncoder;

constexpr int kTexts = 5000;

QStringList descriptions()
{
    QStringList texts;
    for (const core::Transaction& t : sample::householdLedger(kTexts)) {
        texts.append(t.description());
        if (texts.size() == kTexts) {
            break;
        }
    }
    return texts;
}

// The peak resident memory of the process in MiB.
double peakMemoryMiB()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return -1;
}

double threadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

struct Timing
{
    double wall = 1e300;
    double cpu = 0;
};

// The best wall time of `runs` runs, with the CPU time of that run: on a shared machine the wall
// time also holds the time other processes had the processor.
template <typename F> Timing bestOf(int runs, F&& f)
{
    Timing best;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        const double cpuStart = threadCpuSeconds();
        timer.start();
        f();
        const double wall = static_cast<double>(timer.nsecsElapsed()) / 1e9;
        if (wall < best.wall) {
            best = {wall, threadCpuSeconds() - cpuStart};
        }
    }
    return best;
}

void report(const char* what, const Timing& timing)
{
    std::printf("  %s %8.0f descriptions/s (%.2f s; by CPU time %.0f/s)\n", what, kTexts / timing.wall, timing.wall,
                kTexts / timing.cpu);
}

} // namespace

int main(int argc, char** argv)
{
    const QStringList texts = descriptions();
    if (argc == 3 && std::string(argv[1]) == "--texts-out") {
        QFile file(QString::fromLocal8Bit(argv[2]));
        if (!file.open(QIODevice::WriteOnly) || file.write((texts.join(u'\n') + u'\n').toUtf8()) < 0) {
            std::fprintf(stderr, "cannot write %s\n", argv[2]);
            return 1;
        }
    }

    QElapsedTimer loading;
    loading.start();
    std::unique_ptr<SentenceEncoder> encoder;
    try {
        encoder = SentenceEncoder::load(QStringLiteral(TARNWICK_FULL_EMBEDDING_MODEL_DIR), ModelDtype::Q8);
    } catch (const categorization::embedding::ModelError& error) {
        std::fprintf(stderr, "%s (build the target full_embedding_model first)\n", error.what());
        return 2;
    }
    const double loadSeconds = static_cast<double>(loading.nsecsElapsed()) / 1e9;

    qint64 tokens = 0;
    qint64 longest = 0;
    for (const QString& text : texts) {
        const auto length = static_cast<qint64>(encoder->tokenizer().encode(text).size());
        tokens += length;
        longest = std::max(longest, length);
    }
    std::printf("%d descriptions, %.1f tokens each on average (longest %lld), model loaded in %.2f s\n", kTexts,
                static_cast<double>(tokens) / kTexts, static_cast<long long>(longest), loadSeconds);

    const Timing sorted = bestOf(3, [&] { encoder->encode(texts); });
    // Batches of 32 in the order given: each call sorts only its own 32 texts.
    const Timing unsorted = bestOf(3, [&] {
        for (qsizetype start = 0; start < texts.size(); start += 32) {
            encoder->encode(texts.mid(start, 32));
        }
    });
    // No padding at all, but a run of the model for each text.
    const Timing alone = bestOf(1, [&] {
        for (const QString& text : texts) {
            encoder->encode({text});
        }
    });
    const double rate = kTexts / sorted.wall;
    std::printf("one thread, 8-bit weights, best of 3:\n");
    report("batches of like length:", sorted);
    report("batches in given order:", unsorted);
    report("one text a call:       ", alone);
    std::printf("  peak memory (VmHWM): %.0f MiB\n", peakMemoryMiB());
    std::printf("  budget: at least 2,000 descriptions/s: %s\n", rate >= 2000 ? "met" : "MISSED");
    return rate >= 2000 ? 0 : 1;
}
