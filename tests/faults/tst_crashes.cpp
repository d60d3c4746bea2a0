// The stock after crashes: Tarvik, or the Firebird server under it, killed with SIGKILL while
// storekeepers ship and receive, the database swept after every restart (the moment at which the
// engine may make an unfinished transaction half visible), then checked and repaired by tarvik-db.
// Whatever the kills left, the repair must leave every processed row with exactly one move, every
// stock equal to its journal's last balance and to what the processed rows add up to.

#include "TarvikProgram.h"
#include "TarvikSettings.h"
#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "firebird/Statement.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <map>
#include <thread>

using core::Variant;
using testing::TarvikProgram;

namespace {

constexpr int rowsPerDocument = 5;
constexpr int documents = 4000; // purchases and sales each; the first half is processed row by row
constexpr int initialStock = 100000;

// Goods 2 to 9; purchase and sales documents of five rows on them.
QString crashWarehouse()
{
    return QStringLiteral(R"(
    INSERT INTO CLIENTS (KODCLIENT, NAIMENOVANIE) VALUES (1, 'Клиент');
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'Поставщик');
    SET TERM ^ ;
    EXECUTE BLOCK AS
    DECLARE I INTEGER = 2;
    BEGIN
        WHILE (I <= 9) DO BEGIN
            INSERT INTO NOMENKLATURA VALUES (:I, 'Товар ' || :I, 'шт', 1, %1);
            I = I + 1;
        END
        I = 1;
        WHILE (I <= %2) DO BEGIN
            INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, KODPOSTAVSHIK, DOCUMENTZAKUPKI)
                VALUES (:I, 1 + MOD(:I, 7), 2 + MOD(:I, 8), 1, 'ПН-' || ((:I - 1) / %3));
            INSERT INTO PRODAJI (KODPRODAJI, KOLICHESTVO, KODNOMENLATURA, KODCLIENT, DOCUMENTPRODAJI)
                VALUES (:I, 1 + MOD(:I, 5), 2 + MOD(:I * 3, 8), 1, 'РН-' || ((:I - 1) / %3));
            I = I + 1;
        END
    END^
    SET TERM ; ^
    COMMIT;
)")
        .arg(initialStock)
        .arg(documents * rowsPerDocument)
        .arg(rowsPerDocument);
}

// Storekeepers shipping and receiving, row by row and whole documents, until told to stop or their
// server fails them.
class Storekeepers {
public:
    Storekeepers(std::uint16_t port, std::atomic<int>& nextRow, std::atomic<int>& nextDocument)
    {
        for (int i = 0; i < 6; ++i)
            m_threads.emplace_back([this, port, &nextRow, &nextDocument, i] { work(port, nextRow, nextDocument, i); });
    }
    ~Storekeepers()
    {
        m_stop = true;
        for (std::thread& t : m_threads)
            t.join();
    }
    int calls() const { return m_calls; }

private:
    void work(std::uint16_t port, std::atomic<int>& nextRow, std::atomic<int>& nextDocument, int i)
    {
        try {
            auto c = TarvikUnderTest::connectTo(port);
            c->responseTimeoutMs = 20000;
            for (int n = 0; !m_stop; ++n) {
                const bool ship = (n + i) % 2 == 0;
                if (n % 4 == 3) {
                    const int d = documents / 2 + nextDocument++;
                    if (d >= documents)
                        return;
                    TarvikUnderTest::call(
                        *c, ship ? QStringLiteral("OtdatDokument") : QStringLiteral("PrinyatDokument"),
                        {Variant((ship ? QString::fromUtf8("РН-") : QString::fromUtf8("ПН-")) + QString::number(d))});
                } else {
                    const int row = nextRow++;
                    if (row > documents / 2 * rowsPerDocument)
                        return;
                    // The row's own goods and quantity, as Melnor sends them.
                    const int goods = ship ? 2 + (row * 3) % 8 : 2 + row % 8;
                    const int quantity = ship ? 1 + row % 5 : 1 + row % 7;
                    TarvikUnderTest::call(
                        *c, ship ? QStringLiteral("OtdatTovar") : QStringLiteral("PrinyatTovar"),
                        {Variant(std::int32_t{row}), Variant(std::int32_t{goods}), Variant(std::int32_t{quantity})});
                }
                ++m_calls;
            }
        } catch (const std::exception&) {
            // The server went: this storekeeper is done for the round.
        }
    }

