/*
 * Describes the columns of a Firebird message and moves values between its raw bytes and Variants.
 * The constructor takes types, lengths and offsets from the metadata once; afterwards read(),
 * readRaw() and write() find a value by adding the column's offsets to the start of the buffer. A
 * value has two places, its data and a 16-bit NULL indicator, and the indicator is looked at or
 * set first. The caller supplies a buffer of the full message length and a valid column index.
 */
#include "firebird/Message.h"

#include "core/Utf8.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Error.h"
#include "firebird/Status.h"

#include <cstring>
#include <limits>

namespace fb {

using core::Variant;

namespace {

// Firebird counts days from 17 November 1858 and time in units of 1/10000 s.
constexpr qint64 julianDayOfFirebirdZero = 2400001;
constexpr unsigned ticksPerMillisecond = 10;

int bytesPerCharacter(unsigned charSet)
{
    // The low byte is the character set and the byte above it the collation, so the mask gives
    // UTF8 four bytes under any collation.
    switch (charSet & 0xFF) {
    case 4: return 4; // UTF8
    case 3: return 3; // UNICODE_FSS
    default: return 1;
    }
}

FieldType fieldTypeOf(unsigned sqlType, int scale, const QString& name)
{
    // A NUMERIC(9,2) may come as SQL_LONG with scale -2: 123.45 lies there as 12345, and reading
    // it as an Integer would be wrong by a factor of 100.
    if (scale != 0)
        throw Error(QStringLiteral("Column %1 is a scaled number, which this program does not handle").arg(name));
    switch (sqlType) {
    case SQL_SHORT: return FieldType::SmallInt;
    case SQL_LONG: return FieldType::Integer;
    case SQL_INT64: return FieldType::BigInt;
    case SQL_DOUBLE:
    case SQL_FLOAT: return FieldType::Double;
    case SQL_TEXT:
    case SQL_VARYING: return FieldType::Text;
    case SQL_TYPE_DATE: return FieldType::Date;
    case SQL_TYPE_TIME: return FieldType::Time;
    case SQL_TIMESTAMP: return FieldType::Timestamp;
    case SQL_BOOLEAN: return FieldType::Boolean;
    default:
        throw Error(
            QStringLiteral("Column %1 has a type (%2) that this program does not handle").arg(name).arg(sqlType));
    }
}

template <class T> T load(const unsigned char* p)
{
    T v;
    // Copied with memcpy because a byte pointer into the message need not be aligned for T.
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T> void store(unsigned char* p, T v) { std::memcpy(p, &v, sizeof v); }

// The bytes of a text column as they lie in the message: CHAR columns come padded with spaces.
QByteArrayView textBytes(const Column& c, const unsigned char* p)
{
    // A VARCHAR starts with two bytes that hold the length of its text.
    if (c.sqlType == SQL_VARYING)
        return QByteArrayView(p + 2, load<std::uint16_t>(p));
    // With a length of 5, "ab" and three spaces give n = 2, and all spaces give an empty text.
    // Spaces stored on purpose at the end cannot be told from padding and go too.
    qsizetype n = c.length;
    while (n > 0 && p[n - 1] == ' ')
        --n;
    return QByteArrayView(p, n);
}

QDate dateOf(ISC_DATE d) { return QDate::fromJulianDay(d + julianDayOfFirebirdZero); }
// Ticks below a millisecond are dropped: 12345 becomes 1234 ms, which toIscTime() turns into
// 12340.
QTime timeOf(ISC_TIME t) { return QTime::fromMSecsSinceStartOfDay(static_cast<int>(t / ticksPerMillisecond)); }
// 1 January 1970 is Julian day 2440588 and so becomes 40587.
ISC_DATE toIscDate(const QDate& d) { return static_cast<ISC_DATE>(d.toJulianDay() - julianDayOfFirebirdZero); }
ISC_TIME toIscTime(const QTime& t) { return static_cast<ISC_TIME>(t.msecsSinceStartOfDay()) * ticksPerMillisecond; }

} // namespace

FieldDef Column::fieldDef() const
{
    // Size 0 tells convertForField() that there is no length to check.
    return FieldDef{name, fieldType, fieldType == FieldType::Text ? characters : 0, false, origin};
}

Message::Message(ClientLibrary& client, Firebird::IMessageMetadata* metadata)
    : m_metadata(metadata)
{
    // A reference of its own, given back in the destructor, so that the metadata lasts as long as
    // the message.
    m_metadata->addRef();
    Status status(client);
    const unsigned count = m_metadata->getCount(status.get());
    status.check();
    m_columns.reserve(count);
    for (unsigned i = 0; i < count; ++i) {
        Column c;
        const char* alias = m_metadata->getAlias(status.get(), i);
        const char* relation = m_metadata->getRelation(status.get(), i);
        const char* field = m_metadata->getField(status.get(), i);
        // The lowest bit only says that the column may be NULL. With it cleared, 449 becomes 448,
        // which is SQL_VARYING, and the switches on sqlType need one case for both.
        c.sqlType = m_metadata->getType(status.get(), i) & ~1u;
        c.scale = m_metadata->getScale(status.get(), i);
        c.length = m_metadata->getLength(status.get(), i);
        c.charSet = m_metadata->getCharSet(status.get(), i);
        c.offset = m_metadata->getOffset(status.get(), i);
        c.nullOffset = m_metadata->getNullOffset(status.get(), i);
        status.check();
        c.name = QString::fromUtf8(alias && *alias ? alias : field);
        c.relation = QString::fromUtf8(relation);
        // A computed column belongs to no relation and keeps an empty origin.
        if (!c.relation.isEmpty() && field && *field)
            c.origin = c.relation + u'.' + QString::fromUtf8(field);
        // The position, counted from 1, stands in for a missing name in the error text only;
        // c.name stays empty.
        c.fieldType = fieldTypeOf(c.sqlType, c.scale, c.name.isEmpty() ? QStringLiteral("#%1").arg(i + 1) : c.name);
        // The length is in bytes: 40 bytes of UTF8 make 10 characters.
        c.characters = static_cast<int>(c.length) / bytesPerCharacter(c.charSet);
        m_columns.push_back(std::move(c));
    }
    m_length = m_metadata->getMessageLength(status.get());
    status.check();
}

Message::~Message() { m_metadata->release(); }

RawValue Message::readRaw(const unsigned char* buffer, std::size_t column) const
{
    const Column& c = m_columns[column];
    RawValue v;
    if (load<std::int16_t>(buffer + c.nullOffset) != 0) {
        v.kind = RawValue::Kind::Null;
        return v;
    }
    const unsigned char* p = buffer + c.offset;
    switch (c.sqlType) {
    case SQL_SHORT:
    case SQL_LONG:
    case SQL_INT64:
        v.kind = RawValue::Kind::Integer;
        v.integer = c.sqlType == SQL_SHORT  ? load<std::int16_t>(p)
                    : c.sqlType == SQL_LONG ? load<std::int32_t>(p)
                                            : load<std::int64_t>(p);
        return v;
    case SQL_DOUBLE:
    case SQL_FLOAT:
        v.kind = RawValue::Kind::Double;
        v.real = c.sqlType == SQL_DOUBLE ? load<double>(p) : static_cast<double>(load<float>(p));
        return v;
    case SQL_BOOLEAN:
        v.kind = RawValue::Kind::Boolean;
        v.boolean = *p != 0;
        return v;
    case SQL_VARYING:
    case SQL_TEXT: {
        // Exactly the UTF-8 of the string read() makes: that replaces what is not UTF-8, which is left
        // to read().
        const QByteArrayView text = textBytes(c, p);
        if (text.isValidUtf8()) {
            v.kind = RawValue::Kind::Text;
            v.text = text;
        }
        return v;
    }
    }
    // Dates, times and timestamps end here with the kind a fresh RawValue has, as do texts that
    // are not UTF-8; read() converts them.
    return v;
}

Variant Message::read(const unsigned char* buffer, std::size_t column) const
{
    const Column& c = m_columns[column];
    if (load<std::int16_t>(buffer + c.nullOffset) != 0)
        return Variant::null();
    const unsigned char* p = buffer + c.offset;
    switch (c.sqlType) {
    case SQL_SHORT: return static_cast<std::int32_t>(load<std::int16_t>(p));
    case SQL_LONG: return load<std::int32_t>(p);
    case SQL_INT64: return load<std::int64_t>(p);
    case SQL_DOUBLE: return load<double>(p);
    case SQL_FLOAT: return static_cast<double>(load<float>(p));
    case SQL_BOOLEAN: return *p != 0;
    case SQL_VARYING:
    case SQL_TEXT: return core::textFromUtf8(textBytes(c, p));
    case SQL_TYPE_DATE: return dateOf(load<ISC_DATE>(p));
    // The time needs a day to travel in a QDateTime; write() ignores that day and stores the time
    // alone.
    case SQL_TYPE_TIME: return QDateTime(QDate(1899, 12, 30), timeOf(load<ISC_TIME>(p)));
    case SQL_TIMESTAMP: {
        const auto ts = load<ISC_TIMESTAMP>(p);
        return QDateTime(dateOf(ts.timestamp_date), timeOf(ts.timestamp_time));
    }
    }
    return Variant::null();
}

bool Message::holds(std::size_t column, const Variant& value) const
{
    const Column& c = m_columns[column];
    if ((c.sqlType != SQL_VARYING && c.sqlType != SQL_TEXT) || value.isNull() || value.isEmpty())
        return true;
    const QString text = value.toText();
    // Both limits count: where 10 UTF8 characters have 40 bytes, 11 plain letters need only 11
    // bytes and still fail on the character count.
    return static_cast<unsigned>(text.toUtf8().size()) <= c.length && characterCount(text) <= c.characters;
}

void Message::write(unsigned char* buffer, std::size_t column, const Variant& value, const QString& what) const
{
    const Column& c = m_columns[column];
    const bool null = value.isNull() || value.isEmpty();
    // For NULL only the indicator is written and the data bytes keep what they held. If a
    // conversion below throws, the indicator already says "not NULL", so the column must be
    // written again before the buffer is used.
    store<std::int16_t>(buffer + c.nullOffset, null ? -1 : 0);
    if (null)
        return;
    unsigned char* p = buffer + c.offset;
    switch (c.sqlType) {
    case SQL_SHORT: {
        const std::int32_t v = value.toInt32();
        if (v < std::numeric_limits<std::int16_t>::min() || v > std::numeric_limits<std::int16_t>::max())
            throw Error(QStringLiteral("%1 is out of range for %2").arg(v).arg(what));
        store(p, static_cast<std::int16_t>(v));
        return;
    }
    case SQL_LONG: store(p, value.toInt32()); return;
    case SQL_INT64: store(p, value.toInt64()); return;
    case SQL_DOUBLE: store(p, value.toDouble()); return;
    case SQL_FLOAT: store(p, static_cast<float>(value.toDouble())); return;
    case SQL_BOOLEAN: *p = value.toBool() ? 1 : 0; return;
    case SQL_VARYING:
    case SQL_TEXT: {
        const QByteArray bytes = value.toText().toUtf8();
        // Checked before any copy: it keeps the byte count within c.length, so the memcpy calls
        // below stay inside the column.
        if (!holds(column, value))
            throw Error(QStringLiteral("The text for %1 is %2 characters long; it holds at most %3")
                            .arg(what)
                            .arg(characterCount(value.toText()))
                            .arg(c.characters));
        if (c.sqlType == SQL_VARYING) {
            store(p, static_cast<std::uint16_t>(bytes.size()));
            std::memcpy(p + 2, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        } else {
            // A CHAR has no length of its own in the message, so the rest is filled with spaces,
            // which textBytes() takes off again.
            std::memset(p, ' ', c.length);
            std::memcpy(p, bytes.constData(), static_cast<std::size_t>(bytes.size()));
        }
        return;
    }
    case SQL_TYPE_DATE: store(p, toIscDate(value.toDate())); return;
    case SQL_TYPE_TIME: store(p, toIscTime(value.toDateTime().time())); return;
    case SQL_TIMESTAMP: {
        const QDateTime dt = value.toDateTime();
        store(p, ISC_TIMESTAMP{toIscDate(dt.date()), toIscTime(dt.time())});
        return;
    }
    }
}

} // namespace fb
