/*
 * Builds filter expressions from the choices of a dialog and answers questions about the rows a
 * dataset shows. The functions that read a dataset walk it from first() to eof(), so they move its
 * cursor and do not put it back. A field object is fetched once before each walk and read again on
 * every row.
 */
#include "StorekeeperLogic.h"

#include <QSet>

namespace melnor {

// Doubling keeps a quote in the text from ending the literal: O'Neil becomes 'O''Neil'.
QString quoted(const QString& text)
{
    QString doubled = text;
    doubled.replace(u'\'', QStringLiteral("''"));
    return u'\'' + doubled + u'\'';
}

QString filterExpression(FilterTarget target, const FilterChoice& c)
{
    if (c.criterion < 1 || c.criterion > 5)
        return QString();
    // The check above keeps this index within 0 to 4.
    const QString& op = c.operators[std::size_t(c.criterion - 1)];
    const QString& v = c.value;
    switch (target) {
    case FilterTarget::Goods:
        switch (c.criterion) {
        case 1: return QStringLiteral("KODNOMENLATURA") + op + v;
        // For the name and the unit the entry's position counts, never the text in the box.
        case 2:
            // Entry 0 means equal; every other position, the -1 of no selection included, means
            // not equal.
            return (c.selected[1] == 0 ? QStringLiteral("NAIMENOVANIE= ") : QStringLiteral("NAIMENOVANIE<>")) +
                   quoted(v);
        case 3: return (c.selected[2] == 0 ? QStringLiteral("EDIZM=") : QStringLiteral("EDIZM<>")) + quoted(v);
        case 4: return QStringLiteral("CENA") + op + v;
        default: return QStringLiteral("KOLICHESTVOOST") + op + v;
        }
    case FilterTarget::Sales:
    case FilterTarget::Purchases: {
        const bool sales = target == FilterTarget::Sales;
        switch (c.criterion) {
        // Codes and sums go in as typed, without quotes; document numbers and dates are quoted as
        // texts.
        case 1: return QStringLiteral("KODNOMENLATURA") + op + v;
        case 2: return (sales ? QStringLiteral("KODCLIENT") : QStringLiteral("KODPOSTAVSHIK")) + op + v;
        case 3: return (sales ? QStringLiteral("DOCUMENTPRODAJI") : QStringLiteral("DOCUMENTZAKUPKI")) + op + quoted(v);
        case 4: return QStringLiteral("SUMMA") + op + v;
        default: return QStringLiteral("DATAOPERATION") + op + quoted(v);
        }
    }
    }
    // Reached only by a target outside the enum, as every branch above returns.
    return QString();
}

QStringList gatherDocuments(clientdata::ClientDataSet& dataSet, const QString& field)
{
    QStringList documents;
    // The set answers whether a number was met before; the list keeps the order.
    QSet<QString> seen;
    const clientdata::ClientField number = dataSet.fieldByName(field);
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        const QString text = number.asString(); // a row without a number fails here
        if (!text.isEmpty() && !seen.contains(text)) {
            seen.insert(text);
            documents << text;
        }
    }
    return documents;
}

bool flagProcessed(const core::Variant& flag, const QString& processed)
{
    // Null is tested first, so a row without a flag counts as not processed.
    return !flag.isNull() && flag.toText() == processed;
}

bool rowProcessed(const clientdata::ClientField& flag, const QString& processed)
{
    return flagProcessed(flag.value(), processed);
}

ProcessedCount countProcessed(clientdata::ClientDataSet& dataSet, const QString& flagField, const QString& processed)
{
    ProcessedCount count;
    const clientdata::ClientField flag = dataSet.fieldByName(flagField);
    for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
        ++count.rows;
        count.processed += rowProcessed(flag, processed) ? 1 : 0;
    }
    return count;
}

bool wholeDocumentShown(clientdata::ClientDataSet& dataSet, const QString& field, const QString& document)
{
    // An empty dataset has to be refused here, because the loop below would find no mismatch and
    // return true.
    if (document.isEmpty() || !dataSet.active() || dataSet.isEmpty() || dataSet.changeCount() > 0)
        return false;
    const clientdata::ClientField number = dataSet.fieldByName(field);
    // Null is tested before asString, which fails on it. The first row that differs ends the walk
    // with the cursor on it.
    for (dataSet.first(); !dataSet.eof(); dataSet.next())
        if (number.isNull() || number.asString() != document)
            return false;
    return true;
}

} // namespace melnor
