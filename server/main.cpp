// Tarvik, the application server.

#include "ChangeListener.h"
#include "ServerCommandLine.h"
#include "ServerRegistration.h"
#include "ServerSettings.h"
#include "SessionServing.h"
#include "StopSignals.h"
#include "UserAdmin.h"
#include "password/PasswordHash.h"
#include "untMainServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>

namespace tarvik {

namespace {

QString programPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

void fail(const QString& message) { std::fprintf(stderr, "Tarvik: %s\n", qPrintable(message)); }

void warnAbout(const QStringList& unknown)
{
    for (const QString& argument : unknown)
        fail(ServerCommandLine::warning(argument));
}

// Registration before the program body, as the platform's COM-server start-up does it.
int registration(const ServerCommandLine& line, const QString& configPath)
{
    automation::Registry registry(ServerSettings::registryPath(configPath));
    try {
        if (line.unregServer)
            ServerRegistration::unregisterServer(registry);
        else
            ServerRegistration::registerServer(registry, programPath());
    } catch (const std::exception& e) {
        // An ordinary start goes on without; only an explicit registration fails for it.
        if (line.regServer || line.unregServer) {
            fail(QString::fromUtf8(e.what()));
            return 1;
        }
    }
    return 0;
}

int setUser(const ServerCommandLine& line, const QString& configPath)
{
    try {
        const ServerSettings settings = ServerSettings::load(configPath);
        UserAdmin::setUser(settings.database, line.setUser, password::readFromStandardInput(), line.teacher);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }
    std::printf("The user %s is set.\n", qPrintable(line.setUser));
    return 0;
}

} // namespace

int run(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ServerCommandLine line = ServerCommandLine::parse(arguments);
    if (!line.error.isEmpty()) {
        fail(line.error);
        std::fputs(qPrintable(ServerCommandLine::usage()), stderr);
        return 2;
    }
    const QString configPath = line.configPath.isEmpty() ? ServerSettings::defaultPath() : line.configPath;
    // Qt plays no part in the starts that end at once; in the others it takes its own arguments first.
    if (!line.setUser.isEmpty() || line.regServer || line.unregServer)
        warnAbout(line.unknown);
    if (!line.setUser.isEmpty())
        return setUser(line, configPath);
    if (const int rc = registration(line, configPath); rc != 0 || line.regServer || line.unregServer)
        return rc;

    // Refused settings end the start before any window, so that it needs no display and waits on no box.
    ServerSettings settings;
    try {
        settings = ServerSettings::load(configPath);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what()));
        return 1;
    }

    StopSignals::block(); // before the application or the database engine starts a thread
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Tarvik"));
    warnAbout(ServerCommandLine::parse(QCoreApplication::arguments().mid(1)).unknown);
    // A system that names no language gets the program's own, for the log's dates.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));

    // The window first, so that it counts the first session.
    auto frmMainServer = std::make_unique<TfrmMainServer>();
    // Other servers can share a database only through a Firebird server; their changes come as events.
    std::unique_ptr<ChangeListener> listener;
    if (settings.database.throughServer()) {
        listener = std::make_unique<ChangeListener>(settings.database, settings.notices);
        listener->waitListening(5000); // it goes on trying if not
    }
    std::unique_ptr<remote::SocketDispatcher> dispatcher;
    try {
        dispatcher = SessionServing::start(settings.dispatcher, settings.database, settings.notices);
    } catch (const std::exception& e) {
        fail(QString::fromUtf8(e.what())); // as refused settings: no box that would wait without a display
        return 1;
    }
    std::printf("Tarvik listens on %s:%u\n", qPrintable(settings.dispatcher.address), unsigned{dispatcher->port()});
    std::fflush(stdout);

    if (line.embedding || line.automation) {
        frmMainServer->setEndWithLastSession(true);
        QObject::connect(frmMainServer.get(), &TfrmMainServer::lastSessionReleased, &app, &QApplication::quit);
    }
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, &app, [](int signalNumber) {
        std::fprintf(stderr, "Tarvik: stopping on signal %d\n", signalNumber);
        QApplication::quit();
    });
    frmMainServer->show();
    const int rc = app.exec();
    // The window goes first, so that the ending sessions post to nobody; then every connection is
    // closed and its session released, which rolls back what it had not committed.
    frmMainServer.reset();
    listener.reset();
    dispatcher->stop();
    return rc;
}

} // namespace tarvik

int main(int argc, char* argv[]) { return tarvik::run(argc, argv); }
