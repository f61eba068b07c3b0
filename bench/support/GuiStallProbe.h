#pragma once

#include <functional>
#include <utility>

namespace bench {

// The longest time the event loop went without running, while `until` is false: a timer that
// should fire every millisecond notes how late it comes. Gives up after `timeoutMs`.
double longestStall(const std::function<bool()>& until, int timeoutMs = 60'000);

// The longest stall while `until` is false and for at least `quietMs` after it turned true, so
// that work a step leaves queued or timed (a deferred save, a redraw) is counted too.
double longestStallSettled(const std::function<bool()>& until, int quietMs, int timeoutMs = 60'000);

// Resident and peak resident memory of the process, in MiB.
std::pair<double, double> memoryMiB();

} // namespace bench
