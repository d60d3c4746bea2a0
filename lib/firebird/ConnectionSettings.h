#pragma once

// The database settings of the server, read from the [Database] group of its INI file.
// A file that holds a password must be private to its owner, as .pgpass must.

#include "firebird/Database.h"

#include <QString>

namespace fb {

// Throws fb::Error when the file is missing or unreadable, or holds a password that group or others
// can read.
ConnectionParams loadConnectionSettings(const QString& iniPath);

} // namespace fb
