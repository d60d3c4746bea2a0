#pragma once

// Standard error as the log of Tarvik run as a service (--no-window): one line per message, the time
// first (UTC, ISO 8601 with milliseconds). Control characters are written as \n or \xNN, so that no
// text (a client reports its own address) can make a line of its own. Thread-safe.

#include <QDateTime>
#include <QString>

namespace tarvik {

namespace ServiceLog {

// The line for `text` logged at `at`, without its line end.
QString line(const QString& text, const QDateTime& at);
// Writes the line for `text`, now, to standard error.
void write(const QString& text);

} // namespace ServiceLog

} // namespace tarvik
