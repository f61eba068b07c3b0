/*
 * Checks core's one-shot timers. ManualTimers has a clock that moves only when advance is called,
 * and the system source runs on the Qt event loop. Timers come from a source's create, which takes
 * a context object and a callback. The tests cover firing order, restarting, stopping, destruction
 * from inside a callback, a destroyed context and the Scope that swaps the current source.
 */
#include "core/Timers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <memory>

using core::ManualTimers;
using core::OneShotTimer;

class TestTimers : public QObject
{
    Q_OBJECT
private slots:
    void manualTimersFireInTheOrderTheyFallDue();
    void manualTimersStopRestartAndOutliveNothing();
    void systemTimersFireOnceAfterTheirTime();
    void currentSourceIsThePlacedOne();
};

void TestTimers::manualTimersFireInTheOrderTheyFallDue()
{
    ManualTimers timers;
    QObject context;
    QStringList fired;
    auto late = timers.create(&context, [&] { fired << QStringLiteral("late"); });
    auto early = timers.create(&context, [&] { fired << QStringLiteral("early"); });
    std::unique_ptr<OneShotTimer> chained;
    auto first = timers.create(&context, [&] {
        fired << QStringLiteral("first");
        // Started from a callback: falls due within the same advance.
        chained = timers.create(&context, [&] { fired << QStringLiteral("chained"); });
        chained->start(50);
    });
    late->start(300);
    early->start(200);
    first->start(100);
    QCOMPARE(timers.activeCount(), 3);
    QCOMPARE(early->remainingMs(), 200);
    // By 199 ms the 100 ms timer has fired, and so has its chained 50 ms timer, due at 150. early
    // is due at 200 and has 1 ms left.
    timers.advance(199);
    QCOMPARE(fired, (QStringList{QStringLiteral("first"), QStringLiteral("chained")}));
    QCOMPARE(early->remainingMs(), 1);
    timers.advance(1);
    QCOMPARE(fired.last(), QStringLiteral("early"));
    timers.advance(1000);
    // One large advance fires late and nothing else. Each timer fires once, so the list ends with
    // four names.
    QCOMPARE(fired.last(), QStringLiteral("late"));
    QCOMPARE(fired.size(), 4);
    QCOMPARE(timers.activeCount(), 0);
    QVERIFY(!late->isActive());
    QCOMPARE(late->remainingMs(), 0);
}

void TestTimers::manualTimersStopRestartAndOutliveNothing()
{
    ManualTimers timers;
    int runs = 0;
    auto context = std::make_unique<QObject>();
    auto timer = timers.create(context.get(), [&] { ++runs; });
    timer->start(100);
    timer->stop();
    timers.advance(500);
    QCOMPARE(runs, 0);

    timer->start(100);
    timers.advance(60);
    // Restarting measures from the current time. Started again at 60, the timer is due at 160, so
    // 99 more ms are not enough and one more fires it.
    timer->start(100); // from now again
    timers.advance(99);
    QCOMPARE(runs, 0);
    timers.advance(1);
    QCOMPARE(runs, 1);

    // A timer whose context is gone does not run; one destroyed from its own callback is fine.
    timer->start(10);
    context.reset();
    // context was destroyed while the timer was still running, so its callback is dropped and runs
    // stays at 1.
    timers.advance(100);
    QCOMPARE(runs, 1);
    QObject other;
    std::unique_ptr<OneShotTimer> self;
    self = timers.create(&other, [&] {
        ++runs;
        self.reset();
    });
    self->start(10);
    timers.advance(10);
    QCOMPARE(runs, 2);
    QVERIFY(!self);
}

void TestTimers::systemTimersFireOnceAfterTheirTime()
{
    QObject context;
    int runs = 0;
    std::unique_ptr<OneShotTimer> timer;
    timer = core::TimerSource::system().create(&context, [&] {
        ++runs;
        timer.reset(); // destroyed from inside its own timeout
    });
    QElapsedTimer clock;
    clock.start();
    timer->start(30);
    QVERIFY(timer->isActive());
    // QTRY_COMPARE spins the event loop until the value matches or its timeout passes. The elapsed
    // check shows the timer did not fire early, and the wait after it shows it fired only once.
    QTRY_COMPARE(runs, 1);
    QVERIFY(clock.elapsed() >= 30);
    QTest::qWait(60);
    QCOMPARE(runs, 1);

    auto stopped = core::TimerSource::system().create(&context, [&] { ++runs; });
    stopped->start(10);
    stopped->stop();
    QTest::qWait(40);
    QCOMPARE(runs, 1);
}

void TestTimers::currentSourceIsThePlacedOne()
{
    QCOMPARE(&core::TimerSource::current(), &core::TimerSource::system());
    ManualTimers timers;
    {
        // The Scope makes timers the current source while it lives. Leaving the block puts the
        // system source back.
        core::TimerSource::Scope scope(timers);
        QCOMPARE(&core::TimerSource::current(), static_cast<core::TimerSource*>(&timers));
    }
    QCOMPARE(&core::TimerSource::current(), &core::TimerSource::system());
}

QTEST_GUILESS_MAIN(TestTimers)
#include "TestTimers.moc"
