/*
 * Creates, fills and reads the warehouse databases of a benchmark. The connection parameters
 * choose the way in, and the other functions take either kind. createWarehouse comes first, as the
 * row functions need its tables. Statements run here on an attachment opened for that call, so
 * none stays open between calls.
 */
#include "BenchDatabase.h"

#include "PrivateServer.h"
#include "db/WarehouseDatabase.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

namespace bench {

std::optional<FirebirdServer> FirebirdServer::fromEnvironment()
{
    const QString folder = qEnvironmentVariable("TARVIK_BENCH_FIREBIRD_SERVER");
    // A variable set to empty text counts as unset.
    if (folder.isEmpty())
        return std::nullopt;
    const testing::PrivateServer server = testing::PrivateServer::fromFolder(folder);
    return FirebirdServer{server.address, server.password, server.processId};
}

fb::ConnectionParams embedded(const QString& file)
{
    fb::ConnectionParams p;
    p.databaseName = file;
    return p;
}

fb::ConnectionParams throughServer(const FirebirdServer& server, const QString& file)
{
    return testing::PrivateServer{server.address, server.password}.paramsFor(file);
}

void execute(const fb::ConnectionParams& params, const QString& sql)
{
    fb::Database db(params);
    db.open();
    // Declared in order of dependence, so that the statement goes before its transaction, and that
    // before the database.
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(sql);
    s.execute();
    tr.commit();
}

void createWarehouse(const fb::ConnectionParams& params) { warehouse::createDatabase(params, false); }

void addGoods(const fb::ConnectionParams& params, int rows, int firstCode, int stock)
{
    // The loop runs inside the engine as one statement, so the rows are committed together or not
    // at all. With 3 rows from code 100, the codes are 100 to 102 and the prices 1 to 3; prices
    // start again at 1 after 997. No columns are named, so the values must follow the table's
    // column order.
    execute(params, QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                                   "INSERT INTO NOMENKLATURA VALUES (:i + %2, 'Товар номер ' || :i, 'шт', "
                                   "MOD(:i, 997) + 1, %3); i = i + 1; END END")
                        .arg(rows)
                        .arg(firstCode)
                        .arg(stock));
}

void addDocumentRows(const fb::ConnectionParams& params, int firstCode, int count)
{
    // Each pass writes both tables: code 500 gives the documents ПН-500 and РН-500.
    execute(params, QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                                   "INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTZAKUPKI) "
                                   "VALUES (:i + %2, 1, 1, 'ПН-' || (:i + %2)); "
                                   "INSERT INTO PRODAJI (KODPRODAJI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTPRODAJI) "
                                   "VALUES (:i + %2, 1, 1, 'РН-' || (:i + %2)); i = i + 1; END END")
                        .arg(count)
                        .arg(firstCode));
}

std::int32_t stockOf(const fb::ConnectionParams& params, int goods)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    // The alias V is the name value() asks for below.
    s.setSql(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = %1").arg(goods));
    s.execute();
    return s.value(QStringLiteral("V")).toInt32();
}

} // namespace bench
