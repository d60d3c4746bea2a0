#pragma once

// What views bind to instead of a dataset itself: the dataset can be set or changed under them. Does
// not own the dataset, and forgets it when it is destroyed. No widgets; UI thread only.

#include "clientdata/ClientDataSet.h"

#include <QObject>
#include <QPointer>

namespace clientdata {

class DataSource : public QObject {
    Q_OBJECT

public:
    explicit DataSource(const QString& name, QObject* parent = nullptr);
    void setDataSet(ClientDataSet* dataSet);
    ClientDataSet* dataSet() const { return m_dataSet; }

signals:
    void dataSetChanged();

private:
    QPointer<ClientDataSet> m_dataSet;
};

} // namespace clientdata
