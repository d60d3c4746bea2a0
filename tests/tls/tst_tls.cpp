/*
 * Runs a real dispatcher on a free port inside the test process and connects to it, by the client
 * class or by bare sockets, to check who is let in over TLS and what each side is told.
 * initTestCase makes the certificates and the registration file that the later tests share. A test
 * starts its server through startServer or builds a dispatcher itself. Log lines and connection
 * counts change on the server's threads, so checks that may run ahead of them poll with the QTRY
 * macros. A good connection is proved by data: an echoed text, a long fetch, or both.
 */
#include "Certificates.h"
#include "ClientSettings.h"
#include "SocketFrom.h"
#include "automation/Registry.h"
#include "automation/TypeLibrary.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "settings/ServerSettings.h"
#include "tls/TlsContext.h"
#include "tls/TlsError.h"
#include "tls/TlsStream.h"
#include "wire/Frame.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <mutex>

using automation::InterfaceInfo;
using automation::InvokeKind;
using automation::ParamDirection;
using automation::ParamInfo;
using automation::ParamType;
using core::Variant;
using melnor::ClientSettings;
using remote::SocketConnection;
using tarvik::ServerSettings;

namespace {

const QUuid testClass = QUuid::fromString(QStringLiteral("{3C1D2E4F-5A6B-4C7D-8E9F-0A1B2C3D4E5F}"));

// Describes one method with an input V and an output R. The two parameters are why a caller passes
// two arguments, the second by reference, and why the handler bound in EchoSession writes to a[1].
InterfaceInfo echoInterface()
{
    InterfaceInfo i;
    i.name = QStringLiteral("IEcho");
    i.iid = QUuid::fromString(QStringLiteral("{4D2E3F50-6B7C-4D8E-9FA0-1B2C3D4E5F60}"));
    i.members = {{QStringLiteral("Echo"),
                  1,
                  InvokeKind::Method,
                  {{QStringLiteral("V"), ParamType::Variant, ParamDirection::In},
                   {QStringLiteral("R"), ParamType::Variant, ParamDirection::Out}}}};
    return i;
}
const InterfaceInfo testInterface = echoInterface(); // the dispatcher keeps a reference

// The text follows from the row number, so a test can work out what a row must hold: row 0 is 200
// times "a", row 25 "z", row 26 "a" again.
QString wideText(int i) { return QString(200, QChar(u'a' + i % 26)); }

// Rows enough for several "rows" messages and frames over 64 KiB, which go out in two writes.
class WideRows final : public remote::Provider {
public:
    // 3000 rows of 200 characters make 600,000 characters, more than nine times 64 KiB even at one
    // byte each. Tests compare the fetched row count with this constant, so it can be changed here
    // alone as long as the rows stay that bulky.
    static constexpr int count = 3000;
    void provide(remote::RowSink& sink, const wire::FetchParams&) override
    {
        // The fields are declared before the first row, and each row gives its values in the same
        // order, N and then TEXT; the 2 passed with a row is the number of fields. The fetch
        // parameters are ignored, so a fetch gets the whole set.
        sink.fields({{QStringLiteral("N"), wire::FieldKind::Integer, 0, {}},
                     {QStringLiteral("TEXT"), wire::FieldKind::String, 200, {}}});
        for (int i = 0; i < count; ++i) {
            const Variant row[] = {Variant(std::int32_t{i}), Variant(wideText(i))};
            sink.row(row, 2);
        }
    }
};

// Serves one echo method and one set of rows. Calls are handed to an automation dispatcher bound
// in the constructor. A fetch gets a pointer to the member m_rows, which stays owned by the
// session and is valid no longer than it.
class EchoSession final : public remote::Session {
public:
    EchoSession()
        : m_dispatcher(testInterface, QStringLiteral("Test.Echo"))
    {
        m_dispatcher.bind(QStringLiteral("Echo"), InvokeKind::Method, [](std::vector<Variant>& a) { a[1] = a[0]; });
    }
    Variant invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args) override
    {
        return m_dispatcher.invoke(name, kind, args);
    }
    remote::Provider* provider(const QString& name) override
    {
        // The name is matched without regard to case, and an unknown one gives null. The name must
        // agree with the one providerNames lists.
        return name.compare(QStringLiteral("wide"), Qt::CaseInsensitive) == 0 ? &m_rows : nullptr;
    }
    QStringList providerNames() const override { return {QStringLiteral("wide")}; }

private:
    automation::Dispatcher m_dispatcher;
    WideRows m_rows;
};

