#include "db/WarehouseDatabase.h"

#include "firebird/Error.h"
#include "firebird/Script.h"

#include <QFile>

namespace warehouse {

namespace {

QString resourceText(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw fb::Error(QStringLiteral("The built-in script %1 is missing").arg(path));
    return QString::fromUtf8(file.readAll());
}

} // namespace

QString schemaScript() { return resourceText(QStringLiteral(":/db/schema.sql")); }
QString demoScript() { return resourceText(QStringLiteral(":/db/demo.sql")); }

void createDatabase(const fb::ConnectionParams& params, bool withDemoData)
{
    fb::Database::create(params);
    // No sweep of the engine's own choosing: after an unclean stop it can make a dead transaction's
    // half visible (docs/stock-journal.md). Sites sweep when they choose, never right after a crash.
    fb::Database::setSweepInterval(params, 0);
    fb::Database database(params);
    database.open();
    fb::runScript(database, schemaScript());
    if (withDemoData)
        fb::runScript(database, demoScript());
    database.close();
}

} // namespace warehouse
