/*
 * Runs a real socket dispatcher inside the test process and talks to it over the loopback address,
 * partly through the client class SocketConnection and partly with hand-made frames on a bare
 * socket. A call travels from the client to the dispatcher, which has one TestSession for each
 * accepted connection, and from there to a bound handler or a data provider over a test database.
 * Sessions note their making and release in a shared, locked log, by which the tests see what
 * happens on the server's threads. Before each test, init builds the database, the registry file
 * and the dispatcher, in that order; cleanup stops the dispatcher and expects no session to be
 * left.
 */
#include "TestDatabase.h"
#include "TestValues.h"
#include "WarehouseRows.h"
#include "automation/Registry.h"
#include "firebird/Error.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "session/DataSetProvider.h"
#include "session/SessionDataModule.h"
#include "wire/Frame.h"

#include <QTemporaryDir>
#include <QTest>
#include <mutex>
#include <sys/socket.h>
#include <thread>

using namespace automation;
using namespace core;
using remote::SocketConnection;
using tarvik::DataSetProvider;
using tarvik::SessionDataModule;

namespace {

// The registry entry, the class registration and the client's hello must carry this same
// identifier, or the connect is refused.
const QUuid testClass = QUuid::fromString(QStringLiteral("{0D7A1E55-1B2C-4D3E-8F90-A1B2C3D4E5F6}"));

// Describes the members that TestSession binds: name, number, kind and parameters. The position of
// a parameter here is its index in the handler's argument vector, so a change of order must be
// made in both places.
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
        {QStringLiteral("Fail"), 3, InvokeKind::Method, {variantIn}},
        {QStringLiteral("OpenGoods"), 4, InvokeKind::Method, {}},
        {QStringLiteral("GoodsOpen"),
         5,
         InvokeKind::PropertyGet,
         {{QStringLiteral("Value"), ParamType::Variant, ParamDirection::Retval}}},
        {QStringLiteral("ThrowOddly"), 6, InvokeKind::Method, {}},
    };
    return i;
}
const InterfaceInfo testInterface = makeInterface();

// Where sessions were made and released.
struct SessionLog {
    // Guards the fields below: sessions write them from the connections' threads while the test's
    // thread reads them.
    std::mutex mutex;
    std::vector<std::thread::id> created, destroyed;
    int live = 0;
    // Takes the lock itself. The mutex is not recursive, so a caller that already holds it must
    // not call this.
    int liveCount()
    {
        const std::lock_guard lock(mutex);
        return live;
    }
};

