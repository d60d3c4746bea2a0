/*
 * Holds a dataset's rows column by column in compact form: 32-bit numbers for small integers and
 * dates, UTF-8 blocks for strings, variants for other kinds. A cell whose value does not have its
 * column's packed type is flagged as aside and kept in a map by row, so value() gives it back with
 * its own type. reset() sets up the columns and must come first; rows are then filled through
 * setValue(), or cell by cell through the writer that appendRow() returns.
 */
#include "clientdata/RowStore.h"

#include "core/Error.h"
#include "core/Utf8.h"

#include <QDate>
#include <algorithm>
#include <limits>

namespace clientdata {

using core::Variant;
using wire::FieldKind;

namespace {

// Dates are stored as days from this one, so 1 February 1970 is 31 and earlier dates are negative.
// Reading and writing must use the same day.
const QDate epoch(1970, 1, 1);

// Texts are kept in blocks of 64 KiB: a cell's start is its block's number above the offset's 16 bits.
constexpr unsigned offsetBits = 16;
// A start of 131077 is 2 * 65536 + 5: shifting gives block 2, and this mask gives offset 5.
constexpr std::uint32_t offsetMask = (1u << offsetBits) - 1;
constexpr std::size_t blockBytes = std::size_t{1} << offsetBits;

} // namespace

// Discards all rows and lays out one column per kind, then adds the given number of Empty rows.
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

// Every array of a column grows to the same row count, so a row number is a valid index in each of
// them. Packed arrays hold nothing meaningful for a row while its aside flag is set.
void RowStore::appendRows(std::size_t count)
{
    m_rows += count;
    for (Column& column : m_columns) {
        if (column.packing == Packing::Values) {
            column.values.grow(m_rows);
            continue;
        }
        // Until a value is put there, a cell is an Empty one aside.
        column.aside.resize(m_rows, true);
        if (column.packing == Packing::Text) {
            column.start.grow(m_rows);
            column.size.grow(m_rows);
        } else {
            column.numbers.grow(m_rows);
        }
    }
}

// Tests for the exact type rather than convertibility: a double put in an integer column stays a
// double, aside, instead of being rounded.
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
    // The flag has to be checked before the packed arrays. A flagged cell without a map entry is
    // Empty.
    if (c.aside[row]) {
        const auto it = c.asideValues.find(row);
        return it == c.asideValues.end() ? Variant() : it->second;
    }
    switch (c.packing) {
    case Packing::Int32: return Variant(c.numbers[row]);
    case Packing::Date: return Variant(epoch.addDays(c.numbers[row]));
    case Packing::Text: {
        const QByteArray& block = c.text[c.start[row] >> offsetBits];
        return Variant(core::textOfValidUtf8(
            QByteArrayView(block.constData() + (c.start[row] & offsetMask), static_cast<qsizetype>(c.size[row]))));
    }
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
        // Empty is expressed by the flag alone, so an entry left by an earlier value has to go, or
        // value() would still return it.
        if (value.isEmpty())
            c.asideValues.erase(row);
        else
            c.asideValues[row] = Variant(value).setByRef(false);
        return;
    }
    packed(c, row);
    switch (c.packing) {
    case Packing::Int32: c.numbers[row] = value.toInt32(); break;
    case Packing::Date: c.numbers[row] = static_cast<std::int32_t>(epoch.daysTo(value.toDate())); break;
    case Packing::Text: putText(c, row, value.toText().toUtf8()); break;
    case Packing::Values: break;
    }
}

// Marks a cell as packed and drops its map entry, keeping to the rule that only flagged cells have
// one.
void RowStore::packed(Column& c, std::size_t row)
{
    if (c.aside[row]) {
        c.aside[row] = false;
        c.asideValues.erase(row);
    }
}

// There is one writer per store, so the next call moves it to a new row and the previous row can
// no longer be written through it. Cells nobody delivers stay Empty.
core::CellSink& RowStore::appendRow(const std::vector<int>& columnOf)
{
    appendRows(1);
    m_writer.start(*this, m_rows - 1, columnOf);
    return m_writer;
}

void RowStore::RowWriter::start(RowStore& store, std::size_t row, const std::vector<int>& columnOf)
{
    m_store = &store;
    m_row = row;
    m_cell = 0;
    // Only the address is kept: the mapping must outlive the writing of the row.
    m_columnOf = &columnOf;
}

