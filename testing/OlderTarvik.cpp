/*
 * Serves real sessions behind a wrapper that hides chosen names. The constructor registers the
 * server, then starts a dispatcher with a factory that makes a real session and wraps it in an
 * OlderSession. The wrapper refuses the listed members and providers itself and passes other
 * requests on to the session it owns.
 */
#include "OlderTarvik.h"

#include "serving/ServerRegistration.h"
#include "session/Tarvik_TLB.h"
#include "session/untDRMServer.h"

namespace {

class OlderSession final : public remote::Session {
public:
    OlderSession(std::unique_ptr<remote::Session> real, QStringList members, QStringList providers)
        : m_real(std::move(real))
        , m_members(std::move(members))
        , m_providers(std::move(providers))
    {
    }
    core::Variant invoke(const QString& name, automation::InvokeKind kind, std::vector<core::Variant>& args) override
    {
        if (m_members.contains(name)) // names resolve exactly, as the server's own do
            throw automation::ComError(automation::DISP_E_UNKNOWNNAME, QStringLiteral("Unknown name: %1").arg(name));
        return m_real->invoke(name, kind, args);
    }
    // Ignores case, unlike invoke(): "ORDERS" in the list hides "Orders" too.
    remote::Provider* provider(const QString& name) override
    {
        return m_providers.contains(name, Qt::CaseInsensitive) ? nullptr : m_real->provider(name);
    }
    QStringList providerNames() const override
    {
        // Filters with the same comparison as provider(), so a name left out here cannot be
        // fetched there either.
        QStringList names = m_real->providerNames();
        names.removeIf([this](const QString& n) { return m_providers.contains(n, Qt::CaseInsensitive); });
        return names;
    }

private:
    std::unique_ptr<remote::Session> m_real;
    const QStringList m_members;
    const QStringList m_providers;
};

} // namespace

OlderTarvik::OlderTarvik(const fb::ConnectionParams& database, QStringList unknownMembers, QStringList unknownProviders)
{
    remote::DispatcherSettings settings;
    // Port 0 lets the system pick a free one; port() reports it.
    settings.port = 0;
    settings.registryPath = m_dir.filePath(QStringLiteral("registry.ini"));
    automation::Registry registry(settings.registryPath);
    tarvik::ServerRegistration::registerServer(registry, QStringLiteral("Tarvik"));
    m_dispatcher = std::make_unique<remote::SocketDispatcher>(settings);
    // Registered before start(), so that no client can connect before the class is known.
    m_dispatcher->registerClass(
        tarvik::Tarvik_TLB::CLASS_TestServer,
        [database, members = std::move(unknownMembers), providers = std::move(unknownProviders)](const QString& peer) {
            // Copies the lists, since the factory may run once for each of many clients.
            return std::make_unique<OlderSession>(tarvik::TTestServer::create(database, {}, peer), members, providers);
        });
    m_dispatcher->start();
}

OlderTarvik::~OlderTarvik() { m_dispatcher->stop(); }
