/*
 * Turns rows of a stock journal into display texts and chart points, reading fields by name
 * through one helper and changing nothing in the dataset. The two key fields, KODZAKUPKI and
 * KODPRODAJI, steer the texts: whether either is set chooses the wording of an opening move, and
 * which one is set chooses the document.
 */
#include "StockHistory.h"

namespace melnor {

namespace {

core::Variant cell(const clientdata::ClientDataSet& journal, int row, const char* field)
{
    return journal.value(row, journal.fieldIndex(QLatin1String(field)));
}

} // namespace

QString causeText(const QString& cause, bool namesRow)
{
    const struct {
        const char* cause;
        const char* text;
    } causes[] = {{"NEW", "Новый товар"},   {"EDIT", "Изменение товара"}, {"DELETE", "Удаление товара"},
                  {"RECEIVE", "Приход"},    {"SHIP", "Отгрузка"},         {"ENTERED", "Внесена обработанной"},
                  {"REPAIR", "Исправление"}};
    // With a row it changed nothing: the row was processed before the journal began.
    if (cause == QLatin1String("OPENING"))
        return QString::fromUtf8(namesRow ? "Обработана до журнала" : "Начальный остаток");
    for (const auto& c : causes)
        if (cause == QLatin1String(c.cause))
            return QString::fromUtf8(c.text);
    return cause;
}

QString journalCause(const clientdata::ClientDataSet& journal, int row)
{
    // Either key is enough; only the OPENING cause reads differently for it.
    const bool namesRow = !cell(journal, row, "KODZAKUPKI").isNull() || !cell(journal, row, "KODPRODAJI").isNull();
    return causeText(cell(journal, row, "CAUSE").toText(), namesRow);
}

QString journalChange(const clientdata::ClientDataSet& journal, int row)
{
    const core::Variant change = cell(journal, row, "CHANGEQTY");
    if (change.isNull())
        return QString();
    const qint64 v = change.toInt64();
    // Only the plus has to be added: a negative number brings its own minus, and zero stays "0".
    return v > 0 ? u'+' + QString::number(v) : QString::number(v);
}

QString journalDocument(const clientdata::ClientDataSet& journal, int row)
{
    // The purchase key wins if both are set; with neither, the sales key is read, found null, and
    // the text is empty.
    const bool purchase = !cell(journal, row, "KODZAKUPKI").isNull();
    const core::Variant key = cell(journal, row, purchase ? "KODZAKUPKI" : "KODPRODAJI");
    if (key.isNull())
        return QString();
    const QString line =
        (purchase ? QString::fromUtf8("строка закупки %1") : QString::fromUtf8("строка продажи %1")).arg(key.toText());
    // The document from the lists as last fetched; a row they do not hold is named alone.
    const core::Variant document = cell(journal, row, purchase ? "DocumentZakupki" : "DocumentProdaji");
    // Standing alone, the line opens the text and so gets a capital: "Строка закупки 7".
    if (document.isNull() || document.toText().isEmpty())
        return line.left(1).toUpper() + line.mid(1);
    return document.toText() + QStringLiteral(", ") + line;
}

QList<QPointF> stockSteps(const clientdata::ClientDataSet& journal)
{
    QList<QPointF> points;
    // Walks from the last row to the first, turning newest-first into oldest-first. The test comes
    // before the decrement, so the body sees recordCount - 1 down to 0 and an empty journal is
    // passed over.
    for (int row = journal.recordCount(); row-- > 0;) {
        const core::Variant at = cell(journal, row, "MOVEDAT"), after = cell(journal, row, "STOCKAFTER");
        if (at.isNull() || after.isNull())
            continue;
        const auto x = static_cast<qreal>(at.toDateTime().toMSecsSinceEpoch());
        // Repeating the old stock at the new time draws a step, not a slope: stock 10 at t1 and 35
        // at t2 give (t1, 10), (t2, 10), (t2, 35).
        if (!points.isEmpty())
            points.append(QPointF(x, points.last().y()));
        points.append(QPointF(x, static_cast<qreal>(after.toInt64())));
    }
    return points;
}

} // namespace melnor
