#pragma once

// Comma-separated values as RFC 4180 writes them: a field with a comma, a quote or a line break is
// quoted, its quotes doubled; records end with CR LF. Thread-safe (pure functions).

#include <QByteArray>
#include <QStringList>

namespace core {

QString csvField(const QString& text);
// One record in UTF-8, with its CR LF.
QByteArray csvRecord(const QStringList& fields);
// What spreadsheet programs look for to read a file as UTF-8 rather than in the system's code page.
inline constexpr char utf8ByteOrderMark[] = "\xEF\xBB\xBF";

// A text that a spreadsheet would take for a formula (it begins with =, +, -, @, a tab or a carriage
// return, and is no number) with an apostrophe before it, so that opening the file runs nothing that
// someone typed into a name; every other text as it is.
QString spreadsheetText(const QString& text);

} // namespace core
