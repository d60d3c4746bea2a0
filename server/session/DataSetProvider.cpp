/*
 * Sends the rows of one dataset to a client as a named list. provide checks and binds the
 * parameters, reopens the dataset, then passes the field descriptions and each row to the sink.
 * The dataset belongs to someone else and is only borrowed: OpenedHere closes it and puts its two
 * reading modes back at the end.
 */
#include "session/DataSetProvider.h"

#include <algorithm>

namespace tarvik {

namespace {

wire::FieldKind kindOf(fb::FieldType type)
{
    switch (type) {
    case fb::FieldType::SmallInt: return wire::FieldKind::SmallInt;
    case fb::FieldType::Integer: return wire::FieldKind::Integer;
    case fb::FieldType::BigInt: return wire::FieldKind::BigInt;
    case fb::FieldType::Double: return wire::FieldKind::Double;
    case fb::FieldType::Text: return wire::FieldKind::String;
    case fb::FieldType::Date: return wire::FieldKind::Date;
    case fb::FieldType::Time: return wire::FieldKind::Time;
    case fb::FieldType::Timestamp: return wire::FieldKind::Timestamp;
    case fb::FieldType::Boolean: return wire::FieldKind::Boolean;
    }
    return wire::FieldKind::String;
}

// Closes the dataset the provider opened, whatever happens while its rows are sent.
class OpenedHere {
public:
    explicit OpenedHere(fb::DataSet& dataSet)
        : m_dataSet(dataSet)
        , m_wasUniDirectional(dataSet.uniDirectional())
        , m_wasReadAhead(dataSet.readAhead())
    {
        // The engine fetches the next rows while the last ones are encoded and sent.
        m_dataSet.setUniDirectional(true);
        m_dataSet.setReadAhead(true);
        m_dataSet.open();
    }
    ~OpenedHere()
    {
        // Closed first, so that the modes are put back on a dataset that is no longer open.
        m_dataSet.close();
        m_dataSet.setUniDirectional(m_wasUniDirectional);
        m_dataSet.setReadAhead(m_wasReadAhead);
    }
    OpenedHere(const OpenedHere&) = delete;
    OpenedHere& operator=(const OpenedHere&) = delete;

private:
    fb::DataSet& m_dataSet;
    bool m_wasUniDirectional;
    bool m_wasReadAhead;
};

} // namespace

DataSetProvider::DataSetProvider(QString name, fb::DataSet& dataSet, QStringList parameters)
    : m_name(std::move(name))
    , m_dataSet(dataSet)
    , m_parameters(std::move(parameters))
{
}

// The names given and the names declared must match both ways, whatever their case: with "ID"
// declared, "id" is accepted, while an extra name or a missing "ID" throws before anything is
// opened.
void DataSetProvider::bindParams(const wire::FetchParams& params)
{
    // Values of an earlier fetch, even one that failed halfway through binding, must not reach
    // this one.
    m_dataSet.clearParams();
    for (const auto& [name, value] : params) {
        if (!m_parameters.contains(name, Qt::CaseInsensitive))
            throw core::Error(QStringLiteral("The list %1 takes no parameter %2").arg(m_name, name.left(64)));
        m_dataSet.setParam(name, value);
    }
    for (const QString& name : m_parameters) {
        const bool given = std::any_of(params.begin(), params.end(),
                                       [&](const auto& p) { return p.first.compare(name, Qt::CaseInsensitive) == 0; });
        if (!given)
            throw core::Error(QStringLiteral("The list %1 needs the parameter %2").arg(m_name, name));
    }
}

void DataSetProvider::provide(remote::RowSink& sink, const wire::FetchParams& params)
{
    bindParams(params);
    // Always the table as it is now: rows an operation left open may have changed since.
    m_dataSet.close();
    // Opening runs the query, so the parameters are bound by now. The dataset stays open until
    // provide returns or the sink throws.
    const OpenedHere opened(m_dataSet);

    std::vector<wire::FieldInfo> fields;
    for (const fb::FieldDef& f : m_dataSet.fields())
        fields.push_back({f.name, kindOf(f.type), f.type == fb::FieldType::Text ? f.size : 0, f.origin});
    // Sent before the first row and without regard to whether there is one, so an empty result
    // still tells its columns.
    sink.fields(fields);

    // Numbers and texts go from the fetched row straight into the message; only the rest are made
    // into values first.
    const std::size_t width = fields.size();
    for (; !m_dataSet.eof(); m_dataSet.next()) {
        // The row is announced with `width` cells, so each case below must write exactly one, a
        // null included.
        core::CellSink& cells = sink.beginRow(width);
        for (std::size_t i = 0; i < width; ++i) {
            const fb::RawValue v = m_dataSet.rawValue(i);
            switch (v.kind) {
            case fb::RawValue::Kind::Null: cells.null(); break;
            case fb::RawValue::Kind::Integer: cells.integer(v.integer); break;
            case fb::RawValue::Kind::Double: cells.real(v.real); break;
            case fb::RawValue::Kind::Boolean: cells.boolean(v.boolean); break;
            case fb::RawValue::Kind::Text: cells.text(v.text); break;
            // Kinds without a direct form, such as those not listed above, are read again as a
            // value by the same column index.
            case fb::RawValue::Kind::Other: cells.value(m_dataSet.value(i)); break;
            }
        }
    }
}

} // namespace tarvik
