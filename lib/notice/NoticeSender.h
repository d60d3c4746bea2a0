#pragma once

// Sends notice lines off the caller's thread, so that nobody waits for a client's listener: the lines
// to one host go one after another, in the order given, on a worker of their own, and a host whose
// listener never answers holds back only its own lines. Workers are made as hosts need them, at most
// `maxWorkers`; lines for further hosts wait for one to be free. Thread-safe. stop() (or the
// destructor) drops what has not been sent and waits for the attempts under way, each bounded by its
// connection time limit.

#include "core/Mutex.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <deque>
#include <functional>
#include <list>
#include <thread>

namespace notice {

class NoticeSender {
public:
    struct Timing {
        int connectTimeoutMs = 3000; // for each try, resolving the name included
        // Before a second try: past the 5 s in which a client's listener reads a line, so that a
        // listener whose readers were all taken has one free again.
        int retryAfterMs = 6000;
        int maxWorkers = 64;
    };
    struct Line {
        QString host;
        std::uint16_t port = 0;
        QByteArray bytes;
        int tries = 1;
        std::function<void()> failed; // on the worker, once every try has failed
    };

    NoticeSender();
    explicit NoticeSender(Timing timing);
    ~NoticeSender();
    NoticeSender(const NoticeSender&) = delete;
    NoticeSender& operator=(const NoticeSender&) = delete;

    void send(Line line) EXCLUDES(m_mutex);
    // Drops the lines not sent yet and waits for the tries under way; the number dropped. Lines sent
    // after it are dropped at once.
    int stop() EXCLUDES(m_mutex);
    // Waits until every line given has been sent or has failed (for tests); false at the time-out.
    bool waitIdle(int timeoutMs) EXCLUDES(m_mutex);

private:
    void work() EXCLUDES(m_mutex);
    bool pause(int ms) EXCLUDES(m_mutex); // false when stopped meanwhile
    void sendOne(const Line& line) EXCLUDES(m_mutex);

    const Timing m_timing;
    core::Mutex m_mutex;                                           // guards everything below
    core::ConditionVariable m_changed;                             // a line queued, a host done, the stop
    QHash<QString, std::deque<Line>> m_queues GUARDED_BY(m_mutex); // by host; a host goes once done
    std::deque<QString> m_ready GUARDED_BY(m_mutex);               // hosts with lines and no worker
    int m_idle GUARDED_BY(m_mutex) = 0;                            // workers waiting for a host
    bool m_stopping GUARDED_BY(m_mutex) = false;
    std::list<std::thread> m_workers GUARDED_BY(m_mutex);
};

} // namespace notice
