/*
 * Builds Firebird connection parameters and fills databases for benchmarks. A caller picks
 * embedded() or throughServer() and hands the result to createWarehouse() and then addGoods(),
 * which needs the table NOMENKLATURA to exist already. The server's address and password are the
 * first lines of two files in a folder named by an environment variable.
 */
#include "BenchDatabase.h"

#include "WarehouseDatabase.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <QFile>
#include <stdexcept>

namespace bench {

namespace {

QString firstLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() +
                                 ": start the server with scripts/firebird-server");
    return QString::fromUtf8(f.readLine()).trimmed();
}

} // namespace

std::optional<FirebirdServer> FirebirdServer::fromEnvironment()
{
    // An unset variable reads as an empty string, so unset and empty both mean no server; once a
    // folder is named, an unreadable file throws instead.
    const QString folder = qEnvironmentVariable("TARVIK_BENCH_FIREBIRD_SERVER");
    if (folder.isEmpty())
        return std::nullopt;
    return FirebirdServer{firstLine(folder + QStringLiteral("/address")),
                          firstLine(folder + QStringLiteral("/password"))};
}

fb::ConnectionParams embedded(const QString& file)
{
    fb::ConnectionParams p;
    p.databaseName = file;
    return p;
}

fb::ConnectionParams throughServer(const FirebirdServer& server, const QString& file)
{
    fb::ConnectionParams p;
    p.databaseName = server.address + u':' + file;
    p.password = server.password;
    return p;
}

void createWarehouse(const fb::ConnectionParams& params) { warehouse::createDatabase(params, false); }

void addGoods(const fb::ConnectionParams& params, int rows, int firstCode, int stock)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    // One block runs the whole loop inside the engine, saving a round trip per row. With rows 3
    // and firstCode 10, i goes from 0 to 2 and the first column gets 10, 11 and 12.
    s.setSql(QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                            "INSERT INTO NOMENKLATURA VALUES (:i + %2, 'Товар номер ' || :i, 'шт', "
                            "MOD(:i, 997) + 1, %3); i = i + 1; END END")
                 .arg(rows)
                 .arg(firstCode)
                 .arg(stock));
    s.execute();
    tr.commit();
}

} // namespace bench
