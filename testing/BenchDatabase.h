#pragma once

// The warehouse databases of a benchmark: files in a folder of its own, reached with the embedded
// engine inside the benchmark, or through the private Firebird server (scripts/firebird-server) whose
// folder TARVIK_BENCH_FIREBIRD_SERVER names. A Firebird 3 server holds its files exclusively, so a
// file is reached one way only; a comparison of the two ways uses two files made alike.

#include "firebird/Database.h"

#include <QString>
#include <cstdint>
#include <optional>

namespace bench {

struct FirebirdServer {
    QString address;  // HOST/PORT, put in front of a database path
    QString password; // SYSDBA's
    qint64 processId = 0;

    // The server TARVIK_BENCH_FIREBIRD_SERVER names; nothing when it is unset. Throws
    // std::runtime_error when the folder does not hold a started server's address and password.
    static std::optional<FirebirdServer> fromEnvironment();
};

fb::ConnectionParams embedded(const QString& file);
fb::ConnectionParams throughServer(const FirebirdServer& server, const QString& file);

// Runs one statement on an attachment of its own, and commits it.
void execute(const fb::ConnectionParams& params, const QString& sql);

// A new warehouse database (the schema, no demo data).
void createWarehouse(const fb::ConnectionParams& params);

// Goods rows with codes from firstCode up: a name of about twenty characters, a unit, a price and a stock.
void addGoods(const fb::ConnectionParams& params, int rows, int firstCode = 100, int stock = 0);

// A purchase row and a sales row with each code from firstCode up, of goods 1, quantity 1, not processed.
void addDocumentRows(const fb::ConnectionParams& params, int firstCode, int count);

// The stock of a goods row as the database holds it now.
std::int32_t stockOf(const fb::ConnectionParams& params, int goods);

} // namespace bench
