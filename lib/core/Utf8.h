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

} // namespace core
