#include "SocketFrom.h"
#include "TestValues.h"
#include "automation/Registry.h"
#include "net/Socket.h"
#include "remote/RefusalLog.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "wire/Frame.h"

#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

using namespace automation;
using namespace core;
using remote::SocketConnection;

namespace {

const QUuid testClass = QUuid::fromString(QStringLiteral("{0D7A1E55-1B2C-4D3E-8F90-A1B2C3D4E5F6}"));

InterfaceInfo makeInterface()
{
    InterfaceInfo i;
    i.name = QStringLiteral("ITestSession");
    i.iid = QUuid::fromString(QStringLiteral("{6A1F0B7E-2C3D-4E5F-9A8B-7C6D5E4F3A2B}"));
    const ParamInfo variantIn{QStringLiteral("V"), ParamType::Variant, ParamDirection::In};
    const ParamInfo variantOut{QStringLiteral("R"), ParamType::Variant, ParamDirection::Out};
    i.members = {
        {QStringLiteral("Echo"), 1, InvokeKind::Method, {variantIn, variantOut}},
        {QStringLiteral("Coerce"),
         2,
         InvokeKind::Method,
         {{QStringLiteral("I"), ParamType::Int32, ParamDirection::In},
          {QStringLiteral("S"), ParamType::String, ParamDirection::In},
          variantOut}},
    };
    return i;
}
const InterfaceInfo testInterface = makeInterface(); // the dispatcher keeps a reference

// A session that needs no database: what is resolved and converted is the dispatcher's work alone.
class CallSession final : public remote::Session {
public:
    CallSession()
        : m_dispatcher(testInterface, QStringLiteral("Test.Session"))
    {
        m_dispatcher.bind(QStringLiteral("Echo"), InvokeKind::Method, [](std::vector<Variant>& a) { a[1] = a[0]; });
        m_dispatcher.bind(QStringLiteral("Coerce"), InvokeKind::Method, [](std::vector<Variant>& a) {
            a[2] = QStringLiteral("%1|%2").arg(a[0].toInt32()).arg(a[1].toText());
        });
    }
    Variant invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args) override
    {
        return m_dispatcher.invoke(name, kind, args);
    }
    remote::Provider* provider(const QString&) override { return nullptr; }
    QStringList providerNames() const override { return {}; }

private:
    Dispatcher m_dispatcher;
};

} // namespace

// Calls over a real connection to sessions without a database: member names and argument conversion.
class TestRemoteCalls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void membersResolveByExactNameOnly();
    void argumentsAreCoerced_data();
    void argumentsAreCoerced();
    void connectionsStillOpeningHaveLimitsOfTheirOwn();
    void aPlainConnectionRefusedByTheClientSendsNothing();
    void refusalsFromOneAddressAreGathered();
    void shuttingAListenerDownEndsAnAcceptWithoutLimit();

private:
    std::unique_ptr<SocketConnection> connect();

    QTemporaryDir m_dir;
    QString m_registryPath;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};

void TestRemoteCalls::initTestCase()
{
    m_registryPath = m_dir.filePath(QStringLiteral("registry.ini"));
    const QString& registryPath = m_registryPath;
    Registry registry(registryPath);
    registry.setValue(QStringLiteral("CLSID\\") + guidText(testClass), QStringLiteral("Sockets"), QStringLiteral("1"));
    registry.sync();
    remote::DispatcherSettings settings;
    settings.port = 0;
    settings.registryPath = registryPath;
    m_dispatcher = std::make_unique<remote::SocketDispatcher>(settings);
    m_dispatcher->registerClass(testClass, [](const QString&) { return std::make_unique<CallSession>(); });
    m_dispatcher->start();
}

void TestRemoteCalls::cleanupTestCase() { m_dispatcher.reset(); }

std::unique_ptr<SocketConnection> TestRemoteCalls::connect()
{
    auto c = std::make_unique<SocketConnection>();
    c->port = m_dispatcher->port();
    c->serverName = QStringLiteral("Test.Session");
    c->serverGuid = guidText(testClass);
    c->open();
    return c;
}

void TestRemoteCalls::membersResolveByExactNameOnly()
{
    auto c = connect();
    std::vector<Variant> args{i32(1), Variant().setByRef()};
    c->appServer().call(QStringLiteral("Echo"), args);
    for (const char* wrong : {"echo", "ECHO", "Ech", "Echoo", ""}) {
        try {
            c->appServer().call(QString::fromLatin1(wrong), args);
            QFAIL("the name should not resolve");
        } catch (const ComError& e) {
            QCOMPARE(e.status(), DISP_E_UNKNOWNNAME);
        }
    }
    c->appServer().call(QStringLiteral("Echo"), args); // the connection goes on
}

