#pragma once

// Listens for the changes that sessions of other servers make in a shared database (a Firebird
// server's; the embedded engine has no other servers) and has the server's main thread (ServerCore)
// notify every client of this server. It works on a thread and an attachment of its own, attaching
// again when the attachment is lost; it only posts events (ServerEvents), so no session and nothing
// on the main thread ever waits for it. Made, waited for and destroyed on one thread. Its lock guards
// the two flags between that thread and its own (whether it listens, whether to stop), and its
// condition variable wakes either thread when one of them changes; the lock is never held while the
// database is reached.

#include "core/Mutex.h"
#include "settings/ServerSettings.h"

#include <thread>

namespace tarvik {

class ChangeListener {
public:
    ChangeListener(fb::ConnectionParams database, NoticeSettings notices);
    ~ChangeListener(); // stops listening, within a quarter of a second
    ChangeListener(const ChangeListener&) = delete;
    ChangeListener& operator=(const ChangeListener&) = delete;

    // Waits at most timeoutMs until the events are queued; false when not yet (it goes on trying).
    bool waitListening(int timeoutMs) EXCLUDES(m_mutex);

private:
    void run() EXCLUDES(m_mutex);
    void listenOnce(bool again) EXCLUDES(m_mutex);
    // False when it is told to stop meanwhile.
    bool pause(std::chrono::milliseconds time) EXCLUDES(m_mutex);

    const fb::ConnectionParams m_database;
    const NoticeSettings m_notices;
    core::Mutex m_mutex;
    core::ConditionVariable m_cv; // a change of m_listening or m_stop
    bool m_listening GUARDED_BY(m_mutex) = false;
    bool m_stop GUARDED_BY(m_mutex) = false;
    std::thread m_thread;
};

} // namespace tarvik
