/*
 * Runs one client's session, joining its database components, providers, stock operations and
 * login to the automation interface. A call enters through invoke(), which checks the database
 * attachment, lets the dispatcher run the body bound in bindMembers(), and records whether it
 * succeeded. Database errors are noted for the log on their way out and still reach the caller.
 * Sessions share one locked list: each joins it on construction and leaves it on destruction, and
 * IPAddress() chooses a notice port under its lock.
 */
#include "session/untDRMServer.h"

#include "events/ServerEvents.h"
#include "session/NoticePorts.h"
#include "session/Tarvik_TLB.h"

#include <QDateTime>

namespace tarvik {

using automation::InvokeKind;
using core::Variant;

namespace {

QString nowText() { return core::dateTimeText(QDateTime::currentDateTime()); }

} // namespace

// m_login is given FAddress and FLogID themselves, so it sees the address that IPAddress() stores
// later and writes the history row's id into this session. Members are bound before the session
// joins the list, so it is ready by the time others can find it there.
TTestServer::TTestServer(const fb::ConnectionParams& database, SessionOptions options, const QString& clientAddress)
    : m_components(database, clientAddress)
    , m_providers(m_components)
    , m_stock(m_components, options, this)
    , m_login(m_components, FAddress, FLogID, this)
    , m_dispatcher(Tarvik_TLB::ITestServer(), Tarvik_TLB::ProgID_TestServer)
{
    bindMembers();
    RemoteDataModuleCreate();
}

// The destructor's body runs before the members are destroyed, so the session leaves the list
// while its address is still there to report.
TTestServer::~TTestServer() { RemoteDataModuleDestroy(); }

std::unique_ptr<remote::Session> TTestServer::create(const fb::ConnectionParams& database, SessionOptions options,
                                                     const QString& clientAddress)
{
    // If the constructor throws, the destructor does not run, so no count of -1 is posted for a
    // session that never came to be.
    try {
        return std::make_unique<TTestServer>(database, options, clientAddress);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        ServerEvents::postCreationFailure(message); // the client is not kept waiting for the box
        throw automation::ComError(automation::E_UNEXPECTED, message);
    }
}

void TTestServer::RemoteDataModuleCreate()
{
    SessionList().withLocked([this](TSessionList::Items& sessions) { sessions.append(this); });
    ServerEvents::postUpdateCount(1);
}

void TTestServer::RemoteDataModuleDestroy()
{
    ServerEvents::postUpdateCount(-1);
    SessionList().withLocked([this](TSessionList::Items& sessions) {
        // The timeout message is posted only if this call took the session off the list; the count
        // above falls either way. FAddress is read under the same lock that IPAddress() writes it
        // under.
        if (sessions.removeOne(this))
            ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SESSION_TIMEOUT, FAddress, nowText()));
    });
}

Variant TTestServer::invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args)
{
    // Stands outside the try block: if it throws, the member is not run and used() is not called.
    m_components.checkAttachment();
    try {
        const Variant result = m_dispatcher.invoke(name, kind, args);
        m_components.used(false);
        // Forgetting the last error after a success lets the same error be logged again if it
        // comes back later.
        m_databaseError.clear();
        return result;
    } catch (...) {
        // Reached for every kind of exception, not just the database's.
        m_components.used(true);
        throw;
    }
}

remote::Provider* TTestServer::provider(const QString& name)
{
    // A database still out of reach is told by the fetch itself, as the list's error.
    try {
        m_components.checkAttachment();
        m_components.used(false); // a fetch that fails passes no word back here: the next pause pings
    } catch (const std::exception&) {
        m_components.used(true);
    }
    // The lookup goes ahead even when the attachment check has failed.
    return m_providers.find(name);
}

QStringList TTestServer::providerNames() const { return m_providers.names(); }

void TTestServer::noteDatabaseError(const fb::Error& error)
{
    // An error without codes is not logged, nor is one whose message equals the last: ten calls
    // failing alike in a row leave one line.
    if (error.codes().empty() || error.message() == m_databaseError)
        return;
    m_databaseError = error.message();
    ServerEvents::postLogLine(
        QStringLiteral("%1 - the database: %2").arg(m_components.clientAddress(), m_databaseError));
}

