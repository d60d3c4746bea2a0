#pragma once

// The rows a client dataset holds, packed column by column: whole numbers of 32 bits in 4 bytes,
// dates as their day numbers, texts as UTF-8 in blocks per column (made QStrings only when a cell is
// read), and anything else as a value of its own. A cell whose value does not fit its column's
// packing (Null, an unfilled lookup, another type) is kept aside, so that every value reads back as
// it was put. Rows are added in blocks that never move, so a list fetched a frame at a time never
// holds an old copy of a column beside the new one. Not thread-safe; the dataset's thread only.

#include "core/CellSink.h"
#include "core/Variant.h"
#include "wire/Protocol.h"

#include <QByteArray>
#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

namespace clientdata {

// Values in blocks of a fixed size that never move: growing by a block copies nothing.
template <class T> class Blocks {
public:
    static constexpr std::size_t perBlock = 4096;
    T& operator[](std::size_t i) { return m_blocks[i / perBlock][i % perBlock]; }
    const T& operator[](std::size_t i) const { return m_blocks[i / perBlock][i % perBlock]; }
    // Grows to room for at least n values; new ones are value-initialised.
    void grow(std::size_t n)
    {
        while (m_blocks.size() * perBlock < n)
            m_blocks.push_back(std::make_unique<T[]>(perBlock));
    }

private:
    std::vector<std::unique_ptr<T[]>> m_blocks;
};

class RowStore {
public:
    // Empty rows (every cell Empty) for columns of these kinds.
    void reset(const std::vector<wire::FieldKind>& kinds, std::size_t rows);
    void clear() { reset({}, 0); }
    // `count` Empty rows more at the end.
    void appendRows(std::size_t count);

    std::size_t rowCount() const { return m_rows; }

    // Adds a row and gives where its cells go, one after another: the n-th cell to the column
    // `columnOf[n]`, nowhere when that is -1 or there is no n-th entry. Texts given as UTF-8 are kept
    // as they come; until then every cell is Empty. Valid until the next call.
    core::CellSink& appendRow(const std::vector<int>& columnOf);

    core::Variant value(std::size_t row, std::size_t column) const;
    void setValue(std::size_t row, std::size_t column, const core::Variant& value);
    // The row's cells into `out` (resized to the columns), for a filter that reads a row whole; with
    // `columns`, only those (the others left as they are in `out`).
    void readRow(std::size_t row, std::vector<core::Variant>& out) const;
    void readRow(std::size_t row, const std::vector<int>& columns, std::vector<core::Variant>& out) const;
    // Gives back what the last block of texts reserved beyond its bytes.
    void squeeze();

private:
    enum class Packing { Int32, Date, Text, Values };
    struct Column {
        Packing packing = Packing::Values;
        Blocks<std::int32_t> numbers; // Int32: the value; Date: the day number from the epoch
        // Text: where the cell's UTF-8 is (its block's number, then the offset in it) and its length.
        Blocks<std::uint32_t> start;
        Blocks<std::uint32_t> size;
        std::vector<QByteArray> text;
        Blocks<core::Variant> values; // Values
        std::vector<bool> aside;      // packed columns: the cell is in `asideValues`
        std::unordered_map<std::size_t, core::Variant> asideValues;
    };
    // The cells of the row appendRow added.
    class RowWriter final : public core::CellSink {
    public:
        void start(RowStore& store, std::size_t row, const std::vector<int>& columnOf);
        void value(const core::Variant& value) override;
        void null() override;
        void integer(qint64 value) override;
        void real(double value) override;
        void boolean(bool value) override;
        void text(QByteArrayView utf8) override;

    private:
        int nextColumn(); // -1: the cell goes nowhere
        RowStore* m_store = nullptr;
        std::size_t m_row = 0;
        std::size_t m_cell = 0;
        const std::vector<int>* m_columnOf = nullptr;
    };

    static bool fits(Packing packing, const core::Variant& value);
    // Marks the cell as packed in its column, no longer aside.
    static void packed(Column& column, std::size_t row);
    static void putText(Column& column, std::size_t row, QByteArrayView utf8);

    std::vector<Column> m_columns;
    std::size_t m_rows = 0;
    RowWriter m_writer; // set to this store's row by appendRow
};

} // namespace clientdata
