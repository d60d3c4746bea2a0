#include "clientdata/RowStore.h"

#include "core/Error.h"

#include <QDate>
#include <limits>

namespace clientdata {

using core::Variant;
using wire::FieldKind;

namespace {

const QDate epoch(1970, 1, 1);

} // namespace

void RowStore::reset(const std::vector<FieldKind>& kinds, std::size_t rows)
{
    m_columns.clear();
    m_columns.resize(kinds.size());
    m_rows = 0;
    for (std::size_t c = 0; c < kinds.size(); ++c) {
        Column& column = m_columns[c];
        switch (kinds[c]) {
        case FieldKind::SmallInt:
        case FieldKind::Integer: column.packing = Packing::Int32; break;
        case FieldKind::Date: column.packing = Packing::Date; break;
        case FieldKind::String: column.packing = Packing::Text; break;
        default: column.packing = Packing::Values; break;
        }
    }
    appendRows(rows);
}

void RowStore::appendRows(std::size_t count)
{
    m_rows += count;
    for (Column& column : m_columns) {
        if (column.packing == Packing::Values) {
            column.values.resize(m_rows);
            continue;
        }
        // Until a value is put there, a cell is an Empty one aside.
        column.aside.resize(m_rows, true);
        if (column.packing == Packing::Text) {
            column.start.resize(m_rows);
            column.size.resize(m_rows);
        } else {
            column.numbers.resize(m_rows);
        }
    }
}

bool RowStore::fits(Packing packing, const Variant& value)
{
    switch (packing) {
    case Packing::Int32: return value.type() == Variant::Type::Integer;
    case Packing::Date: return value.type() == Variant::Type::Date;
    case Packing::Text: return value.type() == Variant::Type::String;
    case Packing::Values: return true;
    }
    return true;
}

Variant RowStore::value(std::size_t row, std::size_t column) const
{
    const Column& c = m_columns[column];
    if (c.packing == Packing::Values)
        return c.values[row];
    if (c.aside[row]) {
        const auto it = c.asideValues.find(row);
        return it == c.asideValues.end() ? Variant() : it->second;
    }
    switch (c.packing) {
    case Packing::Int32: return Variant(c.numbers[row]);
    case Packing::Date: return Variant(epoch.addDays(c.numbers[row]));
    case Packing::Text:
        return Variant(QString::fromUtf8(c.text.constData() + c.start[row], static_cast<qsizetype>(c.size[row])));
    case Packing::Values: break;
    }
    return {};
}

void RowStore::setValue(std::size_t row, std::size_t column, const Variant& value)
{
    Column& c = m_columns[column];
    if (c.packing == Packing::Values) {
        c.values[row] = Variant(value).setByRef(false);
        return;
    }
    if (!fits(c.packing, value)) {
        c.aside[row] = true;
        if (value.isEmpty())
            c.asideValues.erase(row);
        else
            c.asideValues[row] = Variant(value).setByRef(false);
        return;
    }
    if (c.aside[row]) {
        c.aside[row] = false;
        c.asideValues.erase(row);
    }
    switch (c.packing) {
    case Packing::Int32: c.numbers[row] = value.toInt32(); break;
    case Packing::Date: c.numbers[row] = static_cast<std::int32_t>(epoch.daysTo(value.toDate())); break;
    case Packing::Text: {
        // A changed text goes to the end; the bytes it had stay unused until the rows are fetched again.
        const QByteArray utf8 = value.toText().toUtf8();
        if (static_cast<std::uint64_t>(c.text.size()) + static_cast<std::uint64_t>(utf8.size()) >
            std::numeric_limits<std::uint32_t>::max())
            throw core::Error(QStringLiteral("The texts of one column are beyond 4 GiB"));
        c.start[row] = static_cast<std::uint32_t>(c.text.size());
        c.size[row] = static_cast<std::uint32_t>(utf8.size());
        c.text += utf8;
        break;
    }
    case Packing::Values: break;
    }
}

void RowStore::readRow(std::size_t row, std::vector<Variant>& out) const
{
    out.resize(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        out[c] = value(row, c);
}

void RowStore::squeeze()
{
    for (Column& c : m_columns)
        c.text.squeeze();
}

} // namespace clientdata