class TestSession final : public remote::Session {
public:
    TestSession(const fb::ConnectionParams& params, SessionLog& log)
        : m_log(log)
        , m_data(params)
        , m_goods(QStringLiteral("fibDSPTovar"), m_data.fibDSTovar)
        , m_customers(QStringLiteral("fibDSPClient"), m_data.fibDSClient)
        , m_dispatcher(testInterface, QStringLiteral("Test.Session"))
    {
        // Echo has V at index 0 and R at index 1, so this copies the in-argument to the
        // out-argument.
        m_dispatcher.bind(QStringLiteral("Echo"), InvokeKind::Method, [](std::vector<Variant>& a) { a[1] = a[0]; });
        m_dispatcher.bind(QStringLiteral("Coerce"), InvokeKind::Method, [](std::vector<Variant>& a) {
            a[2] = QStringLiteral("%1|%2").arg(a[0].toInt32()).arg(a[1].toText());
        });
        // The caller picks the text, so a test can compare the message that comes back with the
        // one it sent.
        m_dispatcher.bind(QStringLiteral("Fail"), InvokeKind::Method,
                          [](std::vector<Variant>& a) { throw fb::Error(a[0].toText()); });
        // Leaves the dataset open on its second row, which gives a later fetch a position it has
        // to rewind from.
        m_dispatcher.bind(QStringLiteral("OpenGoods"), InvokeKind::Method, [this](std::vector<Variant>&) {
            m_data.fibDSTovar.open();
            m_data.fibDSTovar.next();
        });
        // The return value is the sole parameter of this property, hence index 0.
        m_dispatcher.bind(QStringLiteral("GoodsOpen"), InvokeKind::PropertyGet,
                          [this](std::vector<Variant>& a) { a[0] = m_data.fibDSTovar.active(); });
        // Something no layer expects: not an exception of the standard kind.
        m_dispatcher.bind(QStringLiteral("ThrowOddly"), InvokeKind::Method, [](std::vector<Variant>&) { throw 42; });
        // Counted last: if a member's constructor throws, for instance because the database can't
        // be opened, this body and the destructor don't run and the count stays right.
        const std::lock_guard lock(m_log.mutex);
        m_log.created.push_back(std::this_thread::get_id());
        ++m_log.live;
    }
    // The body runs before the members are destroyed, so a live count of 0 means that the release
    // has begun, not that the data module is already gone.
    ~TestSession() override
    {
        const std::lock_guard lock(m_log.mutex);
        m_log.destroyed.push_back(std::this_thread::get_id());
        --m_log.live;
    }
    Variant invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args) override
    {
        return m_dispatcher.invoke(name, kind, args);
    }
    // The pointer leads to a member of this session and is valid only as long as the session
    // lives. For an unknown name the result is null, which the client gets to see as "Provider not
    // found".
    remote::Provider* provider(const QString& name) override
    {
        for (DataSetProvider* p : {&m_goods, &m_customers})
            if (p->name().compare(name, Qt::CaseInsensitive) == 0)
                return p;
        return nullptr;
    }
    QStringList providerNames() const override { return {m_goods.name(), m_customers.name()}; }

private:
    // The log belongs to the test object and must outlive the session, whose destructor still
    // writes to it.
    SessionLog& m_log;
    // Must stay above the providers: they are built on its datasets, and members are made in the
    // order of declaration and destroyed in reverse.
    SessionDataModule m_data;
    DataSetProvider m_goods;
    DataSetProvider m_customers;
    Dispatcher m_dispatcher;
};

} // namespace

class TestRemote : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void oneSessionPerConnectionOnItsOwnThread();
    void providersAreFoundInAnyCase_data();
    void providersAreFoundInAnyCase();
    void unknownProviderIsAClearError();
    void providerReadsAnOpenDatasetAnew();
    void outParametersComeBackByReference();
    void failureReachesTheCallerAndTheSessionGoesOn();
    void badInputEndsOnlyItsOwnConnection_data();
    void badInputEndsOnlyItsOwnConnection();
    void unknownRequestIsAnsweredAndTheConnectionStays();
    void classMustBeRegisteredForSockets_data();
    void classMustBeRegisteredForSockets();
    void sessionThatCannotBeCreatedFailsTheConnect();
    void brokenConnectionIsAClearError();
    void anErrorAnsweringNoRequestSaysWhy();
    void tricklingPeerIsDroppedAtTheDeadline_data();
    void tricklingPeerIsDroppedAtTheDeadline();
    void connectionsBeyondTheLimitAreRefused();
    void anUnexpectedFailureEndsOnlyItsConnection();
    void noticesGoOverIPv4Only();

private:
    std::unique_ptr<SocketConnection> connect();
    std::unique_ptr<remote::SocketDispatcher> startDispatcher(const fb::ConnectionParams& params,
                                                              int maxConnections = 200);

    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_registry;
    SessionLog m_log;
    // Declared last so that it is destroyed first, while the log, the registry path and the
    // database that its sessions use still exist.
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};

// Used by init and by tests that need other parameters or a lower limit. The dispatcher comes back
// already started.
std::unique_ptr<remote::SocketDispatcher> TestRemote::startDispatcher(const fb::ConnectionParams& params,
                                                                      int maxConnections)
{
    remote::DispatcherSettings settings;
    settings.maxConnections = maxConnections;
    // With port 0 the system picks a free port; the tests read the real one back from port().
    settings.port = 0;
    settings.registryPath = m_registry;
    // Short limits keep the tests for silent and slow peers quick. Those tests count on 300 ms, so
    // a change here must be carried over to their numbers.
    settings.helloTimeoutMs = 300;
    settings.frameTimeoutMs = 300;
    auto dispatcher = std::make_unique<remote::SocketDispatcher>(settings);
    // The parameters are captured by value, because the factory runs at later connects, when the
    // caller's variable may be gone.
    dispatcher->registerClass(testClass,
                              [this, params](const QString&) { return std::make_unique<TestSession>(params, m_log); });
    dispatcher->start();
    return dispatcher;
}

