#pragma once

// What a printed purchase or sales document says, made from the lists the client holds, without
// windows: its number, date and customer or supplier, each row with its goods' unit and its price (its
// sum over its quantity), the total, and when and from which workstation its rows were processed, as
// the stock journal tells. Reads datasets on the UI thread.

#include "clientdata/ClientDataSet.h"
#include "wire/RowSource.h"

#include <QDate>
#include <QDateTime>
#include <QStringList>
#include <vector>

namespace melnor {

// Where a kind of document keeps what its paper shows, and the paper's own words.
struct DocumentPaper {
    QString heading;        // "Расходная накладная"
    QString partyLabel;     // "Получатель"
    QString partyField;     // the lookup of the customer or supplier's name
    QString goodsField;     // the lookup of the goods' name
    QString processedText;  // "Отгружен со склада"
    QString waitingText;    // "Не отгружен"
    QStringList signatures; // who signs: "Отпустил", "Получил"
};

// Where the rows of a document are: the list's fields that DocumentDialog's twins name.
struct DocumentFields {
    QString documentField;
    QString keyField;
    QString flagField;
    QString processed;
};

struct DocumentSheet {
    struct Row {
        QString goods;
        QString unit;
        std::int32_t quantity = 0;
        std::int64_t sum = 0;
        bool processed = false;
    };
    QString heading; // with the number and date: "Расходная накладная № РН-0003 от 03.12.2026"
    QString partyLabel;
    QString party;
    std::vector<Row> rows;
    std::int64_t total = 0;
    QString processing; // "Отгружен со склада: 26.12.2026 02:10, рабочее место 10.0.0.7", or not yet
    QString printedBy; // "Напечатал: ivanov, 26.12.2026 02:15"
    QStringList signatures;
};

// A processed row's move in the stock journal: its shipping or receiving.
struct RowMove {
    QDateTime at;
    QString clientAddress;
};
// The moves of the document rows `keys` (a purchase or sales row's key, by `keyField` of the journal)
// of the goods rows `goods`, read from the stock journal's list through `source`; none from a server
// that keeps no journal. Throws the source's errors.
std::map<std::int32_t, RowMove> journalMoves(wire::RowSource& source, const std::vector<std::int32_t>& goods,
                                             const QString& keyField);

// The sheet of `document`: its rows among those `rows` shows; the units from `goods`. Throws
// core::Error when the list shows no row of it. `moves`: from journalMoves; `user`: who prints.
DocumentSheet documentSheet(const clientdata::ClientDataSet& rows, const DocumentFields& fields,
                            const DocumentPaper& paper, const QString& document, const clientdata::ClientDataSet& goods,
                            const std::map<std::int32_t, RowMove>& moves, const QString& user,
                            const QDateTime& printedAt);

// The goods rows of `document`'s rows among those the list shows, for journalMoves.
std::vector<std::int32_t> documentGoods(const clientdata::ClientDataSet& rows, const DocumentFields& fields,
                                        const QString& document);

// A row's price as the paper shows it: whole, or with two decimals after a comma; "—" for none.
QString priceText(std::int64_t sum, std::int32_t quantity);

} // namespace melnor
