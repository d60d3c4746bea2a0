#pragma once

// Shipping or receiving one document row: the row's flag goes from not processed to processed, and
// only then is the goods row's stock changed, relative to the stored value, in one statement and one
// commit. Callers for the same goods row take their turn within this process; an update conflict
// with another program sharing the database is retried, the whole transaction, for at most the wait
// it is given (SessionOptions::conflictWait). Owned by a session and used on its thread; the
// transaction must outlive it.

#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "session/DocumentRows.h"

#include <chrono>
#include <cstdint>

namespace tarvik {

class StockMove {
public:
    StockMove(fb::Transaction& transaction, const DocumentRows& rows, std::chrono::milliseconds conflictWait);

    // The one statement of a move: parameters DOC, KOD and KOLVO; one output row, OUTCOME (see Outcome).
    static QString statementText(const DocumentRows& rows);
    enum Outcome { Done = 0, AlreadyProcessed = 1, GoodsRowMissed = 2 };

    // A missing goods or document row is skipped, as before. Throws core::Error naming the row
    // when it is processed already (nothing changes then), and the database's fb::Error when conflicts
    // outlast the wait or anything else fails.
    void run(std::int32_t rowCode, std::int32_t kodNomen, std::int32_t kolvo);

private:
    Outcome attempt(std::int32_t rowCode, std::int32_t kodNomen, std::int32_t kolvo);

    fb::Transaction& m_transaction;
    const DocumentRows& m_rows;
    const std::chrono::milliseconds m_conflictWait;
    fb::Statement m_statement;
};

} // namespace tarvik
