#pragma once

// Trying a whole transaction's work again when it meets another transaction's uncommitted change of
// a row (a lock conflict), after short, growing pauses with jitter, so that two programs retrying
// the same row do not meet again in step. Thread-safe: nothing is shared between calls.

#include <chrono>
#include <functional>

namespace fb {

using RetryClock = std::chrono::steady_clock;

// Runs `attempt` until it returns true. A lock conflict (fb::Error) or a false answer (the work asks
// for another try) makes it pause and run again; at the deadline a conflict is rethrown and a false
// answer returned. The attempt rolls back its own work before it ends without success.
bool retryConflicts(RetryClock::time_point deadline, const std::function<bool()>& attempt);

} // namespace fb
