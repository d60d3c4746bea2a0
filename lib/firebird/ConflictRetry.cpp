/*
 * Runs a piece of work until it succeeds or the deadline passes, sleeping between tries for a
 * random time drawn from a growing range. At least one attempt is made, even when the deadline is
 * already past.
 */
#include "firebird/ConflictRetry.h"

#include "firebird/Error.h"

#include <algorithm>
#include <random>
#include <thread>

namespace fb {

namespace {

class Backoff {
public:
    // Draws from the upper half of the limit, then doubles the limit up to 50 ms: 500 to 1000
    // microseconds at first, then 1000 to 2000, and 25000 to 50000 from the seventh call on.
    std::chrono::microseconds next()
    {
        const auto limit = m_limit;
        m_limit = std::min(m_limit * 2, std::chrono::microseconds{50000});
        return std::chrono::microseconds{
            std::uniform_int_distribution<std::int64_t>(limit.count() / 2, limit.count())(random())};
    }

private:
    // One engine a thread, seeded once: a call that meets no conflict pays nothing for it.
    static std::minstd_rand& random()
    {
        thread_local std::minstd_rand engine{std::random_device{}()};
        return engine;
    }
    std::chrono::microseconds m_limit{1000};
};

} // namespace

bool retryConflicts(RetryClock::time_point deadline, const std::function<bool()>& attempt)
{
    Backoff backoff;
    for (;;) {
        try {
            if (attempt())
                return true;
            if (RetryClock::now() >= deadline)
                return false;
        } catch (const Error& e) {
            if (!e.isLockConflict() || RetryClock::now() >= deadline)
                throw;
        }
        // Cut to the time left, so a last try still starts at about the deadline.
        std::this_thread::sleep_for(std::min<RetryClock::duration>(backoff.next(), deadline - RetryClock::now()));
    }
}

} // namespace fb
