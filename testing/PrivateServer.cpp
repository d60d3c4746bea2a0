/*
 * Reads a server's address, password and process number from one-line files, and builds connection
 * parameters from them.
 */
#include "PrivateServer.h"

#include <QFile>
#include <stdexcept>

namespace testing {

namespace {

// Trimming drops the line's end, which would otherwise become part of the password or address.
QString firstLine(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path.toStdString() +
                                 ": start the server with scripts/firebird-server");
    return QString::fromUtf8(f.readLine()).trimmed();
}

} // namespace

PrivateServer PrivateServer::fromFolder(const QString& folder)
{
    return {firstLine(folder + QStringLiteral("/address")), firstLine(folder + QStringLiteral("/password")),
            firstLine(folder + QStringLiteral("/pid")).toLongLong()};
}

fb::ConnectionParams PrivateServer::paramsFor(const QString& file) const
{
    fb::ConnectionParams p;
    // With address "localhost/3050" and file "/tmp/a.fdb" this gives "localhost/3050:/tmp/a.fdb".
    p.databaseName = address + u':' + file;
    p.password = password;
    return p;
}

} // namespace testing