void TestRemoteCalls::argumentsAreCoerced_data()
{
    QTest::addColumn<Variant>("integer");
    QTest::addColumn<Variant>("string");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<int>("status");
    QTest::newRow("as declared") << i32(5) << text("Болт") << QString::fromUtf8("5|Болт") << 0;
    QTest::newRow("text to integer") << text("-12") << text("x") << QStringLiteral("-12|x") << 0;
    QTest::newRow("integer to text") << i32(3) << i32(4) << QStringLiteral("3|4") << 0;
    QTest::newRow("empty") << Variant() << Variant() << QStringLiteral("0|") << 0;
    QTest::newRow("null integer") << Variant::null() << text("x") << QString() << int(DISP_E_TYPEMISMATCH);
    QTest::newRow("null text") << i32(1) << Variant::null() << QString() << int(DISP_E_TYPEMISMATCH);
    QTest::newRow("word for integer") << text("abc") << text("x") << QString() << int(DISP_E_TYPEMISMATCH);
    QTest::newRow("too large") << text("99999999999") << text("x") << QString() << int(DISP_E_TYPEMISMATCH);
}

void TestRemoteCalls::argumentsAreCoerced()
{
    QFETCH(Variant, integer);
    QFETCH(Variant, string);
    QFETCH(QString, expected);
    QFETCH(int, status);
    auto c = connect();
    std::vector<Variant> args{integer, string, Variant().setByRef()};
    try {
        c->appServer().call(QStringLiteral("Coerce"), args);
        QCOMPARE(status, 0);
        QCOMPARE(args[2].toText(), expected);
    } catch (const ComError& e) {
        QCOMPARE(int(e.status()), status);
    }
}

namespace {

// What a client refused at once reads before the connection ends: the error's description.
QString refusalRead(net::Socket socket)
{
    const QByteArray frame = wire::readFrame(socket, wire::maxResponseFrame, net::Deadline::in(5000));
    return QString::fromUtf8(frame);
}

} // namespace

