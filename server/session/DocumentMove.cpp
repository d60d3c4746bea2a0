/*
 * Moves the stock for a whole document with one EXECUTE BLOCK per try, which walks the waiting
 * rows, flags each and changes its goods' stock. run first reads the goods codes through m_goods
 * and takes their turns, then lets retryConflicts call attempt until it returns rows or the
 * deadline passes. attempt reads the block's output row by row and commits only after the last
 * one; leaving earlier, by a throw or nullopt, skips the commit. One deadline covers both the
 * waiting for turns and the tries.
 */
#include "session/DocumentMove.h"

#include "firebird/ConflictRetry.h"
#include "firebird/Error.h"
#include "session/RowTurns.h"

#include <optional>

namespace tarvik {

namespace {

// The document's column holds this many characters; a longer number equals none of its values.
constexpr qsizetype documentLength = 70;

// The rows of the document `number` not processed yet. The database's "=" ignores trailing blanks, the
// lengths do not.
QString waitingRows(const DocumentRows& rows, const QString& number)
{
    // One arg call fills all five places at once, so text put in for one is not searched for the
    // next. IS DISTINCT FROM also takes rows whose flag is NULL, which <> would drop.
    return QStringLiteral("%1 WHERE %2 = %5 AND CHAR_LENGTH(%2) = CHAR_LENGTH(%5) AND %3 IS DISTINCT FROM '%4'")
        .arg(rows.table, rows.document, rows.flag, rows.processed, number);
}

} // namespace

QString DocumentMove::statementText(const DocumentRows& rows)
{
    // The flag's UPDATE tests the flag again: a row found processed by then gives ROW_COUNT 0,
    // leaves the stock alone and puts out nothing. A stock UPDATE that changes no row gives 2 when
    // the goods code does not exist and 4 when it does. With the sign "-" and QTY 3, a stock of 10
    // becomes 7.
    return QStringLiteral(
               "EXECUTE BLOCK (DOC VARCHAR(%1) CHARACTER SET UTF8 = :DOC) "
               "RETURNS (KOD INTEGER, GOODS INTEGER, QTY INTEGER, OUTCOME INTEGER) AS BEGIN "
               "FOR SELECT %2, KODNOMENLATURA, KOLICHESTVO FROM %3 ORDER BY KODNOMENLATURA, %2 "
               "INTO :KOD, :GOODS, :QTY DO BEGIN "
               "IF (GOODS IS NULL OR QTY IS NULL) THEN BEGIN OUTCOME = 3; SUSPEND; EXIT; END "
               "UPDATE %4 SET %5 = '%6' WHERE %2 = :KOD AND %5 IS DISTINCT FROM '%6'; "
               "IF (ROW_COUNT = 1) THEN BEGIN "
               "UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST %7 :QTY WHERE KODNOMENLATURA = :GOODS; "
               "IF (ROW_COUNT = 0) THEN BEGIN "
               "OUTCOME = 2; "
               "IF (EXISTS (SELECT 1 FROM NOMENKLATURA WHERE KODNOMENLATURA = :GOODS)) THEN OUTCOME = 4; "
               "SUSPEND; EXIT; END "
               "OUTCOME = 0; SUSPEND; "
               "END END END")
        .arg(documentLength)
        .arg(rows.key, waitingRows(rows, QStringLiteral(":DOC")), rows.table, rows.flag, rows.processed, rows.sign);
}

DocumentMove::DocumentMove(fb::Transaction& transaction, const DocumentRows& rows,
                           std::chrono::milliseconds conflictWait)
    : m_transaction(transaction)
    , m_rows(rows)
    , m_conflictWait(conflictWait)
    , m_goods(transaction)
    , m_statement(transaction)
{
    // Inside CHAR_LENGTH no column gives the parameter its type, so the CAST states it. Rows
    // without goods have no turn to wait for and are left out here; the block still meets them and
    // stops.
    m_goods.setSql(
        QStringLiteral("SELECT DISTINCT KODNOMENLATURA AS GOODS FROM ") +
        waitingRows(rows, QStringLiteral("CAST(:DOC AS VARCHAR(%1) CHARACTER SET UTF8)").arg(documentLength)) +
        QStringLiteral(" AND KODNOMENLATURA IS NOT NULL"));
    m_statement.setSql(statementText(rows));
}

std::optional<std::vector<DocumentMove::Row>> DocumentMove::attempt(const QString& document)
{
    fb::CommitOrRollBack work(m_transaction);
    m_statement.setParam(QStringLiteral("DOC"), document);
    const auto number = [this](const char* column) {
        const core::Variant v = m_statement.value(QLatin1String(column));
        return v.isNull() ? 0 : v.toInt32(); // a row that stops the document may lack its goods or quantity
    };
    std::vector<Row> done;
    for (m_statement.execute(); !m_statement.eof(); m_statement.next()) {
        const Row row{number("KOD"), number("GOODS"), number("QTY")};
        switch (static_cast<Outcome>(m_statement.value(QStringLiteral("OUTCOME")).toInt32())) {
        case Done: done.push_back(row); break;
        case RowIncomplete:
            throw core::Error(QString::fromUtf8("%1 %2 не указывает товар или количество; документ не обработан")
                                  .arg(m_rows.rowName)
                                  .arg(row.key));
        case GoodsRowGone:
            throw core::Error(QString::fromUtf8("Товара %1 нет (%2 %3); документ не обработан")
                                  .arg(row.goods)
                                  .arg(m_rows.rowName.toLower())
                                  .arg(row.key));
        // Drops this try with the rows already done in it; run's retry starts the document over.
        case GoodsRowMissed: return std::nullopt;
        }
    }
    work.commit();
    return done;
}

std::vector<DocumentMove::Row> DocumentMove::run(const QString& document)
{
    // A number of 70 passes; one of 71 returns no rows before the database is asked.
    if (document.size() > documentLength)
        return {};
    const fb::RetryClock::time_point deadline = fb::RetryClock::now() + m_conflictWait;
    std::vector<std::int32_t> goods;
    m_goods.setParam(QStringLiteral("DOC"), document);
    for (m_goods.execute(); !m_goods.eof(); m_goods.next())
        goods.push_back(m_goods.value(QStringLiteral("GOODS")).toInt32());
    m_goods.close();
    // Rows added to the document meanwhile are processed all the same: their goods rows' locks keep
    // the stock right, only without a turn.
    const std::vector<RowTurns::Turn> turns = takeGoodsRowTurns(std::move(goods), deadline);
    // The turns are held until run returns, past the commit, so the next session in a queue starts
    // from committed stock.
    std::vector<Row> done;
    const bool finished = fb::retryConflicts(deadline, [&] {
        std::optional<std::vector<Row>> rows = attempt(document);
        if (rows)
            done = std::move(*rows);
        return rows.has_value();
    });
    if (!finished)
        throw core::Error(
            QString::fromUtf8("Документ %1 не обработан: остаток его товаров не удалось изменить").arg(document));
    return done;
}

} // namespace tarvik
