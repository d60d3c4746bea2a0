#pragma once

// The session's stock operations: adding, changing and deleting goods rows, shipping and receiving
// one document row, and whole documents. Each commits its change at once; a change or deletion of a
// goods row takes that row's turn (RowTurns), and a committed change tells the other clients when the
// notice settings say so (a change notice from `session`, the sender the notices skip). Owned by the
// session and used on its thread; the components must outlive it.

#include "core/Variant.h"
#include "session/DocumentMove.h"
#include "session/RowTurns.h"
#include "session/SessionDataModule.h"
#include "session/SessionOptions.h"
#include "session/StockMove.h"

#include <cstdint>

namespace tarvik {

class TTestServer;

class StockOperations {
public:
    StockOperations(SessionDataModule& components, const SessionOptions& options, const TTestServer* session);
    StockOperations(const StockOperations&) = delete;
    StockOperations& operator=(const StockOperations&) = delete;

    void InsertTovar(const core::Variant& Naimenovanie, const core::Variant& EdIzm, const core::Variant& Cena,
                     const core::Variant& Kolvo);
    void EditTovar(std::int32_t KodTovar, const core::Variant& Naimenovanie, const core::Variant& EdIzm,
                   std::int32_t Cena, std::int32_t Kolvo);
    void UdalitTovar(std::int32_t KodTovar);
    void OtdatTovar(std::int32_t KodProdaji, std::int32_t KodNomen, std::int32_t Kolvo);
    void PrinyatTovar(std::int32_t KodZakupki, std::int32_t KodNomen, std::int32_t Kolvo);
    // The number of rows processed.
    std::int32_t OtdatDokument(const QString& Document);
    std::int32_t PrinyatDokument(const QString& Document);

private:
    // After a committed stock operation: the other clients hear of it when the settings say so.
    void stockChanged();
    RowTurns::Turn takeGoodsTurn(std::int32_t code) const;

    SessionDataModule& m_components;
    const SessionOptions m_options;
    const TTestServer* m_session;
    StockMove m_ship;
    StockMove m_receive;
    DocumentMove m_shipDocument;
    DocumentMove m_receiveDocument;
};

} // namespace tarvik
