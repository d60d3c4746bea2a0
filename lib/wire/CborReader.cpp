/*
 * Reads one CBOR message item by item with Qt's stream reader, checking an item's kind before a
 * typed read and the reader's error state after moving on. A caller enters a map or array, loops
 * while hasNext(), reads or skips each item, calls leave(), and ends with finish(). Nothing here
 * recurses: readValue() takes single values only, and skip() counts its depth instead of calling
 * itself.
 */
#include "wire/CborReader.h"

#include "core/Utf8.h"
#include "wire/CborTags.h"
#include "wire/Frame.h"

#include <limits>

namespace wire {

using core::Variant;

namespace {

// Counted from the item being skipped: eight containers inside one another pass, the ninth is
// refused.
constexpr int maxSkipDepth = 8;

} // namespace

CborReader::CborReader(const QByteArray& data)
    : m_reader(data)
    , m_size(data.size())
{
    // The stream reader looks at the first item as soon as it has the data, so a message broken at
    // its start fails here.
    check();
}

void CborReader::fail(const QString& what) { throw ProtocolError(QStringLiteral("Malformed message: ") + what); }

// Qt's reader records an error instead of throwing it; this turns it into the exception, and so
// follows each step that moves the reader.
void CborReader::check()
{
    if (m_reader.lastError() != QCborError::NoError)
        fail(m_reader.lastError().toString());
}

void CborReader::enterMap()
{
    if (!m_reader.isMap())
        fail(QStringLiteral("a map was expected"));
    m_reader.enterContainer();
    check();
}

void CborReader::enterArray()
{
    if (!m_reader.isArray())
        fail(QStringLiteral("an array was expected"));
    m_reader.enterContainer();
    check();
}

bool CborReader::hasNext()
{
    const bool more = m_reader.hasNext();
    check();
    return more;
}

void CborReader::leave()
{
    // Qt's reader can leave a container only when no item is left in it.
    while (hasNext()) // unread items of the container are passed over
        skip();
    m_reader.leaveContainer();
    check();
}

// Gathers the chunks of a text in m_utf8. A text may come as one chunk or, when its length was not
// given at the start, as several.
QByteArrayView CborReader::readUtf8()
{
    if (!m_reader.isString())
        fail(QStringLiteral("a text was expected"));
    // The UTF-8 bytes of every chunk first: the stream reader's own strings keep room for about three
    // times as many characters, and a client keeps that room for as long as it keeps the rows.
    m_utf8.truncate(0); // keeping its room for the next text
    bool anyChunk = false;
    QCborStreamReader::StringResult<qsizetype> chunk;
    for (;;) {
        const qsizetype size = m_reader.currentStringChunkSize();
        // The size is the sender's claim, so it is held against the message before any room is
        // made. In a message of 100 bytes with 60 bytes of text already read, a chunk said to hold
        // 41 is refused.
        if (size < 0 || size > m_size - m_utf8.size())
            fail(QStringLiteral("a broken text"));
        const qsizetype at = m_utf8.size();
        m_utf8.resize(at + size);
        chunk = m_reader.readStringChunk(m_utf8.data() + at, size);
        // Either the end of the text or an error; the two are told apart after the loop.
        if (chunk.status != QCborStreamReader::Ok)
            break;
        // Each chunk must be valid alone, as CBOR demands: a two-byte character split between two
        // chunks is refused, though the joined bytes would be valid.
        if (chunk.data != size || !QByteArrayView(m_utf8).sliced(at).isValidUtf8())
            fail(QStringLiteral("a broken text"));
        anyChunk = true;
    }
    if (chunk.status == QCborStreamReader::Error)
        fail(QStringLiteral("a broken text"));
    check();
    if (!anyChunk)
        return {};
    // Static, so that the empty view's address still holds after the return. Callers tell an empty
    // text from one without chunks by isNull().
    static const char none = 0;
    return m_utf8.isEmpty() ? QByteArrayView(&none, 0) : QByteArrayView(m_utf8); // empty, yet not null
}

QString CborReader::readText()
{
    const QByteArrayView utf8 = readUtf8();
    if (utf8.isNull())
        return QString();
    // Every chunk is valid UTF-8 on its own, so the whole is decoded at once, a byte-order mark at the
    // start of any chunk kept as the character it is.
    return core::textOfValidUtf8(utf8);
}

// Integers, texts and nulls go to the sink directly, without a Variant or a QString being made for
// each cell.
void CborReader::readCell(core::CellSink& sink)
{
    if (m_reader.isInteger())
        return sink.integer(readInteger());
    if (m_reader.isString())
        return sink.text(readUtf8());
    if (m_reader.isNull()) {
        m_reader.next();
        check();
        return sink.null();
    }
    sink.value(readValue());
}

qint64 CborReader::readInteger()
{
    if (m_reader.isUnsignedInteger()) {
        const quint64 v = m_reader.toUnsignedInteger();
        // CBOR's unsigned integers reach 2^64 - 1, a qint64 only 2^63 - 1.
        if (v > static_cast<quint64>(std::numeric_limits<qint64>::max()))
            fail(QStringLiteral("an integer out of range"));
        m_reader.next();
        check();
        return static_cast<qint64>(v);
    }
    if (m_reader.isNegativeInteger()) {
        // The value is -magnitude; a magnitude of 0 stands for -2^64.
        const auto magnitude = static_cast<quint64>(m_reader.toNegativeInteger());
        // The limit is one higher than for positive numbers, because a qint64 reaches down to
        // -2^63.
        if (magnitude == 0 || magnitude > static_cast<quint64>(std::numeric_limits<qint64>::max()) + 1)
            fail(QStringLiteral("an integer out of range"));
        m_reader.next();
        check();
        // Negated while unsigned, where wrapping is defined: for -5 the magnitude 5 becomes 2^64 -
        // 5, which converts to -5. Negating a signed -2^63 would overflow.
        return static_cast<qint64>(0 - magnitude);
    }
    fail(QStringLiteral("an integer was expected"));
}

bool CborReader::readBool()
{
    if (!m_reader.isBool())
        fail(QStringLiteral("true or false was expected"));
    const bool v = m_reader.toBool();
    m_reader.next();
    check();
    return v;
}

// Branches that return early have already moved past the item through the function they call; the
// others fall through to the next() at the end. Arrays, maps and byte strings are refused.
Variant CborReader::readValue()
{
    if (m_reader.isInteger())
        return core::integerValue(readInteger());
    if (m_reader.isString())
        return readText();
    Variant v;
    if (m_reader.isNull())
        v = Variant::null();
    else if (m_reader.isUndefined())
        v = Variant();
    else if (m_reader.isBool())
        return readBool();
    else if (m_reader.isDouble())
        v = m_reader.toDouble();
    else if (m_reader.isFloat())
        v = static_cast<double>(m_reader.toFloat());
    else if (m_reader.isFloat16()) // what deterministic encoders write for 2.0 or 2.5; exact as a double
        v = static_cast<double>(static_cast<float>(m_reader.toFloat16()));
    else if (m_reader.isTag()) {
        const auto tag = static_cast<quint64>(m_reader.toTag());
        // A tag is a step of its own in the stream; the text it describes comes next. A tagged
        // item that is no text fails in readText().
        m_reader.next();
        check();
        if (tag == fullDateTag) {
            const QDate d = QDate::fromString(readText(), Qt::ISODate);
            if (!d.isValid())
                fail(QStringLiteral("a date that is no date"));
            return d;
        }
        if (tag == static_cast<quint64>(QCborKnownTags::DateTimeString)) {
            const QDateTime dt = QDateTime::fromString(readText(), Qt::ISODateWithMs);
            if (!dt.isValid())
                fail(QStringLiteral("a date and time that is none"));
            // The moment stays the same whatever offset the text carried: 12:00Z becomes 15:00
            // where local time is three hours ahead.
            return dt.toLocalTime();
        }
        fail(QStringLiteral("a value with tag %1").arg(tag));
    } else
        fail(QStringLiteral("a value of a kind the protocol does not carry"));
    m_reader.next();
    check();
    return v;
}

// For [1, [2]] the depth goes to 1, passes the 1, goes to 2, passes the 2, then falls to 1 and to
// 0, where the item is done.
void CborReader::skip()
{
    int depth = 0;
    for (;;) {
        // Asked only inside a container this call entered; at depth 0 the end of a container would
        // be that of the caller's.
        if (depth > 0 && !m_reader.hasNext()) {
            m_reader.leaveContainer();
            --depth;
        } else if (m_reader.isTag()) {
            m_reader.next(); // the tagged item follows and is skipped as part of this one
            check();
            // Goes round the depth test below, which at depth 0 would return with the tagged item
            // still unread.
            continue;
        } else if (m_reader.isContainer()) {
            if (++depth > maxSkipDepth)
                fail(QStringLiteral("nested too deeply"));
            m_reader.enterContainer();
        } else if (m_reader.isString()) {
            // A text is passed only when its chunks have been read to the end, so the loop runs
            // until the reader reports the end or an error.
            auto chunk = m_reader.readString();
            while (chunk.status == QCborStreamReader::Ok)
                chunk = m_reader.readString();
            if (chunk.status == QCborStreamReader::Error)
                fail(QStringLiteral("a broken text"));
        } else if (m_reader.isByteArray()) {
            auto chunk = m_reader.readByteArray();
            while (chunk.status == QCborStreamReader::Ok)
                chunk = m_reader.readByteArray();
            if (chunk.status == QCborStreamReader::Error)
                fail(QStringLiteral("broken bytes"));
        } else if (m_reader.type() == QCborStreamReader::Invalid) {
            // There is no item here for next() to pass.
            fail(QStringLiteral("it ends too soon"));
        } else {
            m_reader.next();
        }
        check();
        if (depth == 0)
            return;
    }
}

// To be called once the outermost item has been read or left. Stopping short fails as well as
// going on: a 20-byte message whose map ends at byte 18 is refused.
void CborReader::finish()
{
    check();
    if (m_reader.currentOffset() != m_size)
        fail(QStringLiteral("data after the end of the message"));
}

} // namespace wire
