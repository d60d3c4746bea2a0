#pragma once

// The live sessions of the server in the order they were made (SessionList()), reached only under the
// list's own re-entrant lock (a standard one inside, so that ThreadSanitizer sees it). The lock guards
// the list and every session's FAddress and FPort. Thread-safe. Nothing that waits (a box, reaching a
// client) runs under the lock: callers copy what they need out of it.
//
// What the analysis checks: the list is touched only under the lock, which withLocked takes. What it
// cannot: the callables that withLocked runs. It checks each function alone, so a lambda is not known
// to run under the lock, and one marked as needing SessionList()'s lock is reported where withLocked
// calls it (it cannot tell that this list is SessionList()). So a session's FAddress and FPort are not
// marked as guarded; they are kept by the rule above, as their declaration says.

#include "core/Mutex.h"

#include <QList>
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
        const core::MutexLock locked(m_lock);
        return std::forward<F>(f)(m_items);
    }
    qsizetype count()
    {
        return withLocked([](const Items& items) { return items.size(); });
    }

private:
    core::RecursiveMutex m_lock;
    Items m_items GUARDED_BY(m_lock);
};

TSessionList& SessionList();

} // namespace tarvik
