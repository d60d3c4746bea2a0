/*
 * Converts values on their way into a dataset field and names the field types. convertForField()
 * settles NULL first and then picks the conversion by the field's type. Its text limit is measured
 * with characterCount(), and a value that does not fit ends in an exception.
 */
#include "firebird/Field.h"

#include "firebird/Error.h"

#include <limits>

namespace fb {

using core::Variant;

QString fieldTypeName(FieldType type)
{
    switch (type) {
    case FieldType::SmallInt: return QStringLiteral("SmallInt");
    case FieldType::Integer: return QStringLiteral("Integer");
    case FieldType::BigInt: return QStringLiteral("BigInt");
    case FieldType::Double: return QStringLiteral("Double");
    case FieldType::Text: return QStringLiteral("Text");
    case FieldType::Date: return QStringLiteral("Date");
    case FieldType::Time: return QStringLiteral("Time");
    case FieldType::Timestamp: return QStringLiteral("Timestamp");
    case FieldType::Boolean: return QStringLiteral("Boolean");
    }
    return QStringLiteral("Unknown");
}

qsizetype characterCount(const QString& text)
{
    qsizetype count = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // The second half of a surrogate pair is skipped: "a" followed by an emoji has size() 3
        // and counts 2. A surrogate without its partner still counts as one.
        if (!(text.at(i).isLowSurrogate() && i > 0 && text.at(i - 1).isHighSurrogate()))
            ++count;
    }
    return count;
}

Variant convertForField(const FieldDef& field, const Variant& value)
{
    if (value.isNull() || value.isEmpty())
        return Variant::null();
    switch (field.type) {
    case FieldType::Text: {
        const QString text = value.toText();
        // Without the flag an empty text that gets here is stored as a text of length 0, not as
        // NULL.
        if (text.isEmpty() && field.emptyStrToNull)
            return Variant::null();
        const qsizetype length = characterCount(text);
        // A size of 0 means no limit.
        if (field.size > 0 && length > field.size)
            throw Error(QStringLiteral("The text for field %1 is %2 characters long; the field holds at most %3")
                            .arg(field.name)
                            .arg(length)
                            .arg(field.size));
        return text;
    }
    case FieldType::SmallInt: {
        const std::int32_t v = value.toInt32();
        // Checked while still 32 bits wide, so 32768 is refused instead of turning into -32768.
        if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
            throw Error(QStringLiteral("%1 is out of range for field %2").arg(v).arg(field.name));
        return v;
    }
    case FieldType::Integer: return value.toInt32();
    case FieldType::BigInt: return value.toInt64();
    case FieldType::Double: return value.toDouble();
    case FieldType::Boolean: return value.toBool();
    case FieldType::Date: return value.toDate();
    case FieldType::Time:
    case FieldType::Timestamp: return value.toDateTime();
    }
    return value;
}

} // namespace fb
