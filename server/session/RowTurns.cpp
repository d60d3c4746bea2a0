/*
 * Queues callers per key and gives the turn to whoever stands at the front. take adds a ticket and
 * sleeps on a condition variable of its own until that ticket leads; the Turn it returns calls
 * release when destroyed, which removes the front and wakes just the next caller. Goods rows share
 * one instance, and callers needing several of them go through takeGoodsRowTurns.
 */
#include "session/RowTurns.h"

#include "core/Error.h"

#include <algorithm>

namespace tarvik {

RowTurns::Turn::Turn(RowTurns& turns, std::int32_t key)
    : m_turns(&turns)
    , m_key(key)
{
}

RowTurns::Turn::Turn(Turn&& other) noexcept
    : m_turns(other.m_turns)
    , m_key(other.m_key)
{
    // Only one Turn may release the place. take destroys its moved-from temporary with m_mutex
    // still locked, where release would lock it again.
    other.m_turns = nullptr;
}

RowTurns::Turn::~Turn()
{
    if (m_turns)
        m_turns->release(m_key);
}

std::optional<RowTurns::Turn> RowTurns::take(std::int32_t key, Clock::time_point deadline)
{
    core::MutexLock lock(m_mutex);
    Row& row = m_rows[key]; // references into the map stay valid as it grows
    core::ConditionVariable woken;
    const std::uint64_t ticket = m_next++;
    row.queue.push_back({ticket, &woken});
    // Sleeping at once costs no throughput against staying awake for the turn ahead to end, and
    // spends no processor time while it waits.
    while (row.queue.front().ticket != ticket)
        if (woken.waitUntil(m_mutex, deadline) == std::cv_status::timeout && row.queue.front().ticket != ticket) {
            row.queue.erase(std::find_if(row.queue.begin(), row.queue.end(),
                                         [ticket](const Place& p) { return p.ticket == ticket; }));
            return std::nullopt; // not the front, so the row still has somebody and stays
        }
    row.queue.front().woken = nullptr;
    return Turn(*this, key);
}

void RowTurns::release(std::int32_t key)
{
    const core::MutexLock lock(m_mutex);
    const auto it = m_rows.find(key);
    // The front is the turn now ending. The next caller is notified under the lock, because its
    // condition variable is on a stack that may unwind once the lock is free.
    it->second.queue.pop_front();
    if (it->second.queue.empty())
        m_rows.erase(it);
    else
        it->second.queue.front().woken->notifyOne();
}

std::size_t RowTurns::queued(std::int32_t key)
{
    const core::MutexLock lock(m_mutex);
    const auto it = m_rows.find(key);
    return it == m_rows.end() ? 0 : it->second.queue.size();
}

RowTurns& goodsRowTurns()
{
    static RowTurns turns;
    return turns;
}

RowTurns::Turn takeGoodsRowTurn(std::int32_t code, RowTurns::Clock::time_point deadline)
{
    auto turn = goodsRowTurns().take(code, deadline);
    if (!turn)
        throw core::Error(
            QString::fromUtf8("Товар %1 занят другими операциями слишком долго; повторите позже").arg(code));
    return std::move(*turn);
}

std::vector<RowTurns::Turn> takeGoodsRowTurns(std::vector<std::int32_t> codes, RowTurns::Clock::time_point deadline)
{
    std::sort(codes.begin(), codes.end());
    // A repeated code would queue behind its own turn until the deadline: {7, 3, 7} becomes {3,
    // 7}.
    codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
    std::vector<RowTurns::Turn> turns;
    turns.reserve(codes.size());
    for (std::int32_t code : codes)
        turns.push_back(takeGoodsRowTurn(code, deadline));
    return turns;
}

} // namespace tarvik
