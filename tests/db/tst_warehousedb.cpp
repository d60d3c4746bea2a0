/*
 * Runs the tarvik-db program against Firebird test databases and compares what it prints, its exit
 * code and the stock and flags left in the tables. One test damages consistent rows with an SQL
 * script, then expects --check to name the damage and --repair to mend it or say that it cannot.
 * Another upgrades older schemas and makes sure that the stock and flags stay and the journal goes
 * on from there. The last looks at the settings of a new database.
 */
#include "TarvikSettings.h"
#include "TestDatabase.h"
#include "WarehouseRows.h"
#include "db/SchemaVersion.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Goods 2 (stock 10) and 5 (20); purchase rows 1 (goods 2, 7) and 2 (goods 5, 3); sales row 1 (goods 5, 4).
const char* const rows = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO NOMENKLATURA VALUES (5, 'Гайка', 'шт', 1, 20);
    INSERT INTO CLIENTS (KODCLIENT, NAIMENOVANIE) VALUES (1, 'ООО «СтройДом»');
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 7, 28, 2, 1, 'ПН-1', NULL);
    INSERT INTO ZAKUPKI VALUES (2, DATE '2026-12-01', 3, 3, 5, 1, 'ПН-1', NULL);
    INSERT INTO PRODAJI VALUES (1, 4, 4, 1, DATE '2026-12-01', 5, 'РН-1', NULL);
    COMMIT;
)";

// A row processed as Tarvik does it: the flag, then the stock, in one transaction.
QString processed(const char* table, const char* key, const char* flag, int row, int goods, int change)
{
    // QString::arg fills the lowest numbered marker left, so the last three calls set %5 to the
    // row, %6 to the change and %7 to the goods. A table starting with Z gets the flag 't', any
    // other 'f'. The change is added as given, so a shipment needs a negative one. Flag and stock
    // share one COMMIT because the mark that names the move belongs to the transaction.
    return QStringLiteral("UPDATE %1 SET %3 = '%4' WHERE %2 = %5;\n"
                          "UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST + %6 WHERE KODNOMENLATURA = %7;\n"
                          "COMMIT;\n")
        .arg(QLatin1String(table), QLatin1String(key), QLatin1String(flag), QLatin1String(table[0] == 'Z' ? "t" : "f"))
        .arg(row)
        .arg(change)
        .arg(goods);
}
const QString receivedRowOne = processed("ZAKUPKI", "KODZAKUPKI", "ZAKUPKINASKLADE", 1, 2, 7);
// The goods rows' journal trigger off, as if its rows were lost, and on again.
QString unjournaled(const QString& sql)
{
    // The trigger's new state takes effect with its COMMIT, so the statements are fenced by
    // commits on both sides. The sql must end with its own semicolon, since a COMMIT follows it
    // directly.
    return QStringLiteral("ALTER TRIGGER NOMENKLATURA_JOURNAL INACTIVE;\nCOMMIT;\n") + sql +
           QStringLiteral("\nCOMMIT;\nALTER TRIGGER NOMENKLATURA_JOURNAL ACTIVE;\nCOMMIT;\n");
}
// A flag set without its move: the mark that names the move is cleared before any stock change.
QString flaggedWithoutMove(const char* table, const char* key, const char* flag, const char* value, int row)
{
    // The terminator changes to ^ while the block is read, since the block has semicolons of its
    // own. Setting a context variable to NULL removes it.
    return QStringLiteral("SET TERM ^ ;\nEXECUTE BLOCK AS BEGIN UPDATE %1 SET %3 = '%4' WHERE %2 = %5; "
                          "RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVIK_MOVE', NULL); END^\nSET TERM ; ^\nCOMMIT;\n")
        .arg(QLatin1String(table), QLatin1String(key), QLatin1String(flag), QLatin1String(value))
        .arg(row);
}

} // namespace

