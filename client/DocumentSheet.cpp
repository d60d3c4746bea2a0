/*
 * Turns the rows of one document into the texts and numbers of its printed sheet. The calls build
 * on one another: documentGoods() collects the goods codes of the document's rows, journalMoves()
 * asks the journal about each code and keys the moves it finds by document row, and
 * documentSheet() joins those moves with the rows and the goods' units. Only journalMoves() opens
 * a dataset, one of its own; the others just read the lists they are given.
 */
#include "DocumentSheet.h"

#include "StorekeeperLogic.h"
#include "core/Error.h"

#include <algorithm>
#include <set>

namespace melnor {

namespace {

const QString goodsKey = QStringLiteral("KODNOMENLATURA");

// The row indexes of `document` among those the list shows.
std::vector<int> rowsOf(const clientdata::ClientDataSet& rows, const QString& documentField, const QString& document)
{
    std::vector<int> out;
    const int field = rows.fieldIndex(documentField);
    for (int r = 0; r < rows.recordCount(); ++r) {
        const core::Variant v = rows.value(r, field);
        // A row without a document number belongs to no document, not even when `document` is
        // empty.
        if (!v.isNull() && v.toText() == document)
            out.push_back(r);
    }
    return out;
}

QString text(const core::Variant& v) { return v.isNull() ? QString() : v.toText(); }

} // namespace

QString priceText(std::int64_t sum, std::int32_t quantity)
{
    if (quantity == 0)
        return QString::fromUtf8("—");
    // Whole prices stay in integers: 1000 over 4 gives "250", while 1000 over 3 falls through and
    // gives "333,33".
    if (sum % quantity == 0)
        return QString::number(sum / quantity);
    return QString::number(static_cast<double>(sum) / quantity, 'f', 2).replace(u'.', u',');
}

std::map<std::int32_t, RowMove> journalMoves(wire::RowSource& source, const std::vector<std::int32_t>& goods,
                                             const QString& keyField)
{
    std::map<std::int32_t, RowMove> moves;
    clientdata::ClientDataSet journal(QStringLiteral("cdsDocumentJournal"));
    journal.setRemoteServer(&source);
    journal.setProviderName(QStringLiteral("fibDSPJournal"));
    // The set drops repeated codes, so a document with the same goods in three rows costs one
    // request, not three.
    for (const std::int32_t code : std::set<std::int32_t>(goods.begin(), goods.end())) {
        // The parameters choose the goods whose journal is fetched, so the dataset is closed and
        // opened anew for each code.
        journal.close();
        journal.setParams({{goodsKey, core::Variant(code)}});
        journal.open();
        const int key = journal.fieldIndex(keyField);
        const int at = journal.fieldIndex(QStringLiteral("MOVEDAT"));
        const int address = journal.fieldIndex(QStringLiteral("CLIENTADDRESS"));
        const int cause = journal.fieldIndex(QStringLiteral("CAUSE"));
        // Without the row's key, the time or the cause no move can be told, so this code adds
        // none. The address may be missing: the move is then kept with an empty one.
        if (key < 0 || at < 0 || cause < 0)
            continue;
        // Newest first: the first move of a row is the one that counts.
        for (int r = 0; r < journal.recordCount(); ++r) {
            const core::Variant row = journal.value(r, key);
            // Only a shipping or a receiving is when the row was processed: an opening balance or a
            // repair names the row at another time.
            const QString why = text(journal.value(r, cause));
            if (row.isNull() || (why != QLatin1String("SHIP") && why != QLatin1String("RECEIVE")))
                continue;
            // try_emplace() leaves an existing entry alone, which is what keeps the newest move;
            // assigning would end with the oldest. It relies on the journal arriving newest first.
            moves.try_emplace(row.toInt32(), RowMove{journal.value(r, at).toDateTime(),
                                                     address < 0 ? QString() : text(journal.value(r, address))});
        }
    }
    return moves;
}

std::vector<std::int32_t> documentGoods(const clientdata::ClientDataSet& rows, const DocumentFields& fields,
                                        const QString& document)
{
    std::vector<std::int32_t> goods;
    const int code = rows.fieldIndex(goodsKey);
    // Codes come in row order and may repeat; journalMoves() sorts that out.
    for (const int r : rowsOf(rows, fields.documentField, document))
        goods.push_back(rows.value(r, code).toInt32());
    return goods;
}

DocumentSheet documentSheet(const clientdata::ClientDataSet& rows, const DocumentFields& fields,
                            const DocumentPaper& paper, const QString& document, const clientdata::ClientDataSet& goods,
                            const std::map<std::int32_t, RowMove>& moves, const QString& user,
                            const QDateTime& printedAt)
{
    const std::vector<int> shown = rowsOf(rows, fields.documentField, document);
    if (shown.empty())
        throw core::Error(QString::fromUtf8("Документ «%1» не найден в списке").arg(document));
    // A field the list lacks stops the sheet with an error, rather than printing a paper with a
    // blank column.
    const auto field = [&rows](const QString& name) {
        const int f = rows.fieldIndex(name);
        if (f < 0)
            throw core::Error(QStringLiteral("Field '%1' not found").arg(name));
        return f;
    };
    const int goodsName = field(paper.goodsField), party = field(paper.partyField), code = field(goodsKey);
    const int quantity = field(QStringLiteral("KOLICHESTVO")), sum = field(QStringLiteral("SUMMA"));
    const int date = field(QStringLiteral("DATAOPERATION")), flag = field(fields.flagField);
    const int key = field(fields.keyField);

    DocumentSheet sheet;
    // Date and party are taken from the document's first shown row and stand for the whole
    // document.
    const QDate day = rows.value(shown.front(), date).toDate();
    // Both values go into one arg() call, so a "%1" inside the heading or number is not replaced
    // in its turn.
    sheet.heading = QString::fromUtf8("%1 № %2").arg(paper.heading, document);
    if (day.isValid())
        sheet.heading += QString::fromUtf8(" от ") + core::shortDateText(day);
    sheet.partyLabel = paper.partyLabel;
    sheet.party = text(rows.value(shown.front(), party));
    sheet.signatures = paper.signatures;

    QDateTime last;
    QStringList places;
    int processed = 0;
    for (const int r : shown) {
        DocumentSheet::Row row;
        row.goods = text(rows.value(r, goodsName));
        row.unit = text(goods.lookupValue(goodsKey, rows.value(r, code), QStringLiteral("EDIZM")));
        // A null quantity counts as 0, for which priceText() prints a dash; a null sum adds
        // nothing to the total.
        row.quantity = rows.value(r, quantity).isNull() ? 0 : rows.value(r, quantity).toInt32();
        row.sum = rows.value(r, sum).isNull() ? 0 : rows.value(r, sum).toInt64();
        row.processed = flagProcessed(rows.value(r, flag), fields.processed);
        sheet.total += row.sum;
        if (row.processed) {
            ++processed;
            // Looked up only for rows flagged as processed: a move recorded for a row that is not
            // flagged has no say in the sheet's time or workplaces.
            if (const auto move = moves.find(rows.value(r, key).toInt32()); move != moves.end()) {
                // Keeps the latest time over the rows: with moves at 10:00, 12:00 and 11:00 the
                // sheet says 12:00. The first move found is taken as it is.
                if (!last.isValid() || move->second.at > last)
                    last = move->second.at;
                // Each address is listed once, in the order the rows bring them.
                if (!move->second.clientAddress.isEmpty() && !places.contains(move->second.clientAddress))
                    places << move->second.clientAddress;
            }
        }
        sheet.rows.push_back(std::move(row));
    }

    const int all = static_cast<int>(shown.size());
    if (processed == 0) {
        sheet.processing = paper.waitingText;
    } else {
        sheet.processing = paper.processedText;
        // Says how far a partly processed document has got: with 2 of 5 rows done it adds "(строк:
        // 2 из 5)".
        if (processed < all)
            sheet.processing += QString::fromUtf8(" (строк: %1 из %2)").arg(processed).arg(all);
        QStringList when;
        if (last.isValid())
            when << core::dateTimeText(last);
        if (!places.isEmpty())
            when << QString::fromUtf8("рабочее место %1").arg(places.join(QStringLiteral(", ")));
        // With no moves known, the text stands alone, without a colon that leads to nothing.
        if (!when.isEmpty())
            sheet.processing += QStringLiteral(": ") + when.join(QStringLiteral(", "));
    }
    sheet.printedBy = QString::fromUtf8("Напечатал: %1, %2").arg(user, core::dateTimeText(printedAt));
    return sheet;
}

} // namespace melnor
