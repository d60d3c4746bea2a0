/*
 * Swaps the dataset first and signals after, so slots already read the new one.
 */
#include "clientdata/DataSource.h"

namespace clientdata {

DataSource::DataSource(const QString& name, QObject* parent)
    : QObject(parent)
{
    setObjectName(name);
}

void DataSource::setDataSet(ClientDataSet* dataSet)
{
    m_dataSet = dataSet;
    emit dataSetChanged();
}

} // namespace clientdata
