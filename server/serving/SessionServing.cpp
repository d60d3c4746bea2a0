/*
 * Builds a dispatcher that makes a new session over the database for a connection. startPrivate
 * prepares its own registration file and a free port, then goes through start like the rest.
 */
#include "serving/SessionServing.h"

#include "events/ServiceLog.h"
#include "serving/ServerRegistration.h"
#include "session/Tarvik_TLB.h"
#include "session/untDRMServer.h"

namespace tarvik {

namespace SessionServing {

std::unique_ptr<remote::SocketDispatcher> start(remote::DispatcherSettings settings,
                                                const fb::ConnectionParams& database, SessionOptions options)
{
    // Refused connections go to standard error, beside the server's other messages.
    if (!settings.log)
        settings.log = [](const QString& line) { ServiceLog::write(QStringLiteral("Tarvik: ") + line); };
    auto dispatcher = std::make_unique<remote::SocketDispatcher>(std::move(settings));
    // Database and options are captured by value, because sessions are made long after this call
    // has returned.
    dispatcher->registerClass(Tarvik_TLB::CLASS_TestServer, [database, options](const QString& peer) {
        return TTestServer::create(database, options, peer);
    });
    // Only after the class is registered, so that the first connection already finds it.
    dispatcher->start();
    return dispatcher;
}

std::unique_ptr<remote::SocketDispatcher> startPrivate(const QString& registryPath,
                                                       const fb::ConnectionParams& database,
                                                       remote::DispatcherSettings settings, SessionOptions options)
{
    // Port 0 lets the system pick a free one; the dispatcher's port() tells which.
    settings.port = 0;
    settings.registryPath = registryPath;
    automation::Registry registry(settings.registryPath);
    ServerRegistration::registerServer(registry, QStringLiteral("Tarvik"));
    return start(settings, database, options);
}

} // namespace SessionServing

} // namespace tarvik
