/*
 * Makes a throwaway database for a test by copying a file instead of running the schema script
 * each time. schemaFile() builds one model per schema version on first use, and the constructors
 * copy it, or another test database, and then run the test's rows. A copy waits until neither this
 * process nor the private server has the source open. The environment decides whether connections
 * go through that server or straight to the file, and paramsFor() applies this choice everywhere.
 */
#include "TestDatabase.h"

#include "PrivateServer.h"
#include "db/WarehouseDatabase.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <unistd.h>

namespace {

// Whether a descriptor of process `pid` ("self" for this one) is open on `file` (a canonical path).
bool holdsOpen(const QString& pid, const QByteArray& file)
{
    const QByteArray folder = QStringLiteral("/proc/%1/fd").arg(pid).toLocal8Bit();
    DIR* fds = ::opendir(folder.constData());
    if (!fds)
        return false; // the process has gone
    bool held = false;
    while (const dirent* entry = ::readdir(fds)) {
        char target[4096];
        const QByteArray link = folder + '/' + entry->d_name;
        const ssize_t n = ::readlink(link.constData(), target, sizeof target);
        // readlink() does not end the text with a zero, so its length is passed on. Sockets and
        // pipes read like "socket:[123]" and never equal a file's path.
        if (n > 0 && QByteArray(target, n) == file) {
            held = true;
            break;
        }
    }
    ::closedir(fds);
    return held;
}

// The schema of one version, made once: the file every database of that version is copied from.
struct Schema {
    // Declared before file, whose initial value needs the folder.
    QTemporaryDir dir;
    QString file = dir.filePath(QStringLiteral("schema.fdb"));
};

const QString& schemaFile(int version)
{
    static std::mutex mutex;
    static std::map<int, std::unique_ptr<Schema>> made; // for the program's life
    // Held while the schema is made, so a second thread waits for it instead of making its own.
    // The returned reference stays valid because no entry is removed or replaced.
    const std::lock_guard lock(mutex);
    std::unique_ptr<Schema>& schema = made[version];
    if (!schema) {
        // Stored in the map only when complete: if a step throws, the entry stays null and the
        // next call tries again.
        auto fresh = std::make_unique<Schema>();
        const fb::ConnectionParams params = TestDatabase::paramsFor(fresh->file);
        if (version == warehouse::currentSchemaVersion) {
            warehouse::createDatabase(params, false);
        } else {
            fb::Database::create(params);
            // The block ends this connection before the wait below, which could not succeed while
            // it was open.
            fb::Database db(params);
            db.open();
            fb::runScript(db, warehouse::schemaScriptOf(version));
        }
        // A copy is whole only of a file that nothing writes to any more.
        TestDatabase::waitUntilClosed(fresh->file);
        schema = std::move(fresh);
    }
    return schema->file;
}

} // namespace

TestDatabase::TestDatabase(const QString& rows, int schemaVersion)
    : m_params(paramsFor(path()))
{
    // QFile::copy() does not overwrite, so it fails if a file is already at path().
    if (!QFile::copy(schemaFile(schemaVersion), path()))
        throw std::runtime_error("cannot copy the schema database to " + path().toStdString());
    if (!rows.isEmpty())
        run(rows);
}

TestDatabase::TestDatabase(const TestDatabase& model, const QString& rows)
    : m_params(paramsFor(path()))
{
    // The model may have been written to a moment ago, and its last connection may still be
    // closing.
    waitUntilClosed(model.path());
    if (!QFile::copy(model.path(), path()))
        throw std::runtime_error("cannot copy " + model.path().toStdString() + " to " + path().toStdString());
    if (!rows.isEmpty())
        run(rows);
}

// Ends the whole test program, not just one test, unless a server folder is set. std::exit() does
// not destroy the caller's local objects.
void TestDatabase::endUnlessThroughServer(const char* why)
{
    if (!serverFolder().isEmpty())
        return;
    std::printf("SKIP   %s\n", why);
    std::fflush(stdout);
    std::exit(skippedExitCode);
}

void TestDatabase::waitUntilClosed(const QString& file)
{
    // Links under /proc show resolved paths, so a path through a symbolic link would never match.
    // A file that does not exist gives an empty path, which matches nothing, and the wait ends at
    // once.
    const QByteArray canonical = QFileInfo(file).canonicalFilePath().toLocal8Bit();
    QString server;
    if (!serverFolder().isEmpty()) {
        QFile pid(serverFolder() + QStringLiteral("/pid"));
        // Without a readable process number only this process is looked at.
        if (pid.open(QIODevice::ReadOnly))
            server = QString::fromLatin1(pid.readAll()).trimmed();
    }
    QElapsedTimer waited;
    waited.start();
    // The embedded engine closes the file a moment after the last detach; a server, after its own.
    while (holdsOpen(QStringLiteral("self"), canonical) || (!server.isEmpty() && holdsOpen(server, canonical))) {
        if (waited.elapsed() > 10000)
            throw std::runtime_error(file.toStdString() + " is still open 10 s after its last detach");
        QThread::msleep(2);
    }
}

QString TestDatabase::serverFolder() { return qEnvironmentVariable("TARVIK_TEST_FIREBIRD_SERVER"); }

fb::ConnectionParams TestDatabase::paramsFor(const QString& file)
{
    // With a server the name gets its address in front; without one it is the bare path, which the
    // embedded engine opens itself.
    const QString server = serverFolder();
    if (!server.isEmpty())
        return testing::PrivateServer::fromFolder(server).paramsFor(file);
    fb::ConnectionParams p;
    p.databaseName = file;
    return p;
}

// Reads the first row's column V, so the query must name it, as in "select count(*) as V from T".
// No row gives an empty Variant. The connection is its own, so it sees only what others have
// committed.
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
    // Goes through the environment like the password, so the command line holds only the options
    // and the database name.
    env.insert(QStringLiteral("ISC_USER"), m_params.userName);
    if (!m_params.password.isEmpty())
        env.insert(QStringLiteral("ISC_PASSWORD"), m_params.password); // not on a command line others can read
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QProcess isql;
        isql.setProcessEnvironment(env);
        // With -b isql stops at the first error and returns a failing exit code, which is checked
        // below.
        isql.start(QStringLiteral("isql-fb"), {QStringLiteral("-q"), QStringLiteral("-b"), m_params.databaseName});
        isql.write(script.toUtf8());
        // Marks the end of the script; isql would otherwise wait for more input until the 60 s ran
        // out.
        isql.closeWriteChannel();
        const bool ran = isql.waitForFinished(60000) && isql.exitStatus() == QProcess::NormalExit;
        if (ran && isql.exitCode() == 0)
            return QString::fromUtf8(isql.readAllStandardOutput());
        const QByteArray errors = isql.readAllStandardError();
        // A session of this process that has just ended may still be closing its attachment, and the
        // embedded engine lets one process have the file.
        if (!ran || !errors.contains("Database already opened with engine instance") || waited.elapsed() > 10000)
            throw std::runtime_error(("isql-fb failed: " + errors + isql.errorString().toUtf8()).toStdString());
        // Only the refusal to open the file leads here; the next round starts a new isql with the
        // whole script.
        QThread::msleep(50);
    }
}

// Uses a connection of its own that ends on return, so a copy made afterwards need not wait long
// for the file.
void TestDatabase::run(const QString& script) const
{
    fb::Database db(m_params);
    db.open();
    fb::runScript(db, script);
}
