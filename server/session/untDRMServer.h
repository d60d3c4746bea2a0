#pragma once

// The session object: one per client connection, living on that connection's thread. It owns its
// database components and the five providers, serves the remote interface ITestServer, and reports to
// the server window by posting events. Only its own thread calls it; FAddress and FPort are read by
// other threads only inside SessionList().withLocked.

#include "automation/Dispatch.h"
#include "remote/Session.h"
#include "session/DataSetProvider.h"
#include "session/DocumentMove.h"
#include "session/SessionDataModule.h"
#include "session/StockMove.h"
#include "settings/ServerSettings.h"

#include <QList>
#include <mutex>
#include <utility>

namespace tarvik {

class TTestServer;

// The live sessions in the order they were made, reached only under the list's own re-entrant lock (a
// standard one, so that ThreadSanitizer sees it). Thread-safe. Nothing that waits (a box, reaching a
// client) runs under the lock: callers copy what they need out of it.
class TSessionList {
public:
    using Items = QList<TTestServer*>;

    // Runs f(items) under the lock and returns what f returns; f may use the list again (re-entrant).
    // The items and whatever f reads of the sessions are valid only inside f.
    template <class F> auto withLocked(F&& f)
    {
        const std::lock_guard locked(m_lock);
        return std::forward<F>(f)(m_items);
    }
    qsizetype count()
    {
        return withLocked([](const Items& items) { return items.size(); });
    }

private:
    std::recursive_mutex m_lock;
    Items m_items;
};
TSessionList& SessionList();

class TTestServer final : public remote::Session {
public:
    // Connects to the database and starts the transaction; throws fb::Error when that fails (then
    // neither handler runs). `clientAddress`: where the client's connection comes from, for the stock
    // journal.
    explicit TTestServer(const fb::ConnectionParams& database, NoticeSettings notices = {},
                         const QString& clientAddress = {});
    ~TTestServer() override;
    TTestServer(const TTestServer&) = delete;
    TTestServer& operator=(const TTestServer&) = delete;

    // The factory of the class: a session, or the error box on the server's screen and a failed
    // request ($8000FFFF with the failure's message).
    static std::unique_ptr<remote::Session> create(const fb::ConnectionParams& database, NoticeSettings notices = {},
                                                   const QString& clientAddress = {});

    core::Variant invoke(const QString& name, automation::InvokeKind kind, std::vector<core::Variant>& args) override;
    remote::Provider* provider(const QString& name) override;
    QStringList providerNames() const override;

    // The stock operations.
    void InsertTovar(const core::Variant& KodTovar, const core::Variant& Naimenovanie, const core::Variant& EdIzm,
                     const core::Variant& Cena, const core::Variant& Kolvo);
    void EditTovar(std::int32_t KodTovar, const core::Variant& Naimenovanie, const core::Variant& EdIzm,
                   std::int32_t Cena, std::int32_t Kolvo);
    void UdalitTovar(std::int32_t KodTovar);
    void OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo);
    void PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo);
    // Whole documents, all or nothing: the number of rows processed.
    std::int32_t OtdatDokument(const QString& Document);
    std::int32_t PrinyatDokument(const QString& Document);

    // Notifications.
    void IPAddress(const QString& Adress);

    // Login, logout and logon history.
    void LogIn(const core::Variant& ID, const core::Variant& Password, core::Variant& Res, core::Variant& TypeID);
    void StudenttLogOut(const core::Variant& ID);
    void TeacherLogOut(const core::Variant& UserID, core::Variant& Res);
    void TrRollBack();

    // Session fields. FAddress and FPort are written by the session's own thread inside
    // SessionList().withLocked; other threads read them only there.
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
    // After a committed stock operation: the other clients hear of it when the settings say so.
    void stockChanged();
    // The lowest notification port from 5001 up that no other session of the address holds; takes the
    // locked items, so that it runs only inside SessionList().withLocked.
    QString freePortFor(const TSessionList::Items& sessions, const QString& address) const;

    const NoticeSettings m_notices;
    SessionDataModule m_components;
    DataSetProvider fibDSPTovar;
    DataSetProvider fibDSPClient;
    DataSetProvider fibDSPZakupki;
    DataSetProvider fibDSPvPostavshik;
    DataSetProvider fibDSPProdaji;
    DataSetProvider fibDSPJournal;
    automation::Dispatcher m_dispatcher;
    StockMove m_ship;
    StockMove m_receive;
    DocumentMove m_shipDocument;
    DocumentMove m_receiveDocument;
};

} // namespace tarvik
