/*
 * Compares the stock with its journal and mends what differs. The journal is first read into maps
 * in memory; the two document tables and the goods table are then walked against those maps, and a
 * mismatch becomes a finding. The repair runs the same search inside its own write transaction,
 * sorts the repairable findings and applies them one by one. Two context marks travel with that
 * transaction, one for the cause and one naming the document row, so the cause has to be set
 * before the first change.
 */
#include "db/StockCheck.h"

#include "firebird/ConflictRetry.h"
#include "firebird/Error.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <functional>
#include <map>
#include <set>

namespace warehouse {

using core::Variant;
using Kind = StockFinding::Kind;

namespace {

// What purchase and sales rows differ in here.
struct DocumentTable {
    bool purchase;
    const char* table;
    const char* key;
    const char* flag;
    const char* processed;
    int sign;         // of a move's change of the stock
    const char* move; // the mark of a move in TARVIK_MOVE
};
// Purchases stand at index 0 and sales at 1; Journal::rows and repairIn count on that order. The
// processed flag has opposite values in the two tables: 't' for a purchase, 'f' for a sale.
const DocumentTable documentTables[] = {
    {true, "ZAKUPKI", "KODZAKUPKI", "ZAKUPKINASKLADE", "t", 1, "Z"},
    {false, "PRODAJI", "KODPRODAJI", "PRODAJINASKLADE", "f", -1, "P"},
};

void eachRow(fb::Transaction& transaction, const QString& sql, const std::function<void(fb::Statement&)>& f)
{
    fb::Statement s(transaction);
    s.setSql(sql);
    for (s.execute(); !s.eof(); s.next())
        f(s);
}

Variant column(fb::Statement& s, const char* name) { return s.value(QLatin1String(name)); }

StockFinding finding(Kind kind, bool purchase = false)
{
    StockFinding f;
    f.kind = kind;
    f.purchase = purchase;
    return f;
}

// What the journal says, read in one pass: it is indexed by goods row only.
struct Journal {
    struct RowMoves {
        int count = 0;
        Variant goods, change; // of its first move
    };
    std::map<std::int32_t, RowMoves> rows[2]; // the moves of each purchase row, then of each sales row
    struct Last {
        std::int32_t move = 0;
        Variant balance;
    };
    std::map<std::int32_t, Last> goods; // each goods row's newest move
};

// The select has no order, so the newest move is found by comparing numbers as the rows come in:
// moves 4, 9 and 7 of one goods row leave 9 and its balance.
Journal readJournal(fb::Transaction& transaction)
{
    Journal journal;
    eachRow(transaction,
            QStringLiteral("SELECT KODNOMENLATURA, MOVENO, STOCKAFTER, CHANGEQTY, KODZAKUPKI, KODPRODAJI FROM "
                           "STOCKJOURNAL"),
            [&](fb::Statement& s) {
                const std::int32_t goods = column(s, "KODNOMENLATURA").toInt32();
                const std::int32_t move = column(s, "MOVENO").toInt32();
                Journal::Last& last = journal.goods[goods];
                if (move > last.move)
                    last = {move, column(s, "STOCKAFTER")};
                for (int t = 0; t < 2; ++t) {
                    const Variant row = column(s, t == 0 ? "KODZAKUPKI" : "KODPRODAJI");
                    if (row.isNull())
                        continue;
                    Journal::RowMoves& moves = journal.rows[t][row.toInt32()];
                    if (moves.count++ == 0)
                        moves = {1, Variant(goods), column(s, "CHANGEQTY")};
                }
            });
    return journal;
}

// Each document table gets three passes: processed rows without a move, moves whose row is not
// processed, then rows moved more than once. The goods are compared last.
std::vector<StockFinding> findingsIn(fb::Transaction& transaction)
{
    const Journal journal = readJournal(transaction);
    std::vector<StockFinding> found;
    for (int t = 0; t < 2; ++t) {
        const DocumentTable& table = documentTables[t];
        const auto& moves = journal.rows[t];
        std::set<std::int32_t> processed;
        // Table and column names cannot be SQL parameters, so they come from the constants above.
        // The left join keeps a row whose goods code is null or unknown; THERE is null for it.
        eachRow(transaction,
                QStringLiteral("SELECT D.%1 AS R, D.KODNOMENLATURA AS G, D.KOLICHESTVO AS Q, N.KODNOMENLATURA AS THERE "
                               "FROM %2 D LEFT JOIN NOMENKLATURA N ON N.KODNOMENLATURA = D.KODNOMENLATURA "
                               "WHERE D.%3 = '%4' ORDER BY D.%1")
                    .arg(QLatin1String(table.key), QLatin1String(table.table), QLatin1String(table.flag),
                         QLatin1String(table.processed)),
                [&](fb::Statement& s) {
                    const std::int32_t row = column(s, "R").toInt32();
                    // Noted before the early return, because the next pass also needs the
                    // processed rows that do have a move.
                    processed.insert(row);
                    if (moves.count(row) > 0)
                        return;
                    StockFinding f = finding(Kind::RowWithoutMove, table.purchase);
                    f.row = row;
                    f.goods = column(s, "G");
                    f.quantity = column(s, "Q");
                    // The repair adds the quantity to the goods row's stock, so without that row
                    // or a quantity there is nothing to apply.
                    f.repairable = !column(s, "THERE").isNull() && !f.quantity.isNull();
                    found.push_back(f);
                });
        fb::Statement exists(transaction);
        exists.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM %1 WHERE %2 = :R")
                          .arg(QLatin1String(table.table), QLatin1String(table.key)));
        for (const auto& [row, m] : moves) {
            if (processed.count(row) > 0)
                continue;
            StockFinding f = finding(Kind::MoveWithoutRow, table.purchase);
            f.row = row;
            f.goods = m.goods;
            f.quantity = m.change;
            exists.setParam(QStringLiteral("R"), row);
            exists.execute();
            // A row that still exists can be flagged and a deleted one cannot; text() reads this
            // same value to say which it was.
            f.repairable = column(exists, "N").toInt32() > 0;
            exists.close();
            found.push_back(f);
        }
        // An unprocessed row with two moves is reported here as well as above. The count does not
        // tell which move is extra, so the repair leaves it.
        for (const auto& [row, m] : moves) {
            if (m.count < 2)
                continue;
            StockFinding f = finding(Kind::RowWithMoves, table.purchase);
            f.row = row;
            f.moves = m.count;
            f.repairable = false;
            found.push_back(f);
        }
    }
    // Goods found in the table are struck off this copy; what remains afterwards is known to the
    // journal alone.
    std::map<std::int32_t, Journal::Last> gone = journal.goods;
    eachRow(transaction, QStringLiteral("SELECT KODNOMENLATURA AS G, KOLICHESTVOOST AS S FROM NOMENKLATURA ORDER BY 1"),
            [&](fb::Statement& s) {
                StockFinding f = finding(Kind::StockOffJournal);
                f.goods = column(s, "G");
                f.stock = column(s, "S");
                const auto last = gone.find(f.goods.toInt32());
                if (last == gone.end()) {
                    f.kind = Kind::GoodsWithoutMoves;
                } else {
                    f.balance = last->second.balance;
                    gone.erase(last);
                    if (f.stock == f.balance)
                        return;
                }
                found.push_back(f);
            });
    for (const auto& [goods, last] : gone) {
        if (last.balance.isNull() || last.balance.toInt64() == 0)
            continue;
        StockFinding f = finding(Kind::GoneGoods);
        f.goods = Variant(goods);
        f.balance = last.balance;
        found.push_back(f);
    }
    return found;
}

QStringList snapshot() { return {QStringLiteral("read"), QStringLiteral("concurrency")}; }

// One statement of the repair, with its parameters.
void run(fb::Transaction& transaction, const QString& sql, const QList<std::pair<const char*, Variant>>& params = {})
{
    fb::Statement s(transaction);
    s.setSql(sql);
    for (const auto& [name, value] : params)
        s.setParam(QLatin1String(name), value);
    s.execute();
    s.close();
}

// The goods trigger journals every change of the transaction as REPAIR; a move's row is named in
// TARVIK_MOVE as the flag's trigger names it.
const char* const applyMove =
    "EXECUTE BLOCK (MOVE VARCHAR(20) = :MOVE, G INTEGER = :G, Q INTEGER = :Q) AS BEGIN "
    "RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVIK_MOVE', :MOVE); "
    "UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST + :Q WHERE KODNOMENLATURA = :G; END";

void repairIn(fb::Transaction& transaction, const StockFinding& f)
{
    const DocumentTable& t = documentTables[f.purchase ? 0 : 1];
    switch (f.kind) {
    case Kind::StockOffJournal:
        run(transaction, QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = :B WHERE KODNOMENLATURA = :G"),
            {{"B", f.balance}, {"G", f.goods}});
        break;
    // The stock stays as it is and the journal gets an opening move: a stock of 12 gives a change
    // of 12 and a balance of 12. A null stock is passed as a change of 0.
    case Kind::GoodsWithoutMoves:
        // A goods row's moves are journaled under its lock.
        run(transaction,
            QStringLiteral("EXECUTE BLOCK (G INTEGER = :G, Q INTEGER = :Q) AS DECLARE S INTEGER; BEGIN "
                           "SELECT KOLICHESTVOOST FROM NOMENKLATURA WHERE KODNOMENLATURA = :G WITH LOCK INTO :S; "
                           "EXECUTE PROCEDURE JOURNAL_MOVE(:G, :Q, :S, 'REPAIR', NULL, NULL); END"),
            {{"G", f.goods}, {"Q", Variant(f.stock.isNull() ? 0 : f.stock.toInt32())}});
        break;
    // No goods row is left to update, so the closing move is written directly: a last balance of 4
    // gets a change of -4 and a balance of 0, which the check then passes over.
    case Kind::GoneGoods:
        run(transaction, QStringLiteral("EXECUTE PROCEDURE JOURNAL_MOVE(:G, :Q, 0, 'REPAIR', NULL, NULL)"),
            {{"G", f.goods}, {"Q", Variant(-f.balance.toInt32())}});
        break;
    case Kind::RowWithoutMove:
        // The mark is the table's letter and the row's code, so sales row 25 is P25; with a
        // quantity of 3, Q is -1 * 3 = -3. Mark and change go in one block, the mark first, so
        // that it is there when the goods trigger runs.
        run(transaction, QString::fromLatin1(applyMove),
            {{"MOVE", QLatin1String(t.move) + QString::number(f.row)},
             {"G", f.goods},
             {"Q", Variant(t.sign * f.quantity.toInt32())}});
        break;
    // The journal has counted this move already, so the flag alone is set. A mark left behind
    // would still be there at the next stock change of the transaction.
    case Kind::MoveWithoutRow:
        // Flagging names the row as a move to come; nothing comes, so the mark goes at once.
        run(transaction,
            QStringLiteral("EXECUTE BLOCK (R INTEGER = :R) AS BEGIN UPDATE %1 SET %3 = '%4' WHERE %2 = :R; "
                           "RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVIK_MOVE', NULL); END")
                .arg(QLatin1String(t.table), QLatin1String(t.key), QLatin1String(t.flag), QLatin1String(t.processed)),
            {{"R", f.row}});
        break;
    case Kind::RowWithMoves: break;
    }
}

// The order of the repair: the stock figures back to their journals first, then the moves the
// journals lack, so that a move is never counted twice.
int repairOrder(Kind kind)
{
    // Say the last balance is 10, the stock 7, and a shipped sales row of 3 has no move. The stock
    // goes to 10 first, then the move takes it to 7, and both sides agree. The other way round the
    // move would make it 4, and setting it to 10 would then lose the move.
    switch (kind) {
    case Kind::StockOffJournal:
    case Kind::GoodsWithoutMoves:
    case Kind::GoneGoods: return 0;
    case Kind::RowWithoutMove: return 1;
    case Kind::MoveWithoutRow:
    case Kind::RowWithMoves: return 2;
    }
    return 2;
}

} // namespace

