#pragma once

// The version of a warehouse database's schema, and bringing an older one up to date in place.
// Version 1 is the tables alone, 2 adds the change-notice triggers, 3 the stock journal (see
// schema.sql, whose sections are the versions). One thread at a time.

#include "firebird/Database.h"

#include <QString>
#include <QStringList>

namespace warehouse {

// The version this build makes, serves and upgrades to.
constexpr int currentSchemaVersion = 3;

// The version of the open database: what SCHEMAVERSION says, or, from before it existed, what its
// objects show; 0 for a database without the warehouse's tables. Throws fb::Error.
int schemaVersion(fb::Database& database);

// The statements that take a database from `version` to the current one: the sections of the schema
// after it.
QString upgradeScript(int fromVersion);
// The schema as version `version` had it: its sections up to that one (for tests of the upgrade).
QString schemaScriptOf(int version);

// Why a server must not serve the open database, in words that name the command that mends it; empty
// when its version is the current one.
QString versionRefusal(fb::Database& database, const QString& configPath);

struct UpgradeResult {
    int fromVersion = 0;
    QStringList done; // what was done, a line each; empty when there was nothing to do
};

// Brings the database up to the current version in place, keeping every row: the missing sections in
// one transaction, then the journal's starting balances from today's stock (a processed document row
// gets a move that changes nothing: its stock was counted before), in a second; sets the sweep
// interval to 0. Refuses while other attachments use the database, and a database of a newer version
// or none. Throws fb::Error; what the failing transaction did is rolled back.
UpgradeResult upgradeDatabase(const fb::ConnectionParams& params);

} // namespace warehouse