// QtTest calls this before each test function and again for each data row, so a row may delete
// data or change the registry without touching the next one.
void TestRemote::init()
{
    m_db = std::make_unique<TestDatabase>(warehouseRows());
    m_dir = std::make_unique<QTemporaryDir>();
    m_registry = m_dir->filePath(QStringLiteral("registry.ini"));
    Registry registry(m_registry);
    // The value 1 under the class's key allows it to be served over sockets;
    // classMustBeRegisteredForSockets sets it to 0 and expects a refusal.
    registry.setValue(QStringLiteral("CLSID\\") + guidText(testClass), QStringLiteral("Sockets"), QStringLiteral("1"));
    registry.sync();
    m_dispatcher = startDispatcher(m_db->params());
}

void TestRemote::cleanup()
{
    // Must come before the log is cleared: the vectors are changed here without the lock, which
    // needs the sessions' threads to be finished.
    m_dispatcher.reset();
    QCOMPARE(m_log.liveCount(), 0); // stopping releases every session
    m_log.created.clear();
    m_log.destroyed.clear();
}

// Opens a client on the current dispatcher. A failed open throws out of here, so a caller that
// gets a pointer has a connection that was opened.
std::unique_ptr<SocketConnection> TestRemote::connect()
{
    auto c = std::make_unique<SocketConnection>();
    c->port = m_dispatcher->port();
    c->serverName = QStringLiteral("Test.Session");
    c->serverGuid = guidText(testClass);
    c->open();
    return c;
}

void TestRemote::oneSessionPerConnectionOnItsOwnThread()
{
    int afterConnect = 0;
    // Built by hand instead of with connect(), because the handler has to be set before open() for
    // it to run.
    auto first = std::make_unique<SocketConnection>();
    first->port = m_dispatcher->port();
    first->serverGuid = guidText(testClass);
    first->afterConnect = [&] { ++afterConnect; };
    first->open();
    auto second = connect();
    QCOMPARE(afterConnect, 1);
    QCOMPARE(m_log.liveCount(), 2);
    QCOMPARE(m_dispatcher->connectionCount(), std::size_t{2});

    first->close();
    // The client's close returns without waiting for the server's thread to release the session,
    // so this polls; a plain compare could come too early.
    QTRY_COMPARE(m_log.liveCount(), 1);
    first->open(); // a new opening makes a new session and runs the handler again
    QCOMPARE(afterConnect, 2);
    QCOMPARE(m_log.liveCount(), 2);

    // Taken only after the last liveCount(), which would lock the same mutex again. The entries
    // are now 0 for the first opening, 1 for the second connection and 2 for the reopening.
    const std::lock_guard lock(m_log.mutex);
    QCOMPARE(m_log.created.size(), std::size_t{3});
    QCOMPARE(m_log.destroyed.size(), std::size_t{1});
    QCOMPARE(m_log.destroyed[0], m_log.created[0]); // released on the thread that made it
    QVERIFY(m_log.created[0] != m_log.created[1]);
    QVERIFY(m_log.created[0] != std::this_thread::get_id());
}

void TestRemote::providersAreFoundInAnyCase_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("as declared") << QStringLiteral("fibDSPTovar");
    QTest::newRow("upper case") << QStringLiteral("FIBDSPTOVAR");
    QTest::newRow("lower case") << QStringLiteral("fibdsptovar");
}

