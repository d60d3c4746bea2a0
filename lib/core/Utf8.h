#pragma once

// UTF-8 to text that keeps every character: QString::fromUtf8 and a default QStringDecoder drop a
// byte-order mark at the start, and a text that begins with one would come back without it.
// Pure functions; thread-safe.

#include <QString>
#include <QStringDecoder>

namespace core {

// Decodes `utf8` into `out`, which has room for it; returns the end of what was written.
inline QChar* appendUtf8(QChar* out, QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder.appendToBuffer(out, utf8);
}

inline QString textFromUtf8(QByteArrayView utf8)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    return decoder(utf8);
}

// The UTF-16 length of valid UTF-8.
inline qsizetype utf16Length(QByteArrayView utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80; // a character begins here
        units += byte >= 0xF0;          // beyond the first plane: a surrogate pair
    }
    return units;
}

// Valid UTF-8 (checked already) as a string of just its characters: no room kept beyond them, for
// texts that are kept.
inline QString textOfValidUtf8(QByteArrayView utf8)
{
    QString text(utf16Length(utf8), Qt::Uninitialized);
    text.truncate(appendUtf8(text.data(), utf8) - text.constData());
    return text;
}

} // namespace core
