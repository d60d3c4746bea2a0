#include "TestDatabase.h"

#include "WarehouseDatabase.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

TestDatabase::TestDatabase(bool withDemoData)
{
    m_params.databaseName = m_dir.filePath(QStringLiteral("warehouse.fdb"));
    warehouse::createDatabase(m_params, withDemoData);
}

automation::Variant TestDatabase::scalar(const QString& sql) const
{
    fb::Database db(m_params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(sql);
    s.execute();
    return s.eof() ? automation::Variant() : s.value(QStringLiteral("V"));
}

void TestDatabase::run(const QString& script) const
{
    fb::Database db(m_params);
    db.open();
    fb::runScript(db, script);
}
