#include "session/untDRMServer.h"

#include "events/ServerEvents.h"
#include "firebird/Error.h"
#include "notice/NoticeLine.h"
#include "password/PasswordHash.h"
#include "session/RowTurns.h"
#include "session/Tarvik_TLB.h"

#include <QDateTime>
#include <limits>

namespace tarvik {

using automation::InvokeKind;
using core::Variant;

TSessionList& SessionList()
{
    static TSessionList list;
    return list;
}

namespace {

QString nowText() { return core::dateTimeText(QDateTime::currentDateTime()); }

// Changing or deleting a goods row waits for this server's stock calls on it instead of meeting
// their uncommitted change.
RowTurns::Turn takeGoodsTurn(std::int32_t code)
{
    return takeGoodsRowTurn(code, RowTurns::Clock::now() + StockMove::conflictWait);
}

void reopen(fb::DataSet& dataSet)
{
    dataSet.close();
    dataSet.open();
}

// Reopens the dataset on the rows whose user ID column equals `id` (bound as :ID). An ID longer than
// that column names none of its rows: the dataset is left closed, and the answer is false.
bool reopenOnId(fb::DataSet& dataSet, const QString& select, const Variant& id)
{
    dataSet.close();
    dataSet.setSelectSql(select);
    dataSet.setParam(QStringLiteral("ID"), id);
    if (!dataSet.paramFits(QStringLiteral("ID"), id))
        return false;
    dataSet.open();
    return true;
}

// The database's comparison ignores trailing blanks; an ID matches only as it is written.
bool sameId(const Variant& stored, const Variant& id)
{
    return !stored.isNull() && !id.isNull() && !id.isEmpty() && stored.toText() == id.toText();
}

// The goods fields that adding and changing both write, on the row being inserted or edited.
void setGoodsFields(fb::DataSet& goods, const Variant& name, const Variant& unit, const Variant& price,
                    const Variant& stock)
{
    goods.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(name);
    goods.fieldByName(QStringLiteral("EDIZM")).setValue(unit);
    goods.fieldByName(QStringLiteral("CENA")).setValue(price);
    goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(stock);
}

} // namespace

TTestServer::TTestServer(const fb::ConnectionParams& database, NoticeSettings notices, const QString& clientAddress)
    : m_notices(notices)
    , m_components(database, clientAddress)
    , fibDSPTovar(QStringLiteral("fibDSPTovar"), m_components.fibDSTovar)
    , fibDSPClient(QStringLiteral("fibDSPClient"), m_components.fibDSClient)
    , fibDSPZakupki(QStringLiteral("fibDSPZakupki"), m_components.fibDSZakupli)
    , fibDSPvPostavshik(QStringLiteral("fibDSPvPostavshik"), m_components.fibDSPostavshik)
    , fibDSPProdaji(QStringLiteral("fibDSPProdaji"), m_components.fibDSProdaji)
    , fibDSPJournal(QStringLiteral("fibDSPJournal"), m_components.fibDSJournal, {QStringLiteral("KODNOMENLATURA")})
    , m_dispatcher(Tarvik_TLB::ITestServer(), Tarvik_TLB::ProgID_TestServer)
    , m_ship(m_components.fibTrDef, DocumentRows::sales())
    , m_receive(m_components.fibTrDef, DocumentRows::purchases())
    , m_shipDocument(m_components.fibTrDef, DocumentRows::sales())
    , m_receiveDocument(m_components.fibTrDef, DocumentRows::purchases())
{
    bindMembers();
    RemoteDataModuleCreate();
}

TTestServer::~TTestServer() { RemoteDataModuleDestroy(); }

std::unique_ptr<remote::Session> TTestServer::create(const fb::ConnectionParams& database, NoticeSettings notices,
                                                     const QString& clientAddress)
{
    try {
        return std::make_unique<TTestServer>(database, notices, clientAddress);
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
        if (sessions.removeOne(this))
            ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SESSION_TIMEOUT, FAddress, nowText()));
    });
}

Variant TTestServer::invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args)
{
    return m_dispatcher.invoke(name, kind, args);
}

