/*
 * Serves sessions over a database and gives tests clients for them. Both constructors start a
 * private dispatcher with its registration file in the object's own folder. connect() opens a
 * client with the TLS settings kept from construction, and call() makes a late-bound call through
 * such a client.
 */
#include "TarvikUnderTest.h"

#include "serving/SessionServing.h"
#include "session/Tarvik_TLB.h"

namespace {

// Every client of a test comes from loopback, many at the same moment: the limit of connections
// opening from one address would refuse some of them.
remote::DispatcherSettings fromOneAddress(remote::DispatcherSettings s)
{
    // Raises the limit for one address to that for all of them together.
    s.maxPendingPerAddress = s.maxPending;
    return s;
}

remote::DispatcherSettings secured(const testing::Certificates& tls)
{
    remote::DispatcherSettings s;
    s.tls = tls.server();
    return fromOneAddress(s);
}

} // namespace

// m_dir is declared before m_dispatcher, so the folder exists by the time its path is used here.
// m_tls keeps its defaults, and connect() hands them on.
TarvikUnderTest::TarvikUnderTest(const fb::ConnectionParams& database, remote::DispatcherSettings settings,
                                 tarvik::SessionOptions options)
    : m_dispatcher(tarvik::SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database,
                                                        fromOneAddress(std::move(settings)), options))
{
}

TarvikUnderTest::TarvikUnderTest(const fb::ConnectionParams& database, const testing::Certificates& tls)
    : m_tls(tls.client())
    , m_dispatcher(tarvik::SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database,
                                                        secured(tls), {}))
{
}

// Stops serving while the folder with the registration file is still there.
TarvikUnderTest::~TarvikUnderTest() { m_dispatcher->stop(); }

std::unique_ptr<remote::SocketConnection> TarvikUnderTest::connect() const
{
    return connectTo(m_dispatcher->port(), m_tls);
}

std::unique_ptr<remote::SocketConnection> TarvikUnderTest::connectTo(std::uint16_t port, const tls::ClientConfig& tls)
{
    auto c = std::make_unique<remote::SocketConnection>();
    // All of these are set before open(), which makes the connection from them.
    c->port = port;
    c->tls = tls;
    c->serverName = tarvik::Tarvik_TLB::ProgID_TestServer;
    c->serverGuid = automation::guidText(tarvik::Tarvik_TLB::CLASS_TestServer);
    c->open();
    return c;
}

core::Variant TarvikUnderTest::call(remote::SocketConnection& c, const QString& name, const QList<core::Variant>& args,
                                    std::vector<core::Variant>* out)
{
    std::vector<core::Variant> v;
    // Marks a copy as by reference, as the caller's list is const.
    for (const core::Variant& a : args)
        v.push_back(core::Variant(a).setByRef());
    const core::Variant r = c.appServer().call(name, v);
    // Reached only when the call returned: if it throws, `out` keeps what it held.
    if (out)
        *out = v;
    return r;
}