void TestRemote::providersAreFoundInAnyCase()
{
    QFETCH(QString, name);
    auto c = connect();
    const wire::FetchedRows rows = c->fetch(name);
    // Values lie row after row in one flat vector: 8 rows of 5 fields give 40 values, and the
    // value of column c in row r is at r * 5 + c. So values[0] and values[1] below are the first
    // two columns of the first row.
    QCOMPARE(rows.rowCount, std::size_t{8});
    QCOMPARE(rows.fields.size(), std::size_t{5});
    QCOMPARE(rows.fields[1].name, QStringLiteral("NAIMENOVANIE"));
    QCOMPARE(rows.fields[1].kind, wire::FieldKind::String);
    QCOMPARE(rows.fields[1].size, 150);
    QCOMPARE(rows.fields[1].origin, QStringLiteral("NOMENKLATURA.NAIMENOVANIE"));
    QCOMPARE(rows.fields[0].kind, wire::FieldKind::Integer);
    QCOMPARE(rows.values[0].toInt32(), 2);
    QCOMPARE(rows.values[1].toText(), QString::fromUtf8("Болт М8х40 оцинкованный"));
    c->close();
    QCOMPARE(rows.values[1].toText(), QString::fromUtf8("Болт М8х40 оцинкованный")); // fetched data stays
}