class TestWarehouseDb : public QObject {
    Q_OBJECT

private slots:
    void checkFindsAndRepairMends_data();
    void checkFindsAndRepairMends();
    void upgradeKeepsEveryRowAndStartsTheJournal_data();
    void upgradeKeepsEveryRowAndStartsTheJournal();
    void newDatabasesAreNeverSweptByTheEngine();

private:
    struct Run {
        // Stays -1 when the program does not start or finish in time, which matches neither of the
        // codes the tests expect, 0 and 1.
        int exitCode = -1;
        QStringList lines;
    };
    // tarvik-db with a settings file naming the database, and these arguments.
    Run tarvikDb(const TestDatabase& db, const QStringList& arguments);
    // "goods:stock" of every goods row, then the purchase and the sales flags ("~" for NULL).
    static QString state(const TestDatabase& db);
};

TestWarehouseDb::Run TestWarehouseDb::tarvikDb(const TestDatabase& db, const QStringList& arguments)
{
    // Must outlive the program, which reads its settings from here. The QProcess is declared later
    // and so destroyed first, killing a program that still runs.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("tarvik.ini"));
    testing::TarvikSettings{db.params(), {}, {}, {}}.writeTo(config);
    QProcess process;
    process.start(QStringLiteral(TARVIK_DB_PATH), QStringList{QStringLiteral("--config"), config} + arguments);
    if (!process.waitForFinished(60000))
        return {};
    Run run;
    run.exitCode = process.exitCode();
    // Standard output comes first and the error stream after it, whatever order the program wrote
    // them in, so expected lines must follow that order.
    run.lines = QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError())
                    .split(u'\n', Qt::SkipEmptyParts);
    return run;
}

QString TestWarehouseDb::state(const TestDatabase& db)
{
    // The sorted subquery fixes the order of the list, and the cast makes text of the blob that
    // LIST returns. LIST skips NULL, so without COALESCE an unset flag would vanish. The undamaged
    // rows give 2:10,5:20|~~|~.
    return db.scalar(QStringLiteral("SELECT CAST(LIST(KODNOMENLATURA || ':' || COALESCE(KOLICHESTVOOST, '~'), ',') AS "
                                    "VARCHAR(2000)) AS V FROM "
                                    "(SELECT * FROM NOMENKLATURA ORDER BY KODNOMENLATURA)"))
               .toText() +
           u'|' +
           db.scalar(QStringLiteral("SELECT CAST(LIST(COALESCE(ZAKUPKINASKLADE, '~'), '') AS VARCHAR(2000)) AS V FROM "
                                    "(SELECT * FROM ZAKUPKI ORDER BY KODZAKUPKI)"))
               .toText() +
           u'|' +
           db.scalar(QStringLiteral("SELECT CAST(LIST(COALESCE(PRODAJINASKLADE, '~'), '') AS VARCHAR(2000)) AS V FROM "
                                    "(SELECT * FROM PRODAJI ORDER BY KODPRODAJI)"))
               .toText();
}

