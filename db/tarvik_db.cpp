// tarvik-db: creates the warehouse database named by a server settings file, brings an older one up
// to date, and checks (and repairs) its stock against the stock journal.

#include "db/SchemaVersion.h"
#include "db/StockCheck.h"
#include "db/WarehouseDatabase.h"
#include "firebird/ConnectionSettings.h"
#include "firebird/Error.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <cstdio>

namespace {

// The text goes in as an argument, so a percent sign in a path is printed and not read as a
// format.
void say(const QString& line) { std::printf("%s\n", qPrintable(line)); }

int create(const fb::ConnectionParams& params, bool demo, bool replace)
{
    // Only a local file can be deleted from here; with a server the name is a path on that side. A
    // file that is not there is no error, but one that cannot be deleted stops the run before
    // anything is created.
    if (replace && !params.throughServer() && QFile::exists(params.databaseName) && !QFile::remove(params.databaseName))
        throw fb::Error(QStringLiteral("Cannot delete \"%1\"").arg(params.databaseName));
    warehouse::createDatabase(params, demo);
    // Printed after createDatabase has returned, so a path on the output means that the database
    // was made.
    say(params.databaseName);
    return 0;
}

int upgrade(const fb::ConnectionParams& params)
{
    const warehouse::UpgradeResult result = warehouse::upgradeDatabase(params);
    // An empty list means that the version was current already; otherwise each step has its own
    // line.
    if (result.done.isEmpty())
        say(QStringLiteral("The database is at schema version %1 already; nothing to do.")
                .arg(warehouse::currentSchemaVersion));
    for (const QString& line : result.done)
        say(line);
    return 0;
}

// 0 when the stock agrees with its journal, 1 otherwise.
int check(const fb::ConnectionParams& params, const QString& configPath, bool repair)
{
    fb::Database database(params);
    database.open();
    // Versions before 3 have no stock journal to compare with, so the version is settled before
    // any stock is read.
    if (const QString refusal = warehouse::versionRefusal(database, configPath); !refusal.isEmpty())
        throw fb::Error(refusal);
    const warehouse::StockProof proof = warehouse::proveStock(database, repair);
    for (const QString& line :
         warehouse::proofLines(proof, repair ? QString() : QStringLiteral(" (tarvik-db --repair mends what it can)")))
        say(line);
    // Taken from the check that follows a repair, so a finding that could not be repaired still
    // gives 1.
    return proof.found.empty() ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarvik-db"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Creates the warehouse database that a Tarvik settings file names; with --upgrade, --check or "
        "--repair works on the one that is there. --check and --repair exit with 0 when the stock agrees "
        "with its journal and 1 otherwise."));
    parser.addHelpOption();
    const QCommandLineOption config(QStringLiteral("config"), QStringLiteral("The server settings file."),
                                    QStringLiteral("FILE"));
    const QCommandLineOption demo(QStringLiteral("demo-data"), QStringLiteral("Fill it with the demo warehouse."));
    const QCommandLineOption replace(QStringLiteral("replace"),
                                     QStringLiteral("Delete a local database file that is already there."));
    const QCommandLineOption upgradeOption(
        QStringLiteral("upgrade"),
        QStringLiteral("Bring a database of an earlier schema up to date, keeping its rows."));
    const QCommandLineOption checkOption(
        QStringLiteral("check"),
        QStringLiteral("List every processed row without its stock move and every stock that differs from its "
                       "journal."));
    const QCommandLineOption repairOption(
        QStringLiteral("repair"), QStringLiteral("Apply what the check finds missing, in one transaction, journaled "
                                                 "as a repair; then check."));
    parser.addOptions({config, demo, replace, upgradeOption, checkOption, repairOption});
    // Prints the help or complains of an unknown option and then ends the program itself, so the
    // code below sees only known options.
    parser.process(app);

    // Misuse of the command line gives 2, apart from the 1 of a failed run or a stock that
    // disagrees.
    if (!parser.isSet(config)) {
        std::fputs("tarvik-db: --config FILE is required\n", stderr);
        return 2;
    }
    // A repair ends with a check, so giving both options does the same as --repair alone.
    const bool checking = parser.isSet(checkOption) || parser.isSet(repairOption);
    // Counts the kinds of work asked for: --demo-data with --replace is one, --upgrade with
    // --check is two and is refused. Zero is allowed and means plain creation.
    if (int(parser.isSet(upgradeOption)) + int(checking) + int(parser.isSet(demo) || parser.isSet(replace)) > 1) {
        std::fputs("tarvik-db: --upgrade, --check or --repair, and creating (--demo-data, --replace), go alone\n",
                   stderr);
        return 2;
    }
    try {
        const fb::ConnectionParams params = fb::loadConnectionSettings(parser.value(config));
        if (parser.isSet(upgradeOption))
            return upgrade(params);
        if (checking)
            return check(params, parser.value(config), parser.isSet(repairOption));
        return create(params, parser.isSet(demo), parser.isSet(replace));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tarvik-db: %s\n", e.what());
        return 1;
    }
}
