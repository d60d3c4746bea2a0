#pragma once

// The rows a client dataset holds, packed column by column: whole numbers of 32 bits in 4 bytes,
// dates as their day numbers, texts as UTF-8 in one block per column (made QStrings only when a cell
// is read), and anything else as a value of its own. A cell whose value does not fit its column's
// packing (Null, an unfilled lookup, another type) is kept aside, so that every value reads back as
// it was put. Not thread-safe; the dataset's thread only.

#include "core/Variant.h"
#include "wire/Protocol.h"

#include <QByteArray>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace clientdata {

class RowStore {
public:
    // Empty rows (every cell Empty) for columns of these kinds.
    void reset(const std::vector<wire::FieldKind>& kinds, std::size_t rows);
    void clear() { reset({}, 0); }
    // `count` Empty rows more at the end.
    void appendRows(std::size_t count);

    std::size_t rowCount() const { return m_rows; }
    std::size_t columnCount() const { return m_columns.size(); }

    core::Variant value(std::size_t row, std::size_t column) const;
    void setValue(std::size_t row, std::size_t column, const core::Variant& value);
    // The row's cells into `out` (resized to the columns), for a filter that reads a row whole.
    void readRow(std::size_t row, std::vector<core::Variant>& out) const;
    // Gives back what loading reserved beyond the texts' bytes.
    void squeeze();

private:
    enum class Packing { Int32, Date, Text, Values };
    struct Column {
        Packing packing = Packing::Values;
        std::vector<std::int32_t> numbers; // Int32: the value; Date: the day number from the epoch
        std::vector<std::uint32_t> start;  // Text: where the cell's UTF-8 begins in `text`
        std::vector<std::uint32_t> size;   // Text: its length in bytes
        QByteArray text;
        std::vector<core::Variant> values; // Values
        std::vector<bool> aside;           // packed columns: the cell is in `asideValues`
        std::unordered_map<std::size_t, core::Variant> asideValues;
    };
    static bool fits(Packing packing, const core::Variant& value);

    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
};

} // namespace clientdata
