/*
 * Pairs each name a client may ask for with a dataset of the session, and looks providers up by
 * it.
 */
#include "session/SessionProviders.h"

namespace tarvik {

// Each provider refers to the module's own dataset. Only the journal names a parameter, so its
// fetch must give the goods code.
SessionProviders::SessionProviders(SessionDataModule& components)
    : fibDSPTovar(QStringLiteral("fibDSPTovar"), components.fibDSTovar)
    , fibDSPClient(QStringLiteral("fibDSPClient"), components.fibDSClient)
    , fibDSPZakupki(QStringLiteral("fibDSPZakupki"), components.fibDSZakupli)
    , fibDSPvPostavshik(QStringLiteral("fibDSPvPostavshik"), components.fibDSPostavshik)
    , fibDSPProdaji(QStringLiteral("fibDSPProdaji"), components.fibDSProdaji)
    , fibDSPJournal(QStringLiteral("fibDSPJournal"), components.fibDSJournal, {QStringLiteral("KODNOMENLATURA")})
{
}

DataSetProvider* SessionProviders::find(const QString& name)
{
    // A new provider must be added here and in names too, or it is not found or not listed.
    for (DataSetProvider* p :
         {&fibDSPTovar, &fibDSPClient, &fibDSPZakupki, &fibDSPvPostavshik, &fibDSPProdaji, &fibDSPJournal})
        if (p->name().compare(name, Qt::CaseInsensitive) == 0)
            return p;
    return nullptr;
}

QStringList SessionProviders::names() const
{
    return {fibDSPTovar.name(),       fibDSPClient.name(),  fibDSPZakupki.name(),
            fibDSPvPostavshik.name(), fibDSPProdaji.name(), fibDSPJournal.name()};
}

} // namespace tarvik
