/*
 * Finds out which schema version a Firebird database holds, words the refusal when the server
 * cannot serve it, and upgrades an older database in place. Creation and upgrade scripts are both
 * cut from one schema text by its version headings. The upgrade first checks the version and that
 * no one else is connected, then runs the missing sections, and in a separate transaction gives an
 * empty stock journal its opening rows.
 */
#include "db/SchemaVersion.h"

#include "db/WarehouseDatabase.h"
#include "firebird/Error.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <QRegularExpression>

namespace warehouse {

namespace {

// The query has to name its single result column N, since the value is fetched by that name.
std::int64_t count(fb::Transaction& transaction, const QString& sql)
{
    fb::Statement s(transaction);
    s.setSql(sql);
    s.execute();
    return s.value(QStringLiteral("N")).toInt64();
}

// Firebird keeps unquoted names in capitals, so the name must be given in capitals to be found.
// The three strings are spliced into the SQL text unescaped, so they should be literals, as in
// versionIn.
bool exists(fb::Transaction& transaction, const char* systemTable, const char* nameColumn, const char* name)
{
    return count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM %1 WHERE %2 = '%3'")
                                  .arg(QLatin1String(systemTable), QLatin1String(nameColumn), QLatin1String(name))) > 0;
}

// The tests run from the newest evidence to the oldest, because a later schema still holds the
// earlier tables. A database with ANNOUNCE_CHANGE but no SCHEMAVERSION table is version 2; tested
// for NOMENKLATURA first, it would pass for version 1. The result 0 means no warehouse, and an
// empty SCHEMAVERSION table gives 0 too.
int versionIn(fb::Transaction& transaction)
{
    if (exists(transaction, "RDB$RELATIONS", "RDB$RELATION_NAME", "SCHEMAVERSION")) {
        fb::Statement s(transaction);
        s.setSql(QStringLiteral("SELECT VERSION FROM SCHEMAVERSION"));
        s.execute();
        return s.eof() ? 0 : s.value(QStringLiteral("VERSION")).toInt32();
    }
    if (exists(transaction, "RDB$PROCEDURES", "RDB$PROCEDURE_NAME", "ANNOUNCE_CHANGE"))
        return 2;
    if (exists(transaction, "RDB$RELATIONS", "RDB$RELATION_NAME", "NOMENKLATURA"))
        return 1;
    return 0;
}

// The journal starts from the stock as it is; rows processed before it get a move that changes
// nothing, so that every processed row has its one move.
const char* const startingBalances = R"(
EXECUTE BLOCK RETURNS (GOODS INTEGER, PURCHASES INTEGER, SALES INTEGER)
AS
DECLARE K INTEGER;
DECLARE S INTEGER;
DECLARE R INTEGER;
BEGIN
    GOODS = 0;
    PURCHASES = 0;
    SALES = 0;
    FOR SELECT KODNOMENLATURA, KOLICHESTVOOST FROM NOMENKLATURA ORDER BY KODNOMENLATURA INTO :K, :S DO
    BEGIN
        EXECUTE PROCEDURE JOURNAL_MOVE(:K, COALESCE(:S, 0), :S, 'OPENING', NULL, NULL);
        GOODS = GOODS + 1;
    END
    FOR SELECT Z.KODZAKUPKI, Z.KODNOMENLATURA, G.KOLICHESTVOOST FROM ZAKUPKI Z
        LEFT JOIN NOMENKLATURA G ON G.KODNOMENLATURA = Z.KODNOMENLATURA
        WHERE Z.ZAKUPKINASKLADE = 't' ORDER BY Z.KODZAKUPKI INTO :R, :K, :S DO
    BEGIN
        EXECUTE PROCEDURE JOURNAL_MOVE(:K, 0, :S, 'OPENING', :R, NULL);
        PURCHASES = PURCHASES + 1;
    END
    FOR SELECT P.KODPRODAJI, P.KODNOMENLATURA, G.KOLICHESTVOOST FROM PRODAJI P
        LEFT JOIN NOMENKLATURA G ON G.KODNOMENLATURA = P.KODNOMENLATURA
        WHERE P.PRODAJINASKLADE = 'f' ORDER BY P.KODPRODAJI INTO :R, :K, :S DO
    BEGIN
        EXECUTE PROCEDURE JOURNAL_MOVE(:K, 0, :S, 'OPENING', NULL, :R);
        SALES = SALES + 1;
    END
    SUSPEND;
END)";

} // namespace

int schemaVersion(fb::Database& database)
{
    fb::Transaction transaction(database, {QStringLiteral("read"), QStringLiteral("read_committed")});
    return versionIn(transaction);
}

namespace {

// The sections of the schema from version `first` to `last`, as the script has them.
QString sections(int first, int last)
{
    // MultilineOption lets ^ match at the start of each line. A heading such as "-- Schema version
    // 2:" captures 2.
    static const QRegularExpression heading(QStringLiteral("^-- Schema version (\\d+):"),
                                            QRegularExpression::MultilineOption);
    const QString schema = schemaScript();
    // The end defaults to the end of the text, because the last section has no heading after it.
    // For first 2 and last 3 the cut runs from heading 2 up to heading 4, or to the end of the
    // text if there is no heading 4. A missing first heading leaves -1 and gives an empty string.
    qsizetype from = -1, to = schema.size();
    for (auto it = heading.globalMatch(schema); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        const int version = m.captured(1).toInt();
        if (version == first)
            from = m.capturedStart();
        if (version == last + 1)
            to = m.capturedStart();
    }
    return from < 0 ? QString() : schema.mid(from, to - from);
}

} // namespace

