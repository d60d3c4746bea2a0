#include "firebird/Error.h"

#include <algorithm>

namespace fb {

Error::Error(const QString& message, std::vector<std::intptr_t> codes, QString sqlState)
    : std::runtime_error(message.toStdString())
    , m_codes(std::move(codes))
    , m_sqlState(std::move(sqlState))
{
}

bool Error::hasCode(std::intptr_t code) const
{
    return std::find(m_codes.begin(), m_codes.end(), code) != m_codes.end();
}

} // namespace fb
