// The application server under faults: clients that die, hostile connections, a database server that
// goes away, and database settings that cannot work.

#include "TarvikFixture.h"
#include "TestDatabase.h"
#include "TestValues.h"
#include "session/Tarvik_TLB.h"
#include "session/untDRMServer.h"
#include "ui/MessageBoxes.h"
#include "window/untMainServer.h"
#include "wire/Frame.h"
#include "wire/Protocol.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <csignal>
#include <malloc.h>
#include <thread>

using namespace automation;
using namespace core;
using tarvik::SessionList;

namespace {

// Goods 2 with a stock of 10 and purchase row 1 of it.
const char* const stockFixture = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 7, 28, 2, 1, 'ПН-1', NULL);
    COMMIT;
)";

// The process's mapped memory in KiB: a thread never joined keeps its stack mapped after it ends.
qint64 virtualMemoryKiB()
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line = f.readLine(); !line.isEmpty(); line = f.readLine())
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

void runServerScript(const QString& command)
{
    QProcess p;
    p.start(QStringLiteral(FIREBIRD_SERVER_SCRIPT), {command, TestDatabase::serverFolder()});
    QVERIFY(p.waitForFinished(30000));
    QVERIFY2(p.exitCode() == 0, p.readAllStandardError().constData());
}

// Reads what the server still sends until it closes the connection; false if it stays open.
bool closedByServer(net::Socket& s)
{
    try {
        for (;;)
            wire::readFrame(s, wire::maxResponseFrame, 5000, 5000);
    } catch (const net::IoError& e) {
        return e.kind() == net::IoError::Kind::Closed;
    }
}

} // namespace

class TestFaults : public QObject, TarvikFixture {
    Q_OBJECT

public:
    // Before any thread: glibc reserves 64 MiB of address space for each malloc arena, and a wave
    // with more threads alive at once than the one before takes new arenas, which would read as
    // leaked stacks. One arena leaves the mapped size to stacks alone. Run alone to stop the private
    // server (tst_faults_dbserver), there is nothing to do without one.
    static void initMain()
    {
        if (qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
            TestDatabase::endUnlessThroughServer("needs a Firebird server to stop (TARVIK_TEST_FIREBIRD_SERVER)");
        mallopt(M_ARENA_MAX, 1);
    }

private slots:
    void init();
    void cleanup();
    void killedClientIsReleasedAndOthersGoOn();
    void hostileConnectionsLeaveNothingBehind_data();
    void hostileConnectionsLeaveNothingBehind();
    void firebirdServerGoesAwayAndComesBack();
    void settingsThatCannotConnectAreClearErrors_data();
    void settingsThatCannotConnectAreClearErrors();
    void readOnlyDatabaseRefusesChangesAsErrors();

private:
    int stock();
    // A connection that the server refuses, made while this thread runs the window's event loop (the
    // error box is shown there); the status and message the client got.
    std::pair<HResult, QString> connectOffThread();
    void receiveOne(remote::SocketConnection& c);
    std::atomic<int> m_nextRow{1000};
    // Twenty connections at once, each sending `bytes` (after a real hello if asked); returns once the
    // server has closed every one.
    void hostileWave(const QByteArray& bytes, bool helloFirst);
};

void TestFaults::init() { setUp(QString::fromUtf8(stockFixture), {.serve = false}); }

void TestFaults::cleanup()
{
    tearDown();
    QCOMPARE(SessionList().count(), 0);
}

int TestFaults::stock()
{
    return m_db->scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2"))
        .toInt32();
}

std::pair<HResult, QString> TestFaults::connectOffThread()
{
    std::atomic<bool> finished{false};
    std::pair<HResult, QString> result{S_OK, QString()};
    std::thread client([&] {
        try {
            m_server->connect();
        } catch (const ComError& e) {
            result = {e.status(), e.message()};
        }
        finished = true;
    });
    while (!finished)
        QTest::qWait(10);
    client.join();
    return result;
}

// Each call a purchase row of its own, none of them in the table: only the stock changes.
void TestFaults::receiveOne(remote::SocketConnection& c)
{
    TarvikUnderTest::call(c, QStringLiteral("PrinyatTovar"), {i32(m_nextRow++), i32(2), i32(1)});
}

void TestFaults::killedClientIsReleasedAndOthersGoOn()
{
    startServer(m_db->params());
    auto first = m_server->connect();
    QProcess victim;
    victim.start(QStringLiteral(FAULT_CLIENT_PATH), {QString::number(m_server->port())});
    QVERIFY(victim.waitForReadyRead(10000));
    QCOMPARE(victim.readLine().trimmed(), QByteArray("ready"));
    auto second = m_server->connect();
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("3"));

