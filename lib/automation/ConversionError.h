#pragma once

#include <QString>
#include <stdexcept>

namespace automation {

// Thrown when a value has no form in the requested type; what() is UTF-8.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace automation
