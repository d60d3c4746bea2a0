#pragma once

// Turns on rows: callers that name the same row key run one after another, in the order they asked,
// so that sessions of this server never meet each other's uncommitted change of a row. Thread-safe:
// one lock guards the queues of callers and the tickets, held only to queue and to hand a turn on, not
// for the work done in a turn; one instance serves the whole process (goodsRowTurns()).

#include "core/Mutex.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <unordered_map>
#include <vector>

namespace tarvik {

class RowTurns {
public:
    using Clock = std::chrono::steady_clock;

    // Held while the caller works on its row; the next caller's turn begins when it goes.
    class Turn {
    public:
        Turn(Turn&& other) noexcept;
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        Turn& operator=(Turn&&) = delete;

    private:
        friend class RowTurns;
        Turn(RowTurns& turns, std::int32_t key);
        RowTurns* m_turns;
        std::int32_t m_key;
    };

    // Waits until every earlier caller for the key is done; nothing when that has not happened by the
    // deadline (the caller then holds no turn and is out of the queue).
    std::optional<Turn> take(std::int32_t key, Clock::time_point deadline) EXCLUDES(m_mutex);
    // Callers holding or waiting for a turn on the key (for tests).
    std::size_t queued(std::int32_t key) EXCLUDES(m_mutex);

private:
    // A caller in a queue; `woken` lives on the caller's stack while it waits, and is null once the
    // turn is its own.
    struct Place {
        std::uint64_t ticket;
        core::ConditionVariable* woken;
    };
    struct Row {
        std::deque<Place> queue; // the front holds the turn; only the next one is woken
    };
    void release(std::int32_t key) EXCLUDES(m_mutex);

    // Guards m_rows with every queue in it, and m_next; a waiter waits on it through its own `woken`.
    // (The analysis checks the map; a queue reached through a reference into it is not checked.)
    core::Mutex m_mutex;
    std::unordered_map<std::int32_t, Row> m_rows GUARDED_BY(m_mutex); // a row goes once nobody waits for it
    std::uint64_t m_next GUARDED_BY(m_mutex) = 0;
};

// The turns on goods rows (NOMENKLATURA by its code), shared by every session of the process.
RowTurns& goodsRowTurns();
// The turn on a goods row; core::Error saying so when the row is still busy at the deadline.
RowTurns::Turn takeGoodsRowTurn(std::int32_t code, RowTurns::Clock::time_point deadline);
// The turns on several goods rows, taken in ascending order of their codes, so that callers who need
// rows in common never wait for each other in a circle; the same failure as one turn.
std::vector<RowTurns::Turn> takeGoodsRowTurns(std::vector<std::int32_t> codes, RowTurns::Clock::time_point deadline);

} // namespace tarvik
