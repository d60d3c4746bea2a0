/*
 * Serves application server sessions to a benchmark and opens client connections to them.
 * Certificates fills a temporary folder by running a script, TarvikServing starts a dispatcher
 * over the database, and connect() opens a client on that dispatcher's port. The same Certificates
 * object configures both ends of TLS and is held only by pointer, so it must outlive the
 * TarvikServing.
 */
#include "TarvikServing.h"

#include "serving/SessionServing.h"
#include "session/Tarvik_TLB.h"

#include <QProcess>
#include <cstdio>

namespace bench {

namespace {

void makeCertificates(const QStringList& arguments)
{
    QProcess p;
    p.start(QStringLiteral(MAKE_CERTIFICATES), arguments);
    // waitForFinished() also returns false when the script could not start or ran longer than 60
    // seconds, so those cases end the benchmark too.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "scripts/make-certificates failed: %s\n", p.readAllStandardError().constData());
        std::exit(1);
    }
}

remote::DispatcherSettings dispatcherSettings(const Certificates* tls)
{
    remote::DispatcherSettings s;
    if (tls)
        s.tls = tls->server();
    return s;
}

} // namespace

Certificates::Certificates()
{
    const QString dir = m_dir.path();
    makeCertificates({dir, QStringLiteral("ca")});
    makeCertificates({dir, QStringLiteral("server"), QStringLiteral("tarvik"), QStringLiteral("127.0.0.1")});
    makeCertificates({dir, QStringLiteral("client"), QStringLiteral("bench")});
}

tls::ServerConfig Certificates::server() const
{
    return {file("server.pem"), file("server.key"), file("ca.pem"), file("crl.pem")};
}

tls::ClientConfig Certificates::client() const
{
    // The name bench in these paths matches the one given to the client step in the constructor;
    // change both together.
    return {file("ca.pem"), file("workstations/bench.pem"), file("workstations/bench.key")};
}

// m_dir is declared before m_dispatcher, so the folder exists when the registration file's path is
// built and is removed only after the dispatcher is gone.
TarvikServing::TarvikServing(const fb::ConnectionParams& database, const Certificates* tls)
    : m_tls(tls)
    , m_dispatcher(tarvik::SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database,
                                                        dispatcherSettings(tls)))
{
}

TarvikServing::~TarvikServing() { m_dispatcher->stop(); }

std::unique_ptr<remote::SocketConnection> TarvikServing::connect() const { return connectToTarvik(port(), m_tls); }

std::unique_ptr<remote::SocketConnection> connectToTarvik(std::uint16_t port, const Certificates* tls)
{
    auto c = std::make_unique<remote::SocketConnection>();
    c->port = port;
    if (tls)
        c->tls = tls->client();
    c->serverName = tarvik::Tarvik_TLB::ProgID_TestServer;
    c->serverGuid = automation::guidText(tarvik::Tarvik_TLB::CLASS_TestServer);
    c->open();
    return c;
}

core::Variant callByReference(remote::SocketConnection& connection, const QString& name,
                              std::initializer_list<core::Variant> args)
{
    std::vector<core::Variant> v;
    v.reserve(args.size());
    // The list's elements are const, so each is copied before it is marked by reference; whatever
    // a call writes into v is dropped on return.
    for (const core::Variant& a : args)
        v.push_back(core::Variant(a).setByRef());
    return connection.appServer().call(name, v);
}

} // namespace bench