void TestWarehouseDb::checkFindsAndRepairMends_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QStringList>("findings");
    QTest::addColumn<QStringList>("left"); // what the repair cannot mend
    QTest::addColumn<QString>("state");    // after the repair

    // The flag is believed and the missing move is made: goods 2 goes from 10 to 10 + 7 = 17, and
    // the flag stays.
    QTest::newRow("a received row without its stock change")
        << flaggedWithoutMove("ZAKUPKI", "KODZAKUPKI", "ZAKUPKINASKLADE", "t", 1)
        << QStringList{QStringLiteral(
               "Purchase row 1 is flagged received, but the journal has no move for it (goods 2, quantity 7)")}
        << QStringList{} << QStringLiteral("2:17,5:20|t~|~");
    // A shipped row is flagged 'f', not 't', and takes its quantity off: 20 - 4 = 16.
    QTest::newRow("a shipped row without its stock change")
        << flaggedWithoutMove("PRODAJI", "KODPRODAJI", "PRODAJINASKLADE", "f", 1)
        << QStringList{QStringLiteral(
               "Sales row 1 is flagged shipped, but the journal has no move for it (goods 5, quantity 4)")}
        << QStringList{} << QStringLiteral("2:10,5:16|~~|f");
    // Here the journal is believed, not the stock: 120 goes back to the last balance of 20.
    QTest::newRow("a stock changed without its journal")
        << unjournaled(QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = 120 WHERE KODNOMENLATURA = 5;"))
        << QStringList{QStringLiteral("Goods 5: the stock is 120, its journal's last balance 20")} << QStringList{}
        << QStringLiteral("2:10,5:20|~~|~");
    // Both halves of the move are there but its journal row: counted once, not twice.
    QTest::newRow("a received row and its stock change without the journal row")
        << unjournaled(receivedRowOne)
        << QStringList{QStringLiteral("Purchase row 1 is flagged received, but the journal has no move for it (goods "
                                      "2, quantity 7)"),
                       QStringLiteral("Goods 2: the stock is 17, its journal's last balance 10")}
        << QStringList{} << QStringLiteral("2:17,5:20|t~|~");
    // The journaled move counts more than the lost flag: the flag is set again and the stock stays
    // at 17, not moved a second time.
    QTest::newRow("a journaled move whose flag was lost")
        << receivedRowOne + QStringLiteral("UPDATE ZAKUPKI SET ZAKUPKINASKLADE = NULL WHERE KODZAKUPKI = 1;\nCOMMIT;\n")
        << QStringList{QStringLiteral(
               "The journal has a move for purchase row 1 (goods 2, change 7), but the row is not flagged received")}
        << QStringList{} << QStringLiteral("2:17,5:20|t~|~");
    // With no balance in the journal to go by, the stock of 5 stands.
    QTest::newRow("goods the journal does not know")
        << unjournaled(QString::fromUtf8("INSERT INTO NOMENKLATURA VALUES (9, 'Шайба', 'шт', 1, 5);"))
        << QStringList{QStringLiteral("Goods 9 has no moves in the journal (stock 5)")} << QStringList{}
        << QStringLiteral("2:10,5:20,9:5|~~|~");
    // The insert is committed with the trigger on, so the journal has a balance of 5 for goods 9;
    // the delete alone goes unjournaled. The repair does not bring the goods back.
    QTest::newRow("goods gone without their journal row")
        << QString::fromUtf8("INSERT INTO NOMENKLATURA VALUES (9, 'Шайба', 'шт', 1, 5);\nCOMMIT;\n") +
               unjournaled(QStringLiteral("DELETE FROM NOMENKLATURA WHERE KODNOMENLATURA = 9;"))
        << QStringList{QStringLiteral("Goods 9 is gone, but its journal's last balance is 5")} << QStringList{}
        << QStringLiteral("2:10,5:20|~~|~");
    // The trigger is on throughout, so stock and journal agree at 10 + 7 + 7 = 24 and the doubled
    // move is the one finding. It stays after the repair, hence its place in both lists.
    QTest::newRow("a row received twice: reported, not undone")
        << receivedRowOne +
               QStringLiteral("UPDATE ZAKUPKI SET ZAKUPKINASKLADE = NULL WHERE KODZAKUPKI = 1;\nCOMMIT;\n") +
               receivedRowOne
        << QStringList{QStringLiteral("Purchase row 1 has 2 moves in the journal")}
        << QStringList{QStringLiteral("Purchase row 1 has 2 moves in the journal")} << QStringLiteral("2:24,5:20|t~|~");
}

void TestWarehouseDb::checkFindsAndRepairMends()
{
    QFETCH(QString, damage);
    QFETCH(QStringList, findings);
    QFETCH(QStringList, left);
    QFETCH(QString, state);
    const TestDatabase db(QString::fromUtf8(rows));
    const Run clean = tarvikDb(db, {QStringLiteral("--check")});
    QCOMPARE(clean.lines, QStringList{QStringLiteral("The stock agrees with its journal.")});
    QCOMPARE(clean.exitCode, 0);

    db.run(damage);
    const Run check = tarvikDb(db, {QStringLiteral("--check")});
    // The whole output is compared, so an extra finding fails too. The count has no plural rule:
    // one finding reads "1 findings".
    QCOMPARE(check.lines,
             findings + QStringList{QStringLiteral("%1 findings: the stock does not agree with its journal (tarvik-db "
                                                   "--repair mends what it can).")
                                        .arg(findings.size())});
    QCOMPARE(check.exitCode, 1);

    const Run repair = tarvikDb(db, {QStringLiteral("--repair")});
    QStringList expected;
    for (const QString& f : findings)
        expected << (left.contains(f) ? QStringLiteral("Cannot repair: ") : QStringLiteral("Repaired: ")) + f;
    // Repaired lines come before the others; the stable partition keeps the findings' own order
    // within both groups, which matters once a row has both kinds.
    std::stable_partition(expected.begin(), expected.end(),
                          [](const QString& l) { return l.startsWith(QLatin1String("Repaired")); });
    // What is left is listed a second time, without a prefix, then comes the summary, here without
    // the hint at --repair.
    expected << left
             << (left.isEmpty()
                     ? QStringLiteral("The stock agrees with its journal.")
                     : QStringLiteral("%1 findings: the stock does not agree with its journal.").arg(left.size()));
    QCOMPARE(repair.lines, expected);
    QCOMPARE(repair.exitCode, left.isEmpty() ? 0 : 1);
    // this-> is needed because the fetched column named state hides the member function.
    QCOMPARE(this->state(db), state);
}

