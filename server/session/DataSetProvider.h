#pragma once

// A provider over a server dataset: reads the table anew on every fetch (an open dataset is closed
// first), streaming its rows without keeping them, and closes the dataset again afterwards; sends
// every row with the field metadata. The parameters it takes are those of the dataset's select, each
// required. Used on its session's thread only.

#include "firebird/DataSet.h"
#include "remote/Session.h"

#include <QString>

namespace tarvik {

class DataSetProvider final : public remote::Provider {
public:
    DataSetProvider(QString name, fb::DataSet& dataSet, QStringList parameters = {});
    const QString& name() const { return m_name; }
    fb::DataSet& dataSet() const { return m_dataSet; }
    void provide(remote::RowSink& sink, const wire::FetchParams& params) override;

private:
    void bindParams(const wire::FetchParams& params);

    QString m_name;
    fb::DataSet& m_dataSet;
    QStringList m_parameters;
};

} // namespace tarvik
