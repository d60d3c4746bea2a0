/*
 * Converts a value that carries its own type into the type a caller asks for, and compares and
 * prints such values. Each conversion switches on the stored type, returns from the cases it can
 * serve and otherwise ends in failConversion or failOverflow, which throw. Texts go through the
 * parse helpers at the top, which report failure by their result instead. The date helpers at the
 * end set the layout that dates are shown in, and the parsers try that same layout first, so the
 * two sides must change together. Numbers and dates in text depend on the default QLocale at the
 * time of the call.
 */
#include "core/Variant.h"

#include <QLocale>
#include <QRegularExpression>
#include <cmath>
#include <limits>

namespace core {

namespace {

// Whole text, optional sign, digits only: automation refuses anything looser.
bool parseWholeNumber(const QString& text, std::int64_t& out)
{
    bool ok = false;
    const qlonglong v = text.toLongLong(&ok, 10);
    // toLongLong skips white space around the number, hence the tests at both ends. An empty text
    // has already failed with ok false, so front() and back() are never called on one. A number
    // beyond 64 bits fails the same way.
    if (!ok || text.front().isSpace() || text.back().isSpace())
        return false;
    out = v;
    return true;
}

// A two-digit year falls in the hundred years around now, as the platform read them.
QDate inCenturyWindow(QDate d, const QString& format)
{
    if (!d.isValid() || format.contains(QStringLiteral("yyyy")))
        return d;
    // If the current year is 2025, from is 1975: a date read as 1924 moves to 2024, and one read
    // as 1980 stays. A format with four digits of year never comes this far, so a year typed in
    // full is kept.
    const int from = QDate::currentDate().year() - 50;
    while (d.year() < from)
        d = d.addYears(100);
    return d;
}

bool parseDate(const QString& text, QDate& out)
{
    const QLocale locale = QLocale();
    // As dates are shown first; then as the locale writes them, perhaps with two digits of year.
    QDate d = locale.toDate(text, shortDateFormat());
    if (!d.isValid()) {
        const QString own = locale.dateFormat(QLocale::ShortFormat);
        d = inCenturyWindow(locale.toDate(text, own), own);
    }
    if (!d.isValid())
        d = QDate::fromString(text, QStringLiteral("d.M.yyyy")); // what the storekeeper is asked to type
    if (!d.isValid())
        d = QDate::fromString(text, Qt::ISODate);
    // Set on failure too, to an invalid date; callers use it only when the result is true.
    out = d;
    return d.isValid();
}

bool parseDateTime(const QString& text, QDateTime& out)
{
    const QLocale locale = QLocale();
    const QString date = shortDateFormat() + u' ';
    // When this format ends in " t", the second attempt drops the last word of the text and the
    // last two characters of the format: "13:05:00 CET" is then read as "13:05:00" by "HH:mm:ss".
    const QString longTime = locale.timeFormat(QLocale::LongFormat);
    QDateTime dt = locale.toDateTime(text, date + longTime);
    // Qt cannot read every zone name back: then the local time without it.
    if (!dt.isValid() && longTime.endsWith(QLatin1String(" t")))
        dt = locale.toDateTime(text.section(u' ', 0, -2), date + longTime.chopped(2));
    if (!dt.isValid())
        dt = locale.toDateTime(text, date + QStringLiteral("HH:mm:ss"));
    if (!dt.isValid())
        dt = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!dt.isValid()) {
        QDate d;
        // A date alone counts as the first moment of that day, which is not 00:00 where a clock
        // change skips midnight.
        if (parseDate(text, d))
            dt = d.startOfDay();
    }
    out = dt;
    return dt.isValid();
}

} // namespace

// Differs from Empty, which converts to false, 0 or an empty text: Null makes every conversion
// here throw.
Variant Variant::null() { return Variant(Storage(NullTag{})); }

bool Variant::isNumber() const
{
    switch (type()) {
    case Type::Byte:
    case Type::Integer:
    case Type::Int64:
    case Type::Double: return true;
    default: return false;
    }
}

QString Variant::typeName(Type type)
{
    switch (type) {
    case Type::Empty: return QStringLiteral("Empty");
    case Type::Null: return QStringLiteral("Null");
    case Type::Boolean: return QStringLiteral("Boolean");
    case Type::Byte: return QStringLiteral("Byte");
    case Type::Integer: return QStringLiteral("Integer");
    case Type::Int64: return QStringLiteral("Int64");
    case Type::Double: return QStringLiteral("Double");
    case Type::String: return QStringLiteral("String");
    // Both kinds share one name, so an error message does not tell a date from a date with a time.
    case Type::Date:
    case Type::DateTime: return QStringLiteral("Date");
    }
    return QStringLiteral("Unknown");
}