void TestRemote::unknownProviderIsAClearError()
{
    auto c = connect();
    try {
        c->fetch(QStringLiteral("fibDSPNothing"));
        QFAIL("the fetch should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.message(), QStringLiteral("Provider not found: fibDSPNothing"));
    }
    // The same connection is used again: a fetch that failed must not end it.
    QCOMPARE(c->fetch(QStringLiteral("fibDSPClient")).rowCount, std::size_t{3});
    QCOMPARE(c->providerNames(), (QStringList{QStringLiteral("fibDSPTovar"), QStringLiteral("fibDSPClient")}));
}

void TestRemote::providerReadsAnOpenDatasetAnew()
{
    auto c = connect();
    remote::AppServer server = c->appServer();
    QCOMPARE(c->fetch(QStringLiteral("fibDSPTovar")).rowCount, std::size_t{8});
    QCOMPARE(server.get(QStringLiteral("GoodsOpen")).toBool(), false); // opened by the fetch, closed again

    std::vector<Variant> none;
    server.call(QStringLiteral("OpenGoods"), none); // open, and moved past the first row
    // Goods with neither a purchase nor a sale go, and the rest get -1. Rows kept from the earlier
    // opening would therefore show in the count as well as in the last column.
    m_db->run(QStringLiteral("DELETE FROM NOMENKLATURA WHERE KODNOMENLATURA NOT IN "
                             "(SELECT KODNOMENLATURA FROM ZAKUPKI UNION SELECT KODNOMENLATURA FROM PRODAJI);"
                             "UPDATE NOMENKLATURA SET KOLICHESTVOOST = -1;"));
    const std::int32_t left = m_db->scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")).toInt32();
    // Makes sure that the delete removed something; otherwise the compare of the counts below
    // would prove nothing.
    QVERIFY(left < 8);
    const wire::FetchedRows rows = c->fetch(QStringLiteral("fibDSPTovar"));
    QCOMPARE(rows.rowCount, std::size_t(left)); // the table as it is now, from its first row
    // Index 4 is the last of the five fields, the one updated above: for row 2 the value is at 2 *
    // 5 + 4 = 14.
    for (std::size_t row = 0; row < rows.rowCount; ++row)
        QCOMPARE(rows.values[row * rows.fields.size() + 4].toInt32(), -1);
    QCOMPARE(server.get(QStringLiteral("GoodsOpen")).toBool(), false);
}

void TestRemote::outParametersComeBackByReference()
{
    auto c = connect();
    // The 250 ms are there to show that the fraction of a second survives the trip.
    const QDateTime when(QDate(2026, 12, 21), QTime(10, 0, 0, 250));
    // The mark says that the caller wants the out value written back into this element, and it is
    // still set after the call.
    std::vector<Variant> args{Variant(when), Variant().setByRef()};
    c->appServer().call(QStringLiteral("Echo"), args);
    QCOMPARE(args[1].toDateTime(), when);
    QVERIFY(args[1].isByRef());

    // Without the mark the call still succeeds, but the result is not written back and the element
    // stays empty.
    std::vector<Variant> notByRef{text("x"), Variant()};
    c->appServer().call(QStringLiteral("Echo"), notByRef);
    QVERIFY(notByRef[1].isEmpty());

    // An in-argument passed by reference (as the client passes the address) stays the caller's.
    std::vector<Variant> inByRef{text("127.0.0.1").setByRef(), Variant().setByRef()};
    c->appServer().call(QStringLiteral("Echo"), inByRef);
    QCOMPARE(inByRef[0].toText(), QStringLiteral("127.0.0.1"));
}

void TestRemote::failureReachesTheCallerAndTheSessionGoesOn()
{
    auto c = connect();
    std::vector<Variant> args{text("'abc' is not a valid integer value")};
    try {
        c->appServer().call(QStringLiteral("Fail"), args);
        QFAIL("the call should fail");
    } catch (const ComError& e) {
        // The fb::Error thrown in the handler arrives as a ComError with this status and the
        // unchanged text. The source is the name given to the session's Dispatcher.
        QCOMPARE(e.status(), E_UNEXPECTED);
        QCOMPARE(e.message(), QStringLiteral("'abc' is not a valid integer value"));
        QCOMPARE(e.info().source, QStringLiteral("Test.Session"));
        QCOMPARE(e.info().interfaceId, guidText(testInterface.iid));
    }
    std::vector<Variant> echo{i32(9), Variant().setByRef()};
    c->appServer().call(QStringLiteral("Echo"), echo);
    QCOMPARE(echo[1].toInt32(), 9);
}

// Each row is sent raw. The first four bytes are the frame's length, high byte first, and the
// sizes are passed explicitly because a zero byte would otherwise end the string.
void TestRemote::badInputEndsOnlyItsOwnConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("helloFirst");
    const QByteArray hello = wire::encodeHello({wire::protocolVersion, guidText(testClass), QString()});
    QTest::newRow("garbage instead of hello") << QByteArray("\x00\x00\x00\x05hello", 9) << false;
    QTest::newRow("oversized length") << QByteArray("\x7f\xff\xff\xff", 4) << false;
    // Announces 256 bytes and sends one, so the server has to give up at its time limit.
    QTest::newRow("half a frame, then silence") << QByteArray("\x00\x00\x01\x00\xa1", 5) << false;
    QTest::newRow("nothing at all") << QByteArray() << false;
    QTest::newRow("garbage after hello") << QByteArray("\x00\x00\x00\x03\xff\xff\xff", 7) << true;
    QTest::newRow("zero length after hello") << QByteArray("\x00\x00\x00\x00", 4) << true;
    // Announces 64 bytes and sends one, this time where a request is expected.
    QTest::newRow("half a request, then silence") << QByteArray("\x00\x00\x00\x40\xa2", 5) << true;
    QTest::newRow("oversized request") << QByteArray("\x00\x20\x00\x00", 4) << true;
}

void TestRemote::badInputEndsOnlyItsOwnConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, helloFirst);

    // Stays open throughout as the witness: its session must be the one left at the end, and it
    // must still answer.
    auto good = connect();
    net::Socket bad = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_dispatcher->port(), 1000);
    if (helloFirst) {
        wire::writeFrame(bad, wire::encodeHello({wire::protocolVersion, guidText(testClass), QString()}), 1000);
        // The welcome is read first, so that the bytes below are taken for a request and the loop
        // further down sees just the server's reaction to them.
        const auto welcome = wire::decodeResponse(wire::readFrame(bad, wire::maxResponseFrame, 2000, 2000));
        QCOMPARE(welcome.op, wire::Response::Op::Welcome);
    }
    if (!bytes.isEmpty())
        bad.writeAll(bytes.constData(), std::size_t(bytes.size()), 1000);

    // The server answers with an error or just closes; either way the connection ends.
    try {
        // Passes over an error frame if there is one and leaves by the exception. The kind must be
        // Closed: a server that kept the connection open past 3 s, ten times its own limit, would
        // not give that.
        for (;;)
            wire::readFrame(bad, wire::maxResponseFrame, 3000, 3000);
    } catch (const net::IoError& e) {
        QCOMPARE(e.kind(), net::IoError::Kind::Closed);
    }
    QTRY_COMPARE(m_log.liveCount(), 1);
    QTRY_COMPARE(m_dispatcher->connectionCount(), std::size_t{1});

    std::vector<Variant> args{i32(1), Variant().setByRef()};
    good->appServer().call(QStringLiteral("Echo"), args);
    QCOMPARE(args[1].toInt32(), 1);
}

