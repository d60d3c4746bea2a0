#pragma once

// The data module: the connection to the application server and the five client datasets with their
// data sources, declared fields and lookups, and the stock journal of one goods row (cdsJournal), which
// only the history window opens, for the goods row its parameter names. Created once, on the UI
// thread, and used there only.

#include "ClientSettings.h"
#include "clientdata/ClientDataSet.h"
#include "clientdata/DataSource.h"
#include "remote/SocketConnection.h"

#include <QObject>
#include <vector>

namespace melnor {

class TdmdDMClient : public QObject {
    Q_OBJECT

public:
    explicit TdmdDMClient(const ClientSettings& settings, QObject* parent = nullptr);

    // Opens the connection, and the lists with it; a TLS connection that could not be made is told in
    // the storekeeper's language first (remote::ConnectionError).
    void open();
    // Refreshes every dataset in the order of dataSets(); an error ends it at that dataset.
    void RefreshAllDataSets();
    // The datasets on the connection, in the order they are opened when it opens and refreshed.
    const std::vector<clientdata::ClientDataSet*>& dataSets() const { return m_dataSets; }

    remote::SocketConnection MySocketConnection;
    // In the order of dataSets().
    clientdata::ClientDataSet cdsTovar;
    clientdata::ClientDataSet cdsClient;
    clientdata::ClientDataSet cdsZakupki;
    clientdata::ClientDataSet cdsPostavshik;
    clientdata::ClientDataSet cdsProdaji;
    clientdata::DataSource dsrTovar;
    clientdata::DataSource dsrClient;
    clientdata::DataSource dsrZakupki;
    clientdata::DataSource dsrPostavshik;
    clientdata::DataSource dsrProdaji;
    // Not among dataSets(): opened for one goods row (its KODNOMENLATURA parameter), newest move first.
    clientdata::ClientDataSet cdsJournal;
    clientdata::DataSource dsrJournal;

private:
    void MySocketConnectionAfterConnect();

    std::vector<clientdata::ClientDataSet*> m_dataSets;
};

extern TdmdDMClient* dmdDMClient;

} // namespace melnor