void Variant::failOverflow(Type to) const
{
    throw ConversionError(QStringLiteral("Arithmetic overflow converting variant of type (%1) into type (%2)")
                              .arg(typeName(), typeName(to)));
}

// Always throws, which is why the conversions can end with this call and return nothing after it.
void Variant::failConversion(Type to) const
{
    throw ConversionError(
        QStringLiteral("Could not convert variant of type (%1) into type (%2)").arg(typeName(), typeName(to)));
}

bool Variant::toBool() const
{
    switch (type()) {
    case Type::Empty: return false;
    case Type::Boolean: return std::get<bool>(m_value);
    case Type::Byte:
    case Type::Integer:
    case Type::Int64: return toInt64() != 0;
    case Type::Double: return std::get<double>(m_value) != 0;
    case Type::String: {
        const QString& v = std::get<QString>(m_value);
        if (v.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (v.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
            return false;
        // Other texts must be whole numbers: "2" is true, "0" is false, "1.5" throws.
        std::int64_t n = 0;
        if (parseWholeNumber(v, n))
            return n != 0;
        break;
    }
    default: break;
    }
    failConversion(Type::Boolean);
}

std::int64_t Variant::toInt64() const
{
    switch (type()) {
    case Type::Empty: return 0;
    case Type::Boolean: return std::get<bool>(m_value) ? -1 : 0;
    case Type::Byte: return std::get<std::uint8_t>(m_value);
    case Type::Integer: return std::get<std::int32_t>(m_value);
    case Type::Int64: return std::get<std::int64_t>(m_value);
    case Type::Double: {
        // Rounds in the current rounding mode, by default halves to the even neighbour: 2.5 gives
        // 2 and 3.5 gives 4.
        const double r = std::nearbyint(std::get<double>(m_value));
        // The upper bound is 2 to the power 63, one more than the largest 64-bit value, so it is
        // excluded. Written as a negated range so that NaN, which fails every comparison, is
        // refused too; casting such a value would be undefined.
        if (!(r >= -9.2233720368547758e18 && r < 9.2233720368547758e18))
            failOverflow(Type::Int64);
        return static_cast<std::int64_t>(r);
    }
    case Type::String: {
        std::int64_t n = 0;
        if (parseWholeNumber(std::get<QString>(m_value), n))
            return n;
        break;
    }
    default: break;
    }
    failConversion(Type::Int64);
}

std::int32_t Variant::toInt32() const
{
    switch (type()) {
    case Type::Double: {
        // Rounded before the range test, so 2147483647.4 still fits and 2147483647.5 overflows.
        const double r = std::nearbyint(std::get<double>(m_value));
        if (!(r >= std::numeric_limits<std::int32_t>::min() && r <= std::numeric_limits<std::int32_t>::max()))
            failOverflow(Type::Integer);
        return static_cast<std::int32_t>(r);
    }
    case Type::Empty:
    case Type::Boolean:
    case Type::Byte:
    case Type::Integer:
    case Type::Int64: {
        const std::int64_t v = toInt64();
        if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
            failOverflow(Type::Integer);
        return static_cast<std::int32_t>(v);
    }
    case Type::String: {
        std::int64_t n = 0;
        // A whole number in text that is past 32 bits ends in the conversion error, not in the
        // overflow error that a numeric value gets.
        if (parseWholeNumber(std::get<QString>(m_value), n) && n >= std::numeric_limits<std::int32_t>::min() &&
            n <= std::numeric_limits<std::int32_t>::max())
            return static_cast<std::int32_t>(n);
        break;
    }
    default: break;
    }
    failConversion(Type::Integer);
}

double Variant::toDouble() const
{
    switch (type()) {
    case Type::Empty: return 0.0;
    case Type::Boolean: return std::get<bool>(m_value) ? -1.0 : 0.0;
    case Type::Byte:
    case Type::Integer:
    case Type::Int64: return static_cast<double>(toInt64());
    case Type::Double: return std::get<double>(m_value);
    case Type::String: {
        const QString& v = std::get<QString>(m_value);
        bool ok = false;
        // The user's locale comes first, and C notation only for what it refuses. In a German
        // locale "1,5" is 1.5 and "1.234" is 1234, not 1.234.
        double d = QLocale().toDouble(v, &ok);
        if (!ok)
            d = QLocale::c().toDouble(v, &ok);
        if (ok)
            return d;
        break;
    }
    default: break;
    }
    failConversion(Type::Double);
}

QString Variant::toText() const
{
    switch (type()) {
    case Type::Empty: return QString();
    case Type::Null: break;
    case Type::Boolean: return std::get<bool>(m_value) ? QStringLiteral("True") : QStringLiteral("False");
    case Type::Byte:
    case Type::Integer:
    case Type::Int64: return QString::number(toInt64());
    // Fifteen digits hide the binary remainder: 0.1 + 0.2 gives 0.3. Doubles that need more digits
    // do not read back exactly from this text.
    case Type::Double: return QString::number(std::get<double>(m_value), 'g', 15);
    case Type::String: return std::get<QString>(m_value);
    case Type::Date: return shortDateText(std::get<QDate>(m_value));
    case Type::DateTime: return dateTimeText(std::get<QDateTime>(m_value));
    }
    failConversion(Type::String);
}

// Only dates and texts have a date here; numbers and Empty throw, though Empty converts to the
// other simple types.
QDate Variant::toDate() const
{
    switch (type()) {
    case Type::Date: return std::get<QDate>(m_value);
    case Type::DateTime: return std::get<QDateTime>(m_value).date();
    case Type::String: {
        QDate d;
        if (parseDate(std::get<QString>(m_value), d))
            return d;
        break;
    }
    default: break;
    }
    failConversion(Type::Date);
}

QDateTime Variant::toDateTime() const
{
    switch (type()) {
    case Type::Date: return std::get<QDate>(m_value).startOfDay();
    case Type::DateTime: return std::get<QDateTime>(m_value);
    case Type::String: {
        QDateTime dt;
        if (parseDateTime(std::get<QString>(m_value), dt))
            return dt;
        break;
    }
    default: break;
    }
    failConversion(Type::DateTime);
}

bool Variant::operator==(const Variant& other) const
{
    const bool integral = [](Type t) { return t == Type::Byte || t == Type::Integer || t == Type::Int64; }(type());
    const bool otherIntegral = [](Type t) {
        return t == Type::Byte || t == Type::Integer || t == Type::Int64;
    }(other.type());
    // Compared as 64-bit integers because doubles cannot tell 9007199254740993 from
    // 9007199254740992. With a Double on either side that precision is given up.
    if (integral && otherIntegral)
        return toInt64() == other.toInt64();
    if (isNumber() && other.isNumber())
        return toDouble() == other.toDouble();
    // Values of different types are unequal from here on: the text "1" is not the number 1.
    return m_value == other.m_value;
}

// Handles Null itself, the one type toText refuses, and writes dates in ISO form whatever the
// locale.
QString Variant::debugText() const
{
    switch (type()) {
    case Type::Empty: return QStringLiteral("<empty>");
    case Type::Null: return QStringLiteral("<null>");
    case Type::DateTime: return std::get<QDateTime>(m_value).toString(Qt::ISODateWithMs);
    case Type::Date: return std::get<QDate>(m_value).toString(Qt::ISODate);
    default: return toText();
    }
}

// Stricter than Variant::toInt32 in that nothing but digits and a sign will do; malformed and
// out-of-range texts get the same message.
std::int32_t strictTextToInt32(const QString& text)
{
    std::int64_t n = 0;
    if (!parseWholeNumber(text, n) || n < std::numeric_limits<std::int32_t>::min() ||
        n > std::numeric_limits<std::int32_t>::max())
        throw ConversionError(QStringLiteral("'%1' is not a valid integer value").arg(text));
    return static_cast<std::int32_t>(n);
}

QString shortDateFormat()
{
    // Matches a run of one to three y with no further y beside it: "dd.MM.yy" becomes
    // "dd.MM.yyyy", and a format that has "yyyy" already is left alone. The pattern is kept
    // between calls, the locale is asked each time.
    static const QRegularExpression shortYear(QStringLiteral("(?<!y)y{1,3}(?!y)"));
    QString format = QLocale().dateFormat(QLocale::ShortFormat);
    return format.replace(shortYear, QStringLiteral("yyyy"));
}

QString shortDateText(const QDate& date) { return QLocale().toString(date, shortDateFormat()); }

// Date, one space, long time: the layout parseDateTime tries first.
QString dateTimeText(const QDateTime& dateTime)
{
    return shortDateText(dateTime.date()) + u' ' + QLocale().toString(dateTime.time(), QLocale::LongFormat);
}

// A fixed sample, not a computed maximum: day, month, hour, minute and second all take two digits
// on a 24-hour clock.
QDateTime widestDateTime() { return QDateTime(QDate(2000, 12, 28), QTime(20, 48, 28)); }

} // namespace core