void TestRemote::unknownRequestIsAnsweredAndTheConnectionStays()
{
    net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_dispatcher->port(), 1000);
    wire::writeFrame(s, wire::encodeHello({wire::protocolVersion, guidText(testClass), QString()}), 1000);
    // Takes the welcome off the stream; otherwise the next read would return it in place of the
    // answer.
    wire::readFrame(s, wire::maxResponseFrame, 2000, 2000);
    wire::writeFrame(s, wire::encodeRequest(wire::UnknownRequest{5, QStringLiteral("shutdown")}), 1000);
    auto r = wire::decodeResponse(wire::readFrame(s, wire::maxResponseFrame, 2000, 2000));
    QCOMPARE(r.op, wire::Response::Op::Error);
    QCOMPARE(r.status, E_NOTIMPL);
    QCOMPARE(r.error.description, QStringLiteral("Unknown request \"shutdown\""));
    // A known request on the same socket shows that the refusal left the connection in step.
    wire::writeFrame(s, wire::encodeRequest(wire::ProvidersRequest{6}), 1000);
    r = wire::decodeResponse(wire::readFrame(s, wire::maxResponseFrame, 2000, 2000));
    QCOMPARE(r.op, wire::Response::Op::Providers);
}

void TestRemote::classMustBeRegisteredForSockets_data()
{
    QTest::addColumn<QString>("clsid");
    QTest::addColumn<QString>("socketsValue");
    QTest::newRow("Sockets is 0") << guidText(testClass) << QStringLiteral("0");
    // The value 1 is written for the test class, but the client asks for another one, so the entry
    // doesn't help it.
    QTest::newRow("class not in the registry")
        << QStringLiteral("{00000000-0000-0000-0000-000000000001}") << QStringLiteral("1");
    // A name in place of an identifier is refused with the same status and message.
    QTest::newRow("no class identifier at all") << QStringLiteral("Tarvik.TestServer") << QStringLiteral("1");
}

