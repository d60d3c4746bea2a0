#pragma once

// The base of this system's exceptions: a message in a QString, what() in UTF-8.

#include <QString>
#include <stdexcept>

namespace core {

class Error : public std::runtime_error {
public:
    explicit Error(const QString& message)
        : std::runtime_error(message.toStdString())
    {
    }
    QString message() const { return QString::fromUtf8(what()); }
};

} // namespace core
