/*
 * Builds a dataset's SQL texts from a table name and its columns; the names go into the text as
 * given, while values are left to named parameters.
 */
#include "session/TableStatements.h"

namespace tarvik {

TableStatements tableStatements(const QString& table, const QStringList& columns)
{
    // The list must not be empty, as constFirst() requires a first element.
    const QString key = columns.constFirst();
    const QString list = columns.join(QStringLiteral(", "));
    QStringList parameters, assignments;
    // Columns KOD and CENA give the parameters :KOD, :CENA and the single assignment CENA = :CENA.
    for (const QString& column : columns) {
        parameters << u':' + column;
        if (column != key)
            assignments << column + QStringLiteral(" = :") + column;
    }
    const QString byKey = QStringLiteral(" WHERE %1 = :OLD_%1").arg(key);

    TableStatements s;
    s.select = QStringLiteral("SELECT %1 FROM %2").arg(list, table);
    s.insert = QStringLiteral("INSERT INTO %1(%2) VALUES(%3)").arg(table, list, parameters.join(QStringLiteral(", ")));
    s.update = QStringLiteral("UPDATE %1 SET %2").arg(table, assignments.join(QStringLiteral(", "))) + byKey;
    s.remove = QStringLiteral("DELETE FROM %1").arg(table) + byKey;
    s.refresh = s.select + QStringLiteral(" WHERE %1.%2 = :OLD_%2").arg(table, key);
    return s;
}

} // namespace tarvik