void TestRemote::classMustBeRegisteredForSockets()
{
    QFETCH(QString, clsid);
    QFETCH(QString, socketsValue);
    // Changes the entry while the dispatcher is running. The refusal expected below therefore
    // needs the registry to be consulted at the connect, not just at the start.
    Registry registry(m_registry);
    registry.setValue(QStringLiteral("CLSID\\") + guidText(testClass), QStringLiteral("Sockets"), socketsValue);
    registry.sync();

    SocketConnection c;
    c.port = m_dispatcher->port();
    c.serverGuid = clsid;
    try {
        c.open();
        QFAIL("the connection should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), REGDB_E_CLASSNOTREG);
        QVERIFY2(e.message().contains(QStringLiteral("is not registered for the socket transport")),
                 qPrintable(e.message()));
    }
    QVERIFY(!c.connected());
    // The refusal comes before a session is made, so nothing is left to release.
    QCOMPARE(m_log.liveCount(), 0);
}

void TestRemote::sessionThatCannotBeCreatedFailsTheConnect()
{
    fb::ConnectionParams missing = m_db->params();
    missing.databaseName = m_dir->filePath(QStringLiteral("missing.fdb"));
    // The new dispatcher is started before the assignment destroys the one from init. Both ask for
    // port 0, so they don't compete for a port.
    m_dispatcher = startDispatcher(missing);
    try {
        connect();
        QFAIL("the connection should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        // The server's own reason has to reach the client, here recognised by the path of the
        // database.
        QVERIFY2(e.message().contains(missing.databaseName), qPrintable(e.message()));
    }
    QCOMPARE(m_log.liveCount(), 0);
}

void TestRemote::brokenConnectionIsAClearError()
{
    auto c = connect();
    m_dispatcher->stop();
    // Compared without polling: stop() must not return before the sessions are released.
    QCOMPARE(m_log.liveCount(), 0);
    std::vector<Variant> args{i32(1), Variant().setByRef()};
    try {
        c->appServer().call(QStringLiteral("Echo"), args);
        QFAIL("the call should fail");
    } catch (const remote::ConnectionError& e) {
        QVERIFY2(e.message().startsWith(QStringLiteral("The connection to the application server at 127.0.0.1:")),
                 qPrintable(e.message()));
    }
    // After the loss the client counts as closed, and a further use raises the same type of error
    // instead of waiting for an answer.
    QVERIFY(!c->connected());
    QVERIFY_THROWS_EXCEPTION(remote::ConnectionError, c->fetch(QStringLiteral("fibDSPTovar")));
}

// A server that finds a request malformed answers with an error of no id and closes; the client says
// the server's reason. (Our client sends nothing malformed, so a peer of the test's own answers so.)
void TestRemote::anErrorAnsweringNoRequestSaysWhy()
{
    net::Socket listening = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0);
    // Plays the server in a fixed order: accept, read the hello, welcome, read the call, answer
    // with an error. The lambda uses the listening socket by reference, so the thread must be
    // joined before that socket goes.
    std::thread peer([&] {
        net::Socket s = listening.accept(5000);
        wire::readFrame(s, wire::maxRequestFrame, 5000, 5000); // the hello
        wire::writeFrame(s, wire::encodeWelcome(), 5000);
        wire::readFrame(s, wire::maxRequestFrame, 5000, 5000); // the call
        automation::ErrorInfo why;
        why.description = QStringLiteral("Malformed message: a test's reason");
        // The empty id marks an error that belongs to no request, so the client can't hand it to
        // the waiting call as its reply and reports a lost connection.
        wire::writeFrame(s, wire::encodeError(std::nullopt, automation::E_FAIL, why), 5000);
    });
    SocketConnection c;
    c.port = listening.localPort();
    c.serverGuid = guidText(testClass);
    QString message;
    // No QFAIL in here: it would return before the join, and destroying a std::thread that is
    // still joinable ends the program. The message is kept and checked after the join; if nothing
    // was thrown it is empty and the check fails.
    try {
        c.open();
        std::vector<Variant> args{i32(1), Variant().setByRef()};
        c.appServer().call(QStringLiteral("Echo"), args);
    } catch (const remote::ConnectionError& e) {
        message = e.message();
    }
    peer.join();
    QVERIFY2(message.endsWith(QStringLiteral("was lost: Malformed message: a test's reason")), qPrintable(message));
    QVERIFY(!c.connected());
}

void TestRemote::tricklingPeerIsDroppedAtTheDeadline_data()
{
    QTest::addColumn<bool>("helloFirst");
    QTest::newRow("the hello") << false;
    QTest::newRow("a request") << true;
}

// A byte every 100 ms keeps every single read inside its 300 ms, but the whole frame must be there
// within 300 ms: the server ends the connection long before the last byte.
void TestRemote::tricklingPeerIsDroppedAtTheDeadline()
{
    QFETCH(bool, helloFirst);
    net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_dispatcher->port(), 1000);
    const QByteArray hello = wire::encodeHello({wire::protocolVersion, guidText(testClass), QString()});
    QByteArray frame = wire::encodeRequest(wire::ProvidersRequest{1});
    if (helloFirst) {
        wire::writeFrame(s, hello, 1000);
        QCOMPARE(wire::decodeResponse(wire::readFrame(s, wire::maxResponseFrame, 2000, 2000)).op,
                 wire::Response::Op::Welcome);
    } else {
        // Without a hello beforehand, the hello itself is the frame that trickles in.
        frame = hello;
    }
    const auto n = static_cast<std::uint32_t>(frame.size() + 40); // padded: it would take 4 s and more
    QByteArray bytes;
    // The length counts the padding too, so the frame is well formed and merely slow. High byte
    // first, a length of 300 would go out as 0, 0, 1, 44.
    bytes.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    bytes.append(frame).append(40, '\0');
    qsizetype sent = 0;
    try {
        for (; sent < bytes.size(); ++sent) {
            s.writeAll(bytes.constData() + sent, 1, 1000);
            // Sets the pace of one byte per 100 ms and also notices when the server reacts.
            if (s.waitReadable(100)) { // the server has answered or closed
                char c;
                // A result of 0 means closed and a negative one an error such as a reset; both
                // count as dropped. MSG_PEEK leaves the byte in the stream.
                if (::recv(s.fd(), &c, 1, MSG_PEEK) <= 0)
                    break;
                QFAIL("a trickled frame should get no answer");
            }
        }
    } catch (const net::IoError&) {
    }
    // The limit of 300 ms allows about three bytes at this pace. Twelve leaves room for a slow run
    // and is still far below the 44 or more that the frame has.
    QVERIFY2(sent < 12, qPrintable(QString::number(sent))); // dropped after about three bytes
    QTRY_COMPARE(m_dispatcher->connectionCount(), std::size_t{0});
}

