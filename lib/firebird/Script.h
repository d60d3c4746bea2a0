#pragma once

// Runs an SQL script as isql does with its defaults: each schema statement is committed at once,
// data statements are committed at COMMIT and at the end. The isql commands SET SQL DIALECT,
// SET NAMES and SET AUTODDL are accepted and ignored. One thread at a time.

#include <QString>

namespace fb {

class Database;

enum class ScriptCommits {
    EachSchemaStatement, // as isql: schema statements at once, data at COMMIT and at the end
    AtCommitOnly,        // schema statements too, so that a script without COMMIT is one transaction
};

// Throws fb::Error naming the failing statement; what was committed before stays.
void runScript(Database& database, const QString& script, ScriptCommits commits = ScriptCommits::EachSchemaStatement);

} // namespace fb
