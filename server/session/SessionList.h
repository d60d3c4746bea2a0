#pragma once

// The live sessions of the server in the order they were made (SessionList()), reached only under the
// list's own re-entrant lock (a standard one, so that ThreadSanitizer sees it). The lock also guards
// every session's FAddress and FPort. Thread-safe. Nothing that waits (a box, reaching a client) runs
// under the lock: callers copy what they need out of it.

#include <QList>
#include <mutex>
#include <utility>

namespace tarvik {

class TTestServer;

class TSessionList {
public:
    using Items = QList<TTestServer*>;

    // Runs f(items) under the lock and returns what f returns; f may use the list again (re-entrant).
    // The items and whatever f reads of the sessions are valid only inside f.
    template <class F> auto withLocked(F&& f)
    {
        const std::lock_guard locked(m_lock);
        return std::forward<F>(f)(m_items);
    }
    qsizetype count()
    {
        return withLocked([](const Items& items) { return items.size(); });
    }

private:
    std::recursive_mutex m_lock;
    Items m_items; // guarded by m_lock
};

TSessionList& SessionList();

} // namespace tarvik
