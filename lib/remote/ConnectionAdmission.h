#pragma once

// Which connections a server takes, counted by phase: a connection is pending from its acceptance
// until its hello is done (the TLS handshake included), and a session after that. Pending ones have
// limits of their own, overall and from one address, so that connections that never prove anything
// cannot crowd out the sessions; sessions have theirs. Thread-safe: one lock guards the counts; a
// Ticket belongs to the connection it was made for.

#include "core/Mutex.h"

#include <QHash>
#include <QString>
#include <optional>

namespace remote {

class ConnectionAdmission {
public:
    struct Limits {
        int sessions = 200;
        int pending = 64;
        int pendingPerAddress = 8;
    };
    enum class Refusal { Sessions, Pending, PendingFromAddress };

    // A connection's place: pending when made, a session's once promoted; given back when it goes.
    class Ticket {
    public:
        Ticket(Ticket&& other) noexcept;
        ~Ticket();
        Ticket(const Ticket&) = delete;
        Ticket& operator=(const Ticket&) = delete;
        Ticket& operator=(Ticket&&) = delete;
        // The pending place becomes a session's; false (still pending) while the sessions are at
        // their limit.
        bool promote();
        bool isSession() const { return m_session; }

    private:
        friend class ConnectionAdmission;
        Ticket(ConnectionAdmission& owner, QString address);
        ConnectionAdmission* m_owner;
        QString m_address;
        bool m_session = false;
    };

    explicit ConnectionAdmission(Limits limits);
    // A pending place for a connection from `address`; nothing, and why in `refusal`, when a limit
    // is reached.
    std::optional<Ticket> admit(const QString& address, Refusal& refusal) EXCLUDES(m_mutex);
    const Limits& limits() const { return m_limits; }
    int sessions() const EXCLUDES(m_mutex);
    int pending() const EXCLUDES(m_mutex);

private:
    void release(const QString& address, bool session) EXCLUDES(m_mutex);
    bool promote(const QString& address) EXCLUDES(m_mutex);

    const Limits m_limits;
    mutable core::Mutex m_mutex; // guards the three counts
    int m_sessions GUARDED_BY(m_mutex) = 0;
    int m_pending GUARDED_BY(m_mutex) = 0;
    QHash<QString, int> m_pendingFrom GUARDED_BY(m_mutex); // an address goes once none of it is pending
};

} // namespace remote
