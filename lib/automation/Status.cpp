/*
 * Formats status codes and makes sure an exception has a readable description even when none was
 * given.
 */
#include "automation/Status.h"

namespace automation {

QString statusText(HResult status)
{
    // The unsigned cast avoids a minus sign: E_FAIL becomes $80004005.
    return QStringLiteral("$%1").arg(static_cast<std::uint32_t>(status), 8, 16, QLatin1Char('0')).toUpper();
}

namespace {

QString describe(HResult status, const QString& description)
{
    return description.isEmpty() ? QStringLiteral("The call failed with status %1").arg(statusText(status))
                                 : description;
}

} // namespace

ComError::ComError(HResult status, ErrorInfo info)
    : core::Error(describe(status, info.description))
    , m_status(status)
    , m_info(std::move(info))
{
    // The stored information gets the same generated text as the exception's message.
    if (m_info.description.isEmpty())
        m_info.description = message();
}

} // namespace automation
