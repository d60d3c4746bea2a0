#pragma once

// Listens for the changes that sessions of other servers make in a shared database (a Firebird
// server's; the embedded engine has no other servers) and has the server's main thread (ServerCore)
// notify every client of this server. It works on a thread and an attachment of its own, attaching
// again when the attachment is lost; it only posts events (ServerEvents), so no session and nothing
// on the main thread ever waits for it. Made, waited for and destroyed on one thread.

#include "settings/ServerSettings.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace tarvik {

class ChangeListener {
public:
    ChangeListener(fb::ConnectionParams database, NoticeSettings notices);
    ~ChangeListener(); // stops listening, within a quarter of a second
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // Waits at most timeoutMs until the events are queued; false when not yet (it goes on trying).
    bool waitListening(int timeoutMs);

private:
    void run();
    void listenOnce(bool again);
    bool pause(std::chrono::milliseconds time);

    const fb::ConnectionParams m_database;
    const NoticeSettings m_notices;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_listening = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace tarvik
