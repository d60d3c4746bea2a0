// Melnor, the storekeeper's client.

#include "ClientSettings.h"
#include "MelnorProgram.h"
#include "password/PasswordHash.h"
#include "ui/MessageBoxes.h"

#include <QApplication>
#include <QLocale>
#include <cstdio>

namespace melnor {

int run(int argc, char* argv[])
{
    QString configPath = ClientSettings::defaultPath();
    QString setLogin;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--config") && i + 1 < argc)
            configPath = QString::fromLocal8Bit(argv[++i]);
        else if (arg == QLatin1String("--set-login") && i + 1 < argc)
            setLogin = QString::fromLocal8Bit(argv[++i]);
        else {
            std::fprintf(stderr,
                         "Usage: Melnor [--config FILE] [--set-login ID]\n"
                         "  --set-login ID   set the accepted login (ID and password of digits only); the password is\n"
                         "                   read from standard input\n");
            return 2;
        }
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

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Melnor"));
    // A system that names no language gets the program's own: dates then read as dd.mm.yyyy.
    if (QLocale::system().language() == QLocale::C)
        QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QApplication::setQuitOnLastWindowClosed(false); // the splash decides when the program ends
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
    MelnorProgram program(settings);
    QObject::connect(&program, &MelnorProgram::ended, &app, &QApplication::quit, Qt::QueuedConnection);
    program.start();
    return app.exec();
}

} // namespace melnor

int main(int argc, char* argv[]) { return melnor::run(argc, argv); }