    std::atomic<bool> m_stop{false};
    std::atomic<int> m_calls{0};
    std::vector<std::thread> m_threads;
};

} // namespace

class TestCrashes : public QObject {
    Q_OBJECT

public:
    // Run alone to stop the private server (the *_dbserver tests): nothing to do without one.
    static void initMain()
    {
        if (qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
            TestDatabase::endUnlessThroughServer("needs a Firebird server to stop (TARVIK_TEST_FIREBIRD_SERVER)");
    }

private slots:
    void killedTarvikLeavesAStockThatTheRepairProves();
    void killedFirebirdServerLeavesAStockThatTheRepairProves();

private:
    // The kill comes 0.3 to 1.5 s into the load.
    void underLoadUntilKilled(std::uint16_t port, const std::function<void()>& kill);
    void sweep(const TestDatabase& db);
    void checkAndRepair(const TestDatabase& db, int round);
    // Sums of the processed rows against the stock and the journal, with SQL of the test's own.
    void stockIsProven(const TestDatabase& db);

    std::atomic<int> m_nextRow{1};
    std::atomic<int> m_nextDocument{0};
    QRandomGenerator m_random{QRandomGenerator::securelySeeded()};
};

void TestCrashes::underLoadUntilKilled(std::uint16_t port, const std::function<void()>& kill)
{
    Storekeepers storekeepers(port, m_nextRow, m_nextDocument);
    QTest::qWait(300 + static_cast<int>(m_random.bounded(1200)));
    kill();
    qInfo("killed after %d calls", storekeepers.calls());
}

// As a site does after an unclean stop (docs/stock-journal.md): the engine's pointer pages mended by a
// validation first, then the sweep. Swept without the mending, Firebird 3.0.11 can make a dead
// transaction's versions read as committed, some at one sweep and more at a later one: a row flagged
// without its move, repaired, and then its dead move as well (sweep-after-crash.sh shows the fault).
void TestCrashes::sweep(const TestDatabase& db)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ISC_USER"), db.params().userName);
    if (!db.params().password.isEmpty())
        env.insert(QStringLiteral("ISC_PASSWORD"), db.params().password);
    for (const QStringList& step :
         {QStringList{QStringLiteral("-v"), QStringLiteral("-full")}, QStringList{QStringLiteral("-sweep")}}) {
        QProcess gfix;
        gfix.setProcessEnvironment(env);
        gfix.start(QStringLiteral("gfix"), step + QStringList{db.params().databaseName});
        QVERIFY(gfix.waitForFinished(120000));
        QVERIFY2(gfix.exitCode() == 0, gfix.readAllStandardError().constData());
    }
}

void TestCrashes::checkAndRepair(const TestDatabase& db, int round)
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("tarvik.ini"));
    testing::TarvikSettings{db.params(), {}, {}, {}}.writeTo(config);
    QProcess tarvikDb;
    tarvikDb.start(QStringLiteral(TARVIK_DB_PATH), {QStringLiteral("--config"), config, QStringLiteral("--repair")});
    QVERIFY(tarvikDb.waitForFinished(120000));
    const QString said = QString::fromUtf8(tarvikDb.readAllStandardOutput() + tarvikDb.readAllStandardError());
    qInfo("round %d: %lld repaired", round, static_cast<long long>(said.count(QStringLiteral("Repaired: "))));
    for (const QString& line : said.split(u'\n'))
        if (line.startsWith(QLatin1String("Repaired: ")))
            qInfo("  %s", qPrintable(line));
    QVERIFY2(tarvikDb.exitCode() == 0, qPrintable(said));
}

