#pragma once

// A fresh warehouse database for one test: a .fdb in a temporary folder with the schema, then given the
// test's own rows (never the demo data, which may change), deleted with the object. Reached through the
// embedded engine, or through a private Firebird server when TARVIK_TEST_FIREBIRD_SERVER names the folder
// of one (made by scripts/firebird-server). The schema of each version is made once per test program, the
// same way, and each database is a copy of that file of its own. Not thread-safe; scalar() and run() attach
// on their own each time.

#include "core/Variant.h"
#include "db/SchemaVersion.h"
#include "firebird/Database.h"

#include <QTemporaryDir>

class TestDatabase {
public:
    // `rows`: a script run after the schema (WarehouseRows.h has a small warehouse); `schemaVersion`:
    // the schema as that version had it, for a database made before the current one.
    explicit TestDatabase(const QString& rows = {}, int schemaVersion = warehouse::currentSchemaVersion);
    // A database of its own that begins as a copy of `model` as it is now (made once by a test program,
    // say, with what every case starts from), then given `rows`.
    explicit TestDatabase(const TestDatabase& model, const QString& rows);
    TestDatabase(const TestDatabase&) = delete;
    TestDatabase& operator=(const TestDatabase&) = delete;
    const fb::ConnectionParams& params() const { return m_params; }
    // The file itself, without the server's address.
    QString path() const { return m_dir.filePath(QStringLiteral("warehouse.fdb")); }
    QString folder() const { return m_dir.path(); }
    // The column V of the first row a query returns, read on an attachment of its own; empty for none.
    core::Variant scalar(const QString& sql) const;
    void run(const QString& script) const;
    // Runs the script in isql-fb, another program, as a site's administrator would; its output. Throws
    // std::runtime_error with isql's messages when it fails. Needs the database closed with the
    // embedded engine, which lets one process have it.
    QString isql(const QString& script) const;

    // The private server's folder, or empty when tests use the embedded engine.
    static QString serverFolder();
    // Connection parameters for a database file, through the private server when there is one.
    static fb::ConnectionParams paramsFor(const QString& file);
    // The exit code of a test program that cannot run on the engine in use: ctest's SKIP_RETURN_CODE.
    static constexpr int skippedExitCode = 77;
    // Without a private server, says why on standard output and ends the program with skippedExitCode.
    // For a test class's initMain(), which runs before anything else is made.
    static void endUnlessThroughServer(const char* why);
    // Waits until neither this process (the embedded engine) nor the private server holds the file
    // open; throws std::runtime_error when it is still open after 10 s.
    static void waitUntilClosed(const QString& file);

private:
    QTemporaryDir m_dir;
    fb::ConnectionParams m_params;
};
