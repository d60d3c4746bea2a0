#include "LineCatcher.h"
#include "PrivateServer.h"
#include "ProcessCpu.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "TestValues.h"
#include "WarehouseRows.h"
#include "start/UserAdmin.h"

#include <QProcess>
#include <QTest>
#include <atomic>
#include <thread>

using core::Variant;
using testing::TarvikProgram;

namespace {

// A storekeeper's client of one server: its connection, and its listener on the port it was given.
struct Client {
    std::unique_ptr<remote::SocketConnection> connection;
    std::unique_ptr<LineCatcher> notices;
};

Client clientOf(const TarvikProgram& server, const QString& address)
{
    Client c;
    LineCatcher port5000(address, 5000);
    c.connection = TarvikUnderTest::connectTo(server.port());
    TarvikUnderTest::call(*c.connection, QStringLiteral("IPAddress"), {Variant(address)});
    QByteArrayList assigned;
    for (int i = 0; i < 500 && (assigned = port5000.lines()).isEmpty(); ++i)
        QTest::qWait(10);
    if (assigned.size() != 1 || !assigned[0].startsWith('1'))
        throw std::runtime_error("no port assignment for " + address.toStdString());
    c.notices = std::make_unique<LineCatcher>(address, assigned[0].mid(1).trimmed().toUShort());
    return c;
}

int stockOf(const TestDatabase& db, int goods)
{
    return db
        .scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = %1").arg(goods))
        .toInt32();
}

QString stockSetting(bool on)
{
    return QStringLiteral("[Notices]\nStockChanges=%1\n").arg(on ? QStringLiteral("true") : QStringLiteral("false"));
}

} // namespace

// Two Tarvik programs on one database through a Firebird server, and clients of each.
class TestServers : public QObject {
    Q_OBJECT

public:
    // Nothing of it can run on the embedded engine, which lets one process have a file.
    static void initMain()
    {
        TestDatabase::endUnlessThroughServer("needs a Firebird server (TARVIK_TEST_FIREBIRD_SERVER)");
    }

private slots:
    void init();
    void cleanup();
    void aLoginThroughOneServerNotifiesTheOthersClients();
    void stockCallsNotifyOtherServersClientsWhenSet_data();
    void stockCallsNotifyOtherServersClientsWhenSet();
    void stockCallsThroughBothServersAtOnceKeepTheStockExact();
    void aServersOwnChangesNeverComeBackAsAnothers();
    void listeningGoesOnAfterTheFirebirdServerComesBack();
    void anIdleServerCostsNothingYetHearsAnEvent();
    void sessionsLiveThroughTheFirebirdServersRestart();

private:
    std::unique_ptr<TestDatabase> m_db;
};

void TestServers::init()
{
    m_db = std::make_unique<TestDatabase>(warehouseRows());
    tarvik::UserAdmin::setUser(m_db->params(), QStringLiteral("7"), QString::fromUtf8("пароль"), false);
}

void TestServers::cleanup() { m_db.reset(); }

void TestServers::aLoginThroughOneServerNotifiesTheOthersClients()
{
    TarvikProgram first(QStringLiteral(TARVIK_PATH), m_db->params());
    TarvikProgram second(QStringLiteral(TARVIK_PATH), m_db->params());
    Client caller = clientOf(first, QStringLiteral("127.0.0.11"));
    Client neighbour = clientOf(first, QStringLiteral("127.0.0.12"));
    Client elsewhere = clientOf(second, QStringLiteral("127.0.0.13"));

    std::vector<Variant> out;
    TarvikUnderTest::call(*caller.connection, QStringLiteral("LogIn"),
                          {text("7"), text("пароль"), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), 1);
    QTRY_COMPARE(elsewhere.notices->lines(), QByteArrayList{"2\r\n"});
    QTRY_COMPARE(neighbour.notices->lines(), QByteArrayList{"2\r\n"});
    QTest::qWait(300); // once each, and none to the caller
    QCOMPARE(elsewhere.notices->lines().size(), 1);
    QCOMPARE(neighbour.notices->lines().size(), 1);
    QVERIFY(caller.notices->lines().isEmpty());

    // The logout closes the session's history row: the other server hears of that too.
    TarvikUnderTest::call(*caller.connection, QStringLiteral("StudenttLogOut"), {text("7")});
    QTRY_COMPARE(elsewhere.notices->lines().size(), 2);
    QTRY_COMPARE(neighbour.notices->lines().size(), 2);
    QVERIFY(caller.notices->lines().isEmpty());
}