// What the dispatcher logged, from its connections' threads.
struct Log {
    // Guards lines: the dispatcher's callback appends from connection threads while the test reads
    // or clears on its own. Any new access has to take it too.
    std::mutex mutex;
    QStringList lines;
    QString all()
    {
        // Returns a joined copy, so the caller searches it without holding the lock. A polling
        // check calls this again on each try and so sees lines added since.
        const std::lock_guard lock(mutex);
        return lines.join(u'\n');
    }
};

void run(const testing::Certificates& folder, const QStringList& arguments, const QStringList& options = {})
{
    try {
        folder.make(arguments, options);
    } catch (const std::exception& e) {
        // QFAIL records the failure and returns from this helper alone; the calling test goes on
        // to its next step, so the first failure reported is the one to look at.
        QFAIL(e.what());
    }
}

} // namespace

class TestTls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    // Qt Test calls init and cleanup around each test function, and around each row of a test that
    // has a _data function, while initTestCase runs once before them.
    void init();
    void cleanup();
    void connections_data();
    void connections();
    void keyFilesMustBePrivate_data();
    void keyFilesMustBePrivate();
    void plainTcpOffLoopbackOnlyWhenAskedFor();
    void silentClientIsDroppedAtTheHandshakeDeadline();
    void clientGoneDuringAFetchEndsOnlyItsConnection();
    void connectionsStillOpeningCannotCrowdOutAWorkstation();
    void revocationListsThatCannotBeUsedRefuseTheStart_data();
    void revocationListsThatCannotBeUsedRefuseTheStart();
    void revocationListIsReadAnewWhileServing();
    void revocationListThatRunsOutKeepsRefusingOnlyTheRevoked();

private:
    QString ours(const QString& name) const { return m_dir.filePath(QStringLiteral("ours/") + name); }
    QString theirs(const QString& name) const { return m_dir.filePath(QStringLiteral("theirs/") + name); }
    // "" when the workstation of `folder` (ours/NAME) is let in and served; otherwise what it was told.
    QString connectAs(const QString& workstation) const;
    void startServer(const tls::ServerConfig& config,
                     const std::function<void(remote::DispatcherSettings&)>& adjust = {});

    QTemporaryDir m_dir;
    // Path of the registration file that initTestCase writes and the dispatchers are given.
    QString m_registry;
    Log m_log;
    // Declared after m_log, so it is destroyed first: the log callback given to the server writes
    // into m_log from the server's threads.
    std::unique_ptr<remote::SocketDispatcher> m_server;
};

// Two CAs, as the script makes them: ours, with a server certificate for 127.0.0.1, one for another
// host only, and workstations good, expired and revoked; and someone else's.
void TestTls::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const testing::Certificates o(m_dir.filePath(QStringLiteral("ours")));
    const testing::Certificates t(m_dir.filePath(QStringLiteral("theirs")));
    // The CA has to exist before the certificates it signs, and a workstation before it can be
    // revoked. Revoking "gone" puts it on the list in ours/crl.pem, which the mutual TLS rows
    // load.
    run(o, {QStringLiteral("ca")});
    run(o, {QStringLiteral("client"), QStringLiteral("ws1")});
    run(o, {QStringLiteral("client"), QStringLiteral("old")}, {QStringLiteral("--expired")});
    run(o, {QStringLiteral("client"), QStringLiteral("gone")});
    run(o, {QStringLiteral("revoke"), QStringLiteral("gone")});
    run(o, {QStringLiteral("server"), QStringLiteral("elsewhere.example"), QStringLiteral("10.1.2.3")});
    QVERIFY(QFile::rename(ours(QStringLiteral("server.pem")), ours(QStringLiteral("elsewhere.pem"))));
    QVERIFY(QFile::rename(ours(QStringLiteral("server.key")), ours(QStringLiteral("elsewhere.key"))));
    run(o, {QStringLiteral("server"), QStringLiteral("tarvik.example"), QStringLiteral("127.0.0.1")});
    run(t, {QStringLiteral("ca"), QStringLiteral("Another CA")});
    run(t, {QStringLiteral("server"), QStringLiteral("tarvik.example"), QStringLiteral("127.0.0.1")});
    run(t, {QStringLiteral("client"), QStringLiteral("stranger")});
    m_registry = m_dir.filePath(QStringLiteral("registry.ini"));
    automation::Registry registry(m_registry);
    registry.setValue(QStringLiteral("CLSID\\") + automation::guidText(testClass), QStringLiteral("Sockets"),
                      QStringLiteral("1"));
    // Written out now, because the dispatchers are given the file's path and not this object.
    registry.sync();
}

