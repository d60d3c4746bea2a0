#pragma once

// The five stored statements of a dataset over one table, built from the table's columns (key first):
// select every column; insert every column; update every column but the key; delete; refresh one row.
// Rows are addressed by :OLD_ followed by the key's name. Pure; thread-safe.

#include <QString>
#include <QStringList>

namespace tarvik {

struct TableStatements {
    QString select;
    QString insert;
    QString update;
    QString remove;
    QString refresh;
};

TableStatements tableStatements(const QString& table, const QStringList& columns);

} // namespace tarvik
