#pragma once

// What a dataset field is: its name, type, size and how it takes values. Plain values; thread-safe.

#include "core/Variant.h"

#include <QString>

namespace fb {

enum class FieldType { SmallInt, Integer, BigInt, Double, Text, Date, Time, Timestamp, Boolean };

QString fieldTypeName(FieldType type);

struct FieldDef {
    QString name;
    FieldType type = FieldType::Text;
    int size = 0;                // characters, for text fields
    bool emptyStrToNull = false; // an empty text is stored as NULL
    QString origin;              // "TABLE.COLUMN" where the column comes from a table
};

// Converts a value for storing in the field: NULL and empty stay NULL, texts are checked against the
// size (never cut), numbers against the type's range. Throws core::ConversionError or fb::Error.
core::Variant convertForField(const FieldDef& field, const core::Variant& value);

// Number of characters as the database counts them (code points, not UTF-16 units).
qsizetype characterCount(const QString& text);

} // namespace fb
