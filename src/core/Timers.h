#pragma once

#include "core/CurrentInstance.h"

#include <QtGlobal>

#include <functional>
#include <memory>
#include <vector>

class QObject;

namespace core {

// Runs its callback once, a given time after start(), unless stopped first. Destroying it stops it.
class OneShotTimer
{
public:
    virtual ~OneShotTimer() = default;
    // Starts again from now, whether or not it was running.
    virtual void start(int ms) = 0;
    virtual void stop() = 0;
    virtual bool isActive() const = 0;
    // The time left before it fires; 0 when it is not running.
    virtual int remainingMs() const = 0;
};

// Where the interface's delays (a message's lifetime, a pause before moving on) come from. The
// program uses Qt's timers; a test puts a ManualTimers in place and moves time on by hand.
class TimerSource
{
public:
    virtual ~TimerSource() = default;
    // A stopped timer. Its callback runs on the thread of `context`, and never once `context` is gone.
    virtual std::unique_ptr<OneShotTimer> create(QObject* context, std::function<void()> onTimeout) = 0;

    static TimerSource& system();
    // The source put in place with a Scope, else the system's.
    static TimerSource& current();
    using Scope = CurrentInstance<TimerSource>::Scope;
};

// Timers that fire only when told to: advance() moves time on and runs what falls due, in order.
class ManualTimers final : public TimerSource
{
    Q_DISABLE_COPY_MOVE(ManualTimers)
public:
    ManualTimers() = default;
    ~ManualTimers() override;

    std::unique_ptr<OneShotTimer> create(QObject* context, std::function<void()> onTimeout) override;
    void advance(qint64 ms);
    qint64 nowMs() const { return m_now; }
    // Timers that are running now.
    int activeCount() const;

private:
    class Timer;
    qint64 m_now = 0;
    quint64 m_starts = 0;
    std::vector<Timer*> m_timers;
};

} // namespace core
