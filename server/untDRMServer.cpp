/*
 * Runs one client's session: it joins the list of live sessions when construction succeeds, serves
 * calls by name, and leaves the list when destroyed. A call enters through invoke, the dispatcher
 * finds the lambda bound to its name, and that lambda converts the arguments and calls the stock
 * operation. The operations share the session's single transaction fibTrDef, and those that change
 * data commit it before returning. Other threads can reach a session through the list, so the list
 * is changed only under its lock.
 */
#include "untDRMServer.h"

#include "ServerEvents.h"
#include "Tarvik_TLB.h"

#include <QDateTime>
#include <QMutexLocker>

using automation::InvokeKind;
using automation::Variant;

TSessionList& SessionList()
{
    // Built on the first call; the language makes that initialisation safe when several session
    // threads arrive at once.
    static TSessionList list;
    return list;
}

namespace {

QString nowText() { return automation::dateTimeText(QDateTime::currentDateTime()); }

// Rolls the session's transaction back unless the work reached its commit.
class CommitOrRollBack {
public:
    // Keeps only a reference, so the transaction must outlive this object.
    explicit CommitOrRollBack(fb::Transaction& transaction)
        : m_transaction(transaction)
    {
    }
    ~CommitOrRollBack()
    {
        // Reached without a commit when an exception leaves the scope. Nothing may escape from
        // here: a destructor that throws during unwinding ends the process.
        if (!m_committed && m_transaction.active()) {
            try {
                m_transaction.rollback();
            } catch (const std::exception&) {
                // The connection is gone; the database drops the work itself.
            }
        }
    }
    void commit()
    {
        m_transaction.commit();
        // Set only after the commit has returned, so a commit that throws still leads to the
        // rollback.
        m_committed = true;
    }
    CommitOrRollBack(const CommitOrRollBack&) = delete;
    CommitOrRollBack& operator=(const CommitOrRollBack&) = delete;

private:
    fb::Transaction& m_transaction;
    bool m_committed = false;
};

// Closing first makes open run the query again instead of keeping the rows fetched earlier.
void reopen(fb::DataSet& dataSet)
{
    dataSet.close();
    dataSet.open();
}

} // namespace

// The components come first because the providers and both stock statements hold on to parts of
// them; destruction runs in reverse, so those users go before what they use. The member order in
// the class has to stay that way.
TTestServer::TTestServer(const fb::ConnectionParams& database)
    : m_components(database)
    , fibDSPTovar(QStringLiteral("fibDSPTovar"), m_components.fibDSTovar)
    , fibDSPClient(QStringLiteral("fibDSPClient"), m_components.fibDSClient)
    , fibDSPZakupki(QStringLiteral("fibDSPZakupki"), m_components.fibDSZakupli)
    , fibDSPvPostavshik(QStringLiteral("fibDSPvPostavshik"), m_components.fibDSPostavshik)
    , fibDSPProdaji(QStringLiteral("fibDSPProdaji"), m_components.fibDSProdaji)
    , m_dispatcher(Tarvik_TLB::ITestServer(), Tarvik_TLB::ProgID_TestServer)
    , m_ship(m_components.fibTrDef)
    , m_receive(m_components.fibTrDef)
{
    // A goods or document row that does not exist is skipped: its UPDATE changes nothing.
    const QString block = QStringLiteral(
        "EXECUTE BLOCK (DOC INTEGER = :DOC, KOD INTEGER = :KOD, KOLVO INTEGER = :KOLVO) AS BEGIN "
        "UPDATE NOMENKLATURA SET KOLICHESTVOOST = KOLICHESTVOOST %1 :KOLVO WHERE KODNOMENLATURA = :KOD; "
        "UPDATE %2 SET %3 = '%4' WHERE %5 = :DOC; END");
    // The first arg fills %1, the second fills %2 to %5. Shipping 3 from a stock of 10 leaves 7
    // and sets PRODAJINASKLADE to 'f' on the PRODAJI row, both within one statement.
    m_ship.setSql(block.arg(QStringLiteral("-")).arg(QStringLiteral("PRODAJI"), QStringLiteral("PRODAJINASKLADE"),
                                      QStringLiteral("f"), QStringLiteral("KODPRODAJI")));
    // The same block with the sign turned: receiving 3 onto a stock of 10 gives 13, and
    // ZAKUPKINASKLADE becomes 't' on the ZAKUPKI row.
    m_receive.setSql(block.arg(QStringLiteral("+")).arg(QStringLiteral("ZAKUPKI"), QStringLiteral("ZAKUPKINASKLADE"),
                                         QStringLiteral("t"), QStringLiteral("KODZAKUPKI")));
    bindMembers();
    // Kept last: if an earlier step throws, the destructor does not run, and the session has been
    // neither listed nor counted.
    RemoteDataModuleCreate();
}

TTestServer::~TTestServer() { RemoteDataModuleDestroy(); }

std::unique_ptr<remote::Session> TTestServer::create(const fb::ConnectionParams& database)
{
    try {
        return std::make_unique<TTestServer>(database);
    } catch (const std::exception& e) {
        const QString message = QString::fromUtf8(e.what());
        ServerEvents::showCreationFailureAndWait(message);
        // The caller gets the same text that was shown on the server's screen, now as a COM error.
        throw automation::ComError(automation::E_UNEXPECTED, message);
    }
}

void TTestServer::RemoteDataModuleCreate()
{
    {
        // The inner block releases the lock before the event is posted.
        const QMutexLocker lock(&SessionList().lock);
        SessionList().items.append(this);
    }
    ServerEvents::postUpdateCount(1);
}

