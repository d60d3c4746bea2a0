#pragma once

// A client's notice listener for tests: takes every connection to its address and port, one after
// another in the order they came, and keeps what each one sent, until it is destroyed. Listens from
// construction; lines() and linesBeforeMarker() are thread-safe.

#include "core/Mutex.h"
#include "net/Socket.h"

#include <QByteArrayList>
#include <atomic>
#include <thread>

class LineCatcher {
public:
    LineCatcher(const QString& address, std::uint16_t port);
    ~LineCatcher();
    LineCatcher(const LineCatcher&) = delete;
    LineCatcher& operator=(const LineCatcher&) = delete;

    QByteArrayList lines() const;
    // What came before a marker line that this sends itself, once the marker has come: everything
    // that connected before it has been read by then. Empty lines and no marker after 20 s.
    QByteArrayList linesBeforeMarker();

private:
    QString m_address;
    std::uint16_t m_port;
    net::Socket m_listener;
    std::atomic<bool> m_stop{false};
    mutable core::Mutex m_mutex;
    QByteArrayList m_lines GUARDED_BY(m_mutex); // what each connection sent, in the order they came
    std::thread m_thread;
};
