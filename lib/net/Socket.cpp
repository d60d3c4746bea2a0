/*
 * Opens, accepts and drives TCP sockets, using poll() to bound the waits. A Deadline is fixed once
 * when an operation starts and asked before each wait for what is left, so partial transfers and
 * further addresses share one limit. connectTo() and accept() hand out Socket objects that own
 * their descriptor, with -1 standing for none. Failed system calls mostly surface as IoError,
 * whose kind lets readers and writers tell a closed peer or a time-out from other failures.
 */
#include "net/Socket.h"

#include "net/Resolve.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace net {

namespace {

QString systemError(int error) { return QString::fromLocal8Bit(std::strerror(error)); }

// The default takes errno at the call, so a caller that does other work after the failure must
// pass the code it saved, as connectTo() does.
[[noreturn]] void fail(const QString& what, int error = errno)
{
    throw IoError(IoError::Kind::Failed, QStringLiteral("%1: %2").arg(what, systemError(error)));
}

void setNoDelay(int fd)
{
    // Sends small writes at once instead of holding them back for more data. The result is
    // ignored, since a refusal costs only delay.
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

} // namespace

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    for (;;) {
        const int r = ::poll(&p, 1, timeoutMs);
        // poll() also reports errors and hang-ups here, so true means that the next call will have
        // something to tell, not that it will succeed.
        if (r > 0)
            return true;
        if (r == 0)
            return false;
        if (errno != EINTR)
            fail(QStringLiteral("Waiting on the connection failed"));
    }
}

Deadline Deadline::in(int timeoutMs)
{
    Deadline d;
    // A negative time-out keeps the default of never; 0 gives a deadline that has already come, so
    // waits on it only look at what is ready now.
    if (timeoutMs >= 0) {
        d.m_never = false;
        d.m_at = Clock::now() + std::chrono::milliseconds(timeoutMs);
    }
    return d;
}

int Deadline::remainingMs() const
{
    if (m_never)
        return -1;
    // Rounded up, so that a last fraction of a millisecond does not become a time-out of 0: 250.3
    // ms left gives 251. A deadline 5 ms past gives -5, which the clamp turns into 0, because
    // poll() would take a negative number as no limit.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(m_at - Clock::now()).count();
    return static_cast<int>(std::clamp<std::int64_t>(left, 0, std::numeric_limits<int>::max()));
}

Socket::~Socket() { close(); }

Socket::Socket(Socket&& other) noexcept
    : m_fd(other.m_fd)
{
    // Ownership has moved: without this the destructor of the other socket would close the
    // descriptor in use here.
    other.m_fd = -1;
}

Socket& Socket::operator=(Socket&& other) noexcept
{
    // A move onto itself would otherwise close the connection and leave the socket invalid.
    if (this != &other) {
        close();
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

Socket Socket::connectTo(const QString& host, std::uint16_t port, int timeoutMs, Family family)
{
    const Deadline deadline = Deadline::in(timeoutMs);
    const AddressList found = resolve(host, port, family == Family::IPv4, deadline);
    int lastError = ECONNREFUSED;
    // The addresses are tried in order, each with all the time still left: with 3000 ms, a first
    // address that stays silent for 1000 ms before failing leaves 2000 ms for the next, and one
    // that never answers leaves nothing.
    for (addrinfo* a = found.get(); a && (deadline.isNever() || deadline.remainingMs() > 0); a = a->ai_next) {
        // Non-blocking, so that connect() returns at once and the wait for it can be bounded by
        // the deadline. A failed attempt is closed by the destructor of s before the next begins.
        Socket s(::socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol));
        if (!s.valid()) {
            lastError = errno;
            continue;
        }
        int r = ::connect(s.m_fd, a->ai_addr, a->ai_addrlen);
        if (r != 0 && errno == EINPROGRESS) {
            if (!waitFor(s.m_fd, POLLOUT, deadline.remainingMs())) {
                lastError = ETIMEDOUT;
                continue;
            }
            // Being writable only means that the attempt is over; SO_ERROR holds its outcome, 0
            // when connected.
            socklen_t len = sizeof lastError;
            ::getsockopt(s.m_fd, SOL_SOCKET, SO_ERROR, &lastError, &len);
            r = lastError == 0 ? 0 : -1;
        } else if (r != 0) {
            lastError = errno;
        }
        // The socket goes back to blocking mode for its later use; writeAll() asks for
        // non-blocking sends by flag instead.
        if (r == 0) {
            ::fcntl(s.m_fd, F_SETFL, ::fcntl(s.m_fd, F_GETFL) & ~O_NONBLOCK);
            setNoDelay(s.m_fd);
            return s;
        }
    }
    if (!deadline.isNever() && deadline.remainingMs() == 0)
        lastError = ETIMEDOUT;
    fail(QStringLiteral("Cannot connect to %1:%2").arg(host).arg(port), lastError);
}

Socket Socket::listenOn(const QString& address, std::uint16_t port, int backlog)
{
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    // inet_pton takes no host names, so "localhost" is refused here.
    if (::inet_pton(AF_INET, address.toLatin1().constData(), &addr.sin_addr) != 1)
        throw IoError(IoError::Kind::Failed, QStringLiteral("\"%1\" is not a dotted IPv4 address").arg(address));
    Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!s.valid())
        fail(QStringLiteral("Cannot create a socket"));
    // Lets a restarted server bind its port again while old connections on it are still in
    // TIME_WAIT.
    const int one = 1;
    ::setsockopt(s.m_fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (::bind(s.m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        fail(QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port));
    if (::listen(s.m_fd, backlog) != 0)
        fail(QStringLiteral("Cannot listen on %1:%2").arg(address).arg(port));
    return s;
}

std::uint16_t Socket::localPort() const
{
    // The system fills in the port it chose when listenOn() was given 0. A failed query yields 0.
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

namespace {

QString addressText(const sockaddr_storage& addr)
{
    char text[INET6_ADDRSTRLEN] = {};
    // For a family other than these two the pointer is never read, as the check below returns
    // first.
    const void* raw = addr.ss_family == AF_INET
                          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&addr)->sin_addr)
                          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&addr)->sin6_addr);
    if (addr.ss_family != AF_INET && addr.ss_family != AF_INET6)
        return {};
    ::inet_ntop(addr.ss_family, raw, text, sizeof text);
    return QString::fromLatin1(text);
}

