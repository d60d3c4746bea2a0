#include "TarvikUnderTest.h"

#include "SessionServing.h"
#include "Tarvik_TLB.h"

TarvikUnderTest::TarvikUnderTest(const fb::ConnectionParams& database, remote::DispatcherSettings settings)
    : m_dispatcher(SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database, settings))
{
}

TarvikUnderTest::~TarvikUnderTest() { m_dispatcher->stop(); }

std::unique_ptr<remote::SocketConnection> TarvikUnderTest::connect() const
{
    auto c = std::make_unique<remote::SocketConnection>();
    c->port = m_dispatcher->port();
    c->serverName = Tarvik_TLB::ProgID_TestServer;
    c->serverGuid = automation::guidText(Tarvik_TLB::CLASS_TestServer);
    c->open();
    return c;
}

automation::Variant TarvikUnderTest::call(remote::SocketConnection& c, const QString& name,
                                          const QList<automation::Variant>& args, std::vector<automation::Variant>* out)
{
    std::vector<automation::Variant> v;
    for (const automation::Variant& a : args)
        v.push_back(automation::Variant(a).setByRef());
    const automation::Variant r = c.appServer().call(name, v);
    if (out)
        *out = v;
    return r;
}
