/*
 * Creates a warehouse database, runs the caller's script of rows when it is not empty, and opens a
 * new attachment for each later query or script.
 */
#include "TestDatabase.h"

#include "WarehouseDatabase.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "testsupport/PrivateServer.h"

TestDatabase::TestDatabase(const QString& rows)
    : m_params(paramsFor(path()))
{
    warehouse::createDatabase(m_params, false);
    if (!rows.isEmpty())
        run(rows);
}

QString TestDatabase::serverFolder() { return qEnvironmentVariable("TARVIK_TEST_FIREBIRD_SERVER"); }

fb::ConnectionParams TestDatabase::paramsFor(const QString& file)
{
    const QString server = serverFolder();
    // With TARVIK_TEST_FIREBIRD_SERVER set, the file is reached through a private server from that
    // folder; unset or empty, the parameters hold the file name alone.
    if (!server.isEmpty())
        return testsupport::PrivateServer::fromFolder(server).paramsFor(file);
    fb::ConnectionParams p;
    p.databaseName = file;
    return p;
}

core::Variant TestDatabase::scalar(const QString& sql) const
{
    fb::Database db(m_params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(sql);
    s.execute();
    return s.eof() ? core::Variant() : s.value(QStringLiteral("V"));
}

void TestDatabase::run(const QString& script) const
{
    fb::Database db(m_params);
    db.open();
    fb::runScript(db, script);
}
