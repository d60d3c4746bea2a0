/*
 * Runs the real Tarvik program against a scratch database to test what it does at start after a
 * crash and on an old schema. The crash test starts the program three times with one settings
 * text: the first run is killed, the second must report the unclean stop, the third must not.
 * Between the first two, a script flags a purchase as received without moving the stock, so the
 * check has one disagreement to find. The schema test expects the start itself to fail, with a
 * message naming the upgrade.
 */
#include "TarvikProgram.h"
#include "TestDatabase.h"

#include <QTemporaryDir>
#include <QTest>

using testing::TarvikProgram;

namespace {

// Goods 2 with a purchase row 1 of 7 pieces to receive.
const char* const rows = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 7, 28, 2, 1, 'ПН-1', NULL);
    COMMIT;
)";

// What a crash can leave: the purchase row flagged received, its stock change and journal row lost.
const char* const halfAMove = R"(
    SET TERM ^ ;
    EXECUTE BLOCK AS BEGIN
        UPDATE ZAKUPKI SET ZAKUPKINASKLADE = 't' WHERE KODZAKUPKI = 1;
        RDB$SET_CONTEXT('USER_TRANSACTION', 'TARVIK_MOVE', NULL);
    END^
    SET TERM ; ^
    COMMIT;
)";

// The numbers come from the seed rows: purchase row 1, goods 2, 7 pieces. Change them together.
const QString finding =
    QStringLiteral("Purchase row 1 is flagged received, but the journal has no move for it (goods 2, quantity 7)");

QString stock(const TestDatabase& db)
{
    return db.scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2")).toText();
}

} // namespace

class TestRecovery : public QObject {
    Q_OBJECT

private slots:
    void uncleanStopIsCheckedAtTheNextStart_data();
    void uncleanStopIsCheckedAtTheNextStart();
    void databaseOfAnotherVersionIsRefused_data();
    void databaseOfAnotherVersionIsRefused();
};

void TestRecovery::uncleanStopIsCheckedAtTheNextStart_data()
{
    QTest::addColumn<bool>("repair");
    QTest::addColumn<QString>("stock");
    // The stock stays at the seeded 10: without repair the check only reports.
    QTest::newRow("checked only") << false << QStringLiteral("10");
    // Repair makes up the lost move: 10 in stock + 7 purchased = 17.
    QTest::newRow("repaired when told") << true << QStringLiteral("17");
}

void TestRecovery::uncleanStopIsCheckedAtTheNextStart()
{
    QFETCH(bool, repair);
    QFETCH(QString, stock);
    const TestDatabase db(QString::fromUtf8(rows));
    QTemporaryDir state;
    // All three starts share this mark file, so each one can see how the run before it ended.
    const QString settings = QStringLiteral("[Recovery]\nMarkFile=%1\nRepair=%2\n")
                                 .arg(state.filePath(QStringLiteral("tarvik.running")),
                                      repair ? QStringLiteral("true") : QStringLiteral("false"));
    const auto log = [](TarvikProgram& tarvik) {
        QByteArray errors;
        // Whatever the start said is there before it listens; a moment more for the pipe.
        QTest::qWait(200);
        errors += tarvik.standardError();
        return QString::fromUtf8(errors);
    };
    {
        TarvikProgram first(QStringLiteral(TARVIK_PATH), db.params(), settings);
        QVERIFY(!log(first).contains(QStringLiteral("not clean"))); // a first start is no unclean stop
        // Killed rather than stopped, so the program gets no chance to end cleanly.
        first.kill();
    }
    // Runs only after the first program is gone, as the embedded engine lets one process at a time
    // have the file.
    db.run(QString::fromUtf8(halfAMove));
    {
        TarvikProgram second(QStringLiteral(TARVIK_PATH), db.params(), settings);
        const QString said = log(second);
        QVERIFY2(said.contains(QStringLiteral("the last stop was not clean: checking the stock against its journal")),
                 qPrintable(said));
        // The advice on the engine's own pages is expected with either Repair setting.
        QVERIFY2(
            said.contains(QStringLiteral("mend the engine's pointer pages: gfix -v -full ") + db.params().databaseName),
            qPrintable(said));
        if (repair) {
            QVERIFY2(said.contains(QStringLiteral("Repaired: ") + finding), qPrintable(said));
            QVERIFY2(said.contains(QStringLiteral("The stock agrees with its journal.")), qPrintable(said));
        } else {
            QVERIFY2(said.contains(finding), qPrintable(said));
            QVERIFY2(
                said.contains(QStringLiteral("1 findings: the stock does not agree with its journal; mend it with: "
                                             "tarvik-db --config ")),
                qPrintable(said));
        }
    } // stopped with SIGTERM: a clean stop
    // Read once the second program has ended. The :: is needed because the fetched column named
    // stock hides the function.
    QCOMPARE(::stock(db), stock);
    // In the "checked only" row the stock still disagrees here, yet no check is expected: it is
    // the manner of the last stop that sets it off, not the state of the stock.
    TarvikProgram third(QStringLiteral(TARVIK_PATH), db.params(), settings);
    QVERIFY(!log(third).contains(QStringLiteral("not clean")));
}

void TestRecovery::databaseOfAnotherVersionIsRefused_data()
{
    QTest::addColumn<int>("version");
    QTest::newRow("the schema before the journal") << 2;
    QTest::newRow("the schema before the change notices") << 1;
}

void TestRecovery::databaseOfAnotherVersionIsRefused()
{
    QFETCH(int, version);
    const TestDatabase db(QString::fromUtf8(rows), version);
    try {
        // A refused start surfaces as an exception from this constructor, whose text carries the
        // program's message. If it starts after all, the next line fails the test.
        TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), db.params());
        QFAIL("Tarvik should refuse the database");
    } catch (const std::runtime_error& e) {
        const QString said = QString::fromUtf8(e.what());
        QVERIFY2(said.contains(QStringLiteral("has schema version %1, and this version of Tarvik serves schema 3 only; "
                                              "bring it up to date in place with: tarvik-db --config ")
                                   .arg(version)),
                 qPrintable(said));
        QVERIFY2(said.contains(QStringLiteral(" --upgrade")), qPrintable(said));
    }
}

QTEST_GUILESS_MAIN(TestRecovery)
#include "tst_recovery.moc"
