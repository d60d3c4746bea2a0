#pragma once

// A client's notice listener for tests: takes every connection to its address and port and keeps
// what each one sent, until it is destroyed. Listens from construction; lines() is thread-safe.

#include "net/Socket.h"

#include <QByteArrayList>
#include <atomic>
#include <mutex>
#include <thread>

class LineCatcher {
public:
    LineCatcher(const QString& address, std::uint16_t port);
    ~LineCatcher();
    LineCatcher(const LineCatcher&) = delete;
    LineCatcher& operator=(const LineCatcher&) = delete;

    QByteArrayList lines() const;

private:
    net::Socket m_listener;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QByteArrayList m_lines;
    std::thread m_thread;
};
