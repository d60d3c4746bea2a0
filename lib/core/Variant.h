#pragma once

// An automation value: what crosses the remote interface and what data fields hold.
// A plain value type; not thread-safe to share mutable instances, safe to copy across threads.

#include "core/ConversionError.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <cstdint>
#include <variant>

namespace core {

class Variant {
public:
    enum class Type { Empty, Null, Boolean, Byte, Integer, Int64, Double, String, Date, DateTime };

    Variant() = default;
    static Variant null();
    Variant(bool v)
        : m_value(v)
    {
    }
    Variant(std::uint8_t v)
        : m_value(v)
    {
    }
    Variant(std::int32_t v)
        : m_value(v)
    {
    }
    Variant(std::int64_t v)
        : m_value(v)
    {
    }
    Variant(double v)
        : m_value(v)
    {
    }
    Variant(const QString& v)
        : m_value(v)
    {
    }
    Variant(const char*) = delete; // say QStringLiteral: the encoding must be explicit
    Variant(const QDate& v)
        : m_value(v)
    {
    }
    Variant(const QDateTime& v)
        : m_value(v)
    {
    }

    Type type() const { return static_cast<Type>(m_value.index()); }

    // Passed by reference: the callee's value is written back into the caller's.
    bool isByRef() const { return m_byRef; }
    Variant& setByRef(bool byRef = true)
    {
        m_byRef = byRef;
        return *this;
    }

    bool isEmpty() const { return type() == Type::Empty; }
    bool isNull() const { return type() == Type::Null; }
    bool isNumber() const;

    // Conversions as automation does them; each throws ConversionError when the value has no such form.
    bool toBool() const;
    std::int32_t toInt32() const;
    std::int64_t toInt64() const;
    double toDouble() const;
    QString toText() const; // dates in the system's short date format, times with seconds
    QDate toDate() const;
    QDateTime toDateTime() const;

    // Exact equality: same kind of value and same value (numbers compare across integer widths);
    // the by-reference flag plays no part.
    bool operator==(const Variant& other) const;

    static QString typeName(Type type);
    QString typeName() const { return typeName(type()); }

    // For diagnostics only; never fails.
    QString debugText() const;

private:
    struct NullTag {
        bool operator==(const NullTag&) const = default;
    };
    using Storage = std::variant<std::monostate, NullTag, bool, std::uint8_t, std::int32_t, std::int64_t, double,
                                 QString, QDate, QDateTime>;
    explicit Variant(Storage s)
        : m_value(std::move(s))
    {
    }
    [[noreturn]] void failConversion(Type to) const;
    [[noreturn]] void failOverflow(Type to) const;

    Storage m_value;
    bool m_byRef = false;
};

// The strict whole-number conversion of texts typed by a user: optional sign and digits only,
// within 32 bits; otherwise "'%s' is not a valid integer value".
std::int32_t strictTextToInt32(const QString& text);

// Texts of dates and times in the formats of the default locale (the system's, unless the program sets
// another), shared by everything that shows or parses them. Dates are the locale's short format with
// the year in four digits, so that a date typed as it is shown reads back as the same day; a date-time
// is that date, a blank and the locale's long time format.
QString shortDateFormat();
QString shortDateText(const QDate& date);
QString dateTimeText(const QDateTime& dateTime);
// A date and time in the widest digits they may have, for the room their texts are given.
QDateTime widestDateTime();

} // namespace core
