#pragma once

// Runs an SQL script as isql does with its defaults: each schema statement is committed at once,
// data statements are committed at COMMIT and at the end. The isql commands SET SQL DIALECT,
// SET NAMES and SET AUTODDL are accepted and ignored. One thread at a time.

#include <QString>

namespace fb {

class Database;

// Throws fb::Error naming the failing statement; what was committed before stays.
void runScript(Database& database, const QString& script);

} // namespace fb
