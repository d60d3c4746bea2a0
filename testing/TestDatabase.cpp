#include "TestDatabase.h"

#include "db/WarehouseDatabase.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "PrivateServer.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <stdexcept>

TestDatabase::TestDatabase(const QString& rows, int schemaVersion)
    : m_params(paramsFor(path()))
{
    if (schemaVersion == warehouse::currentSchemaVersion) {
        warehouse::createDatabase(m_params, false);
    } else {
        fb::Database::create(m_params);
        run(warehouse::schemaScriptOf(schemaVersion));
    }
    if (!rows.isEmpty())
        run(rows);
}

QString TestDatabase::serverFolder() { return qEnvironmentVariable("TARVIK_TEST_FIREBIRD_SERVER"); }

fb::ConnectionParams TestDatabase::paramsFor(const QString& file)
{
    const QString server = serverFolder();
    if (!server.isEmpty())
        return testing::PrivateServer::fromFolder(server).paramsFor(file);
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

QString TestDatabase::isql(const QString& script) const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), m_params.userName);
    if (!m_params.password.isEmpty())
        env.insert(QStringLiteral("ISC_PASSWORD"), m_params.password); // not on a command line others can read
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess isql;
        isql.setProcessEnvironment(env);
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), m_params.databaseName});
        isql.write(script.toUtf8());
        isql.closeWriteChannel();
        const bool ran = isql.waitForFinished(60000) && isql.exitStatus() == QProcess::NormalExit;
        if (ran && isql.exitCode() == 0)
            return QString::fromUtf8(isql.readAllStandardOutput());
        const QByteArray errors = isql.readAllStandardError();
        // A session of this process that has just ended may still be closing its attachment, and the
        // embedded engine lets one process have the file.
        if (!ran || !errors.contains("Database already opened with engine instance") || waited.elapsed() > 10000)
            throw std::runtime_error(("isql-fb failed: " + errors + isql.errorString().toUtf8()).toStdString());
        QThread::msleep(50);
    }
}

void TestDatabase::run(const QString& script) const
{
    fb::Database db(m_params);
    db.open();
    fb::runScript(db, script);
}
