#include "StockMove.h"

#include "RowTurns.h"
#include "firebird/Error.h"

#include <random>
#include <thread>

namespace tarvik {

namespace {

// Rolls the transaction back unless the work reached its commit.
class CommitOrRollBack {
public:
    explicit CommitOrRollBack(fb::Transaction& transaction)
        : m_transaction(transaction)
    {
    }
    ~CommitOrRollBack()
    {
        if (!m_committed && m_transaction.active()) {
            try {
                m_transaction.rollback();
            } catch (const std::exception&) {
                // The connection is gone; the database drops the work itself.
            }
        }
    }
    void commit()
    {
        m_transaction.commit();
        m_committed = true;
    }
    CommitOrRollBack(const CommitOrRollBack&) = delete;
    CommitOrRollBack& operator=(const CommitOrRollBack&) = delete;

private:
    fb::Transaction& m_transaction;
    bool m_committed = false;
};

} // namespace

// The flag decides: a row that is there and processed changes nothing. One row of output says how it
// went (a block with output is a select: SUSPEND hands the row out). A goods row that is there but
// was not changed by the UPDATE is reported, so that the whole call is tried again rather than
// committed one stock change short.
QString StockMove::statementText(Direction direction)
{
    const bool ship = direction == Direction::Ship;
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
        .arg(ship ? QStringLiteral("PRODAJI") : QStringLiteral("ZAKUPKI"),
             ship ? QStringLiteral("KODPRODAJI") : QStringLiteral("KODZAKUPKI"),
             ship ? QStringLiteral("PRODAJINASKLADE") : QStringLiteral("ZAKUPKINASKLADE"),
             ship ? QStringLiteral("f") : QStringLiteral("t"), ship ? QStringLiteral("-") : QStringLiteral("+"));
}

namespace {

// Short and growing, with jitter, so that two programs retrying the same row do not meet again in step.
class Backoff {
public:
    std::chrono::microseconds next()
    {
        const auto limit = m_limit;
        m_limit = std::min(m_limit * 2, std::chrono::microseconds{50000});
        return std::chrono::microseconds{
            std::uniform_int_distribution<std::int64_t>(limit.count() / 2, limit.count())(m_random)};
    }

private:
    std::chrono::microseconds m_limit{1000};
    std::minstd_rand m_random{std::random_device{}()};
};

} // namespace

StockMove::StockMove(fb::Transaction& transaction, Direction direction)
    : m_transaction(transaction)
    , m_direction(direction)
    , m_statement(transaction)
{
    m_statement.setSql(statementText(direction));
}

StockMove::Outcome StockMove::attempt(std::int32_t rowCode, std::int32_t kodNomen, std::int32_t kolvo)
{
    CommitOrRollBack work(m_transaction);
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
    using Clock = RowTurns::Clock;
    const Clock::time_point deadline = Clock::now() + conflictWait;
    // Started before the turn: a start touches no row, and the row's turn is kept as short as can be.
    m_transaction.start();
    const RowTurns::Turn turn = takeGoodsRowTurn(kodNomen, deadline);
    Backoff backoff;
    for (;;) {
        try {
            switch (attempt(rowCode, kodNomen, kolvo)) {
            case Done: return;
            case AlreadyProcessed:
                throw core::Error(m_direction == Direction::Ship
                                      ? QString::fromUtf8("Строка продажи %1 уже отгружена").arg(rowCode)
                                      : QString::fromUtf8("Строка закупки %1 уже принята").arg(rowCode));
            case GoodsRowMissed:
                if (Clock::now() >= deadline)
                    throw core::Error(QStringLiteral("The stock of goods %1 could not be changed; nothing was written")
                                          .arg(kodNomen));
                break;
            }
        } catch (const fb::Error& e) {
            if (!e.isLockConflict() || Clock::now() >= deadline)
                throw;
        }
        std::this_thread::sleep_for(std::min<Clock::duration>(backoff.next(), deadline - Clock::now()));
    }
}

} // namespace tarvik
