#pragma once

// A TCP socket (POSIX, blocking, with poll-based timeouts). Owns its descriptor. One thread uses it at
// a time; another thread may call shutdown() to wake a blocked reader.

#include "net/Stream.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace net {

// poll() on a descriptor for `events` (POLLIN, POLLOUT), restarted after signals; false on time-out.
// Throws IoError when polling fails.
bool waitFor(int fd, short events, int timeoutMs);

class Socket final : public Stream {
public:
    static constexpr int noTimeout = -1;

    Socket() = default;
    explicit Socket(int fd)
        : m_fd(fd)
    {
    }
    ~Socket() override;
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

    // Waits at most timeoutMs for a connection; an invalid socket when it timed out, or when the
    // listening socket was shut down. `peerAddress`, when given, gets the address the connection comes
    // from as accepting saw it (it cannot be asked once the peer has gone).
    Socket accept(int timeoutMs, QString* peerAddress = nullptr);

    void readExact(void* buffer, std::size_t n, Deadline deadline) override;
    using Stream::readExact;
    bool waitReadable(int timeoutMs) override;
    void writeAll(const void* buffer, std::size_t n, Deadline deadline, bool more = false) override;
    using Stream::writeAll;
    // The first byte the peer sent, left unread; nothing when the peer closed first. Throws IoError
    // (TimedOut when no byte came by the deadline).
    std::optional<unsigned char> peekByte(Deadline deadline);

    // Both ways; wakes a reader blocked on another thread, and on a listening socket a thread waiting
    // in accept(), so that an accepting loop stops at once rather than at its next time-out.
    void shutdown() override;
    void close();

private:
    int m_fd = -1;
};

} // namespace net
