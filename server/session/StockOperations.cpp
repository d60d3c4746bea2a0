/*
 * Carries out a session's changes to goods and stock on one shared transaction, and announces them
 * afterwards. Adding, editing and deleting go through the fibDSTovar dataset: reopen it, find or
 * insert the row, post or delete, commit, then call stockChanged(). Shipping and receiving hand
 * the work to StockMove for one row or DocumentMove for a whole document, which leaves only the
 * messages to do here. The notice comes last, so a client that rereads on hearing it finds
 * committed data, and an exception on the way skips it.
 */
#include "session/StockOperations.h"

#include "events/ServerEvents.h"
#include "firebird/Error.h"
#include "session/RowTurns.h"

#include <limits>

namespace tarvik {

using core::Variant;

namespace {

// The goods fields that adding and changing both write, on the row being inserted or edited.
void setGoodsFields(fb::DataSet& goods, const Variant& name, const Variant& unit, const Variant& price,
                    const Variant& stock)
{
    goods.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(name);
    goods.fieldByName(QStringLiteral("EDIZM")).setValue(unit);
    goods.fieldByName(QStringLiteral("CENA")).setValue(price);
    goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(stock);
}

// The receiving message on the server's screen, for a row once it is received.
void showReceived(std::int32_t goods, std::int32_t quantity)
{
    ServerEvents::post(
        new ServerEvents::TextsEvent(ServerEvents::ShowReceiving, QStringLiteral("%1 %2").arg(goods).arg(quantity)));
}

} // namespace

// Sales rows serve shipping and purchase rows receiving. The single-row and whole-document movers
// get the same transaction and the same conflict wait, so a change to either argument affects all
// four.
StockOperations::StockOperations(SessionDataModule& components, const SessionOptions& options,
                                 const TTestServer* session)
    : m_components(components)
    , m_options(options)
    , m_session(session)
    , m_ship(components.fibTrDef, DocumentRows::sales(), options.conflictWait)
    , m_receive(components.fibTrDef, DocumentRows::purchases(), options.conflictWait)
    , m_shipDocument(components.fibTrDef, DocumentRows::sales(), options.conflictWait)
    , m_receiveDocument(components.fibTrDef, DocumentRows::purchases(), options.conflictWait)
{
}

// Changing or deleting a goods row waits for this server's stock calls on it instead of meeting
// their uncommitted change.
RowTurns::Turn StockOperations::takeGoodsTurn(std::int32_t code) const
{
    // The deadline is an absolute time counted from this call, so waiting for a turn is bounded by
    // the same conflictWait as a move's retries.
    return takeGoodsRowTurn(code, RowTurns::Clock::now() + m_options.conflictWait);
}

void StockOperations::InsertTovar(const Variant& Naimenovanie, const Variant& EdIzm, const Variant& Cena,
                                  const Variant& Kolvo)
{
    // One more than the largest code, and at least 2, as a scan of the table would find it.
    fb::Statement& q = m_components.fibQtmp;
    q.setSql(QStringLiteral("SELECT MAX(KODNOMENLATURA) AS M FROM NOMENKLATURA"));
    q.execute();
    const Variant largest = q.value(QStringLiteral("M"));
    q.close();
    // MAX gives null for an empty table, which counts as 1, so the first code handed out is 2.
    // With a largest code of 57 the new row gets 58.
    const std::int32_t m = largest.isNull() ? 1 : std::max(1, largest.toInt32());
    // Tested before m + 1 is computed below, because signed overflow is undefined in C++.
    if (m == std::numeric_limits<std::int32_t>::max())
        throw core::Error(QString::fromUtf8("Новый товар добавить нельзя: наибольший код товара уже %1, "
                                            "следующего кода нет.")
                              .arg(m));

    fb::DataSet& goods = m_components.fibDSTovar;
    goods.reopen();
    goods.insert();
    goods.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(m + 1);
    setGoodsFields(goods, Naimenovanie, EdIzm, Cena, Kolvo);
    goods.post();
    m_components.fibTrDef.commit();
    stockChanged();
    goods.open();
}

void StockOperations::EditTovar(std::int32_t KodTovar, const Variant& Naimenovanie, const Variant& EdIzm,
                                std::int32_t Cena, std::int32_t Kolvo)
{
    // Held until the function returns, which is after the commit, so a stock call on the same
    // goods row cannot slip in between the edit and its commit.
    const auto turn = takeGoodsTurn(KodTovar);
    fb::DataSet& goods = m_components.fibDSTovar;
    goods.reopen();
    // A code without a goods row ends the call quietly: nothing is written, committed or
    // announced.
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    goods.edit();
    // Kolvo replaces the stored stock outright, unlike a move, which is relative: with 10 stored
    // and Kolvo 7, the row ends at 7.
    setGoodsFields(goods, Naimenovanie, EdIzm, Variant(Cena), Variant(Kolvo));
    goods.post();
    m_components.fibTrDef.commit();
    stockChanged();
}

void StockOperations::UdalitTovar(std::int32_t KodTovar)
{
    const auto turn = takeGoodsTurn(KodTovar);
    fb::DataSet& goods = m_components.fibDSTovar;
    goods.reopen();
    if (!goods.locate(QStringLiteral("KODNOMENLATURA"), KodTovar))
        return;
    try {
        goods.deleteRow();
    } catch (const fb::Error& e) {
        // Only a foreign key violation is reworded for the user, with the database's own text kept
        // after it. Other errors go on unchanged.
        if (!e.isForeignKeyViolation())
            throw;
        throw core::Error(QString::fromUtf8("Товар нельзя удалить: он есть в документах закупок или продаж.\n") +
                          e.message());
    }
    m_components.fibTrDef.commit();
    stockChanged();
}

void StockOperations::OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo)
{
    m_ship.run(KodProdaji, KodNomen, Kolvo);
    stockChanged();
}

void StockOperations::PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo)
{
    m_receive.run(KodZakupki, KodNomen, Kolvo); // a refusal throws: no message for it
    showReceived(KodNomen, Kolvo);
    stockChanged();
}

std::int32_t StockOperations::OtdatDokument(const QString& Document)
{
    const auto rows = m_shipDocument.run(Document);
    if (!rows.empty())
        stockChanged(); // once for the document
    return static_cast<std::int32_t>(rows.size());
}

std::int32_t StockOperations::PrinyatDokument(const QString& Document)
{
    // A document of three rows posts three receiving messages but calls stockChanged() once; one
    // with no processed rows posts nothing and returns 0.
    const auto rows = m_receiveDocument.run(Document);
    // The receiving message of each row, once it is received.
    for (const DocumentMove::Row& row : rows)
        showReceived(row.goods, row.quantity);
    if (!rows.empty())
        stockChanged();
    return static_cast<std::int32_t>(rows.size());
}

void StockOperations::stockChanged()
{
    // This setting governs the change notice alone; the receiving messages are posted whatever it
    // says.
    if (m_options.notices.stockChanges)
        ServerEvents::post(new ServerEvents::BroadcastEvent(m_session, ServerEvents::ChangeMade));
}

} // namespace tarvik