// Connections that have not said hello yet (silent, or gone before a word) neither count as sessions
// nor crowd out another address; they are limited apart, overall and from each address, and every
// refusal is logged with the address.
void TestRemoteCalls::connectionsStillOpeningHaveLimitsOfTheirOwn()
{
    std::mutex logMutex;
    QStringList log;
    remote::DispatcherSettings settings;
    settings.port = 0;
    settings.registryPath = m_registryPath;
    settings.maxConnections = 2;
    settings.maxPending = 8;
    settings.maxPendingPerAddress = 3;
    settings.helloTimeoutMs = 60000; // silent for as long as the test takes
    settings.log = [&](const QString& line) {
        const std::lock_guard lock(logMutex);
        log << line;
    };
    remote::SocketDispatcher dispatcher(settings);
    dispatcher.registerClass(testClass, [](const QString&) { return std::make_unique<CallSession>(); });
    dispatcher.start();
    const auto logged = [&] {
        const std::lock_guard lock(logMutex);
        return log.join(u'\n');
    };
    const auto session = [&] {
        auto c = std::make_unique<SocketConnection>();
        c->port = dispatcher.port();
        c->serverGuid = guidText(testClass);
        c->open();
        std::vector<Variant> args{i32(7), Variant().setByRef()};
        c->appServer().call(QStringLiteral("Echo"), args);
        return c;
    };

    auto first = session();
    std::vector<net::Socket> silent;
    for (const char* from : {"127.0.0.5", "127.0.0.6"})
        for (int i = 0; i < 3; ++i)
            silent.push_back(testing::connectFrom(QLatin1String(from), dispatcher.port()));
    QTRY_COMPARE(dispatcher.pendingCount(), 6);
    QVERIFY(refusalRead(testing::connectFrom(QStringLiteral("127.0.0.5"), dispatcher.port()))
                .contains(QStringLiteral("opening 3 connections from this address at once")));
    std::vector<net::Socket> more;
    for (int i = 0; i < 2; ++i)
        more.push_back(testing::connectFrom(QStringLiteral("127.0.0.7"), dispatcher.port()));
    QTRY_COMPARE(dispatcher.pendingCount(), 8);
    QVERIFY(refusalRead(testing::connectFrom(QStringLiteral("127.0.0.8"), dispatcher.port()))
                .contains(QStringLiteral("opening 8 connections at once")));

    more.clear(); // gone before a word: their places are free again
    QTRY_COMPARE(dispatcher.pendingCount(), 6);
    auto second = session(); // six silent connections, and a session still has room
    QCOMPARE(dispatcher.sessionCount(), 2);
    try {
        session();
        QFAIL("a third session should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.message(), QStringLiteral("The server serves 2 connections at once, its limit; try again later"));
    }
    for (const char* line :
         {"Refused a connection from 127.0.0.5: 3 connections from it are opening at once, the limit",
          "Refused a connection from 127.0.0.8: 8 connections are opening at once, the limit",
          "Dropped a connection from 127.0.0.7: the client closed the connection before a word",
          "Refused a connection from 127.0.0.1: 2 sessions are served, the limit"})
        QTRY_VERIFY2(logged().contains(QLatin1String(line)), qPrintable(logged()));
    dispatcher.stop(); // tells what it gathered
    QVERIFY2(logged().contains(QLatin1String("1 more connection from 127.0.0.7 since: the last dropped")),
             qPrintable(logged()));
}

// The client's check of a plain connection runs before its hello: refused, nothing reaches the server.
void TestRemoteCalls::aPlainConnectionRefusedByTheClientSendsNothing()
{
    SocketConnection c;
    c.port = m_dispatcher->port();
    c.serverGuid = guidText(testClass);
    QString checked;
    c.beforePlainHello = [&](const QString& peer) {
        checked = peer;
        throw core::Error(QStringLiteral("not to that server"));
    };
    try {
        c.open();
        QFAIL("the client's check should refuse the connection");
    } catch (const remote::ConnectionError& e) {
        QCOMPARE(e.message(), QStringLiteral("not to that server"));
    }
    QCOMPARE(checked, QStringLiteral("127.0.0.1"));
    QVERIFY(!c.connected());
    QTRY_COMPARE(m_dispatcher->pendingCount(), 0);
    QCOMPARE(m_dispatcher->sessionCount(), 0);
}

// The first refusal from an address is written at once; those after it within the gathering time
// make one line once it has passed; an address past the most that are kept is told under "other
// addresses".
void TestRemoteCalls::refusalsFromOneAddressAreGathered()
{
    using std::chrono::seconds;
    QStringList lines;
    remote::RefusalLog log([&](const QString& line) { lines << line; }, seconds(5), 2);
    const auto t0 = remote::RefusalLog::Clock::now();
    const QString refused = QStringLiteral("Refused"), dropped = QStringLiteral("Dropped");
    log.note(QStringLiteral("10.0.0.5"), refused, QStringLiteral("r1"), t0);
    log.note(QStringLiteral("10.0.0.5"), dropped, QStringLiteral("r2"), t0 + seconds(1));
    log.note(QStringLiteral("10.0.0.5"), refused, QStringLiteral("r3"), t0 + seconds(2));
    log.note(QStringLiteral("10.0.0.6"), refused, QStringLiteral("x"), t0 + seconds(2));
    log.note(QStringLiteral("10.0.0.7"), dropped, QStringLiteral("y"), t0 + seconds(2));
    log.note(QStringLiteral("10.0.0.8"), refused, QStringLiteral("z"), t0 + seconds(3));
    const QStringList atOnce{QStringLiteral("Refused a connection from 10.0.0.5: r1"),
                             QStringLiteral("Refused a connection from 10.0.0.6: x"),
                             QStringLiteral("Dropped a connection from 10.0.0.7: y")};
    QCOMPARE(lines, atOnce);
    log.flush(t0 + seconds(4));
    QCOMPARE(lines, atOnce);
    log.flush(t0 + seconds(5));
    QCOMPARE(lines.mid(3), QStringList{QStringLiteral("2 more connections from 10.0.0.5 since: the last refused: r3")});
    log.flush(t0 + seconds(7));
    QCOMPARE(lines.mid(4),
             QStringList{QStringLiteral("1 more connection from other addresses since: the last refused: z")});
    log.note(QStringLiteral("10.0.0.5"), dropped, QStringLiteral("r4"), t0 + seconds(11)); // quiet for 6 s
    QCOMPARE(lines.mid(5), QStringList{QStringLiteral("Dropped a connection from 10.0.0.5: r4")});
}

// A server stops its accepting thread by shutting the listening socket down, rather than waiting for
// the thread's next time-out: the thread's accept() returns at once, with no connection, however long
// it was willing to wait.
void TestRemoteCalls::shuttingAListenerDownEndsAnAcceptWithoutLimit()
{
    net::Socket listener = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0);
    const std::uint16_t port = listener.localPort();
    std::atomic<int> outcome{0}; // 1: no connection, 2: a connection, 3: an error
    std::thread waiting([&] {
        try {
            outcome = listener.accept(net::Socket::noTimeout).valid() ? 2 : 1;
        } catch (const net::IoError&) {
            outcome = 3;
        }
    });
    QTest::qWait(50); // most likely inside accept() by now; shut down before it, it returns all the same
    listener.shutdown();
    for (int i = 0; i < 1000 && outcome == 0; ++i)
        QTest::qWait(10);
    if (outcome == 0) { // still waiting: a connection lets the thread end before the test fails
        net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 2000);
        waiting.join();
        QFAIL("accept() went on waiting after the shutdown");
    }
    waiting.join();
    QCOMPARE(outcome.load(), 1);
}

QTEST_GUILESS_MAIN(TestRemoteCalls)
#include "tst_remotecalls.moc"
