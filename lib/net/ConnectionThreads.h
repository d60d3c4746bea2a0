#pragma once

// The threads of an accepting server, one for each connection it serves: started by the accepting
// thread, counted, joined once they have finished, and ended from outside by shutting their sockets
// down. Each thread owns its socket. Thread-safe: one lock guards the list of connections and their
// done flags; no thread is joined under it.

#include "core/Mutex.h"
#include "net/Socket.h"

#include <functional>
#include <list>
#include <thread>

namespace net {

class ConnectionThreads {
public:
    ConnectionThreads() = default;
    ~ConnectionThreads(); // shuts the running ones down and joins them all
    ConnectionThreads(const ConnectionThreads&) = delete;
    ConnectionThreads& operator=(const ConnectionThreads&) = delete;

    // Serves the connection on a thread of its own; whatever escapes `serve` is logged with `what`.
    // Throws std::system_error when no thread can be had (the socket is then closed).
    void start(Socket socket, const char* what, std::function<void(Socket&)> serve) EXCLUDES(m_mutex);
    std::size_t running() const EXCLUDES(m_mutex);
    // Joins the threads that have finished; the others go on.
    void joinFinished() EXCLUDES(m_mutex);
    // Shuts down the sockets of those still running, so that their reads end, and joins them all.
    void shutDownAndJoin() EXCLUDES(m_mutex);
    // Waits for every thread to finish on its own.
    void joinAll() EXCLUDES(m_mutex);

private:
    struct Connection {
        std::thread thread;
        int fd = -1;
        bool done = false;
    };
    // A thread takes the lock to mark itself done, so none is joined with it held.
    void join(bool onlyFinished) EXCLUDES(m_mutex);

    // Guards m_connections and their done flags. A thread marks itself done under it while its socket
    // is still open, so that a shutdown never reaches a descriptor number that has been reused. (The
    // analysis checks the list; a flag reached through a reference into it is not checked.)
    mutable core::Mutex m_mutex;
    std::list<Connection> m_connections GUARDED_BY(m_mutex);
};

} // namespace net
