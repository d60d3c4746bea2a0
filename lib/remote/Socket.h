#pragma once

// A TCP socket (POSIX, blocking, with poll-based timeouts). Owns its descriptor. One thread uses it at
// a time; another thread may call shutdown() to wake a blocked reader.

#include "automation/Error.h"

#include <cstddef>
#include <cstdint>

namespace remote {

// A socket failure or a closed peer.
class IoError : public automation::Error {
public:
    enum class Kind { Failed, Closed, TimedOut };
    IoError(Kind kind, const QString& message)
        : automation::Error(message)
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

    // Resolves the host (name or dotted address) and connects. Throws IoError.
    static Socket connectTo(const QString& host, std::uint16_t port, int timeoutMs);
    // A listening socket on the address (dotted IPv4, "0.0.0.0" for all); port 0 picks a free one.
    static Socket listenOn(const QString& address, std::uint16_t port, int backlog = 64);

    bool valid() const { return m_fd >= 0; }
    int fd() const { return m_fd; }
    std::uint16_t localPort() const;
    QString peerAddress() const;
    QString localAddress() const; // the address this end was bound to

    // Waits at most timeoutMs for a connection; an invalid socket when it timed out.
    Socket accept(int timeoutMs);

    // Reads exactly n bytes. Throws IoError: Closed when the peer closed first, TimedOut when no byte
    // arrived for timeoutMs.
    void readExact(void* buffer, std::size_t n, int timeoutMs);
    // Waits until a byte can be read; false on time-out. Throws IoError on failure.
    bool waitReadable(int timeoutMs);
    // `more`: further data follows at once, so the kernel need not send this part on its own.
    void writeAll(const void* buffer, std::size_t n, int timeoutMs, bool more = false);

    void shutdown(); // both ways; wakes a reader blocked on another thread
    void close();

private:
    int m_fd = -1;
};

} // namespace remote
