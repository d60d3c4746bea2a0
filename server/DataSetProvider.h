#pragma once

// A provider over a server dataset: reads the table anew on every fetch (an open dataset is closed
// first), streaming its rows without keeping them, and closes the dataset again afterwards; sends
// every row with the field metadata. Used on its session's thread only.

#include "firebird/DataSet.h"
#include "remote/Session.h"

#include <QString>

namespace tarvik {

class DataSetProvider final : public remote::Provider {
public:
    DataSetProvider(QString name, fb::DataSet& dataSet);
    const QString& name() const { return m_name; }
    fb::DataSet& dataSet() const { return m_dataSet; }
    void provide(remote::RowSink& sink) override;

private:
    QString m_name;
    fb::DataSet& m_dataSet;
};

} // namespace tarvik