// The log is shared by the tests and their rows, and a successful row of connections() requires it
// to be empty, so lines of an earlier server must not remain.
void TestTls::init()
{
    const std::lock_guard lock(m_log.mutex);
    m_log.lines.clear();
}

// Runs even when a failed check has returned early from the test, so a server is not carried over
// into the next row.
void TestTls::cleanup() { m_server.reset(); }

// Fills in the common settings, then lets `adjust` change them, so a test's own values win. The
// class is registered before the start, so the first client already finds it. m_server is assigned
// before start(): if start() throws, the dispatcher that failed is still held there, and if the
// constructor throws, nothing is.
void TestTls::startServer(const tls::ServerConfig& config,
                          const std::function<void(remote::DispatcherSettings&)>& adjust)
{
    remote::DispatcherSettings settings;
    // Port 0 lets the system choose a free port; clients must ask m_server->port() for it after
    // the start.
    settings.port = 0;
    settings.registryPath = m_registry;
    settings.tls = config;
    // Called on the dispatcher's threads, hence the lock, and it refers to this fixture, which
    // must therefore outlive the server.
    settings.log = [this](const QString& line) {
        const std::lock_guard lock(m_log.mutex);
        m_log.lines << line;
    };
    if (adjust)
        adjust(settings);
    m_server = std::make_unique<remote::SocketDispatcher>(settings);
    m_server->registerClass(testClass, [](const QString&) { return std::make_unique<EchoSession>(); });
    m_server->start();
}

void TestTls::connections_data()
{
    QTest::addColumn<QString>("server");     // plain, tls (no client certificates), mtls (with the CRL)
    QTest::addColumn<QString>("serverCert"); // ours/NAME or theirs/NAME, without .pem
    QTest::addColumn<QString>("clientCa");   // empty: a plain client
    QTest::addColumn<QString>("clientCert"); // ours/NAME or theirs/NAME under workstations/
    QTest::addColumn<QString>("clientSays"); // empty: the call and the fetch go through
    QTest::addColumn<QString>("serverLogs");

    // Names are given without a suffix; the test adds .pem or .key. The same CA is used by the
    // clients in the failing rows too, so that each row has one thing wrong.
    const QString ca = QStringLiteral("ours/ca");
    QTest::newRow("mutual TLS") << "mtls"
                                << "ours/server" << ca << "ours/ws1" << QString() << QString();
    QTest::newRow("TLS, no client certificates asked") << "tls"
                                                       << "ours/server" << ca << QString() << QString() << QString();
    QTest::newRow("plain") << "plain" << QString() << QString() << QString() << QString() << QString();
    QTest::newRow("no client certificate")
        << "mtls"
        << "ours/server" << ca << QString() << "the server takes only workstations with a certificate signed by its CA"
        << "the client presented no certificate";
    QTest::newRow("client certificate of another CA")
        << "mtls"
        << "ours/server" << ca << "theirs/stranger"
        << "the server refused this workstation's certificate: it is not signed by the server's CA"
        << "the client's certificate \"stranger\" is not signed by this server's CA";
    QTest::newRow("expired client certificate") << "mtls"
                                                << "ours/server" << ca << "ours/old"
                                                << "the server refused this workstation's certificate: it has expired"
                                                << "the client's certificate \"old\" has expired";
    QTest::newRow("revoked client certificate")
        << "mtls"
        << "ours/server" << ca << "ours/gone"
        << "the server refused this workstation's certificate: it has been revoked"
        << "the client's certificate \"gone\" has been revoked";
    QTest::newRow("server certificate of another CA")
        << "tls"
        << "theirs/server" << ca << QString()
        << "the server's certificate \"tarvik.example\" is not signed by the CA in [Server] CAFile"
        << "the client does not trust this server's certificate";
    QTest::newRow("wrong server name")
        << "tls"
        << "ours/elsewhere" << ca << QString()
        << "the server's certificate \"elsewhere.example\" is not made out for \"127.0.0.1\""
        << "the client refused this server's certificate";
    QTest::newRow("plain client at a TLS port")
        << "tls"
        << "ours/server" << QString() << QString()
        << "The application server takes TLS connections only: set [Server] CAFile"
        << "the client spoke plain TCP to this TLS port";
    QTest::newRow("TLS client at a plain port")
        << "plain" << QString() << ca << QString() << "on this port it serves plain TCP"
        << "the client asked for TLS, but this port serves plain TCP";
}

