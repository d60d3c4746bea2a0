#include "start/StartCheck.h"

#include "db/SchemaVersion.h"
#include "db/StockCheck.h"
#include "firebird/Error.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QSaveFile>

namespace tarvik {

namespace StartCheck {

namespace {

// The process that wrote a mark: its id, or 0 for a mark that cannot be read.
qint64 markedProcess(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    return QString::fromLatin1(file.readLine()).trimmed().toLongLong();
}

// Whether `pid` is a Tarvik other than this one: a process id handed on to another program does not count.
bool tarvikRunning(qint64 pid)
{
    if (pid <= 0 || pid == QCoreApplication::applicationPid())
        return false;
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Tarvik";
}

void checkStock(fb::Database& database, const ServerSettings& settings, const QString& configPath,
                const std::function<void(const QString&)>& say)
{
    say(QStringLiteral("the last stop was not clean: checking the stock against its journal"));
    const warehouse::StockProof proof = warehouse::proveStock(database, settings.recovery.repair);
    for (const QString& line :
         warehouse::proofLines(proof, QStringLiteral("; mend it with: tarvik-db --config %1 --repair (or set "
                                                     "[Recovery] Repair=true)")
                                          .arg(configPath)))
        say(line);
    // The engine's own damage shows only at a sweep: what keeps the next one harmless.
    say(QStringLiteral("before the database is swept, stop Tarvik and mend the engine's pointer pages: gfix -v -full "
                       "%1 (docs/stock-journal.md)")
            .arg(settings.database.databaseName));
}

} // namespace

QString prepare(const ServerSettings& settings, const QString& configPath,
                const std::function<void(const QString&)>& say)
{
    const QString& mark = settings.recovery.markFile;
    const qint64 before = QFile::exists(mark) ? markedProcess(mark) : -1;
    if (tarvikRunning(before))
        return QStringLiteral("The Tarvik of process %1 is running with the mark file %2: stop it, or give each "
                              "server a [Recovery] MarkFile of its own")
            .arg(before)
            .arg(mark);

    try {
        fb::Database database(settings.database);
        database.open();
        if (const QString refusal = warehouse::versionRefusal(database, configPath); !refusal.isEmpty())
            return refusal;
        if (before >= 0)
            checkStock(database, settings, configPath, say);
    } catch (const fb::Error& e) {
        // Served all the same, as ever: every session says so until the database is back.
        say(QStringLiteral("the database cannot be checked at the start: %1").arg(e.message()));
    }

    QSaveFile file(mark);
    const QByteArray text = QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                            QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toLatin1() + '\n';
    if (!file.open(QIODevice::WriteOnly) || file.write(text) != text.size() || !file.commit())
        say(QStringLiteral("cannot write the mark file %1 (%2): an unclean stop will go unnoticed")
                .arg(mark, file.errorString()));
    return {};
}

void markStopped(const ServerSettings& settings) { QFile::remove(settings.recovery.markFile); }

} // namespace StartCheck

} // namespace tarvik