void TestServers::stockCallsNotifyOtherServersClientsWhenSet_data()
{
    QTest::addColumn<bool>("set");
    QTest::addColumn<QString>("member");
    QTest::addColumn<QList<Variant>>("args");
    for (const bool set : {true, false}) {
        const char* on = set ? "set" : "not set";
        QTest::addRow("PrinyatTovar, %s", on)
            << set << QStringLiteral("PrinyatTovar") << QList<Variant>{i32(5), i32(7), i32(40)};
        QTest::addRow("OtdatTovar, %s", on)
            << set << QStringLiteral("OtdatTovar") << QList<Variant>{i32(5), i32(7), i32(12)};
        QTest::addRow("EditTovar, %s", on)
            << set << QStringLiteral("EditTovar")
            << QList<Variant>{i32(9), text("Рулетка 3 м"), text("шт"), i32(200), i32(40)};
        QTest::addRow("InsertTovar, %s", on) << set << QStringLiteral("InsertTovar")
                                             << QList<Variant>{i32(0), text("Отвёртка"), text("шт"), i32(90), i32(5)};
        QTest::addRow("UdalitTovar, %s", on) << set << QStringLiteral("UdalitTovar") << QList<Variant>{i32(9)};
    }
}

void TestServers::stockCallsNotifyOtherServersClientsWhenSet()
{
    QFETCH(bool, set);
    QFETCH(QString, member);
    QFETCH(QList<Variant>, args);
    TarvikProgram first(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(set));
    TarvikProgram second(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(set));
    Client elsewhere = clientOf(first, QStringLiteral("127.0.0.11"));
    Client caller = clientOf(second, QStringLiteral("127.0.0.12"));
    Client neighbour = clientOf(second, QStringLiteral("127.0.0.13"));

    TarvikUnderTest::call(*caller.connection, member, args);
    const QByteArrayList expected = set ? QByteArrayList{"2\r\n"} : QByteArrayList{};
    QTRY_COMPARE(elsewhere.notices->lines(), expected);
    QTRY_COMPARE(neighbour.notices->lines(), expected);
    QTest::qWait(300);
    QCOMPARE(elsewhere.notices->lines(), expected);
    QCOMPARE(neighbour.notices->lines(), expected);
    QVERIFY(caller.notices->lines().isEmpty());
}

// Four sessions on each server ship and receive on two goods rows they all share: every call succeeds
// and the stock adds up.
void TestServers::stockCallsThroughBothServersAtOnceKeepTheStockExact()
{
    TarvikProgram first(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(true));
    TarvikProgram second(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(true));
    const int before2 = stockOf(*m_db, 2), before3 = stockOf(*m_db, 3);
    constexpr int sessionsEach = 4, callsEach = 40;
    std::atomic<int> refused{0};
    std::atomic<int> nextRow{1000};
    QString firstRefusal;
    std::mutex refusalMutex;
    std::vector<std::thread> threads;
    for (const TarvikProgram* server : {&first, &second})
        for (int s = 0; s < sessionsEach; ++s)
            threads.emplace_back([&, port = server->port()] {
                try {
                    auto c = TarvikUnderTest::connectTo(port);
                    for (int i = 0; i < callsEach; ++i) {
                        // Purchase and sales rows that are not there: only the stock changes.
                        const bool receive = i % 2 == 0;
                        TarvikUnderTest::call(*c,
                                              receive ? QStringLiteral("PrinyatTovar") : QStringLiteral("OtdatTovar"),
                                              {i32(nextRow++), i32(2 + i % 4 / 2), i32(receive ? 3 : 1)});
                    }
                } catch (const std::exception& e) {
                    ++refused;
                    const std::lock_guard lock(refusalMutex);
                    if (firstRefusal.isEmpty())
                        firstRefusal = QString::fromUtf8(e.what());
                }
            });
    for (std::thread& t : threads)
        t.join();
    QVERIFY2(refused == 0, qPrintable(firstRefusal));
    // Each session: goods 2 gets i = 0 (+3) and 1 (-1), goods 3 gets 2 (+3) and 3 (-1), ten times over.
    const int change = 2 * sessionsEach * (callsEach / 4) * (3 - 1);
    QCOMPARE(stockOf(*m_db, 2), before2 + change);
    QCOMPARE(stockOf(*m_db, 3), before3 + change);
}

// A server's own commits reach its listener as events too, one on the heels of the other: none may
// pass for another server's change, which would notify the caller.
void TestServers::aServersOwnChangesNeverComeBackAsAnothers()
{
    TarvikProgram server(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(true));
    Client caller = clientOf(server, QStringLiteral("127.0.0.11"));
    for (int i = 0; i < 200; ++i)
        TarvikUnderTest::call(*caller.connection, QStringLiteral("PrinyatTovar"),
                              {i32(1000 + i), i32(2 + i % 2), i32(1)});
    TarvikUnderTest::call(*caller.connection, QStringLiteral("LogIn"),
                          {text("7"), text("пароль"), Variant(), Variant()});
    QTest::qWait(300);
    QVERIFY(caller.notices->lines().isEmpty());
}

