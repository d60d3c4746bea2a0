#include "TestValues.h"
#include "automation/Registry.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"

#include <QTemporaryDir>
#include <QTest>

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

private:
    std::unique_ptr<SocketConnection> connect();

    QTemporaryDir m_dir;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};

void TestRemoteCalls::initTestCase()
{
    const QString registryPath = m_dir.filePath(QStringLiteral("registry.ini"));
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

QTEST_GUILESS_MAIN(TestRemoteCalls)
#include "tst_remotecalls.moc"