QString StockFinding::text() const
{
    const QString named = (purchase ? QStringLiteral("Purchase row %1") : QStringLiteral("Sales row %1")).arg(row);
    const QString flagged = purchase ? QStringLiteral("received") : QStringLiteral("shipped");
    const auto shown = [](const Variant& v) { return v.isNull() ? QStringLiteral("null") : v.toText(); };
    switch (kind) {
    case Kind::RowWithoutMove:
        return QStringLiteral("%1 is flagged %2, but the journal has no move for it (goods %3, quantity %4)")
            .arg(named, flagged, shown(goods), shown(quantity));
    case Kind::MoveWithoutRow:
        return QStringLiteral("The journal has a move for %1 (goods %2, change %3), but the row is %4")
            .arg(named.toLower(), shown(goods), shown(quantity),
                 repairable ? QStringLiteral("not flagged ") + flagged : QStringLiteral("gone"));
    case Kind::RowWithMoves: return QStringLiteral("%1 has %2 moves in the journal").arg(named).arg(moves);
    case Kind::StockOffJournal:
        return QStringLiteral("Goods %1: the stock is %2, its journal's last balance %3")
            .arg(shown(goods), shown(stock), shown(balance));
    case Kind::GoodsWithoutMoves:
        return QStringLiteral("Goods %1 has no moves in the journal (stock %2)").arg(shown(goods), shown(stock));
    case Kind::GoneGoods:
        return QStringLiteral("Goods %1 is gone, but its journal's last balance is %2")
            .arg(shown(goods), shown(balance));
    }
    return {};
}

