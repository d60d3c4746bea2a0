#pragma once

// The data module: the connection to the application server and the five client datasets with their
// data sources, declared fields and lookups. Created once, on the UI thread, and used there only.

#include "ClientSettings.h"
#include "clientdata/ClientDataSet.h"
#include "remote/SocketConnection.h"
#include "clientdata/DataSource.h"

#include <QObject>

class TdmdDMClient : public QObject {
    Q_OBJECT

public:
    explicit TdmdDMClient(const ClientSettings& settings, QObject* parent = nullptr);

    // Refreshes every dataset of the connection in its order; an error ends it at that dataset.
    void RefreshAllDataSets();

    remote::SocketConnection MySocketConnection;
    // In the order they attach to the connection, which is the order of opening and refreshing.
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

private:
    void MySocketConnectionAfterConnect();
};

extern TdmdDMClient* dmdDMClient;
