#include "session/StockMove.h"

#include "firebird/ConflictRetry.h"
#include "firebird/Error.h"
#include "session/RowTurns.h"

namespace tarvik {

// The flag decides: a row that is there and processed changes nothing. One row of output says how it
// went (a block with output is a select: SUSPEND hands the row out). A goods row that is there but
// was not changed by the UPDATE is reported, so that the whole call is tried again rather than
// committed one stock change short.
QString StockMove::statementText(const DocumentRows& rows)
{
    return QStringLiteral(
               "EXECUTE BLOCK (DOC INTEGER = :DOC, KOD INTEGER = :KOD, KOLVO INTEGER = :KOLVO) "
               "RETURNS (OUTCOME INTEGER) AS BEGIN "
               "OUTCOME = 0; "
               "UPDATE %1 SET %3 = '%4' WHERE %2 = :DOC AND %3 IS DISTINCT FROM '%4'; "
               "IF (ROW_COUNT = 0 AND EXISTS (SELECT 1 FROM %1 WHERE %2 = :DOC)) THEN BEGIN OUTCOME = 1; SUSPEND; "
               "EXIT; END "
               "UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST %5 :KOLVO WHERE KODNOMENLATURA = :KOD; "
               "IF (ROW_COUNT = 0 AND EXISTS (SELECT 1 FROM NOMENKLATURA WHERE KODNOMENLATURA = :KOD)) THEN "
               "OUTCOME = 2; "
               "SUSPEND; "
               "END")
        .arg(rows.table, rows.key, rows.flag, rows.processed, rows.sign);
}

StockMove::StockMove(fb::Transaction& transaction, const DocumentRows& rows, std::chrono::milliseconds conflictWait)
    : m_transaction(transaction)
    , m_rows(rows)
    , m_conflictWait(conflictWait)
    , m_statement(transaction)
{
    m_statement.setSql(statementText(rows));
}

StockMove::Outcome StockMove::attempt(std::int32_t rowCode, std::int32_t kodNomen, std::int32_t kolvo)
{
    fb::CommitOrRollBack work(m_transaction);
    m_statement.setParam(QStringLiteral("DOC"), rowCode);
    m_statement.setParam(QStringLiteral("KOD"), kodNomen);
    m_statement.setParam(QStringLiteral("KOLVO"), kolvo);
    m_statement.execute();
    const auto outcome = static_cast<Outcome>(m_statement.value(QStringLiteral("OUTCOME")).toInt32());
    if (outcome == Done)
        work.commit();
    return outcome;
}

void StockMove::run(std::int32_t rowCode, std::int32_t kodNomen, std::int32_t kolvo)
{
    const fb::RetryClock::time_point deadline = fb::RetryClock::now() + m_conflictWait;
    // Started before the turn: a start touches no row, and the row's turn is kept as short as can be.
    m_transaction.start();
    const RowTurns::Turn turn = takeGoodsRowTurn(kodNomen, deadline);
    const bool done = fb::retryConflicts(deadline, [&] {
        switch (attempt(rowCode, kodNomen, kolvo)) {
        case Done: return true;
        case AlreadyProcessed: throw core::Error(m_rows.alreadyProcessed(rowCode));
        case GoodsRowMissed: break;
        }
        return false;
    });
    if (!done)
        throw core::Error(
            QStringLiteral("The stock of goods %1 could not be changed; nothing was written").arg(kodNomen));
}

} // namespace tarvik
