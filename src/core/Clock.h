#pragma once

#include <QtGlobal>

namespace core {

// The source of "now" for everything that stamps or compares times, so tests can fix it.
class Clock
{
public:
    virtual ~Clock() = default;
    // Milliseconds since 1970-01-01T00:00:00Z.
    virtual qint64 nowMs() const = 0;

    // The process-wide wall clock.
    static const Clock& system();
};

// A clock that stands still until it is moved; for tests and tools.
class FixedClock final : public Clock
{
public:
    explicit FixedClock(qint64 nowMs) : m_now(nowMs) {}
    qint64 nowMs() const override { return m_now; }
    void set(qint64 nowMs) { m_now = nowMs; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

} // namespace core
