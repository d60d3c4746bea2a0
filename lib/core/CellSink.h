#pragma once

// Where the cells of one row go, in field order, whatever encodes them: a provider writes its rows
// through this without knowing the wire. Used by one thread at a time, as its owner is.

#include "core/Variant.h"

#include <QByteArrayView>
#include <QtGlobal>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace core {

class CellSink {
public:
    virtual void null() = 0;
    virtual void boolean(bool value) = 0;
    virtual void integer(qint64 value) = 0;
    virtual void real(double value) = 0;
    virtual void text(QByteArrayView utf8) = 0; // bytes that are valid UTF-8 already
    // Any other cell, dates and times among them, as a value.
    virtual void value(const Variant& value) = 0;

protected:
    ~CellSink() = default;
};

// The value a whole-number cell stands for: 32 bits where it fits, else 64.
inline Variant integerValue(qint64 v)
{
    if (v >= std::numeric_limits<std::int32_t>::min() && v <= std::numeric_limits<std::int32_t>::max())
        return Variant(static_cast<std::int32_t>(v));
    return Variant(static_cast<std::int64_t>(v));
}

// A row given whole, cell by cell.
inline void writeCells(CellSink& cells, const Variant* values, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i)
        cells.value(values[i]);
}

} // namespace core
