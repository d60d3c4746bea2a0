#pragma once

// The session object: one per client connection, living on that connection's thread. It owns its
// database components and the five providers, serves the remote interface ITestServer, and reports to
// the server window by posting events. Only its own thread calls it; FAddress and FPort are read by
// other threads only under the SessionList lock.

#include "DataSetProvider.h"
#include "ServerSettings.h"
#include "SessionDataModule.h"
#include "StockMove.h"
#include "automation/Dispatch.h"
#include "remote/Session.h"

#include <QList>
#include <mutex>

class TTestServer;

// The live sessions in the order they were made; guarded by its own re-entrant lock (a standard one,
// so that ThreadSanitizer sees it).
struct TSessionList {
    std::recursive_mutex lock;
    QList<TTestServer*> items;

    qsizetype count()
    {
        const std::lock_guard locked(lock);
        return items.size();
    }
};
TSessionList& SessionList();

class TTestServer final : public remote::Session {
public:
    // Connects to the database and starts the transaction; throws fb::Error when that fails (then
    // neither handler runs).
    explicit TTestServer(const fb::ConnectionParams& database);
    ~TTestServer() override;
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    // The factory of the class: a session, or the error box on the server's screen and a failed
    // request ($8000FFFF with the failure's message).
    static std::unique_ptr<remote::Session> create(const fb::ConnectionParams& database);

    core::Variant invoke(const QString& name, automation::InvokeKind kind,
                               std::vector<core::Variant>& args) override;
    remote::Provider* provider(const QString& name) override;
    QStringList providerNames() const override;

    // The stock operations.
    void InsertTovar(const core::Variant& KodTovar, const core::Variant& Naimenovanie,
                     const core::Variant& EdIzm, const core::Variant& Cena,
                     const core::Variant& Kolvo);
    void EditTovar(std::int32_t KodTovar, const core::Variant& Naimenovanie, const core::Variant& EdIzm,
                   std::int32_t Cena, std::int32_t Kolvo);
    void UdalitTovar(std::int32_t KodTovar);
    void OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo);
    void PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo);

    // Notifications.
    void IPAddress(const QString& Adress);

    // Login, logout and logon history.
    void LogIn(const core::Variant& ID, const core::Variant& Password, core::Variant& Res,
               core::Variant& TypeID);
    void StudenttLogOut(const core::Variant& ID);
    void TeacherLogOut(const core::Variant& UserID, core::Variant& Res);
    void TrRollBack();

    // Session fields (FAddress and FPort under the SessionList lock).
    QString FAddress;
    QString FPort;
    std::int32_t FLogID = 0;
    std::int32_t FFlagCommit = 0;

    SessionDataModule& components() { return m_components; }

private:
    void RemoteDataModuleCreate();
    void RemoteDataModuleDestroy();
    void bindMembers();
    // Steps 1 and 2 of both logouts: the user's status to 0, the end time on this session's history row.
    void logOut(const core::Variant& userId);
    // The lowest notification port from 5001 up that no other session of the address holds.
    QString freePortFor(const QString& address) const;

    SessionDataModule m_components;
    DataSetProvider fibDSPTovar;
    DataSetProvider fibDSPClient;
    DataSetProvider fibDSPZakupki;
    DataSetProvider fibDSPvPostavshik;
    DataSetProvider fibDSPProdaji;
    automation::Dispatcher m_dispatcher;
    StockMove m_ship;
    StockMove m_receive;
};
