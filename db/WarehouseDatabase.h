#pragma once

// Creates a warehouse database: an empty Firebird database with the schema (its sweep interval 0), and
// the demo data when asked. The scripts are built into the program. One thread at a time.

#include "firebird/Database.h"

#include <QString>

namespace warehouse {

QString schemaScript();
QString demoScript();

// Fails with fb::Error when the file already exists or the database refuses a statement.
void createDatabase(const fb::ConnectionParams& params, bool withDemoData);

} // namespace warehouse
