#pragma once

// A connected byte stream, plain TCP or TLS, read and written whole by deadlines: what the frames of
// the wire protocol travel on. Used by one thread at a time; shutdown() may come from another.

#include "core/Error.h"

#include <chrono>
#include <cstddef>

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

class Stream {
public:
    virtual ~Stream() = default;

    // Reads exactly n bytes by the deadline (timeoutMs: from now). Throws IoError: Closed when the peer
    // closed first, TimedOut when the bytes were not all there in time.
    virtual void readExact(void* buffer, std::size_t n, Deadline deadline) = 0;
    void readExact(void* buffer, std::size_t n, int timeoutMs) { readExact(buffer, n, Deadline::in(timeoutMs)); }
    // Waits until a byte can be read; false on time-out. Throws IoError on failure.
    virtual bool waitReadable(int timeoutMs) = 0;
    // Writes all n bytes by the deadline. `more`: further data follows at once, so the kernel need not
    // send this part on its own.
    virtual void writeAll(const void* buffer, std::size_t n, Deadline deadline, bool more = false) = 0;
    void writeAll(const void* buffer, std::size_t n, int timeoutMs, bool more = false)
    {
        writeAll(buffer, n, Deadline::in(timeoutMs), more);
    }
    // Both ways; wakes a reader blocked on another thread.
    virtual void shutdown() = 0;

protected:
    Stream() = default;
    Stream(const Stream&) = default;
    Stream& operator=(const Stream&) = default;
};

} // namespace net