    ::kill(static_cast<pid_t>(victim.processId()), SIGKILL);
    QVERIFY(victim.waitForFinished(5000));
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("2"));
    QCOMPARE(SessionList().count(), 2);
    QTRY_COMPARE(m_window->lbxClients->count(), 1);
    QVERIFY(m_window->lbxClients->item(0)->text().startsWith(QStringLiteral(" - TimeOUT: ")));

    receiveOne(*first);
    receiveOne(*second);
    QCOMPARE(stock(), 12);
}

void TestFaults::hostileConnectionsLeaveNothingBehind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("helloFirst");
    QTest::newRow("garbage") << QByteArray("GET / HTTP/1.0\r\n\r\n") << false;
    QTest::newRow("half a frame") << QByteArray("\x00\x00\x01\x00\xa1", 5) << false;
    QTest::newRow("oversized length") << QByteArray("\x7f\xff\xff\xff", 4) << false;
    QTest::newRow("nothing at all") << QByteArray() << false;
    QTest::newRow("garbage in a session") << QByteArray("\x00\x00\x00\x03\xff\xff\xff", 7) << true;
    QTest::newRow("half a request in a session") << QByteArray("\x00\x00\x00\x40\xa2", 5) << true;
}

// Many at once, each on its own thread of the server: once they are gone, so are their threads,
// sessions and database attachments (memory is the sanitizer build's to check), and the good session
// never noticed.
void TestFaults::hostileConnectionsLeaveNothingBehind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, helloFirst);
    remote::DispatcherSettings settings;
    settings.helloTimeoutMs = 500;
    settings.frameTimeoutMs = 500;
    startServer(m_db->params(), settings);
    auto good = m_server->connect();
    receiveOne(*good);
    // A first wave lets the engine start what threads it starts lazily; a second must leave none.
    hostileWave(bytes, helloFirst);
    QTest::qWait(300); // the dispatcher joins finished threads every 100 ms
    const qsizetype threadsBefore = threadCount();
    const qint64 memoryBefore = virtualMemoryKiB();
    hostileWave(bytes, helloFirst);
    if (QTest::currentTestFailed())
        return;
    // At most as many: the engine may end threads of its own meanwhile.
    QTRY_VERIFY_WITH_TIMEOUT(threadCount() <= threadsBefore, 10000);
    // Twenty stacks of 8 MiB would show; what a wave may leave mapped is far less than one each.
    QTRY_VERIFY2_WITH_TIMEOUT(virtualMemoryKiB() - memoryBefore < 20 * 4096,
                              qPrintable(QStringLiteral("%1 KiB more").arg(virtualMemoryKiB() - memoryBefore)), 10000);
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("1"));
    QCOMPARE(SessionList().count(), 1);
    receiveOne(*good);
    QCOMPARE(stock(), 12);
}

void TestFaults::hostileWave(const QByteArray& bytes, bool helloFirst)
{
    constexpr int hostile = 20;
    std::vector<net::Socket> sockets;
    for (int i = 0; i < hostile; ++i) {
        net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_server->port(), 2000);
        if (helloFirst) {
            wire::writeFrame(s,
                             wire::encodeHello({wire::protocolVersion, guidText(tarvik::Tarvik_TLB::CLASS_TestServer),
                                                tarvik::Tarvik_TLB::ProgID_TestServer}),
                             2000);
            wire::readFrame(s, wire::maxResponseFrame, 10000, 10000); // the welcome
        }
        if (!bytes.isEmpty())
            s.writeAll(bytes.constData(), std::size_t(bytes.size()), 2000);
        sockets.push_back(std::move(s));
    }
    QTRY_COMPARE_WITH_TIMEOUT(m_server->dispatcher().connectionCount(), std::size_t{1}, 10000);
    for (net::Socket& s : sockets)
        QVERIFY(closedByServer(s));
}

