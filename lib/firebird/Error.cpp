/*
 * Carries the database's error codes along with the message and sorts failures into kinds by
 * looking for known codes anywhere in the list, not only at its head.
 */
#include "firebird/Error.h"

#include <ibase.h>

#include <algorithm>

namespace fb {

Error::Error(const QString& message, std::vector<std::intptr_t> codes, QString sqlState)
    : core::Error(message)
    , m_codes(std::move(codes))
    , m_sqlState(std::move(sqlState))
{
}

bool Error::hasCode(std::intptr_t code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

} // namespace fb

namespace fb {

bool Error::isLockConflict() const
{
    return hasCode(isc_update_conflict) || hasCode(isc_deadlock) || hasCode(isc_lock_conflict);
}

bool Error::isConnectionLost() const
{
    // The two shutdown codes count as lost too, since an attachment that was shut down cannot be
    // used again.
    for (const std::intptr_t code : {isc_network_error, isc_net_read_err, isc_net_write_err, isc_lost_db_connection,
                                     isc_conn_lost, isc_shutdown, isc_att_shutdown})
        if (hasCode(code))
            return true;
    return false;
}

bool Error::isForeignKeyViolation() const { return hasCode(isc_foreign_key); }

} // namespace fb
