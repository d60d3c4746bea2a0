/*
 * Starts a private dispatcher whose registration file lies in a temporary folder, and opens
 * clients that name the class by ProgID and GUID. The folder is declared before the dispatcher, so
 * it exists when the file's path is formed and outlives the dispatcher.
 */
#include "TarvikUnderTest.h"

#include "SessionServing.h"
#include "Tarvik_TLB.h"

TarvikUnderTest::TarvikUnderTest(const fb::ConnectionParams& database, remote::DispatcherSettings settings)
    : m_dispatcher(
          tarvik::SessionServing::startPrivate(m_dir.filePath(QStringLiteral("registry.ini")), database, settings))
{
}

TarvikUnderTest::~TarvikUnderTest() { m_dispatcher->stop(); }

std::unique_ptr<remote::SocketConnection> TarvikUnderTest::connect() const
{
    auto c = std::make_unique<remote::SocketConnection>();
    c->port = m_dispatcher->port();
    c->serverName = tarvik::Tarvik_TLB::ProgID_TestServer;
    c->serverGuid = automation::guidText(tarvik::Tarvik_TLB::CLASS_TestServer);
    c->open();
    return c;
}

core::Variant TarvikUnderTest::call(remote::SocketConnection& c, const QString& name, const QList<core::Variant>& args,
                                    std::vector<core::Variant>* out)
{
    // Copies, so the caller's list keeps its values while the call writes back into v.
    std::vector<core::Variant> v;
    for (const core::Variant& a : args)
        v.push_back(core::Variant(a).setByRef());
    const core::Variant r = c.appServer().call(name, v);
    if (out)
        *out = v;
    return r;
}
