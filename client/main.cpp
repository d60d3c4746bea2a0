// Melnor, the storekeeper's client.

#include "ClientSettings.h"
#include "ConnectionCheck.h"
#include "MelnorProgram.h"
#include "password/PasswordHash.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>

namespace melnor {

namespace {

// Goes to standard output when asked for with --help, and to standard error when the arguments are
// wrong.
const char* const usage =
    "Usage: Melnor [--config FILE] [--set-login ID | --check] [Qt's own options, such as -platform NAME]\n"
    "  --config FILE    the settings file (default: ~/.config/melnor/melnor.ini)\n"
    "  --set-login ID   set the accepted login (ID and password of digits only); the password is\n"
    "                   read from standard input\n"
    "  --check          connect to the server as Connect does, fetch the lists, say what happened\n"
    "                   and end (exit code 0, or 1 with the error)\n"
    "  --help           print this and end\n";

// Our own arguments out of `arguments` (the program's name first); what is left over is not ours.
QStringList takeOwn(const QStringList& arguments, QString& configPath, QString& setLogin, bool& help, bool& check)
{
    // The output parameters are written only when their option appears, so the caller's defaults
    // stand otherwise. When an option is repeated, the last value wins.
    QStringList others;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        // An option that needs a value but comes last does not match here and ends up among the
        // others, where it is treated as unknown. The ++i below takes the value, so it is not read
        // as an option itself.
        if (arg == QLatin1String("--config") && i + 1 < arguments.size())
            configPath = arguments.at(++i);
        else if (arg == QLatin1String("--set-login") && i + 1 < arguments.size())
            setLogin = arguments.at(++i);
        else if (arg == QLatin1String("--help") || arg == QLatin1String("-h"))
            help = true;
        else if (arg == QLatin1String("--check"))
            check = true;
        else
            others << arg;
    }
    return others;
}

} // namespace

// The arguments are sorted out before any Qt application object exists, so --help, --set-login and
// --check work without a screen. Exit codes: 0 for success, 1 for an error that is reported, 2 for
// wrong arguments; a normal run returns what the event loop gives.
int run(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QString configPath = ClientSettings::defaultPath();
    QString setLogin;
    bool help = false;
    bool check = false;
    const QStringList others = takeOwn(arguments, configPath, setLogin, help, check);
    if (help) {
        std::fputs(usage, stdout);
        return 0;
    }
    // Setting the login goes together with --config only; Qt's options mean nothing there.
    if (!setLogin.isEmpty() && (!others.isEmpty() || check)) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (!setLogin.isEmpty()) {
        try {
            setClientLogin(configPath, setLogin, password::readFromStandardInput());
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Melnor: %s\n", e.what());
            return 1;
        }
        std::printf("The login %s is set.\n", qPrintable(setLogin));
        return 0;
    }
    if (check) {
        // No window is opened for a check, so Qt's window options are refused as well.
        if (!others.isEmpty()) {
            std::fputs(usage, stderr);
            return 2;
        }
        // The check needs a Qt application object but no windows, so the core one is enough.
        QCoreApplication app(argc, argv);
        try {
            std::printf("%s\n", qPrintable(checkConnection(ClientSettings::load(configPath))));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "Melnor: %s\n", e.what());
            return 1;
        }
        return 0;
    }

    QApplication app(argc, argv); // takes Qt's own options out of the arguments
    {
        // The first pass could not tell Qt's options from mistyped ones. This second pass runs on
        // what Qt left over and throws the parsed values away: of "--config a.ini -platform
        // offscreen --foo" Qt removes the platform pair, our own pair is taken out, and "--foo"
        // remains, which ends the program with the usage.
        QString unused;
        bool unusedHelp = false, unusedCheck = false;
        if (!takeOwn(QCoreApplication::arguments(), unused, unused, unusedHelp, unusedCheck).isEmpty()) {
            std::fputs(usage, stderr);
            return 2;
        }
    }
    QApplication::setApplicationName(QStringLiteral("Melnor"));
    // A system that names no language gets the program's own: dates then read as dd.mm.yyyy.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication::setQuitOnLastWindowClosed(false); // the splash decides when the program ends
    // Loaded only now because a failure may be shown in a message box, which needs the
    // QApplication.
    ClientSettings settings;
    try {
        settings = ClientSettings::load(configPath);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Melnor: %s\n", e.what());
        // On a platform without a screen nobody could close the box.
        const QString platform = QGuiApplication::platformName();
        if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
            ui::messageBoxes().show(nullptr, ui::MessageBoxes::Icon::Stop, QStringLiteral("Melnor"),
                                    QString::fromUtf8(e.what()));
        return 1;
    }
    // Declared after app and therefore destroyed before it: the windows must be gone while the
    // QApplication still exists.
    MelnorProgram program(settings);
    // Queued, so quit runs from the event loop and not inside the splash's own closing; a quit
    // called before exec() would have no effect.
    QObject::connect(&program, &MelnorProgram::ended, &app, &QApplication::quit, Qt::QueuedConnection);
    program.start();
    return app.exec();
}

} // namespace melnor

int main(int argc, char* argv[]) { return melnor::run(argc, argv); }