std::vector<StockFinding> checkStock(fb::Database& database)
{
    fb::Transaction transaction(database, snapshot());
    return findingsIn(transaction);
}

RepairResult repairStock(fb::Database& database)
{
    // A snapshot: the findings and the changes see one state, and a row that another transaction
    // changed since fails the repair's write rather than being overwritten.
    fb::Transaction transaction(database,
                                {QStringLiteral("write"), QStringLiteral("nowait"), QStringLiteral("concurrency")});
    RepairResult result;
    // With nowait a held row fails the write at once, and the waiting is done here by trying
    // again. Each attempt searches anew, since its predecessor's findings belong to an older
    // snapshot.
    fb::retryConflicts(fb::RetryClock::now() + std::chrono::seconds(10), [&] {
        fb::CommitOrRollBack work(transaction);
        // Emptied for each attempt, so that the findings of a rolled-back one do not pile up.
        result = {};
        const std::vector<StockFinding> found = findingsIn(transaction);
        for (const StockFinding& f : found)
            (f.repairable ? result.repaired : result.left).push_back(f);
        // A sorted copy: result.repaired keeps the order of the check, and the stable sort keeps
        // that order within a rank.
        std::vector<StockFinding> order = result.repaired;
        std::stable_sort(order.begin(), order.end(), [](const StockFinding& a, const StockFinding& b) {
            return repairOrder(a.kind) < repairOrder(b.kind);
        });
        // The context ends with the transaction, so it is set in each attempt and not once before
        // them.
        run(transaction,
            QStringLiteral(
                "SELECT RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVIK_CAUSE', 'REPAIR') AS V FROM RDB$DATABASE"));
        for (const StockFinding& f : order)
            repairIn(transaction, f);
        work.commit();
        return true;
    });
    return result;
}

// The check opens its own transaction after the repair has committed, so found shows what the
// database holds now, with what could not be repaired still in it. When the repair throws, no
// check is made.
StockProof proveStock(fb::Database& database, bool repair)
{
    StockProof proof;
    if (repair)
        proof.repair = repairStock(database);
    proof.found = checkStock(database);
    return proof;
}

QStringList proofLines(const StockProof& proof, const QString& howToMend)
{
    QStringList lines;
    for (const StockFinding& f : proof.repair.repaired)
        lines << QStringLiteral("Repaired: ") + f.text();
    for (const StockFinding& f : proof.repair.left)
        lines << QStringLiteral("Cannot repair: ") + f.text();
    for (const StockFinding& f : proof.found)
        lines << f.text();
    // The verdict depends on the last check alone: findings listed as repaired do not count
    // against it.
    lines << (proof.found.empty() ? QStringLiteral("The stock agrees with its journal.")
                                  : QStringLiteral("%1 findings: the stock does not agree with its journal%2.")
                                        .arg(proof.found.size())
                                        .arg(howToMend));
    return lines;
}

} // namespace warehouse