void TestRemote::connectionsBeyondTheLimitAreRefused()
{
    // Replaces the dispatcher from init by one with a limit of 2, so that two connections are
    // enough to fill it.
    m_dispatcher = startDispatcher(m_db->params(), 2);
    auto a = connect();
    auto b = connect();
    try {
        connect();
        QFAIL("a third connection should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_FAIL);
        QCOMPARE(e.message(), QStringLiteral("The server serves 2 connections at once, its limit; try again later"));
    }
    // The refused connection got no session, and the two before it keep theirs.
    QCOMPARE(m_log.liveCount(), 2);
    a->close();
    // The place is freed on the server's side some time after the close, so the next connect has
    // to wait for it.
    QTRY_COMPARE(m_dispatcher->connectionCount(), std::size_t{1});
    auto c = connect(); // room again
    std::vector<Variant> args{i32(3), Variant().setByRef()};
    c->appServer().call(QStringLiteral("Echo"), args);
    QCOMPARE(args[1].toInt32(), 3);
}

void TestRemote::anUnexpectedFailureEndsOnlyItsConnection()
{
    auto good = connect();
    auto odd = connect();
    // Has to be announced before the call. The test also fails if the warning does not appear.
    QTest::ignoreMessage(QtWarningMsg, "Dispatcher: a connection ended on an unexpected failure");
    std::vector<Variant> none;
    // The handler throws an int, which a catch for std::exception does not take. The client gets
    // no error reply to its call but sees the connection end.
    QVERIFY_THROWS_EXCEPTION(remote::ConnectionError, odd->appServer().call(QStringLiteral("ThrowOddly"), none));
    QTRY_COMPARE(m_log.liveCount(), 1); // its session is released
    std::vector<Variant> args{i32(4), Variant().setByRef()};
    good->appServer().call(QStringLiteral("Echo"), args);
    QCOMPARE(args[1].toInt32(), 4);
    connect(); // the server goes on accepting
}

void TestRemote::noticesGoOverIPv4Only()
{
    // Asked for IPv4, connectTo must reject an IPv6 address instead of falling back to the other
    // family.
    QVERIFY_THROWS_EXCEPTION(net::IoError, net::Socket::connectTo(QStringLiteral("::1"), m_dispatcher->port(), 1000,
                                                                  net::Socket::Family::IPv4));
    // The counterpart on the same port: a failure here would throw and fail the test, which shows
    // that the refusal above is due to the address and not to a dead server.
    net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_dispatcher->port(), 1000, net::Socket::Family::IPv4);
}

QTEST_GUILESS_MAIN(TestRemote)
#include "tst_remote.moc"