// Every failure a user meets says what it is on both sides, and nothing of a session is made.
void TestTls::connections()
{
    QFETCH(QString, server);
    QFETCH(QString, serverCert);
    QFETCH(QString, clientCa);
    QFETCH(QString, clientCert);
    QFETCH(QString, clientSays);
    QFETCH(QString, serverLogs);
    const auto file = [this](const QString& name, const char* suffix) {
        return m_dir.filePath(name + QLatin1String(suffix));
    };
    // Workstation files lie one folder deeper than the server's: "theirs/stranger" with ".key"
    // becomes theirs/workstations/stranger.key. An empty name stays an empty path, which gives a
    // client that has a CA to check the server by but no certificate to show.
    const auto workstation = [&](const char* suffix) {
        if (clientCert.isEmpty())
            return QString();
        const QString folder = clientCert.section(u'/', 0, 0), name = clientCert.section(u'/', 1);
        return m_dir.filePath(folder + QStringLiteral("/workstations/") + name + QLatin1String(suffix));
    };

    // Left as it is, the configuration means plain TCP. A certificate and key make it TLS, and the
    // CA file added for "mtls" is what makes the server demand certificates of workstations.
    tls::ServerConfig config;
    if (server != QLatin1String("plain"))
        config = {file(serverCert, ".pem"), file(serverCert, ".key"), {}, {}};
    if (server == QLatin1String("mtls")) {
        config.caFile = ours(QStringLiteral("ca.pem"));
        config.crlFile = ours(QStringLiteral("crl.pem"));
    }
    startServer(config);

    SocketConnection c;
    c.port = m_server->port();
    c.serverGuid = automation::guidText(testClass);
    if (!clientCa.isEmpty())
        c.tls = {file(clientCa, ".pem"), workstation(".pem"), workstation(".key")};
    if (clientSays.isEmpty()) {
        c.open();
        // The second argument is an empty variant passed by reference, which receives R. The
        // Cyrillic text also shows that characters outside ASCII survive both directions.
        std::vector<Variant> args{Variant(QStringLiteral("через TLS")), Variant().setByRef(true)};
        c.appServer().call(QStringLiteral("Echo"), args);
        QCOMPARE(args[1].toText(), QStringLiteral("через TLS"));
        const wire::FetchedRows rows = c.fetch(QStringLiteral("wide"));
        QCOMPARE(rows.rowCount, std::size_t{WideRows::count});
        // The last value is TEXT of row 2999, 200 times "j" since 2999 % 26 is 9. Together with
        // the count it shows that the long answer arrived to its end.
        QCOMPARE(rows.values.back().toText(), wideText(WideRows::count - 1));
        QCOMPARE(m_log.all(), QString());
        return;
    }
    // Stays empty if open() succeeds against expectation, and the check below then fails, because
    // clientSays is not empty in these rows.
    QString message;
    try {
        c.open();
    } catch (const core::Error& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(clientSays), qPrintable(message));
    QVERIFY(!c.connected());
    // Polled, since the client may have its error before the server's thread has written its line.
    QTRY_VERIFY2(m_log.all().contains(serverLogs), qPrintable(m_log.all()));
    QVERIFY2(m_log.all().contains(QStringLiteral("Refused a connection from 127.0.0.1")), qPrintable(m_log.all()));
    // A refused connection must also give up its place; the count reaches zero once the server has
    // finished with it.
    QTRY_COMPARE(m_server->connectionCount(), std::size_t{0});
}

void TestTls::keyFilesMustBePrivate_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("Tarvik") << "Tarvik";
    QTest::newRow("Melnor") << "Melnor";
}