// The address of one end of a connected socket as text; empty when there is none.
QString endAddress(int fd, bool peer)
{
    sockaddr_storage addr{};
    socklen_t len = sizeof addr;
    const int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&addr), &len)
                        : ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    return rc == 0 ? addressText(addr) : QString();
}

} // namespace

QString Socket::peerAddress() const { return endAddress(m_fd, true); }

QString Socket::localAddress() const { return endAddress(m_fd, false); }

Socket Socket::accept(int timeoutMs, QString* peerAddress)
{
    // Shutting down the listening socket also ends this wait; accept4() then fails with EINVAL,
    // which is handled below. Callers must check valid() on the result.
    if (!waitFor(m_fd, POLLIN, timeoutMs))
        return Socket();
    sockaddr_storage peer{};
    socklen_t length = sizeof peer;
    const int fd = ::accept4(m_fd, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
    if (fd < 0) {
        // EINVAL: the listening socket was shut down meanwhile.
        if (errno == EINTR || errno == EAGAIN || errno == ECONNABORTED || errno == EINVAL)
            return Socket();
        fail(QStringLiteral("Accepting a connection failed"));
    }
    setNoDelay(fd);
    if (peerAddress)
        *peerAddress = addressText(peer);
    return Socket(fd);
}

bool Socket::waitReadable(int timeoutMs) { return waitFor(m_fd, POLLIN, timeoutMs); }

void Socket::readExact(void* buffer, std::size_t n, Deadline deadline)
{
    auto* p = static_cast<char*>(buffer);
    // The time left is worked out anew each round, so a peer that trickles bytes cannot stretch
    // the limit. If 4 of 10 bytes arrive, p moves on by 4 and 6 remain. Bytes taken before an
    // exception are gone from the stream, so the read cannot simply be repeated.
    while (n > 0) {
        if (!waitFor(m_fd, POLLIN, deadline.remainingMs()))
            throw IoError(IoError::Kind::TimedOut, QStringLiteral("The peer did not send what it began in time"));
        const ssize_t r = ::recv(m_fd, p, n, 0);
        if (r == 0)
            throw IoError(IoError::Kind::Closed, QStringLiteral("The connection was closed by the peer"));
        if (r < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            if (errno == ECONNRESET)
                throw IoError(IoError::Kind::Closed, QStringLiteral("The connection was reset by the peer"));
            fail(QStringLiteral("Reading from the connection failed"));
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

std::optional<unsigned char> Socket::peekByte(Deadline deadline)
{
    for (;;) {
        if (!waitFor(m_fd, POLLIN, deadline.remainingMs()))
            throw IoError(IoError::Kind::TimedOut, QStringLiteral("The peer sent nothing in time"));
        unsigned char byte = 0;
        // MSG_PEEK leaves the byte for the next read, and MSG_DONTWAIT keeps a false wake-up from
        // blocking past the deadline; the loop then waits again.
        const ssize_t r = ::recv(m_fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
        if (r == 1)
            return byte;
        if (r == 0)
            return std::nullopt;
        if (errno == EINTR || errno == EAGAIN)
            continue;
        // A reset before the first byte counts as a peer that closed, not as a failure.
        if (errno == ECONNRESET)
            return std::nullopt;
        fail(QStringLiteral("Reading from the connection failed"));
    }
}

void Socket::writeAll(const void* buffer, std::size_t n, Deadline deadline, bool more)
{
    const auto* p = static_cast<const char*>(buffer);
    while (n > 0) {
        // Sending is tried first and waited for only when the kernel's buffer is full.
        // MSG_DONTWAIT is needed because the descriptor itself may be blocking, and MSG_NOSIGNAL
        // turns the SIGPIPE of a closed peer into EPIPE. Success means that the kernel took the
        // bytes, not that the peer has them.
        const ssize_t r = ::send(m_fd, p, n, MSG_NOSIGNAL | MSG_DONTWAIT | (more ? MSG_MORE : 0));
        if (r < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN) {
                if (!waitFor(m_fd, POLLOUT, deadline.remainingMs()))
                    throw IoError(IoError::Kind::TimedOut, QStringLiteral("The peer did not take the data in time"));
                continue;
            }
            if (errno == EPIPE || errno == ECONNRESET)
                throw IoError(IoError::Kind::Closed, QStringLiteral("The connection was closed by the peer"));
            fail(QStringLiteral("Writing to the connection failed"));
        }
        p += r;
        n -= static_cast<std::size_t>(r);
    }
}

void Socket::shutdown()
{
    // The descriptor stays open and keeps its number, so a thread still waiting on it is woken
    // without the number being reused under it; close() gives it up.
    if (m_fd >= 0)
        ::shutdown(m_fd, SHUT_RDWR);
}

void Socket::close()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        // Makes a second close harmless, such as the destructor's after an explicit one.
        m_fd = -1;
    }
}

} // namespace net
