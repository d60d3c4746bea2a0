/*
 * Runs each connection on its own thread and keeps a list entry for it until it is joined. The
 * thread sets its done flag as its last step; the joining methods move entries out of the list
 * under the lock and join them after letting it go. A finished thread keeps its entry until one of
 * those calls is made.
 */
#include "net/ConnectionThreads.h"

#include "net/ThreadGuard.h"

#include <algorithm>
#include <sys/socket.h>

namespace net {

ConnectionThreads::~ConnectionThreads() { shutDownAndJoin(); }

void ConnectionThreads::start(Socket socket, const char* what, std::function<void(Socket&)> serve)
{
    // Held until c.thread is assigned: a thread that ends at once waits for this lock before
    // setting done, so a joiner never finds a done entry without its thread.
    const core::MutexLock lock(m_mutex);
    Connection& c = m_connections.emplace_back();
    c.fd = socket.fd();
    try {
        c.thread = std::thread([this, &c, what, s = std::move(socket), serve = std::move(serve)]() mutable {
            guardedThreadWork(what, [&] { serve(s); });
            const core::MutexLock doneLock(m_mutex);
            c.done = true;
        });
    } catch (const std::system_error&) {
        m_connections.pop_back();
        throw;
    }
}

std::size_t ConnectionThreads::running() const
{
    const core::MutexLock lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_connections.begin(), m_connections.end(), [](const Connection& c) { return !c.done; }));
}

void ConnectionThreads::join(bool onlyFinished)
{
    std::list<Connection> leaving;
    {
        const core::MutexLock lock(m_mutex);
        for (auto it = m_connections.begin(); it != m_connections.end();) {
            const auto next = std::next(it);
            // splice moves the list node itself, so the reference c that a running thread holds
            // stays valid in the local list.
            if (!onlyFinished || it->done)
                leaving.splice(leaving.end(), m_connections, it);
            it = next;
        }
    }
    // Joined without the lock: a thread takes it once more to mark itself done.
    for (Connection& c : leaving)
        c.thread.join();
}

void ConnectionThreads::joinFinished() { join(true); }

void ConnectionThreads::shutDownAndJoin()
{
    {
        const core::MutexLock lock(m_mutex);
        for (const Connection& c : m_connections)
            if (!c.done)
                ::shutdown(c.fd, SHUT_RDWR);
    }
    join(false);
}

void ConnectionThreads::joinAll() { join(false); }

} // namespace net