// A key another user can read is refused with the remedy, by the settings and by the context alike.
void TestTls::keyFilesMustBePrivate()
{
    QFETCH(QString, program);
    const QString key = m_dir.filePath(QStringLiteral("shared.key"));
    // QFile::copy does not overwrite, and the row before leaves its key behind. On the first row
    // there is nothing to remove, so the result is not checked.
    QFile::remove(key);
    QVERIFY(QFile::copy(ours(QStringLiteral("server.key")), key));
    // Mode 0644: the owner reads and writes, group and others read. The last two are what must be
    // refused.
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    const QString ini = m_dir.filePath(program + QStringLiteral(".ini"));
    {
        // The inner scope closes the file, so its text is on disk before the settings are loaded
        // from it.
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // %1 is the server certificate and %2 the shared key. The client's text uses that
        // certificate as its CA file as well, since the key's permissions are what this test is
        // about.
        const QString text = program == QLatin1String("Tarvik")
                                 ? QStringLiteral("[Database]\nName=/nowhere.fdb\n[Dispatcher]\nCertificateFile=%1\n"
                                                  "KeyFile=%2\n")
                                 : QStringLiteral("[Server]\nCAFile=%1\nCertificateFile=%1\nKeyFile=%2\n");
        f.write(text.arg(ours(QStringLiteral("server.pem")), key).toUtf8());
    }
    const QString remedy =
        QStringLiteral("can be read by group or others; make it private with: chmod 600 \"%1\"").arg(key);
    QString message;
    try {
        if (program == QLatin1String("Tarvik"))
            ServerSettings::load(ini);
        else
            ClientSettings::load(ini);
    } catch (const core::Error& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(remedy), qPrintable(message));
    try {
        // Cleared so that the text caught from the settings cannot pass for the context's. The
        // context is built straight from the files and has to make the check itself.
        message.clear();
        if (program == QLatin1String("Tarvik"))
            tls::Context::forServer({ours(QStringLiteral("server.pem")), key, {}, {}});
        else
            tls::Context::forClient({ours(QStringLiteral("ca.pem")), ours(QStringLiteral("server.pem")), key});
    } catch (const tls::ConfigError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(remedy), qPrintable(message));
    // Mode 0600, as the remedy says. The same ini file now loads, which shows that the permissions
    // alone were the cause.
    QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
    if (program == QLatin1String("Tarvik"))
        QCOMPARE(ServerSettings::load(ini).dispatcher.tls.keyFile, key);
    else
        QCOMPARE(ClientSettings::load(ini).keyFile, key);
}

void TestTls::plainTcpOffLoopbackOnlyWhenAskedFor()
{
    remote::DispatcherSettings settings;
    settings.address = QStringLiteral("0.0.0.0");
    settings.port = 0;
    settings.registryPath = m_registry;
    QString message;
    try {
        remote::SocketDispatcher(settings).start();
    } catch (const core::Error& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("Listening on 0.0.0.0 without TLS")) &&
                 message.contains(QStringLiteral("PlainTCP=true")),
             qPrintable(message));
    settings.plainTcp = true;
    remote::SocketDispatcher plain(settings);
    plain.start();
    // Switched off again, so that TLS alone is what permits the second listener. Both dispatchers
    // run side by side, each on a free port of its own.
    settings.plainTcp = false;
    settings.tls = {ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")), {}, {}};
    remote::SocketDispatcher secure(settings);
    secure.start();
    QVERIFY(plain.port() != 0 && secure.port() != 0);
}

// A client that opens the connection and says nothing holds no thread past the handshake's limit.
void TestTls::silentClientIsDroppedAtTheHandshakeDeadline()
{
    remote::DispatcherSettings settings;
    settings.port = 0;
    settings.registryPath = m_registry;
    // The server's 300 ms is far below the 10 seconds the client is ready to wait for a byte, so
    // the server's limit is the one that ends the wait. No class is registered, because this
    // client never gets as far as asking for one.
    settings.handshakeTimeoutMs = 300;
    settings.tls = {ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")), {}, {}};
    m_server = std::make_unique<remote::SocketDispatcher>(settings);
    m_server->start();
    net::Socket silent = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_server->port(), 2000);
    char byte = 0;
    QVERIFY_THROWS_EXCEPTION(net::IoError, silent.readExact(&byte, 1, 10000));
    QTRY_COMPARE(m_server->connectionCount(), std::size_t{0});
}

