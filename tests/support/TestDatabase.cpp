#include "TestDatabase.h"

#include "WarehouseDatabase.h"

TestDatabase::TestDatabase(bool withDemoData)
{
    m_params.databaseName = m_dir.filePath(QStringLiteral("warehouse.fdb"));
    warehouse::createDatabase(m_params, withDemoData);
}
