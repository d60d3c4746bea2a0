// Tarvik, the application server.

#include "changes/ChangeListener.h"
#include "events/ServiceLog.h"
#include "net/ThreadGuard.h"
#include "password/PasswordHash.h"
#include "serving/ServerCore.h"
#include "serving/ServerRegistration.h"
#include "serving/SessionServing.h"
#include "serving/StopSignals.h"
#include "settings/ServerCommandLine.h"
#include "settings/ServerSettings.h"
#include "start/StartCheck.h"
#include "start/UserAdmin.h"
#include "window/untMainServer.h"

#include <QApplication>
#include <QFileInfo>
#include <QLocale>
#include <cstdio>
#include <functional>

namespace tarvik {

namespace {

QString programPath() { return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath(); }

void fail(const QString& message) { ServiceLog::write(QStringLiteral("Tarvik: ") + message); }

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

// What both modes do once the receiver of the sessions' events is there (`front`: the window, or the
// service's ServerCore): serve until a stop, then end every session. `say` is where messages go;
// `listening` runs once the port is had.
int serve(const ServerCommandLine& line, const QString& configPath, const ServerSettings& settings, ServerCore& core,
          std::unique_ptr<QObject> front, const std::function<void(const QString&)>& say,
          const std::function<void()>& listening = {})
{
    if (const QString refusal = StartCheck::prepare(settings, configPath, say); !refusal.isEmpty()) {
        say(refusal);
        return 1;
    }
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
        say(QString::fromUtf8(e.what())); // as refused settings: no box that would wait without a display
        return 1;
    }
    ServiceLog::writeToStandardOutput(
        QStringLiteral("Tarvik listens on %1:%2").arg(settings.dispatcher.address).arg(dispatcher->port()));

    if (line.embedding || line.automation) {
        core.setEndWithLastSession(true);
        QObject::connect(&core, &ServerCore::lastSessionReleased, QCoreApplication::instance(),
                         &QCoreApplication::quit);
    }
    if (listening)
        listening();
    StopSignals stopSignals;
    QObject::connect(&stopSignals, &StopSignals::stopRequested, QCoreApplication::instance(), [&say](int signalNumber) {
        say(QStringLiteral("stopping on signal %1").arg(signalNumber));
        QCoreApplication::quit();
    });
    const int rc = QCoreApplication::exec();
    if (const int dropped = core.notices().stop(); dropped > 0)
        say(QStringLiteral("%1 notices not sent: dropped at the stop").arg(dropped));
    // The receiver goes first, so that the ending sessions post to nobody; then every connection is
    // closed and its session released, which rolls back what it had not committed.
    front.reset();
    listener.reset();
    dispatcher->stop();
    StartCheck::markStopped(settings);
    return rc;
}

void prepareApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("Tarvik"));
    warnAbout(ServerCommandLine::parse(QCoreApplication::arguments().mid(1)).unknown);
    // A system that names no language gets the program's own, for the log's dates.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    // A serving thread's unexpected end is one of the server's lines too.
    net::setThreadFailureLog([](const QString& text) { ServiceLog::write(QStringLiteral("Tarvik: ") + text); });
}

// The window: the count, the log and the boxes on the screen.
int runWindow(int argc, char* argv[], const ServerCommandLine& line, const QString& configPath,
              const ServerSettings& settings)
{
    QApplication app(argc, argv);
    prepareApplication();
    // The window first, so that it counts the first session.
    auto frmMainServer = std::make_unique<TfrmMainServer>();
    TfrmMainServer& window = *frmMainServer;
    return serve(line, configPath, settings, window.core(), std::move(frmMainServer), fail,
                 [&window] { window.show(); });
}

// The service: no display and no widget; the count, the log and the boxes' texts on standard error,
// so that nothing waits for a click.
int runService(int argc, char* argv[], const ServerCommandLine& line, const QString& configPath,
               const ServerSettings& settings)
{
    QCoreApplication app(argc, argv);
    prepareApplication();
    auto core = std::make_unique<ServerCore>();
    const auto log = [](const QString& text) { ServiceLog::write(QStringLiteral("Tarvik: ") + text); };
    QObject::connect(core.get(), &ServerCore::countChanged,
                     [log](int count) { log(QStringLiteral("clients: %1").arg(count)); });
    QObject::connect(core.get(), &ServerCore::logLine, log);
    QObject::connect(core.get(), &ServerCore::boxRequested, [log](ServerCore::Box, const QString& text) { log(text); });
    ServerCore& receiver = *core;
    return serve(line, configPath, settings, receiver, std::move(core), log);
}

// Whether the platform Qt would take has a display to open on (X or Wayland as named, or either).
bool displayFor(const QString& platform)
{
    const bool x = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (platform.isEmpty())
        return x || wayland;
    if (platform.startsWith(QLatin1String("xcb")))
        return x;
    if (platform.startsWith(QLatin1String("wayland")))
        return wayland;
    return true; // offscreen, vnc and the like need none
}

} // namespace

int run(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const ServerCommandLine line = ServerCommandLine::parse(arguments);
    // Every line of the service, its refusals at the start too, is stamped for the journal.
    ServiceLog::setTimestamped(line.noWindow);
    if (!line.error.isEmpty()) {
        fail(line.error);
        std::fputs(qPrintable(ServerCommandLine::usage()), stderr);
        return 2;
    }
    if (line.help) {
        std::fputs(qPrintable(ServerCommandLine::usage()), stdout);
        return 0;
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

    // Without a display Qt would abort the window's start: say what to do instead.
    if (!line.noWindow && !displayFor(qEnvironmentVariable("QT_QPA_PLATFORM"))) {
        fail(QStringLiteral("There is no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                            "start Tarvik with --no-window to serve without one"));
        return 1;
    }

    StopSignals::block(); // before the application or the database engine starts a thread
    return line.noWindow ? runService(argc, argv, line, configPath, settings)
                         : runWindow(argc, argv, line, configPath, settings);
}

} // namespace tarvik

int main(int argc, char* argv[]) { return tarvik::run(argc, argv); }
