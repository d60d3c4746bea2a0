#pragma once

// The top of a thread of ours that serves peers: whatever escapes the work is logged and ends only
// that piece of work, never the process. The log is the program's own writer when it sets one
// (Tarvik's is its service log), else Qt's warning. setThreadFailureLog is for the start, before any
// such thread runs; the rest is thread-safe.

#include <QString>
#include <exception>
#include <functional>

namespace net {

void setThreadFailureLog(std::function<void(const QString&)> log);
void logThreadFailure(const QString& text);

template <typename Work> void guardedThreadWork(const char* what, Work&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        logThreadFailure(QStringLiteral("%1 ended on an unexpected failure: %2")
                             .arg(QString::fromUtf8(what), QString::fromUtf8(e.what())));
    } catch (...) {
        logThreadFailure(QStringLiteral("%1 ended on an unexpected failure").arg(QString::fromUtf8(what)));
    }
}

} // namespace net