void TTestServer::RemoteDataModuleDestroy()
{
    // Balances the +1 from RemoteDataModuleCreate, which ran if the destructor runs at all.
    ServerEvents::postUpdateCount(-1);
    const QMutexLocker lock(&SessionList().lock);
    // The members are still alive here, so FAddress can be read, and once the lock is released no
    // other thread finds this session in the list.
    if (SessionList().items.removeOne(this))
        ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::WM_SESSION_TIMEOUT, FAddress, nowText()));
}

Variant TTestServer::invoke(const QString& name, InvokeKind kind, std::vector<Variant>& args)
{
    return m_dispatcher.invoke(name, kind, args);
}

remote::Provider* TTestServer::provider(const QString& name)
{
    // Names match in any letter case, and an unknown name gives null. The pointer is to a member,
    // so it is good only as long as the session. A new provider has to be added here and in
    // providerNames.
    for (DataSetProvider* p : {&fibDSPTovar, &fibDSPClient, &fibDSPZakupki, &fibDSPvPostavshik, &fibDSPProdaji})
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QStringList TTestServer::providerNames() const
{
    return {fibDSPTovar.name(), fibDSPClient.name(), fibDSPZakupki.name(), fibDSPvPostavshik.name(),
            fibDSPProdaji.name()};
}

// The lambdas capture this, which holds because a session cannot be copied. Each relies on args
// having as many entries as it indexes, five for InsertTovar and one for UdalitTovar.
void TTestServer::bindMembers()
{
    auto& d = m_dispatcher;
    d.bind(QStringLiteral("InsertTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { InsertTovar(a[0], a[1], a[2], a[3], a[4]); });
    d.bind(QStringLiteral("EditTovar"), InvokeKind::Method, [this](std::vector<Variant>& a) {
        EditTovar(a[0].toInt32(), a[1], a[2], a[3].toInt32(), a[4].toInt32());
    });
    d.bind(QStringLiteral("UdalitTovar"), InvokeKind::Method,
           [this](std::vector<Variant>& a) { UdalitTovar(a[0].toInt32()); });
    d.bind(QStringLiteral("OtdatTovar"), InvokeKind::Method, [this](std::vector<Variant>& a) {
        OtdatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32());
    });
    d.bind(QStringLiteral("PrinyatTovar"), InvokeKind::Method, [this](std::vector<Variant>& a) {
        PrinyatTovar(a[0].toInt32(), a[1].toInt32(), a[2].toInt32());
    });
}

// The first argument, the client's own code, is ignored; the code is worked out here.
void TTestServer::InsertTovar(const Variant&, const Variant& Naimenovanie, const Variant& EdIzm, const Variant& Cena,
                              const Variant& Kolvo)
{
    // One more than the largest code, and at least 2, as a scan of the table would find it.
    fb::Statement& q = m_components.fibQtmp;
    q.setSql(QStringLiteral("SELECT MAX(KODNOMENLATURA) AS M FROM NOMENKLATURA"));
    q.execute();
    const Variant largest = q.value(QStringLiteral("M"));
    q.close();
    // MAX over an empty table is null, so m is 1 and the first row gets code 2; a largest code of
    // 41 gives 42.
    const std::int32_t m = largest.isNull() ? 1 : std::max(1, largest.toInt32());

    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    goods.insert();
    goods.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(m + 1);
    goods.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(Naimenovanie);
    goods.fieldByName(QStringLiteral("EDIZM")).setValue(EdIzm);
    goods.fieldByName(QStringLiteral("CENA")).setValue(Cena);
    goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(Kolvo);
    goods.post();
    m_components.fibTrDef.commit();
    goods.open();
}

void TTestServer::EditTovar(std::int32_t KodTovar, const Variant& Naimenovanie, const Variant& EdIzm,
                            std::int32_t Cena, std::int32_t Kolvo)
{
    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    // An unknown code is no error: the call returns normally with nothing changed or committed.
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    goods.edit();
    goods.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(Naimenovanie);
    goods.fieldByName(QStringLiteral("EDIZM")).setValue(EdIzm);
    goods.fieldByName(QStringLiteral("CENA")).setValue(Cena);
    // Overwrites the stock instead of adjusting it: with 10 in stock, a Kolvo of 3 leaves 3.
    goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(Kolvo);
    goods.post();
    m_components.fibTrDef.commit();
}

void TTestServer::UdalitTovar(std::int32_t KodTovar)
{
    fb::DataSet& goods = m_components.fibDSTovar;
    reopen(goods);
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    // Deletes the row locate has just moved to, so the search must come directly before it.
    goods.deleteRow();
    m_components.fibTrDef.commit();
}

void TTestServer::moveStock(fb::Statement& statement, std::int32_t rowCode, std::int32_t kodNomen,
                            std::int32_t kolvo)
{
    // Made before the parameters are set, so a failure in any later step rolls back. That undoes
    // whatever is uncommitted in the session's transaction, not just this move.
    CommitOrRollBack work(m_components.fibTrDef);
    statement.setParam(QStringLiteral("DOC"), rowCode);
    statement.setParam(QStringLiteral("KOD"), kodNomen);
    statement.setParam(QStringLiteral("KOLVO"), kolvo);
    statement.execute();
    work.commit();
}

void TTestServer::OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo)
{
    moveStock(m_ship, KodProdaji, KodNomen, Kolvo);
}

void TTestServer::PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo)
{
    // Posted before the move is tried, so it tells of a receipt asked for, not one committed. For
    // KodNomen 7 and Kolvo 3 the text is "7 3".
    ServerEvents::post(new ServerEvents::TextsEvent(ServerEvents::ShowReceiving,
                                                    QStringLiteral("%1 %2").arg(KodNomen).arg(Kolvo)));
    moveStock(m_receive, KodZakupki, KodNomen, Kolvo);
}
