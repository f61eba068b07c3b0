/*
 * Supplies the process-wide wall clock: one SystemClock, created on first use, that reads Qt's
 * current time in milliseconds.
 */
#include "core/Clock.h"

#include <QDateTime>

namespace core {

namespace {
class SystemClock final : public Clock
{
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};
} // namespace

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}

} // namespace core
