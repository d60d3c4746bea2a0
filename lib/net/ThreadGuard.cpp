/*
 * Keeps one log function in a function-local static, built on first use, and falls back to
 * qWarning while that function is empty.
 */
#include "net/ThreadGuard.h"

#include <QtGlobal>

namespace net {

namespace {

std::function<void(const QString&)>& failureLog()
{
    static std::function<void(const QString&)> log;
    return log;
}

} // namespace

void setThreadFailureLog(std::function<void(const QString&)> log) { failureLog() = std::move(log); }

void logThreadFailure(const QString& text)
{
    if (const auto& log = failureLog())
        log(text);
    else
        qWarning("%s", qPrintable(text));
}

} // namespace net
