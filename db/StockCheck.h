#pragma once

// The check that proves the stock against its journal, and the repair of what it finds. After an
// unclean stop the engine may leave part of an unfinished stock move (a flag without its stock change,
// say); the journal, written in the same transaction, tells which part is missing. The journal is
// the record: a move it lacks for a processed row is applied and journaled, a stock figure that
// differs from the journal's last balance is set to it, a row whose move is journaled is flagged. One
// thread at a time; read in one snapshot.

#include "core/Variant.h"
#include "firebird/Database.h"

#include <QString>
#include <QStringList>
#include <vector>

namespace warehouse {

struct StockFinding {
    enum class Kind {
        RowWithoutMove,    // a processed purchase or sales row without its move
        MoveWithoutRow,    // a journaled move of a row that is not processed
        RowWithMoves,      // a row with more than one move
        StockOffJournal,   // a goods row whose stock is not its journal's last balance
        GoodsWithoutMoves, // a goods row that its journal does not know
        GoneGoods,         // a goods row that is gone, its journal's last balance not 0
    };
    Kind kind = Kind::RowWithoutMove;
    bool purchase = false;  // for the kinds of a document row: a purchase row, else a sales row
    std::int32_t row = 0;   // the document row's code
    core::Variant goods;    // the goods code (may be null for a document row)
    core::Variant quantity; // the row's quantity or the move's change
    core::Variant stock;    // the goods row's stock
    core::Variant balance;  // the journal's last balance
    int moves = 0;          // for RowWithMoves
    bool repairable = true; // false: the repair cannot mend it (a row without goods or quantity, moves twice)

    QString text() const;
};

// Every finding, in a fixed order (document rows, then goods rows). Throws fb::Error.
std::vector<StockFinding> checkStock(fb::Database& database);

// Both in the order of checkStock.
struct RepairResult {
    std::vector<StockFinding> repaired;
    std::vector<StockFinding> left; // what the repair cannot mend
};

// Mends every repairable finding in one transaction, each change journaled with the cause REPAIR,
// and commits. Tries again when another program holds a row, for at most 10 s. Throws fb::Error;
// nothing is changed then.
RepairResult repairStock(fb::Database& database);

// The repair when asked, then the check: what tarvik-db and Tarvik's start both do.
struct StockProof {
    RepairResult repair; // empty unless asked
    std::vector<StockFinding> found;
};
StockProof proveStock(fb::Database& database, bool repair);
// For a person, a line each: what was repaired and what could not be, what the check found, and the
// verdict; `howToMend` ends the verdict when the check found anything.
QStringList proofLines(const StockProof& proof, const QString& howToMend);

} // namespace warehouse
