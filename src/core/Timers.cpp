/*
 * Supplies one-shot timers in two ways: QtTimer wraps a single-shot QTimer, and
 * ManualTimers::Timer only records a due time that ManualTimers::advance() fires in order.
 * current() picks the source placed through CurrentInstance, else the static SystemTimers. Manual
 * timers enter their source's list when constructed and leave it when destroyed; a source that
 * dies first detaches those left.
 */
#include "core/Timers.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace core {

namespace {
class QtTimer final : public OneShotTimer
{
public:
    // The QTimer has no parent and is freed only by the destructor. Connecting with context as the
    // receiver keeps the callback on context's thread and drops the connection once context is
    // destroyed.
    QtTimer(QObject* context, std::function<void()> onTimeout)
        : m_timer(new QTimer)
    {
        m_timer->setSingleShot(true);
        m_timer->setTimerType(Qt::PreciseTimer); // a coarse timer may fire early
        QObject::connect(m_timer, &QTimer::timeout, context, std::move(onTimeout));
    }
    ~QtTimer() override
    {
        // Deferred: this may be destroyed from inside the timer's own timeout.
        m_timer->stop();
        m_timer->disconnect();
        m_timer->deleteLater();
    }
    void start(int ms) override { m_timer->start(ms); }
    void stop() override { m_timer->stop(); }
    bool isActive() const override { return m_timer->isActive(); }
    int remainingMs() const override { return m_timer->isActive() ? std::max(0, m_timer->remainingTime()) : 0; }

private:
    QTimer* m_timer;
};

class SystemTimers final : public TimerSource
{
public:
    std::unique_ptr<OneShotTimer> create(QObject* context, std::function<void()> onTimeout) override
    {
        return std::make_unique<QtTimer>(context, std::move(onTimeout));
    }
};
} // namespace

TimerSource& TimerSource::system()
{
    static SystemTimers timers;
    return timers;
}

TimerSource& TimerSource::current()
{
    TimerSource* placed = CurrentInstance<TimerSource>::find();
    return placed ? *placed : system();
}

class ManualTimers::Timer final : public OneShotTimer
{
public:
    Timer(ManualTimers* source, QObject* context, std::function<void()> onTimeout)
        : source(source)
        , context(context)
        , onTimeout(std::move(onTimeout))
    {
        source->m_timers.push_back(this);
    }
    ~Timer() override
    {
        if (source) {
            std::erase(source->m_timers, this);
        }
    }
    void start(int ms) override
    {
        if (source) {
            // Negative delays count as 0. order breaks ties between timers due at the same moment,
            // so the one started first fires first. Without a source this does nothing.
            due = source->m_now + std::max(0, ms);
            order = ++source->m_starts;
            active = true;
        }
    }
    void stop() override { active = false; }
    bool isActive() const override { return active; }
    int remainingMs() const override
    {
        return active && source ? static_cast<int>(std::max<qint64>(0, due - source->m_now)) : 0;
    }

    ManualTimers* source;
    QPointer<QObject> context;
    std::function<void()> onTimeout;
    qint64 due = 0;
    quint64 order = 0;
    bool active = false;
};

// Clearing source makes the surviving timers' start() and remainingMs() inert and lets their
// destructors skip the erase.
ManualTimers::~ManualTimers()
{
    for (Timer* timer : m_timers) {
        timer->source = nullptr;
        timer->active = false;
    }
}

std::unique_ptr<OneShotTimer> ManualTimers::create(QObject* context, std::function<void()> onTimeout)
{
    return std::make_unique<Timer>(this, context, std::move(onTimeout));
}

void ManualTimers::advance(qint64 ms)
{
    // Each timer fires at its own due time, so a callback sees nowMs() at that moment. From 0,
    // advance(100) with a 30 ms timer that restarts itself for 50 fires it at 30 and 80, then
    // leaves it due at 130.
    const qint64 until = m_now + std::max<qint64>(0, ms);
    for (;;) {
        // Callbacks may start, stop or destroy timers: look again after each one.
        Timer* next = nullptr;
        for (Timer* timer : m_timers) {
            if (timer->active && timer->due <= until &&
                (!next || timer->due < next->due || (timer->due == next->due && timer->order < next->order))) {
                next = timer;
            }
        }
        if (!next) {
            break;
        }
        m_now = std::max(m_now, next->due);
        next->active = false;
        // Copied before the call, because the callback may destroy its own timer.
        const QPointer<QObject> context = next->context;
        const std::function<void()> run = next->onTimeout;
        if (context) {
            run();
        }
    }
    m_now = until;
}

int ManualTimers::activeCount() const
{
    return static_cast<int>(std::count_if(m_timers.begin(), m_timers.end(), [](const Timer* t) { return t->active; }));
}

} // namespace core
