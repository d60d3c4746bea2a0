#pragma once

// A TCP socket (POSIX, blocking, with poll-based timeouts). Owns its descriptor. One thread uses it at
// a time; another thread may call shutdown() to wake a blocked reader.

#include "core/Error.h"

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace net {

// The moment by which a whole read, write or connection attempt must be done, however the peer
// spreads its bytes. A value type.
class Deadline {
public:
    using Clock = std::chrono::steady_clock;
    // timeoutMs < 0: never.
    static Deadline in(int timeoutMs);
    static Deadline never() { return Deadline(); }
    bool isNever() const { return m_never; }
    // What is left for poll(): -1 for never, 0 once passed.
    int remainingMs() const;

private:
    Deadline() = default;
    bool m_never = true;
    Clock::time_point m_at{};
};

// A socket failure or a closed peer.
class IoError : public core::Error {
public:
    enum class Kind { Failed, Closed, TimedOut };
    IoError(Kind kind, const QString& message)
        : core::Error(message)
        , m_kind(kind)
    {
    }
    Kind kind() const { return m_kind; }

private:
    Kind m_kind;
};

class Socket {
public:
    static constexpr int noTimeout = -1;

    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket();
    Socket(Socket&& other) noexcept;
    Socket& operator=(Socket&& other) noexcept;
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    enum class Family { Any, IPv4 };
    // Resolves the host (name or dotted address) and connects to one of its addresses; resolving and
    // every address tried share the one time limit. Throws IoError.
    static Socket connectTo(const QString& host, std::uint16_t port, int timeoutMs, Family family = Family::Any);
    // A listening socket on the address (dotted IPv4, "0.0.0.0" for all); port 0 picks a free one.
    static Socket listenOn(const QString& address, std::uint16_t port, int backlog = 64);

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::uint16_t localPort() const;
    QString peerAddress() const;
    QString localAddress() const; // the address this end was bound to

    // Waits at most timeoutMs for a connection; an invalid socket when it timed out.
    Socket accept(int timeoutMs);

    // Reads exactly n bytes by the deadline (timeoutMs: from now). Throws IoError: Closed when the peer
    // closed first, TimedOut when the bytes were not all there in time.
    void readExact(void* buffer, std::size_t n, Deadline deadline);
    void readExact(void* buffer, std::size_t n, int timeoutMs) { readExact(buffer, n, Deadline::in(timeoutMs)); }
    // Waits until a byte can be read; false on time-out. Throws IoError on failure.
    bool waitReadable(int timeoutMs);
    // Writes all n bytes by the deadline. `more`: further data follows at once, so the kernel need not
    // send this part on its own.
    void writeAll(const void* buffer, std::size_t n, Deadline deadline, bool more = false);
    void writeAll(const void* buffer, std::size_t n, int timeoutMs, bool more = false)
    {
        writeAll(buffer, n, Deadline::in(timeoutMs), more);
    }

    void shutdown(); // both ways; wakes a reader blocked on another thread
    void close();

private:
    int m_fd = -1;
};

} // namespace net