// The server writes the rows into a connection the client has closed: that ends the connection, not
// the process (no SIGPIPE), and the next client is served.
void TestTls::clientGoneDuringAFetchEndsOnlyItsConnection()
{
    startServer({ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")), {}, {}});
    const tls::Context context = tls::Context::forClient({ours(QStringLiteral("ca.pem")), {}, {}});
    // Works on the wire protocol directly, because the client class would read the answer to its
    // end. Each round greets the server, reads its reply, asks for the rows and leaves without
    // reading any.
    for (int i = 0; i < 3; ++i) {
        net::Socket socket = net::Socket::connectTo(QStringLiteral("127.0.0.1"), m_server->port(), 2000);
        auto stream = tls::TlsStream::connect(context, socket, QStringLiteral("127.0.0.1"), net::Deadline::in(5000));
        wire::writeFrame(*stream,
                         wire::encodeHello({wire::protocolVersion, automation::guidText(testClass), QString()}), 2000);
        wire::readFrame(*stream, wire::maxResponseFrame, 5000, 5000);
        wire::writeFrame(*stream, wire::encodeRequest(wire::FetchRequest{1, QStringLiteral("wide"), {}}), 2000);
        // The stream was made over this socket, so it goes before the socket is closed.
        stream.reset();
        socket.close();
    }
    // The three abandoned connections must have ended before the next client comes, so its
    // complete fetch shows a server that recovered.
    QTRY_COMPARE(m_server->connectionCount(), std::size_t{0});
    SocketConnection c;
    c.port = m_server->port();
    c.serverGuid = automation::guidText(testClass);
    c.tls = {ours(QStringLiteral("ca.pem")), {}, {}};
    c.open();
    QCOMPARE(c.fetch(QStringLiteral("wide")).rowCount, std::size_t{WideRows::count});
}

// Peers without a certificate that begin a handshake and stall, and peers that say nothing, hold
// places of their own, as many from one address as it may have: a workstation with its certificate
// still gets in, even where their number would have filled the limit of sessions.
void TestTls::connectionsStillOpeningCannotCrowdOutAWorkstation()
{
    startServer({ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")), ours(QStringLiteral("ca.pem")),
                 ours(QStringLiteral("crl.pem"))},
                [](remote::DispatcherSettings& s) {
                    // The numbers are chosen to meet: two addresses with 4 opening connections
                    // each make 8, as many as the limit of sessions. If those places were shared,
                    // the workstation below would be the ninth and be turned away.
                    s.maxConnections = 8;
                    s.maxPendingPerAddress = 4;
                    s.handshakeTimeoutMs = 60000; // stalled for as long as the test takes
                });
    // Holds the sockets open until the test returns; destroying one would free its place at the
    // server.
    std::vector<net::Socket> stalled;
    for (int i = 0; i < 4; ++i) {
        stalled.push_back(testing::connectFrom(QStringLiteral("127.0.0.5"), m_server->port()));
        stalled.back().writeAll("\x16\x03\x01", 3, 1000); // the start of a ClientHello's record
        stalled.push_back(testing::connectFrom(QStringLiteral("127.0.0.6"), m_server->port()));
    }
    QTRY_COMPARE(m_server->pendingCount(), 8);
    net::Socket oneMore = testing::connectFrom(QStringLiteral("127.0.0.5"), m_server->port());
    char byte = 0;
    QVERIFY_THROWS_EXCEPTION(net::IoError, oneMore.readExact(&byte, 1, 5000)); // closed at once

    SocketConnection c;
    c.port = m_server->port();
    c.serverGuid = automation::guidText(testClass);
    c.tls = {ours(QStringLiteral("ca.pem")), ours(QStringLiteral("workstations/ws1.pem")),
             ours(QStringLiteral("workstations/ws1.key"))};
    c.open();
    QCOMPARE(c.fetch(QStringLiteral("wide")).rowCount, std::size_t{WideRows::count});
    // The one session is the workstation's; the eight stalled connections are counted apart, as
    // pending.
    QCOMPARE(m_server->sessionCount(), 1);
    QTRY_VERIFY2(m_log.all().contains(
                     QStringLiteral("Refused a connection from 127.0.0.5: 4 connections from it are opening at once")),
                 qPrintable(m_log.all()));
}

// Opens a new connection on each call, so the server judges the workstation by the files it holds
// at that moment. A short fetch returns "rows lost", which is not empty and so fails a caller that
// expects success; an error from the fetch is returned like one from opening.
QString TestTls::connectAs(const QString& workstation) const
{
    SocketConnection c;
    c.port = m_server->port();
    c.serverGuid = automation::guidText(testClass);
    c.tls = {ours(QStringLiteral("ca.pem")), ours(QStringLiteral("workstations/%1.pem").arg(workstation)),
             ours(QStringLiteral("workstations/%1.key").arg(workstation))};
    try {
        c.open();
        return c.fetch(QStringLiteral("wide")).rowCount == std::size_t{WideRows::count} ? QString()
                                                                                        : QStringLiteral("rows lost");
    } catch (const core::Error& e) {
        return e.message();
    }
}

namespace {

// ASN.1's time as make-certificates takes it.
QString asn1Time(const QDateTime& t) { return t.toUTC().toString(QStringLiteral("yyyyMMddHHmmss'Z'")); }

// Put in place whole, as an administrator is told to.
void install(const QString& from, const QString& to)
{
    // Copied beside the target under another name, so a server that looks at the target in the
    // meantime does not read a half-written list. A .next file left from before is removed, as the
    // copy would fail on it.
    const QString next = to + QStringLiteral(".next");
    QFile::remove(next);
    QVERIFY(QFile::copy(from, next));
    // QFile::rename does not replace an existing file. The first installation succeeds with the
    // first call; a later one removes the old list and renames again.
    QVERIFY(QFile::rename(next, to) || (QFile::remove(to) && QFile::rename(next, to)));
}

} // namespace

void TestTls::revocationListsThatCannotBeUsedRefuseTheStart_data()
{
    QTest::addColumn<QStringList>("crlDates"); // empty: the other CA's list
    QTest::addColumn<QString>("refusal");
    // The two dates are the start and the end of the list's validity, and the refusal has to quote
    // the one that is broken: the end here, the start in the next row.
    QTest::newRow("expired") << QStringList{QStringLiteral("20200101000000Z"), QStringLiteral("20210101000000Z")}
                             << "expired on 2021-01-01 00:00:00 UTC: write it anew";
    QTest::newRow("not valid yet") << QStringList{QStringLiteral("20900101000000Z"), QStringLiteral("20910101000000Z")}
                                   << "is not valid until 2090-01-01 00:00:00 UTC";
    QTest::newRow("of another CA") << QStringList() << "is not signed by the CA in [Dispatcher] CAFile";
}

// Taken as it is, such a list would refuse every workstation, each told its own certificate is wrong.
void TestTls::revocationListsThatCannotBeUsedRefuseTheStart()
{
    QFETCH(QStringList, crlDates);
    QFETCH(QString, refusal);
    // A separate CA, so that writing a list with unusable dates leaves the one in ours, which
    // other tests load, untouched.
    const testing::Certificates own;
    own.make({QStringLiteral("ca")});
    QString crl = theirs(QStringLiteral("crl.pem"));
    if (!crlDates.isEmpty()) {
        run(own, {QStringLiteral("crl")}, QStringList{QStringLiteral("--crl-dates")} + crlDates);
        crl = own.file(QStringLiteral("crl.pem"));
    }
    QString message;
    try {
        startServer({ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")),
                     own.file(QStringLiteral("ca.pem")), crl});
    } catch (const tls::ConfigError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(QStringLiteral("[Dispatcher] CRLFile: the revocation list in \"%1\"").arg(crl)) &&
                 message.contains(refusal),
             qPrintable(message));
    // Nothing may be listening: either no dispatcher was kept, or the one kept never got a port.
    QVERIFY(!m_server || m_server->port() == 0);
}

// A workstation revoked while the server runs is refused from the next connection on; a list put in
// place that cannot be used is reported once and the one before stays.
void TestTls::revocationListIsReadAnewWhileServing()
{
    // The server reads this copy, not the list in ours. Revoking rewrites the list in ours, and
    // the server learns of it when the test installs it here.
    QTemporaryDir live;
    const QString crl = live.filePath(QStringLiteral("crl.pem"));
    const testing::Certificates o(m_dir.filePath(QStringLiteral("ours")));
    run(o, {QStringLiteral("client"), QStringLiteral("late")});
    install(ours(QStringLiteral("crl.pem")), crl);
    startServer(
        {ours(QStringLiteral("server.pem")), ours(QStringLiteral("server.key")), ours(QStringLiteral("ca.pem")), crl},
        [](remote::DispatcherSettings& s) { s.tlsRecheckMs = 0; });
    QCOMPARE(connectAs(QStringLiteral("late")), QString());

    run(o, {QStringLiteral("revoke"), QStringLiteral("late")});
    install(ours(QStringLiteral("crl.pem")), crl);
    QVERIFY2(connectAs(QStringLiteral("late")).contains(QStringLiteral("it has been revoked")),
             qPrintable(m_log.all()));
    QVERIFY2(m_log.all().contains(QStringLiteral("TLS: read the certificate, key, CA and revocation list files anew")),
             qPrintable(m_log.all()));
    // The new list must shut out "late" without touching a workstation that is not on it.
    QCOMPARE(connectAs(QStringLiteral("ws1")), QString());

    // A list signed by the other CA cannot be used. In each of the three rounds ws1 gets in and
    // "late" is still refused, so the list read before is in force; six connections must leave one
    // complaint in the log, not six.
    install(theirs(QStringLiteral("crl.pem")), crl);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(connectAs(QStringLiteral("ws1")), QString());
        QVERIFY(connectAs(QStringLiteral("late")).contains(QStringLiteral("it has been revoked")));
    }
    QCOMPARE(m_log.all().count(QStringLiteral("is not signed by the CA in [Dispatcher] CAFile")), 1);
    QVERIFY2(m_log.all().contains(QStringLiteral("the files read before stay in use")), qPrintable(m_log.all()));
}

// The list the server read runs out while it serves: it still refuses the revoked workstation and no
// other, and says once that a new list is due.
void TestTls::revocationListThatRunsOutKeepsRefusingOnlyTheRevoked()
{
    const testing::Certificates own;
    own.make({QStringLiteral("ca")});
    own.make({QStringLiteral("server"), QStringLiteral("tarvik"), QStringLiteral("127.0.0.1")});
    own.make({QStringLiteral("client"), QStringLiteral("kept")});
    own.make({QStringLiteral("client"), QStringLiteral("gone")});
    own.make({QStringLiteral("revoke"), QStringLiteral("gone")});
    // Two seconds ahead: the list must still be valid when the server starts, since an expired one
    // refuses the start, and then run out soon. The server has to be up within that time.
    const QDateTime runsOut = QDateTime::currentDateTimeUtc().addSecs(2);
    // Written after the revocation, so the list with these dates still names "gone".
    own.make({QStringLiteral("crl")}, {QStringLiteral("--crl-dates"),
                                       asn1Time(QDateTime::currentDateTimeUtc().addSecs(-3600)), asn1Time(runsOut)});
    startServer(own.server(), [](remote::DispatcherSettings& s) { s.tlsRecheckMs = 0; });
    // The extra second puts the clock clearly past the end of the list, whose time is written in
    // whole seconds.
    QTRY_VERIFY_WITH_TIMEOUT(QDateTime::currentDateTimeUtc() > runsOut.addSecs(1), 10000);

    // Like connectAs, but with the certificates of this test's own CA, and opening the connection
    // is enough: an empty text means it was let in.
    const auto connect = [&](const QString& workstation) {
        SocketConnection c;
        c.port = m_server->port();
        c.serverGuid = automation::guidText(testClass);
        c.tls = own.client(workstation);
        try {
            c.open();
            return QString();
        } catch (const core::Error& e) {
            return e.message();
        }
    };
    // Two rounds make four connections after the list ran out, yet the notice may stand in the log
    // once.
    for (int i = 0; i < 2; ++i) {
        QCOMPARE(connect(QStringLiteral("kept")), QString());
        QVERIFY(connect(QStringLiteral("gone")).contains(QStringLiteral("it has been revoked")));
    }
    QCOMPARE(m_log.all().count(QStringLiteral("ran out on")), 1);
    QVERIFY2(m_log.all().contains(QStringLiteral("it is still used, as it was read, until a new one is written")),
             qPrintable(m_log.all()));
}

// Runs under a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestTls)
#include "tst_tls.moc"