void runServerScript(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral(FIREBIRD_SERVER_SCRIPT), {command, TestDatabase::serverFolder()});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// The listener attaches again by itself, tells its clients that they may have missed changes, and
// hears the other server's changes as before.
void TestServers::listeningGoesOnAfterTheFirebirdServerComesBack()
{
    if (!qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
        QSKIP("stops the shared Firebird server: run alone (tst_servers_dbserver)");
    TarvikProgram first(QStringLiteral(TARVIK_PATH), m_db->params());
    TarvikProgram second(QStringLiteral(TARVIK_PATH), m_db->params());
    Client before = clientOf(second, QStringLiteral("127.0.0.13"));

    runServerScript(QStringLiteral("stop"));
    runServerScript(QStringLiteral("start"));
    QTRY_COMPARE_WITH_TIMEOUT(before.notices->lines(), QByteArrayList{"2\r\n"}, 30000);
    // Written before the notice went out, but read off the pipe only as the event loop gets to it.
    QByteArray said;
    QTRY_VERIFY2((said += second.standardError()).contains("heard again"), "the listener should say it hears again");

    Client caller = clientOf(first, QStringLiteral("127.0.0.11"));
    Client elsewhere = clientOf(second, QStringLiteral("127.0.0.12"));
    std::vector<Variant> out;
    TarvikUnderTest::call(*caller.connection, QStringLiteral("LogIn"),
                          {text("7"), text("пароль"), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), 1);
    QTRY_COMPARE(elsewhere.notices->lines(), QByteArrayList{"2\r\n"});
}

// With no client calling, the listener waits on the database's events: neither Tarvik nor the Firebird
// server may spend processor time on it, and an event posted by another program still comes through.
void TestServers::anIdleServerCostsNothingYetHearsAnEvent()
{
    if (!qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
        QSKIP("measures the shared Firebird server's time: run alone (tst_servers_dbserver)");
    const qint64 firebird = testing::PrivateServer::fromFolder(TestDatabase::serverFolder()).processId;
    TarvikProgram server(QStringLiteral(TARVIK_PATH), m_db->params(), stockSetting(true));
    Client client = clientOf(server, QStringLiteral("127.0.0.11"));
    QTest::qWait(500); // past the start's own work

    constexpr double seconds = 3;
    const double tarvikBefore = testing::cpuSecondsOf(server.processId());
    const double firebirdBefore = testing::cpuSecondsOf(firebird);
    QTest::qWait(static_cast<int>(seconds * 1000));
    const double tarvikShare = (testing::cpuSecondsOf(server.processId()) - tarvikBefore) / seconds;
    const double firebirdShare = (testing::cpuSecondsOf(firebird) - firebirdBefore) / seconds;
    QVERIFY2(tarvikShare < 0.02, qPrintable(QStringLiteral("Tarvik used %1 of a core").arg(tarvikShare)));
    QVERIFY2(firebirdShare < 0.02,
             qPrintable(QStringLiteral("the Firebird server used %1 of a core").arg(firebirdShare)));

    m_db->isql(QStringLiteral("SET TERM ^;\nEXECUTE BLOCK AS BEGIN POST_EVENT 'TARVIK_STOCK'; END^\nSET TERM ;^\n"));
    QTRY_COMPARE(client.notices->lines(), QByteArrayList{"2\r\n"});
}

// Sessions opened before the database server went down and came back: the next call attaches anew
// and goes through, and so does a fetch.
void TestServers::sessionsLiveThroughTheFirebirdServersRestart()
{
    if (!qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
        QSKIP("stops the shared Firebird server: run alone (tst_servers_dbserver)");
    TarvikProgram server(QStringLiteral(TARVIK_PATH), m_db->params());
    auto caller = TarvikUnderTest::connectTo(server.port());
    auto reader = TarvikUnderTest::connectTo(server.port());
    const int before = stockOf(*m_db, 2);
    TarvikUnderTest::call(*caller, QStringLiteral("PrinyatTovar"), {i32(1000), i32(2), i32(3)});

    runServerScript(QStringLiteral("stop"));
    runServerScript(QStringLiteral("start"));
    QTest::qWait(1100); // the sessions have been idle, as a storekeeper is
    TarvikUnderTest::call(*caller, QStringLiteral("PrinyatTovar"), {i32(1001), i32(2), i32(4)});
    QCOMPARE(reader->fetch(QStringLiteral("fibDSPTovar")).rowCount, std::size_t{8});
    QCOMPARE(stockOf(*m_db, 2), before + 7);
}

QTEST_MAIN(TestServers)
#include "tst_servers.moc"
