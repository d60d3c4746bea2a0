/*
 * Supplies the two fixed sets of names, flag values and signs that the stock statements are built
 * from, one for sales and one for purchases.
 */
#include "session/DocumentRows.h"

namespace tarvik {

QString DocumentRows::alreadyProcessed(std::int32_t row) const
{
    return QString::fromUtf8("%1 %2 уже %3").arg(rowName).arg(row).arg(done);
}

const DocumentRows& DocumentRows::sales()
{
    // Filled by position, so the order must follow the struct's fields. A shipped row carries "f"
    // and a received one "t": the processed values are opposite in the two tables.
    static const DocumentRows rows{QStringLiteral("PRODAJI"),           QStringLiteral("KODPRODAJI"),
                                   QStringLiteral("PRODAJINASKLADE"),   QStringLiteral("f"),
                                   QStringLiteral("DOCUMENTPRODAJI"),   QStringLiteral("-"),
                                   QString::fromUtf8("Строка продажи"), QString::fromUtf8("отгружена")};
    return rows;
}

const DocumentRows& DocumentRows::purchases()
{
    static const DocumentRows rows{QStringLiteral("ZAKUPKI"),           QStringLiteral("KODZAKUPKI"),
                                   QStringLiteral("ZAKUPKINASKLADE"),   QStringLiteral("t"),
                                   QStringLiteral("DOCUMENTZAKUPKI"),   QStringLiteral("+"),
                                   QString::fromUtf8("Строка закупки"), QString::fromUtf8("принята")};
    return rows;
}

} // namespace tarvik
