#pragma once

// Standard error as the server's log (and the one line of standard output): one line per message, for the service
// (--no-window) with the time first (UTC, ISO 8601 with milliseconds). Control characters are written as \n or \xNN, so
// that no text (a client reports its own address, a certificate its own name) can make a line of its own. Thread-safe;
// setTimestamped is for the start, before other threads write.

#include <QDateTime>
#include <QString>

namespace tarvik {

namespace ServiceLog {

// The line for `text` logged at `at`, without its line end.
QString line(const QString& text, const QDateTime& at);
// Whether written lines begin with the time (off unless set).
void setTimestamped(bool timestamped);
// Writes the line for `text` to standard error (the time first, now, when timestamped).
void write(const QString& text);
// The same line on standard output: what a script waits for (the port listened on).
void writeToStandardOutput(const QString& text);

} // namespace ServiceLog

} // namespace tarvik
