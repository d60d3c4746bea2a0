#pragma once

// The settings file that a test or benchmark writes for a Tarvik program (or tarvik-db) of its own:
// the database, the port, the registration file and any further lines, each only when given. Written
// readable by its owner only, as Tarvik wants a file that may hold a password. A value type.

#include "firebird/Database.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace testing {

struct TarvikSettings {
    std::optional<fb::ConnectionParams> database; // [Database] Name, UserName, Password, LibraryName
    std::optional<std::uint16_t> port;            // [Dispatcher] Port
    QString registryFile;                         // [Registry] File
    QString more;                                 // further lines, as they are

    // Writes the file anew; throws std::runtime_error when it cannot.
    void writeTo(const QString& path) const;
};

} // namespace testing