remote::Provider* TTestServer::provider(const QString& name)
{
    for (DataSetProvider* p :
         {&fibDSPTovar, &fibDSPClient, &fibDSPZakupki, &fibDSPvPostavshik, &fibDSPProdaji, &fibDSPJournal})
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QStringList TTestServer::providerNames() const
{
    return {fibDSPTovar.name(),       fibDSPClient.name(),  fibDSPZakupki.name(),
            fibDSPvPostavshik.name(), fibDSPProdaji.name(), fibDSPJournal.name()};
}

void TTestServer::bindMembers()
{
    auto& d = m_dispatcher;
    d.bind(QStringLiteral("IPAddress"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { IPAddress(a[0].toText()); });
    d.bind(QStringLiteral("LogIn"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { LogIn(a[0], a[1], a[2], a[3]); });
    d.bind(QStringLiteral("StudenttLogOut"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { StudenttLogOut(a[0]); });
    d.bind(QStringLiteral("TeacherLogOut"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { TeacherLogOut(a[0], a[1]); });
    d.bind(QStringLiteral("TrRollBack"), InvokeKind::Method, [this](std::vector<Variant>&) { TrRollBack(); });
    d.bind(QStringLiteral("FlagCommit"), InvokeKind::PropertyGet,
           [this](std::vector<Variant>& a) { a[0] = FFlagCommit; });
    d.bind(QStringLiteral("FlagCommit"), InvokeKind::PropertyPut,
           [this](std::vector<Variant>& a) { FFlagCommit = a[0].toInt32(); });
    d.bind(QStringLiteral("UpdateAnswer1"), InvokeKind::Method, [](std::vector<Variant>&) {});
    d.bind(QStringLiteral("InsertTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { InsertTovar(a[0], a[1], a[2], a[3], a[4]); });
    d.bind(QStringLiteral("EditTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { EditTovar(a[0].toInt32(), a[1], a[2], a[3].toInt32(), a[4].toInt32()); });
    d.bind(QStringLiteral("UdalitTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { UdalitTovar(a[0].toInt32()); });
    d.bind(QStringLiteral("OtdatTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { OtdatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32()); });
    d.bind(QStringLiteral("PrinyatTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { PrinyatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32()); });
    d.bind(QStringLiteral("OtdatDokument"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { a[1] = OtdatDokument(a[0].toText()); });
    d.bind(QStringLiteral("PrinyatDokument"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { a[1] = PrinyatDokument(a[0].toText()); });
}

void TTestServer::InsertTovar(const Variant&, const Variant& Naimenovanie, const Variant& EdIzm, const Variant& Cena,
                              const Variant& Kolvo)
{
    // One more than the largest code, and at least 2, as a scan of the table would find it.
    fb::Statement& q = m_components.fibQtmp;
    q.setSql(QStringLiteral("SELECT MAX(KODNOMENLATURA) AS M FROM NOMENKLATURA"));
    q.execute();
    const Variant largest = q.value(QStringLiteral("M"));
    q.close();
    const std::int32_t m = largest.isNull() ? 1 : std::max(1, largest.toInt32());
    if (m == std::numeric_limits<std::int32_t>::max())
        throw core::Error(QString::fromUtf8("Новый товар добавить нельзя: наибольший код товара уже %1, "
                                            "следующего кода нет.")
                              .arg(m));

    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    goods.insert();
    goods.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(m + 1);
    setGoodsFields(goods, Naimenovanie, EdIzm, Cena, Kolvo);
    goods.post();
    m_components.fibTrDef.commit();
    stockChanged();
    goods.open();
}

void TTestServer::EditTovar(std::int32_t KodTovar, const Variant& Naimenovanie, const Variant& EdIzm, std::int32_t Cena,
                            std::int32_t Kolvo)
{
    const auto turn = takeGoodsTurn(KodTovar);
    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    goods.edit();
    setGoodsFields(goods, Naimenovanie, EdIzm, Variant(Cena), Variant(Kolvo));
    goods.post();
    m_components.fibTrDef.commit();
    stockChanged();
}

void TTestServer::UdalitTovar(std::int32_t KodTovar)
{
    const auto turn = takeGoodsTurn(KodTovar);
    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    try {
        goods.deleteRow();
    } catch (const fb::Error& e) {
        if (!e.isForeignKeyViolation())
            throw;
        throw core::Error(QString::fromUtf8("Товар нельзя удалить: он есть в документах закупок или продаж.\n") +
                          e.message());
    }
    m_components.fibTrDef.commit();
    stockChanged();
}

void TTestServer::OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo)
{
    m_ship.run(KodProdaji, KodNomen, Kolvo);
    stockChanged();
}

void TTestServer::PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo)
{
    ServerEvents::post(
        new ServerEvents::TextsEvent(ServerEvents::ShowReceiving, QStringLiteral("%1 %2").arg(KodNomen).arg(Kolvo)));
    m_receive.run(KodZakupki, KodNomen, Kolvo);
    stockChanged();
}

std::int32_t TTestServer::OtdatDokument(const QString& Document)
{
    const auto rows = m_shipDocument.run(Document);
    if (!rows.empty())
        stockChanged(); // once for the document
    return static_cast<std::int32_t>(rows.size());
}

std::int32_t TTestServer::PrinyatDokument(const QString& Document)
{
    const auto rows = m_receiveDocument.run(Document);
    // The receiving message of each row, once it is received.
    for (const DocumentMove::Row& row : rows)
        ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::ShowReceiving,
                                                        QStringLiteral("%1 %2").arg(row.goods).arg(row.quantity)));
    if (!rows.empty())
        stockChanged();
    return static_cast<std::int32_t>(rows.size());
}

void TTestServer::stockChanged()
{
    if (m_notices.stockChanges)
        ServerEvents::post(new ServerEvents::BroadcastEvent(this, ServerEvents::ChangeMade));
}

QString TTestServer::freePortFor(const TSessionList::Items& sessions, const QString& address) const
{
    QList<int> held;
    for (const TTestServer* other : sessions)
        if (other != this && other->FAddress == address && !other->FPort.isEmpty())
            held << other->FPort.toInt();
    int port = notice::firstAssignedPort;
    while (held.contains(port))
        ++port;
    if (port > 65535)
        throw core::Error(QStringLiteral("No notification port is free for the address %1").arg(address));
    return QString::number(port);
}

void TTestServer::IPAddress(const QString& Adress)
{
    if (!notice::isPlausibleAddress(Adress)) {
        QString shown = Adress.left(64);
        for (QChar& c : shown)
            if (!c.isPrint())
                c = u'?';
        throw core::Error(
            QStringLiteral("The address \"%1\" is neither a host name nor a dotted IPv4 address").arg(shown));
    }
    const auto [address, port] = SessionList().withLocked([&](const TSessionList::Items& sessions) {
        const QString assigned = freePortFor(sessions, Adress);
        FAddress = Adress;
        FPort = assigned;
        return std::pair{FAddress, FPort};
    });
    ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SEND_PORT, address, port));
    ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SESSION_TIMEIN, address, nowText()));
}

void TTestServer::LogIn(const Variant& ID, const Variant& Password, Variant& Res, Variant& TypeID)
{
    Res = Variant();
    TypeID = Variant();
    fb::DataSet& users = m_components.fibDSUsr;
    fb::DataSet& history = m_components.fibDSLog;

    // The user's rows are read by ID; the password is checked against each row's hash.
    const bool read = reopenOnId(users, QStringLiteral("SELECT * FROM TabUser WHERE UserID = :ID"), ID);
    const QString given = Password.isNull() ? QString() : Password.toText();
    bool found = false;
    for (; read && !Password.isNull() && !users.eof(); users.next()) {
        if (!sameId(users.fieldByName(QStringLiteral("USERID")).value(), ID))
            continue;
        const Variant stored = users.fieldByName(QStringLiteral("USERPASSWORD")).value();
        if (!stored.isNull() && password::verify(stored.toText(), given)) {
            found = true;
            break;
        }
    }

    if (!found) {
        Res = std::int32_t{2};
    } else if (users.fieldByName(QStringLiteral("USERSTATUS")).value() == Variant(std::int32_t{1})) {
        Res = std::int32_t{0};
    } else {
        users.edit();
        users.fieldByName(QStringLiteral("USERSTATUS")).setValue(std::uint8_t{1});
        users.post();
        m_components.fibTrDef.commit();

        const QDateTime T = QDateTime::currentDateTime();
        history.close();
        history.setSelectSql(SessionDataModule::logonHistorySelect());
        history.open();
        history.insert();
        history.fieldByName(QStringLiteral("USERID")).setValue(ID);
        history.fieldByName(QStringLiteral("TIMEBEGIN")).setValue(T);
        history.fieldByName(QStringLiteral("LOGIP")).setValue(FAddress);
        history.post();
        m_components.fibTrDef.commit();

        if (reopenOnId(history, QStringLiteral("SELECT * FROM TabLogOnHistory WHERE UserID = :ID"), ID) &&
            history.locate(QStringLiteral("TIMEBEGIN"), T))
            FLogID = history.fieldByName(QStringLiteral("LOGID")).asInteger();
        history.close();
        history.setSelectSql(SessionDataModule::logonHistorySelect());
        history.open();

        fb::DataSet& teachers = m_components.fibDSTeacher;
        bool teacher = false;
        if (reopenOnId(teachers, QStringLiteral("SELECT * FROM TABTEACHER WHERE TECHERID = :ID"), ID))
            for (; !teacher && !teachers.eof(); teachers.next())
                teacher = sameId(teachers.fieldByName(QStringLiteral("TECHERID")).value(), ID);
        TypeID = std::int32_t{teacher ? 1 : 2};

        ServerEvents::post(new ServerEvents::BroadcastEvent(this));
        Res = std::int32_t{1};
    }
    users.close();
    users.setSelectSql(SessionDataModule::usersSelect());
    users.open();
}

void TTestServer::logOut(const Variant& userId)
{
    fb::DataSet& users = m_components.fibDSUsr;
    reopen(users);
    if (users.locate(QStringLiteral("USERID"), userId)) {
        users.edit();
        users.fieldByName(QStringLiteral("USERSTATUS")).setValue(std::uint8_t{0});
        users.post();
        m_components.fibTrDef.commit();
    }
    fb::DataSet& history = m_components.fibDSLog;
    reopen(history);
    if (history.locate(QStringLiteral("LOGID"), FLogID)) {
        history.edit();
        history.fieldByName(QStringLiteral("TIMEEND")).setValue(QDateTime::currentDateTime());
        history.post();
        m_components.fibTrDef.commit();
    }
}

void TTestServer::StudenttLogOut(const Variant& ID)
{
    logOut(ID);
    ServerEvents::post(new ServerEvents::BroadcastEvent(this));
}

void TTestServer::TeacherLogOut(const Variant& UserID, Variant& Res)
{
    logOut(UserID);
    Res = std::int32_t{1};
}

void TTestServer::TrRollBack()
{
    // Nothing to undo when every change is committed already.
    if (m_components.fibTrDef.active())
        m_components.fibTrDef.rollback();
}

} // namespace tarvik
