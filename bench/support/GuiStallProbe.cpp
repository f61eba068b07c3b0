/*
 * Measures how long the event loop goes without running while a step works, and reads the
 * process's current and peak resident memory. longestStallSettled builds on longestStall: it hands
 * it a condition that stays false until `quietMs` have passed since the caller's condition first
 * held.
 */
#include "GuiStallProbe.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTimer>

#include <algorithm>

namespace bench {

double longestStall(const std::function<bool()>& until, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // Each tick compares its time with the previous one: ticks at 3 ms and 40 ms mean the loop
    // stalled for 37 ms.
    qint64 last = clock.nsecsElapsed();
    double worst = 0;
    // A real event loop, as the program runs under: one that only processes events from outside a
    // loop would never delete what a step left to be deleted later (a page moved away from).
    QEventLoop loop;
    QTimer ticker;
    ticker.setInterval(1);
    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, static_cast<double>(now - last) / 1e6);
        last = now;
        if (until() || clock.elapsed() >= timeoutMs) {
            loop.quit();
        }
    });
    ticker.start();
    loop.exec();
    // The gap since the last tick is counted too, so a stall in the step that ended the wait is
    // not lost.
    const qint64 now = clock.nsecsElapsed();
    worst = std::max(worst, static_cast<double>(now - last) / 1e6);
    return worst;
}

double longestStallSettled(const std::function<bool()>& until, int quietMs, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 doneAt = -1;
    return longestStall(
        [&] {
            // Once set, `doneAt` stays set even if `until` turns false again: with a `quietMs` of
            // 500 and the condition first true at 1200 ms, the wait ends at 1700 ms or later.
            if (doneAt < 0 && until()) {
                doneAt = clock.elapsed();
            }
            return doneAt >= 0 && clock.elapsed() - doneAt >= quietMs;
        },
        timeoutMs);
}

std::pair<double, double> memoryMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    double rss = 0;
    double peak = 0;
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // The second field of a line such as "VmRSS: 12345 kB" is in KiB: 12345 / 1024 gives
            // about 12.06 MiB. If the file cannot be opened, both values stay 0.
            const auto kib = [&line] { return line.simplified().split(' ').value(1).toDouble() / 1024.0; };
            if (line.startsWith("VmRSS:")) {
                rss = kib();
            } else if (line.startsWith("VmHWM:")) {
                peak = kib();
            }
        }
    }
    return {rss, peak};
}

} // namespace bench
