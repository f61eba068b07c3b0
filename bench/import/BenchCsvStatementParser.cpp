// Parses one million generated statement lines (about 80 MB) in four bank layouts and reports
// the throughput of decoding plus parsing the files' bytes to finished records, on one thread.
#include "import/CsvStatementParser.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <vector>

namespace {

const char* const kMerchants[] = {"STARBUCKS STORE 1234",        "AMAZON.COM*2K4LM0QX1 AMZN.COM/BILL WA",
                                  "SHELL OIL 57442239901",       "WHOLEFDS MKT 10234 AUSTIN TX",
                                  "NETFLIX.COM 866-579-7172 CA", "UBER *TRIP HELP.UBER.COM",
                                  "TRADER JOE'S #552 QPS",       "CITY OF AUSTIN PARKING METER",
                                  "SPOTIFY USA 877-778-1161",    "COSTCO WHSE #1018 CEDAR PARK"};
const char* const kCategories[] = {"Food & Drink", "Shopping", "Gas", "Groceries", "Entertainment", "Travel"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// One of four layouts, each with its own date forms and quoting habits.
QByteArray generate(int layout, int lines, QRandomGenerator& rng)
{
    QByteArray out;
    out.reserve(lines * 90);
    char row[256];
    switch (layout) {
    case 0:
        out += "Transaction Date,Post Date,Description,Category,Type,Amount,Memo\n";
        break;
    case 1:
        out += "Date,Description,Debit,Credit,Balance\n";
        break;
    case 2:
        out += "Trans. Date,Post Date,Description,Amount,Category\n";
        break;
    default:
        out += "Account Activity\n\nDate,Payee,Amount,Reference,Memo\n";
        break;
    }
    for (int i = 0; i < lines; ++i) {
        const int month = 1 + int(rng.bounded(12));
        const int day = 1 + int(rng.bounded(28));
        const int cents = int(rng.bounded(2'000'000));
        const char* merchant = kMerchants[rng.bounded(10)];
        const char* category = kCategories[rng.bounded(6)];
        int n = 0;
        switch (layout) {
        case 0:
            n = std::snprintf(row, sizeof row, "%02d/%02d/2024,%02d/%02d/2024,%s,%s,Sale,-%d.%02d,\n", month, day,
                              month, day, merchant, category, cents / 100, cents % 100);
            break;
        case 1:
            n = i % 5 == 0 ? std::snprintf(row, sizeof row, "2024-%02d-%02d,%s,,%d.%02d,%d.%02d\n", month, day,
                                           merchant, cents / 100, cents % 100, cents / 7, cents % 100)
                           : std::snprintf(row, sizeof row, "2024-%02d-%02d,%s,%d.%02d,,%d.%02d\n", month, day,
                                           merchant, cents / 100, cents % 100, cents / 7, cents % 100);
            break;
        case 2:
            n = std::snprintf(row, sizeof row, "\"%s %d, 2024\",%d/%d/2024,\"%s\",%d.%02d,%s\n", kMonths[month - 1],
                              day, month, day, merchant, cents / 100, cents % 100, category);
            break;
        default:
            n = std::snprintf(row, sizeof row, "%d/%d/24,\"%s, \"\"online\"\"\",\"($%d,%03d.%02d)\",REF%08d,card\n",
                              month, day, merchant, cents / 100000, (cents / 100) % 1000, cents % 100, i);
            break;
        }
        out.append(row, n);
    }
    return out;
}

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// Processor time of this thread, user and system: on a busy machine it shows what a quiet one
// would take, where the clock also counts the time other processes ran. The thread's own clock
// is read to the nanosecond; the resource usage only counts in scheduler ticks.
double cpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// One file whose text is mostly a single line of `mib` MiB: as the data row's description, as a
// first line without any heading, or as the whole file. Reports how far the peak resident memory
// rose while parsing it, against the file's size; run each shape in a process of its own.
int longLine(const char* shape, int mib)
{
    const QByteArray line(qsizetype(mib) * 1024 * 1024, 'x');
    QByteArray file;
    if (std::strcmp(shape, "description") == 0) {
        file = "Date,Description,Amount\n01/05/2024," + line + ",-4.50\n";
    } else if (std::strcmp(shape, "first") == 0) {
        file = line + "\nDate,Description,Amount\n01/05/2024,COFFEE,-4.50\n";
    } else if (std::strcmp(shape, "only") == 0) {
        file = line;
    } else {
        std::fprintf(stderr, "shapes: description, first, only\n");
        return 2;
    }
    const long before = peakResidentKb();
    const auto result = import::parseStatementCsv(QByteArrayView(file));
    const long after = peakResidentKb();
    const double fileMb = file.size() / 1e6;
    const double grownMb = (after - before) * 1024 / 1e6;
    std::printf("csv long line (%s): file %.1f MB, %s; peak memory grew %.1f MB, %.1f times the file\n", shape, fileMb,
                result ? "read" : "refused", grownMb, grownMb / fileMb);
    return 0;
}

} // namespace

// Optional arguments: the number of lines (1,000,000) and of rounds (3); fewer suit a profiler.
// "long-line SHAPE MIB" measures the memory one very long line takes instead.
int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "long-line") == 0) {
        return longLine(argc > 2 ? argv[2] : "description", argc > 3 ? std::atoi(argv[3]) : 20);
    }
    QRandomGenerator rng(20240601);
    const int kLines = argc > 1 ? std::atoi(argv[1]) : 1'000'000;
    const int kRounds = std::clamp(argc > 2 ? std::atoi(argv[2]) : 3, 1, 10);
    QList<QByteArray> files;
    qint64 bytes = 0;
    for (int layout = 0; layout < 4; ++layout) {
        files.append(generate(layout, kLines / 4, rng));
        bytes += files.last().size();
    }

    double best = 1e9;
    qint64 records = 0;
    std::vector<double> seconds(static_cast<size_t>(kRounds));
    std::vector<long> faults(static_cast<size_t>(kRounds));
    std::vector<double> cpu(static_cast<size_t>(kRounds));
    for (int round = 0; round < kRounds; ++round) {
        // The records stay alive until the clock has stopped: freeing them is not part of parsing.
        QList<core::TransactionList> kept;
        const long faultsBefore = minorFaults();
        const double cpuBefore = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        for (const QByteArray& file : files) {
            auto result = import::parseStatementCsv(QByteArrayView(file));
            if (!result) {
                std::fprintf(stderr, "parse failed: %s\n", qPrintable(result.error()));
                return 1;
            }
            kept.append(std::move(result).value().transactions);
        }
        seconds[static_cast<size_t>(round)] = timer.nsecsElapsed() / 1e9;
        faults[static_cast<size_t>(round)] = minorFaults() - faultsBefore;
        cpu[static_cast<size_t>(round)] = cpuSeconds() - cpuBefore;
        best = std::min(best, seconds[static_cast<size_t>(round)]);
        records = 0;
        for (const auto& list : kept) {
            records += list.size();
        }
    }
    const double megabytes = bytes / 1e6;
    // The first round also pays for faulting in the memory the records take; later rounds may
    // find it still held by the allocator.
    for (size_t round = 0; round < seconds.size(); ++round) {
        std::printf("csv: round %zu: %.3f s, %.1f MB/s; processor %.3f s, %.1f MB/s; %ld page faults\n", round + 1,
                    seconds[round], megabytes / seconds[round], cpu[round], megabytes / cpu[round], faults[round]);
    }
    const double bestCpu = *std::min_element(cpu.begin(), cpu.end());
    std::printf("csv: %lld lines, %.1f MB, %lld records, best of %d: %.3f s, %.1f MB/s; processor %.3f s, %.1f MB/s\n",
                static_cast<long long>(kLines), megabytes, static_cast<long long>(records), kRounds, best,
                megabytes / best, bestCpu, megabytes / bestCpu);
    return records == kLines ? 0 : 1;
}
