#pragma once

#include "core/Error.h"

#include <cstdint>
#include <vector>

namespace fb {

// A data-access failure. what() is UTF-8 and, for failures of the database, its own message.
class Error : public core::Error {
public:
    explicit Error(const QString& message, std::vector<std::intptr_t> codes = {}, QString sqlState = {});

    // The database's error codes in the order it gave them (empty for our own errors).
    const std::vector<std::intptr_t>& codes() const { return m_codes; }
    bool hasCode(std::intptr_t code) const;
    // A write that met another transaction's uncommitted change of the same row.
    bool isLockConflict() const;
    // The attachment is gone: the network failed, or the server went down or shut the database.
    bool isConnectionLost() const;
    // A change that a foreign key refuses (a row that others refer to, or a reference to none).
    bool isForeignKeyViolation() const;
    const QString& sqlState() const { return m_sqlState; }

private:
    std::vector<std::intptr_t> m_codes;
    QString m_sqlState;
};

} // namespace fb
