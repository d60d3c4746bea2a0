#pragma once

// The lists a session hands to its client: a provider over each of its datasets, found by name without
// regard to case (fibDSPTovar, fibDSPClient, fibDSPZakupki, fibDSPvPostavshik, fibDSPProdaji, and
// fibDSPJournal, a goods row's stock moves, which takes the parameter KODNOMENLATURA). Owned by the
// session and used on its thread; the datasets must outlive it.

#include "session/DataSetProvider.h"
#include "session/SessionDataModule.h"

#include <QStringList>

namespace tarvik {

class SessionProviders {
public:
    explicit SessionProviders(SessionDataModule& components);
    SessionProviders(const SessionProviders&) = delete;
    SessionProviders& operator=(const SessionProviders&) = delete;

    // nullptr when there is none of that name.
    DataSetProvider* find(const QString& name);
    QStringList names() const;

private:
    DataSetProvider fibDSPTovar;
    DataSetProvider fibDSPClient;
    DataSetProvider fibDSPZakupki;
    DataSetProvider fibDSPvPostavshik;
    DataSetProvider fibDSPProdaji;
    DataSetProvider fibDSPJournal;
};

} // namespace tarvik
