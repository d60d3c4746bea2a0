#include "remote/ConnectionAdmission.h"

#include <utility>

namespace remote {

ConnectionAdmission::Ticket::Ticket(ConnectionAdmission& owner, QString address)
    : m_owner(&owner)
    , m_address(std::move(address))
{
}

ConnectionAdmission::Ticket::Ticket(Ticket&& other) noexcept
    : m_owner(std::exchange(other.m_owner, nullptr))
    , m_address(std::move(other.m_address))
    , m_session(other.m_session)
{
}

ConnectionAdmission::Ticket::~Ticket()
{
    if (m_owner)
        m_owner->release(m_address, m_session);
}

bool ConnectionAdmission::Ticket::promote()
{
    if (!m_session)
        m_session = m_owner->promote(m_address);
    return m_session;
}

ConnectionAdmission::ConnectionAdmission(Limits limits)
    : m_limits(limits)
{
}

std::optional<ConnectionAdmission::Ticket> ConnectionAdmission::admit(const QString& address, Refusal& refusal)
{
    const core::MutexLock lock(m_mutex);
    // Refused at once while the sessions are full, as before any of this counting: nothing pending
    // could become one.
    if (m_sessions >= m_limits.sessions)
        refusal = Refusal::Sessions;
    else if (m_pendingFrom.value(address) >= m_limits.pendingPerAddress)
        refusal = Refusal::PendingFromAddress; // a flood from one address meets its own limit first
    else if (m_pending >= m_limits.pending)
        refusal = Refusal::Pending;
    else {
        ++m_pending;
        ++m_pendingFrom[address];
        return Ticket(*this, address);
    }
    return std::nullopt;
}

bool ConnectionAdmission::promote(const QString& address)
{
    const core::MutexLock lock(m_mutex);
    if (m_sessions >= m_limits.sessions)
        return false;
    ++m_sessions;
    --m_pending;
    if (--m_pendingFrom[address] == 0)
        m_pendingFrom.remove(address);
    return true;
}

void ConnectionAdmission::release(const QString& address, bool session)
{
    const core::MutexLock lock(m_mutex);
    if (session) {
        --m_sessions;
        return;
    }
    --m_pending;
    if (--m_pendingFrom[address] == 0)
        m_pendingFrom.remove(address);
}

int ConnectionAdmission::sessions() const
{
    const core::MutexLock lock(m_mutex);
    return m_sessions;
}

int ConnectionAdmission::pending() const
{
    const core::MutexLock lock(m_mutex);
    return m_pending;
}

} // namespace remote