// Gives the target column of the next delivered cell, or -1 to drop it. Each sink call must come
// through here exactly once, even for a dropped cell, or later cells shift. With a mapping of {2,
// -1, 0}, the first cell goes to column 2, the second is dropped and the third goes to column 0.
int RowStore::RowWriter::nextColumn()
{
    const std::size_t cell = m_cell++;
    if (!m_columnOf || cell >= m_columnOf->size())
        return -1;
    const int column = (*m_columnOf)[cell];
    return column >= 0 && static_cast<std::size_t>(column) < m_store->m_columns.size() ? column : -1;
}

void RowStore::RowWriter::value(const Variant& value)
{
    if (const int column = nextColumn(); column >= 0)
        m_store->setValue(m_row, static_cast<std::size_t>(column), value);
}

void RowStore::RowWriter::null()
{
    if (const int column = nextColumn(); column >= 0)
        m_store->setValue(m_row, static_cast<std::size_t>(column), Variant::null());
}

void RowStore::RowWriter::integer(qint64 value)
{
    const int column = nextColumn();
    if (column < 0)
        return;
    Column& c = m_store->m_columns[static_cast<std::size_t>(column)];
    // Writes a fitting number without building a variant. 3000000000 is above the 32-bit limit of
    // 2147483647 and takes the general path below.
    if (c.packing == Packing::Int32 && value >= std::numeric_limits<std::int32_t>::min() &&
        value <= std::numeric_limits<std::int32_t>::max()) {
        packed(c, m_row);
        c.numbers[m_row] = static_cast<std::int32_t>(value);
        return;
    }
    m_store->setValue(m_row, static_cast<std::size_t>(column), core::integerValue(value));
}

void RowStore::RowWriter::real(double value)
{
    if (const int column = nextColumn(); column >= 0)
        m_store->setValue(m_row, static_cast<std::size_t>(column), Variant(value));
}

void RowStore::RowWriter::boolean(bool value)
{
    if (const int column = nextColumn(); column >= 0)
        m_store->setValue(m_row, static_cast<std::size_t>(column), Variant(value));
}

void RowStore::RowWriter::text(QByteArrayView utf8)
{
    const int column = nextColumn();
    if (column < 0)
        return;
    Column& c = m_store->m_columns[static_cast<std::size_t>(column)];
    // The bytes are copied as they come, which saves decoding them to a QString and encoding them
    // again.
    if (c.packing == Packing::Text) {
        packed(c, m_row);
        putText(c, m_row, utf8);
        return;
    }
    m_store->setValue(m_row, static_cast<std::size_t>(column), Variant(core::textOfValidUtf8(utf8)));
}

// A text goes to the end of the column's last block, or to a new block when it does not fit there (one
// of its own when it is longer than a block); a changed text's old bytes stay unused until the rows are
// fetched again.
void RowStore::putText(Column& c, std::size_t row, QByteArrayView utf8)
{
    const auto length = static_cast<std::size_t>(utf8.size());
    // With 65000 bytes in the block, a text of 600 would reach 65600, past 65536, and so opens a
    // new block.
    if (c.text.empty() || static_cast<std::size_t>(c.text.back().size()) + length > blockBytes) {
        // A block's number has to fit in the upper 16 bits of a start, so the last usable number
        // is 65535.
        if (c.text.size() > (std::numeric_limits<std::uint32_t>::max() >> offsetBits))
            throw core::Error(QStringLiteral("The texts of one column are beyond 4 GiB"));
        c.text.emplace_back();
        // Reserving the whole block up front keeps the following appends from reallocating it.
        c.text.back().reserve(static_cast<qsizetype>(std::max(length, blockBytes)));
    }
    QByteArray& block = c.text.back();
    // Must be computed before the append, while the block's size is still the offset at which this
    // text begins.
    c.start[row] =
        static_cast<std::uint32_t>(((c.text.size() - 1) << offsetBits) | static_cast<std::size_t>(block.size()));
    c.size[row] = static_cast<std::uint32_t>(length);
    block.append(utf8);
}

void RowStore::readRow(std::size_t row, std::vector<Variant>& out) const
{
    out.resize(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c)
        out[c] = value(row, c);
}

// Reads just the listed columns, but at their usual indexes, so field numbers from a bound filter
// stay valid. Other elements keep whatever the vector held before and must not be relied on.
void RowStore::readRow(std::size_t row, const std::vector<int>& columns, std::vector<Variant>& out) const
{
    out.resize(m_columns.size());
    for (const int c : columns)
        out[static_cast<std::size_t>(c)] = value(row, static_cast<std::size_t>(c));
}

// Gives back the unused reserve of each column's last block, which may be nearly 64 KiB for a few
// short texts. It is meant for when loading has ended, since a later text makes the block grow
// again.
void RowStore::squeeze()
{
    for (Column& c : m_columns)
        if (!c.text.empty())
            c.text.back().squeeze();
}

} // namespace clientdata