void TestWarehouseDb::upgradeKeepsEveryRowAndStartsTheJournal_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("the schema before the journal") << 2;
    QTest::newRow("the schema before the change notices") << 1;
}

void TestWarehouseDb::upgradeKeepsEveryRowAndStartsTheJournal()
{
    QFETCH(int, version);
    const TestDatabase db(warehouseRows(), version);
    const QString before = state(db);
    const Run upgrade = tarvikDb(db, {QStringLiteral("--upgrade")});
    // An upgrade from version 1 goes to 3 in one run, with a single line for it. The counts depend
    // on warehouseRows() and change with those rows.
    QCOMPARE(upgrade.lines,
             (QStringList{QStringLiteral("The schema went from version %1 to 3.").arg(version),
                          QStringLiteral("The stock journal starts with the stock of 8 goods rows, and 4 "
                                         "purchase and 3 sales rows processed before it.")}));
    QCOMPARE(upgrade.exitCode, 0);
    QCOMPARE(state(db), before);
    QCOMPARE(db.scalar(QStringLiteral("SELECT VERSION AS V FROM SCHEMAVERSION")).toInt32(), 3);
    // An interval of 0 turns Firebird's automatic sweep off.
    QCOMPARE(db.scalar(QStringLiteral("SELECT MON$SWEEP_INTERVAL AS V FROM MON$DATABASE")).toInt32(), 0);
    QCOMPARE(tarvikDb(db, {QStringLiteral("--check")}).exitCode, 0);
    // The change notices' triggers are there too, and the journal goes on from its start.
    QCOMPARE(db.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM RDB$PROCEDURES WHERE RDB$PROCEDURE_NAME = "
                                      "'ANNOUNCE_CHANGE'"))
                 .toInt32(),
             1);
    // Receives 25 of goods 6 in purchase row 7. The journal must then show a balance of 1525, so
    // the upgrade has to have started it from 1500.
    db.run(processed("ZAKUPKI", "KODZAKUPKI", "ZAKUPKINASKLADE", 7, 6, 25));
    QCOMPARE(db.scalar(QStringLiteral("SELECT CAUSE || ':' || CHANGEQTY || ':' || STOCKAFTER AS V FROM STOCKJOURNAL "
                                      "WHERE KODZAKUPKI = 7"))
                 .toText(),
             QStringLiteral("RECEIVE:25:1525"));
    QCOMPARE(tarvikDb(db, {QStringLiteral("--check")}).exitCode, 0);
    QCOMPARE(tarvikDb(db, {QStringLiteral("--upgrade")}).lines,
             QStringList{QStringLiteral("The database is at schema version 3 already; nothing to do.")});
}

void TestWarehouseDb::newDatabasesAreNeverSweptByTheEngine()
{
    const TestDatabase db;
    QCOMPARE(db.scalar(QStringLiteral("SELECT MON$SWEEP_INTERVAL AS V FROM MON$DATABASE")).toInt32(), 0);
    // This constant follows the code, while the upgrade test above spells out version 3; a new
    // schema version has to be entered there by hand.
    QCOMPARE(db.scalar(QStringLiteral("SELECT VERSION AS V FROM SCHEMAVERSION")).toInt32(),
             warehouse::currentSchemaVersion);
}

QTEST_GUILESS_MAIN(TestWarehouseDb)
#include "tst_warehousedb.moc"