void TTestServer::bindMembers()
{
    // The database's errors reach the client as the call's, and the server's log through noteDatabaseError.
    struct Binder {
        TTestServer* session;
        void bind(const QString& name, InvokeKind kind, automation::MemberBody body) const
        {
            // The closure keeps its own copy of the session pointer and takes over the body,
            // because the Binder is gone once bindMembers() returns.
            session->m_dispatcher.bind(name, kind, [s = session, body = std::move(body)](std::vector<Variant>& a) {
                try {
                    body(a);
                } catch (const fb::Error& e) {
                    s->noteDatabaseError(e);
                    throw;
                }
            });
        }
    };
    const Binder d{this};
    d.bind(QStringLiteral("IPAddress"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { IPAddress(a[0].toText()); });
    // Slots follow the parameter order declared in Tarvik_TLB, results included: a[0] and a[1]
    // bring the ID and password, a[2] and a[3] take back Res and TypeID.
    d.bind(QStringLiteral("LogIn"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_login.LogIn(a[0], a[1], a[2], a[3]); });
    d.bind(QStringLiteral("StudenttLogOut"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_login.StudenttLogOut(a[0]); });
    d.bind(QStringLiteral("TeacherLogOut"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_login.TeacherLogOut(a[0], a[1]); });
    d.bind(QStringLiteral("TrRollBack"), InvokeKind::Method, [this](std::vector<Variant>&) { TrRollBack(); });
    d.bind(QStringLiteral("FlagCommit"), InvokeKind::PropertyGet,
           [this](std::vector<Variant>& a) { a[0] = FFlagCommit; });
    d.bind(QStringLiteral("FlagCommit"), InvokeKind::PropertyPut,
           [this](std::vector<Variant>& a) { FFlagCommit = a[0].toInt32(); });
    // Bound to an empty body, so a call to this member succeeds and changes nothing.
    d.bind(QStringLiteral("UpdateAnswer1"), InvokeKind::Method, [](std::vector<Variant>&) {});
    // KodTovar (a[0]) plays no part in adding.
    d.bind(QStringLiteral("InsertTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_stock.InsertTovar(a[1], a[2], a[3], a[4]); });
    d.bind(QStringLiteral("EditTovar"), InvokeKind::Method, [this](std::vector<Variant>& a) {
        m_stock.EditTovar(a[0].toInt32(), a[1], a[2], a[3].toInt32(), a[4].toInt32());
    });
    d.bind(QStringLiteral("UdalitTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_stock.UdalitTovar(a[0].toInt32()); });
    d.bind(QStringLiteral("OtdatTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_stock.OtdatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32()); });
    d.bind(QStringLiteral("PrinyatTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { m_stock.PrinyatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32()); });
    d.bind(QStringLiteral("OtdatDokument"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { a[1] = m_stock.OtdatDokument(a[0].toText()); });
    d.bind(QStringLiteral("PrinyatDokument"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { a[1] = m_stock.PrinyatDokument(a[0].toText()); });
}

void TTestServer::IPAddress(const QString& Adress)
{
    // Comes first so that a refused address, which must arrive as an exception, leaves FAddress
    // and FPort as they were.
    requirePlausibleAddress(Adress);
    // Choosing the port and storing it under one lock keeps two sessions from being given the same
    // free port. Copies are returned, so the events below are posted without holding the lock.
    const auto [address, port] = SessionList().withLocked([&](const TSessionList::Items& sessions) {
        const QString assigned = freeNoticePort(sessions, this, Adress);
        FAddress = Adress;
        FPort = assigned;
        return std::pair{FAddress, FPort};
    });
    ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SEND_PORT, address, port));
    ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SESSION_TIMEIN, address, nowText()));
}

void TTestServer::TrRollBack()
{
    // Nothing to undo when every change is committed already.
    if (m_components.fibTrDef.active())
        m_components.fibTrDef.rollback();
}

} // namespace tarvik
