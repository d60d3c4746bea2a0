// tarvik-db: creates the warehouse database named by a server settings file.

#include "WarehouseDatabase.h"
#include "firebird/ConnectionSettings.h"
#include "firebird/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Creates the warehouse database that a Tarvik settings file names."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The server settings file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption demo(QStringLiteral("demo-data"), QStringLiteral("Fill it with the demo warehouse."));
    const QCommandLineOption replace(QStringLiteral("replace"),
                                     QStringLiteral("Delete a local database file that is already there."));
    parser.addOptions({config, demo, replace});
    parser.process(app);

    if (!parser.isSet(config)) {
        std::fputs("tarvik-db: --config FILE is required\n", stderr);
        return 2;
    }
    try {
        const fb::ConnectionParams params = fb::loadConnectionSettings(parser.value(config));
        if (parser.isSet(replace) && !params.throughServer() && QFile::exists(params.databaseName) &&
            !QFile::remove(params.databaseName))
            throw fb::Error(QStringLiteral("Cannot delete \"%1\"").arg(params.databaseName));
        warehouse::createDatabase(params, parser.isSet(demo));
        std::printf("%s\n", qPrintable(params.databaseName));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvik-db: %s\n", e.what());
        return 1;
    }
    return 0;
}
