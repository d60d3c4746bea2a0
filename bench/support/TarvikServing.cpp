#include "TarvikServing.h"

#include "SessionServing.h"
#include "Tarvik_TLB.h"

namespace bench {

TarvikServing::TarvikServing(const fb::ConnectionParams& database)
    : m_dispatcher(tarvik::SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database))
{
}

TarvikServing::~TarvikServing() { m_dispatcher->stop(); }

std::unique_ptr<remote::SocketConnection> TarvikServing::connect() const { return connectToTarvik(port()); }

std::unique_ptr<remote::SocketConnection> connectToTarvik(std::uint16_t port)
{
    auto c = std::make_unique<remote::SocketConnection>();
    c->port = port;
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
    for (const core::Variant& a : args)
        v.push_back(core::Variant(a).setByRef());
    return connection.appServer().call(name, v);
}

} // namespace bench
