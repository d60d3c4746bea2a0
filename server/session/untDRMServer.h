#pragma once

// The session object: one per client connection, living on that connection's thread. It owns its
// database components and serves the remote interface ITestServer, each member handed to the
// collaborator that does it: the lists (SessionProviders), the stock operations (StockOperations),
// login and logouts (UserLogin), the notice port (NoticePorts). It reports to the receiver of the
// server's events (ServerCore: the window, or the service's log) by posting events. Only its own thread
// calls it; FAddress and FPort are read by other threads only inside SessionList().withLocked.

#include "automation/Dispatch.h"
#include "firebird/Error.h"
#include "remote/Session.h"
#include "session/SessionDataModule.h"
#include "session/SessionList.h"
#include "session/SessionOptions.h"
#include "session/SessionProviders.h"
#include "session/StockOperations.h"
#include "session/UserLogin.h"

namespace tarvik {

class TTestServer final : public remote::Session {
public:
    // Connects to the database and starts the transaction; throws fb::Error when that fails (then
    // neither handler runs). `clientAddress`: where the client's connection comes from, for the stock
    // journal.
    explicit TTestServer(const fb::ConnectionParams& database, SessionOptions options = {},
                         const QString& clientAddress = {});
    ~TTestServer() override;
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    // The factory of the class: a session, or the error box on the server's screen and a failed
    // request ($8000FFFF with the failure's message).
    static std::unique_ptr<remote::Session> create(const fb::ConnectionParams& database, SessionOptions options = {},
                                                   const QString& clientAddress = {});

    core::Variant invoke(const QString& name, automation::InvokeKind kind, std::vector<core::Variant>& args) override;
    remote::Provider* provider(const QString& name) override;
    QStringList providerNames() const override;

    // Notifications: records the address, assigns the notice port, logs the session's start.
    void IPAddress(const QString& Adress);
    void TrRollBack();

    // Session fields. FAddress and FPort are written by the session's own thread inside
    // SessionList().withLocked; other threads read them only there (a rule the analysis cannot check:
    // session/SessionList.h).
    QString FAddress;
    QString FPort;
    std::int32_t FLogID = 0;
    std::int32_t FFlagCommit = 0;

    SessionDataModule& components() { return m_components; }

private:
    void RemoteDataModuleCreate();
    void RemoteDataModuleDestroy();
    void bindMembers();
    // Logs a database error (not one of our own refusals) with the client's address, once while calls
    // keep meeting it.
    void noteDatabaseError(const fb::Error& error);

    SessionDataModule m_components;
    SessionProviders m_providers;
    StockOperations m_stock;
    UserLogin m_login;
    automation::Dispatcher m_dispatcher;
    QString m_databaseError; // the last one logged; cleared by a call that goes through
};

} // namespace tarvik