QString upgradeScript(int fromVersion) { return sections(fromVersion + 1, currentSchemaVersion); }

// The cut starts at the heading of version 1 and drops whatever stands above it, so the dialect
// statement is put in front here.
QString schemaScriptOf(int version) { return QStringLiteral("SET SQL DIALECT 3;\n") + sections(1, version); }

// An empty result means the database can be served. Version 0 has to be tested before the "older"
// case, which it would also satisfy, and an upgrade cannot help a database with no warehouse.
QString versionRefusal(fb::Database& database, const QString& configPath)
{
    const int version = schemaVersion(database);
    const QString name = database.params().databaseName;
    if (version == currentSchemaVersion)
        return {};
    if (version == 0)
        return QStringLiteral("The database %1 holds no warehouse: create one with: tarvik-db --config %2")
            .arg(name, configPath);
    if (version < currentSchemaVersion)
        return QStringLiteral(
                   "The database %1 has schema version %2, and this version of Tarvik serves schema %3 only; "
                   "bring it up to date in place with: tarvik-db --config %4 --upgrade")
            .arg(name)
            .arg(version)
            .arg(currentSchemaVersion)
            .arg(configPath);
    return QStringLiteral("The database %1 has schema version %2, newer than this Tarvik's %3: "
                          "serve it with the Tarvik that made it")
        .arg(name)
        .arg(version)
        .arg(currentSchemaVersion);
}

// Throws fb::Error for a database with no warehouse, with a newer schema or with other
// connections, in each case before anything is changed. A database already at the current version
// skips the script but still goes through the journal step.
UpgradeResult upgradeDatabase(const fb::ConnectionParams& params)
{
    fb::Database database(params);
    database.open();
    UpgradeResult result;
    {
        // The enclosing block ends this transaction before the script starts changing the schema.
        fb::Transaction transaction(database);
        result.fromVersion = versionIn(transaction);
        if (result.fromVersion == 0)
            throw fb::Error(QStringLiteral("The database %1 holds no warehouse to upgrade").arg(params.databaseName));
        if (result.fromVersion > currentSchemaVersion)
            throw fb::Error(QStringLiteral("The database %1 has schema version %2, newer than this program's %3")
                                .arg(params.databaseName)
                                .arg(result.fromVersion)
                                .arg(currentSchemaVersion));
        // The system flag leaves out Firebird's own background attachments and the second
        // condition this connection, so what remains are other users of the database.
        const std::int64_t others =
            count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0 "
                                              "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION"));
        if (others > 0)
            throw fb::Error(QStringLiteral("The database %1 is in use by %2 other connections: stop the Tarvik "
                                           "servers and other programs on it first")
                                .arg(params.databaseName)
                                .arg(others));
    }
    if (result.fromVersion < currentSchemaVersion) {
        fb::runScript(database, upgradeScript(result.fromVersion), fb::ScriptCommits::AtCommitOnly);
        result.done << QStringLiteral("The schema went from version %1 to %2.")
                           .arg(result.fromVersion)
                           .arg(currentSchemaVersion);
    }
    // A second transaction: the journal's rows can be written only once its table is committed. An
    // upgrade stopped between the two finds the journal empty and starts it now.
    fb::Transaction transaction(database);
    const bool emptyJournal = count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM STOCKJOURNAL")) == 0;
    // With no goods, purchases or sales there is nothing to open the journal with, so an empty
    // warehouse gets neither rows nor a message.
    const bool stock = count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM NOMENKLATURA")) > 0 ||
                       count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM ZAKUPKI")) > 0 ||
                       count(transaction, QStringLiteral("SELECT COUNT(*) AS N FROM PRODAJI")) > 0;
    if (emptyJournal && stock) {
        fb::Statement s(transaction);
        // The block writes one move per goods row, per received purchase and per shipped sale,
        // then returns its three counters as a single row. With 3 goods, 2 received purchases and
        // 1 shipped sale it writes 6 moves and returns 3, 2 and 1.
        s.setSql(QString::fromLatin1(startingBalances));
        s.execute();
        result.done << QStringLiteral("The stock journal starts with the stock of %1 goods rows, and %2 purchase and "
                                      "%3 sales rows processed before it.")
                           .arg(s.value(QStringLiteral("GOODS")).toInt32())
                           .arg(s.value(QStringLiteral("PURCHASES")).toInt32())
                           .arg(s.value(QStringLiteral("SALES")).toInt32());
        s.close();
    }
    // The opening rows become permanent only here; a failure before this leaves the journal empty,
    // and the next run fills it.
    transaction.commit();
    database.close();
    // In Firebird an interval of 0 turns the automatic sweep off. This is also done when no
    // upgrade was needed.
    fb::Database::setSweepInterval(params, 0);
    return result;
}

} // namespace warehouse
