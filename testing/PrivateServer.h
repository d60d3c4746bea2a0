#pragma once

// A private Firebird server as scripts/firebird-server leaves it in its folder: the address to put in
// front of a database path and the SYSDBA password. For tests and benchmarks. A value type.

#include "firebird/Database.h"

#include <QString>

namespace testing {

struct PrivateServer {
    QString address;  // HOST/PORT
    QString password; // SYSDBA's
    qint64 processId = 0;

    // Throws std::runtime_error when the folder holds no started server's address, password and process.
    static PrivateServer fromFolder(const QString& folder);
    // SYSDBA on `file` (an absolute path on this machine) through the server.
    fb::ConnectionParams paramsFor(const QString& file) const;
};

} // namespace testing
