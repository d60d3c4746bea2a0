#pragma once

// The locks of this system: a standard mutex inside each, so that ThreadSanitizer sees every lock and
// every wait, and Clang's thread-safety attributes outside (core/ThreadAnnotations.h), so that its
// analysis checks what each lock guards. A lock is a member of what owns the data it guards (or a
// static beside that data) and is never copied. Mutex and RecursiveMutex are thread-safe; a MutexLock
// belongs to the thread and scope that made it; ConditionVariable is thread-safe.

#include "core/ThreadAnnotations.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace core {

class CAPABILITY("mutex") Mutex {
public:
    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    friend class ConditionVariable;
    std::mutex m_mutex;
};

// Taken again by the thread that holds it, as often as it lets go of it. The analysis does not count:
// it sees the outermost hold, and a function that takes the lock once more in plain sight of another
// hold is reported.
class CAPABILITY("mutex") RecursiveMutex {
public:
    RecursiveMutex() = default;
    RecursiveMutex(const RecursiveMutex&) = delete;
    RecursiveMutex& operator=(const RecursiveMutex&) = delete;

    void lock() ACQUIRE() { m_mutex.lock(); }
    void unlock() RELEASE() { m_mutex.unlock(); }

private:
    std::recursive_mutex m_mutex;
};

// Holds the lock from its making to the end of its scope. unlock() and lock() let go of it and take it
// again within the scope; it is let go of at the end only when held.
template <class M> class SCOPED_CAPABILITY MutexLock {
public:
    explicit MutexLock(M& mutex) ACQUIRE(mutex)
        : m_mutex(mutex)
    {
        m_mutex.lock();
    }
    ~MutexLock() RELEASE()
    {
        if (m_held)
            m_mutex.unlock();
    }
    MutexLock(const MutexLock&) = delete;
    MutexLock& operator=(const MutexLock&) = delete;

    void unlock() RELEASE()
    {
        m_mutex.unlock();
        m_held = false;
    }
    void lock() ACQUIRE()
    {
        m_mutex.lock();
        m_held = true;
    }

private:
    M& m_mutex;
    bool m_held = true;
};

// Wakes the waiters for a change of data that a Mutex guards. The waiter holds the mutex, which the
// wait lets go of and takes again before it returns.
class ConditionVariable {
public:
    void notifyOne() noexcept { m_cv.notify_one(); }
    void notifyAll() noexcept { m_cv.notify_all(); }

    // Waits until woken; it may also wake for nothing, so callers wait in a loop over what they wait for.
    void wait(Mutex& mutex) REQUIRES(mutex)
    {
        Lent lent(mutex);
        m_cv.wait(lent.lock);
    }
    // Waits until woken or until the deadline. It may also wake for nothing, so callers wait in a loop
    // over what they wait for.
    template <class Clock, class Duration>
    std::cv_status waitUntil(Mutex& mutex, const std::chrono::time_point<Clock, Duration>& deadline) REQUIRES(mutex)
    {
        Lent lent(mutex);
        return m_cv.wait_until(lent.lock, deadline);
    }

private:
    // The caller's hold stays the caller's: the mutex is only lent to the wait.
    struct Lent {
        explicit Lent(Mutex& mutex)
            : lock(mutex.m_mutex, std::adopt_lock)
        {
        }
        ~Lent() { lock.release(); }
        Lent(const Lent&) = delete;
        Lent& operator=(const Lent&) = delete;
        std::unique_lock<std::mutex> lock;
    };

    std::condition_variable m_cv;
};

} // namespace core
