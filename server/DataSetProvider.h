#pragma once

// A provider over a server dataset: opens the dataset if it is closed (streaming its rows without
// keeping them) and closes it again afterwards, or rewinds it when it is open; sends every row with
// the field metadata. Used on its session's thread only.

#include "firebird/DataSet.h"
#include "remote/Session.h"

#include <QString>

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