// The sessions' attachments die with the server; their calls fail with the database's message and
// change nothing, the program stays up, and new connections work once the server is back.
void TestFaults::firebirdServerGoesAwayAndComesBack()
{
    if (TestDatabase::serverFolder().isEmpty())
        QSKIP("needs a Firebird server (TARVIK_TEST_FIREBIRD_SERVER)");
    if (!qEnvironmentVariableIsSet("TARVIK_TEST_RESTART_FIREBIRD_SERVER"))
        QSKIP("stops the shared Firebird server: run alone (tst_faults_dbserver)");
    startServer(m_db->params());
    auto a = m_server->connect();
    auto b = m_server->connect();
    receiveOne(*a);
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("2"));

    runServerScript(QStringLiteral("stop"));
    auto restart = qScopeGuard([] { runServerScript(QStringLiteral("start")); });
    for (auto* c : {a.get(), b.get()}) {
        try {
            receiveOne(*c);
            QFAIL("a call without the database should fail");
        } catch (const ComError& e) {
            QCOMPARE(e.status(), E_UNEXPECTED);
            QVERIFY2(e.message().contains(QStringLiteral("Error reading data from the connection")) ||
                         e.message().contains(QStringLiteral("network request")),
                     qPrintable(e.message()));
        }
    }
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("2"));
    // With the server gone a new session cannot attach: a clear error, no session.
    const auto [status, error] = connectOffThread();
    QCOMPARE(status, E_UNEXPECTED);
    QTRY_VERIFY2(m_boxes.texts().contains(error), qPrintable(m_boxes.texts().join(u'|')));

    restart.dismiss();
    runServerScript(QStringLiteral("start"));
    a.reset();
    b.reset();
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    auto fresh = m_server->connect();
    receiveOne(*fresh);
    QCOMPARE(stock(), 12); // the first call and this one; the failed ones changed nothing
}

void TestFaults::settingsThatCannotConnectAreClearErrors_data()
{
    QTest::addColumn<QString>("setting");
    QTest::addColumn<QString>("expected");
    QTest::newRow("missing database file") << QStringLiteral("missing") << QStringLiteral("missing.fdb");
    QTest::newRow("not a database file") << QStringLiteral("garbage") << QStringLiteral("not a valid database");
    QTest::newRow("wrong password") << QStringLiteral("password")
                                    << QStringLiteral("user name and password are not defined");
    QTest::newRow("client library that is not there")
        << QStringLiteral("library")
        << QStringLiteral("Cannot load the Firebird client library \"/nonexistent/libfbclient.so.2\"");
}

// The session is refused with the database's or the loader's own words, on the server's screen and to
// the client; nothing counts as connected.
void TestFaults::settingsThatCannotConnectAreClearErrors()
{
    QFETCH(QString, setting);
    QFETCH(QString, expected);
    fb::ConnectionParams params = m_db->params();
    if (setting == QLatin1String("missing")) {
        params = TestDatabase::paramsFor(m_db->folder() + QStringLiteral("/missing.fdb"));
    } else if (setting == QLatin1String("garbage")) {
        const QString file = m_db->folder() + QStringLiteral("/garbage.fdb");
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(16384, 'x'));
        f.close();
        params = TestDatabase::paramsFor(file);
    } else if (setting == QLatin1String("password")) {
        if (TestDatabase::serverFolder().isEmpty())
            QSKIP("the embedded engine checks no password");
        params.password = QStringLiteral("wrong");
    } else {
        params.libraryName = QStringLiteral("/nonexistent/libfbclient.so.2");
    }
    startServer(params);
    const auto [status, error] = connectOffThread();
    QCOMPARE(status, E_UNEXPECTED);
    QVERIFY2(error.contains(expected), qPrintable(error));
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{1}); // shown after the request has failed
    QCOMPARE(m_boxes.shown[0].icon, ui::MessageBoxes::Icon::Stop);
    QVERIFY2(m_boxes.shown[0].text.contains(expected), qPrintable(m_boxes.shown[0].text));
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    QCOMPARE(SessionList().count(), 0);
}

// A database set read-only (gfix -mode read_only) can be opened and read; a change fails with the
// database's message and is not reported to the client as done.
void TestFaults::readOnlyDatabaseRefusesChangesAsErrors()
{
    QProcess gfix;
    QStringList args{QStringLiteral("-mode"), QStringLiteral("read_only")};
    if (!m_db->params().password.isEmpty())
        args << QStringLiteral("-user") << m_db->params().userName << QStringLiteral("-password")
             << m_db->params().password;
    gfix.start(QStringLiteral("gfix"), args << m_db->params().databaseName);
    QVERIFY(gfix.waitForFinished(30000));
    QVERIFY2(gfix.exitCode() == 0, gfix.readAllStandardError().constData());

    startServer(m_db->params());
    auto c = m_server->connect();
    QCOMPARE(c->fetch(QStringLiteral("fibDSPTovar")).rowCount, std::size_t{1}); // reading works
    try {
        receiveOne(*c);
        QFAIL("a change to a read-only database should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().contains(QStringLiteral("read-only")), qPrintable(e.message()));
    }
    QCOMPARE(stock(), 10);
}

QTEST_MAIN(TestFaults)
#include "tst_faults.moc"
