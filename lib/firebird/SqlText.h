#pragma once

// Pure text work on SQL: named parameters and script splitting. No database needed; thread-safe.

#include <QString>
#include <QStringList>

namespace fb {

struct PositionalSql {
    QString sql;       // the statement with every :NAME replaced by ?
    QStringList names; // the parameter names in order of appearance, as written
};

// Finds :NAME parameters outside string literals, quoted identifiers and comments.
PositionalSql toPositional(const QString& sql);

// Splits a script into statements on its terminator (";" unless SET TERM changes it), keeping
// literals and comments intact. The SET TERM commands themselves are not returned.
// Throws fb::Error for an unterminated literal or comment.
QStringList splitScript(const QString& script);

} // namespace fb
