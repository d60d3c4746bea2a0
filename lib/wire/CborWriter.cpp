#include "wire/CborWriter.h"

#include <QStringEncoder>
#include <QtEndian>
#include <algorithm>
#include <cstring>

namespace wire {

namespace {

// The initial byte of an item of the major type, with its argument in the shortest form; returns the
// bytes written, at most 9.
qsizetype encodeHead(char* out, unsigned majorType, quint64 argument)
{
    const auto type = static_cast<char>(majorType << 5);
    if (argument < 24) {
        out[0] = static_cast<char>(type | static_cast<char>(argument));
        return 1;
    }
    if (argument <= 0xff) {
        out[0] = static_cast<char>(type | 24);
        out[1] = static_cast<char>(argument);
        return 2;
    }
    if (argument <= 0xffff) {
        out[0] = static_cast<char>(type | 25);
        qToBigEndian(static_cast<quint16>(argument), out + 1);
        return 3;
    }
    if (argument <= 0xffffffff) {
        out[0] = static_cast<char>(type | 26);
        qToBigEndian(static_cast<quint32>(argument), out + 1);
        return 5;
    }
    out[0] = static_cast<char>(type | 27);
    qToBigEndian(argument, out + 1);
    return 9;
}

qsizetype headSize(quint64 argument)
{
    return argument < 24 ? 1 : argument <= 0xff ? 2 : argument <= 0xffff ? 3 : argument <= 0xffffffff ? 5 : 9;
}

} // namespace

void CborWriter::grow(qsizetype n) { m_out.resize(std::max(2 * m_out.size(), m_used + n)); }

void CborWriter::put(const char* bytes, qsizetype n)
{
    std::memcpy(room(n), bytes, static_cast<std::size_t>(n));
    m_used += n;
}

void CborWriter::head(unsigned majorType, quint64 argument) { m_used += encodeHead(room(9), majorType, argument); }

void CborWriter::append(double v)
{
    quint64 bits;
    std::memcpy(&bits, &v, sizeof bits);
    char bytes[9];
    bytes[0] = '\xfb';
    qToBigEndian(bits, bytes + 1);
    put(bytes, sizeof bytes);
}

void CborWriter::append(QLatin1StringView text)
{
    for (const char c : text)
        if (static_cast<unsigned char>(c) >= 0x80)
            return append(QString(text)); // as UTF-8, as the stream writer does
    head(3, static_cast<quint64>(text.size()));
    put(text.data(), text.size());
}

void CborWriter::appendUtf8(QByteArrayView utf8)
{
    head(3, static_cast<quint64>(utf8.size()));
    put(utf8.data(), utf8.size());
}

void CborWriter::append(const QString& text)
{
    // Encoded in place, with room for the longest UTF-8 the text can take; the head, whose size depends
    // on the length, goes in front once the length is known.
    QStringEncoder encoder(QStringEncoder::Utf8, QStringEncoder::Flag::Stateless);
    const qsizetype longest = encoder.requiredSpace(text.size());
    const qsizetype longestHead = headSize(static_cast<quint64>(longest));
    char* const at = room(longestHead + longest);
    char* const bytes = at + longestHead;
    const qsizetype length = encoder.appendToBuffer(bytes, text) - bytes;
    if (encoder.hasError()) {
        // A lone surrogate: QString::toUtf8() writes it as '?', and so must this.
        const QByteArray utf8 = text.toUtf8();
        head(3, static_cast<quint64>(utf8.size()));
        put(utf8.constData(), utf8.size());
        return;
    }
    const qsizetype lengthHead = headSize(static_cast<quint64>(length));
    if (lengthHead != longestHead)
        std::memmove(at + lengthHead, bytes, static_cast<std::size_t>(length));
    encodeHead(at, 3, static_cast<quint64>(length));
    m_used += lengthHead + length;
}

} // namespace wire