void TestCrashes::stockIsProven(const TestDatabase& db)
{
    // Every processed row has its one move, and every move's row is processed. The journal has no
    // index by document row, so the rows are counted here, each table read once.
    fb::Database database(db.params());
    database.open();
    fb::Transaction tr(database, {QStringLiteral("read"), QStringLiteral("concurrency")});
    fb::Statement s(tr);
    std::map<std::pair<int, std::int32_t>, int> moves; // (table, row): moves
    s.setSql(QStringLiteral("SELECT KODZAKUPKI, KODPRODAJI FROM STOCKJOURNAL"));
    for (s.execute(); !s.eof(); s.next())
        for (int t = 0; t < 2; ++t)
            if (const Variant row = s.value(QLatin1String(t ? "KODPRODAJI" : "KODZAKUPKI")); !row.isNull())
                ++moves[{t, row.toInt32()}];
    for (int t = 0; t < 2; ++t) {
        s.setSql(t ? QStringLiteral("SELECT KODPRODAJI AS R FROM PRODAJI WHERE PRODAJINASKLADE = 'f'")
                   : QStringLiteral("SELECT KODZAKUPKI AS R FROM ZAKUPKI WHERE ZAKUPKINASKLADE = 't'"));
        for (s.execute(); !s.eof(); s.next()) {
            const auto it = moves.find({t, s.value(QStringLiteral("R")).toInt32()});
            QVERIFY2(it != moves.end() && it->second == 1, qPrintable(QStringLiteral("row %1 of table %2 has %3 moves")
                                                                          .arg(s.value(QStringLiteral("R")).toInt32())
                                                                          .arg(t)
                                                                          .arg(it == moves.end() ? 0 : it->second)));
            moves.erase(it);
        }
    }
    QVERIFY2(moves.empty(), "a move's row is not processed");
    s.close();
    tr.commit();
    database.close();
    // Every stock is its journal's last balance, and what its processed rows add up to.
    QCOMPARE(db.scalar(QStringLiteral(
                           "SELECT COUNT(*) AS V FROM NOMENKLATURA G WHERE G.KOLICHESTVOOST IS DISTINCT FROM "
                           "(SELECT FIRST 1 J.STOCKAFTER FROM STOCKJOURNAL J WHERE J.KODNOMENLATURA = G.KODNOMENLATURA "
                           "ORDER BY J.KODNOMENLATURA DESC, J.MOVENO DESC) OR G.KOLICHESTVOOST <> %1 "
                           "+ (SELECT COALESCE(SUM(KOLICHESTVO), 0) FROM ZAKUPKI WHERE ZAKUPKINASKLADE = 't' AND "
                           "KODNOMENLATURA = G.KODNOMENLATURA) "
                           "- (SELECT COALESCE(SUM(KOLICHESTVO), 0) FROM PRODAJI WHERE PRODAJINASKLADE = 'f' AND "
                           "KODNOMENLATURA = G.KODNOMENLATURA)")
                           .arg(initialStock))
                 .toInt32(),
             0);
}

void TestCrashes::killedTarvikLeavesAStockThatTheRepairProves()
{
    const TestDatabase db(crashWarehouse());
    QTemporaryDir state;
    const QString settings =
        QStringLiteral("[Recovery]\nMarkFile=%1\n").arg(state.filePath(QStringLiteral("tarvik.running")));
    for (int round = 1; round <= 3; ++round) {
        {
            TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), db.params(), settings);
            underLoadUntilKilled(tarvik.port(), [&] { tarvik.kill(); });
        }
        sweep(db);
        checkAndRepair(db, round);
        stockIsProven(db);
    }
    QVERIFY(m_nextRow > 1);
}

void TestCrashes::killedFirebirdServerLeavesAStockThatTheRepairProves()
{
    if (qEnvironmentVariableIsEmpty("TARVIK_TEST_RESTART_FIREBIRD_SERVER") || TestDatabase::serverFolder().isEmpty())
        QSKIP("Needs the private Firebird server, and leave to restart it (TARVIK_TEST_RESTART_FIREBIRD_SERVER)");
    const TestDatabase db(crashWarehouse());
    const QString folder = TestDatabase::serverFolder();
    const auto serverScript = [&](const char* command) {
        QProcess p;
        p.start(QStringLiteral(FIREBIRD_SERVER_SCRIPT), {QLatin1String(command), folder});
        QVERIFY(p.waitForFinished(30000));
        QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
    };
    for (int round = 1; round <= 3; ++round) {
        pid_t server = 0;
        {
            // Stopped before the server is back: the validation wants the database alone.
            TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), db.params());
            underLoadUntilKilled(tarvik.port(), [&] {
                QFile pid(folder + QStringLiteral("/pid"));
                QVERIFY(pid.open(QIODevice::ReadOnly));
                server = static_cast<pid_t>(pid.readAll().trimmed().toLongLong());
                QCOMPARE(::kill(server, SIGKILL), 0);
            });
        }
        // Gone for good, its process reaped, before it starts again.
        QTRY_VERIFY_WITH_TIMEOUT(::kill(server, 0) != 0, 20000);
        serverScript("start");
        sweep(db);
        checkAndRepair(db, round);
        stockIsProven(db);
    }
}

QTEST_GUILESS_MAIN(TestCrashes)
#include "tst_crashes.moc"
