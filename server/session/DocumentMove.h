#pragma once

// Shipping or receiving a whole document: every row of it not processed yet, in one transaction and
// one commit, each flagged and its stock changed as a single row's move would be (StockMove). Rows
// processed already, by anyone, are skipped; a row that cannot be processed (no goods, no quantity,
// its goods row gone) changes nothing at all. The goods rows' turns are taken in ascending order of
// their codes, and the rows are processed in that order too, so that two documents sharing goods
// never wait on each other in a circle; a conflict with another program is retried, the whole
// transaction, within the wait it is given (SessionOptions::conflictWait). Owned by a session and used
// on its thread; the transaction must outlive it.

#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "session/DocumentRows.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

namespace tarvik {

class DocumentMove {
public:
    DocumentMove(fb::Transaction& transaction, const DocumentRows& rows, std::chrono::milliseconds conflictWait);

    struct Row {
        std::int32_t key = 0;
        std::int32_t goods = 0;
        std::int32_t quantity = 0;
    };
    // The rows processed, in the order they were. The document number is matched exactly, as the
    // storekeeper's dialogs match it (case and blanks count); one of more characters than the column
    // holds names no rows. Throws core::Error naming a row that cannot be processed, and the
    // database's fb::Error; nothing is changed then.
    std::vector<Row> run(const QString& document);

    // The one statement of a document: parameter DOC; a row of KOD, GOODS, QTY and OUTCOME (see
    // Outcome) for each row processed, and a last one with another outcome when it stops.
    static QString statementText(const DocumentRows& rows);
    enum Outcome { Done = 0, GoodsRowGone = 2, RowIncomplete = 3, GoodsRowMissed = 4 };

private:
    // nullopt: another try is wanted (a goods row there but not changed).
    std::optional<std::vector<Row>> attempt(const QString& document);

    fb::Transaction& m_transaction;
    const DocumentRows& m_rows;
    const std::chrono::milliseconds m_conflictWait;
    fb::Statement m_goods; // the goods codes of the rows waiting
    fb::Statement m_statement;
};

} // namespace tarvik
