#include "events/ServiceLog.h"

#include <atomic>
#include <cstdio>

namespace tarvik {

namespace ServiceLog {

namespace {

std::atomic<bool> withTime{false};

// Controls (C0, DEL, C1), the line and paragraph separators, and the bidirectional marks, embeddings,
// overrides and isolates: any of them could make a text look like something else on a terminal.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x061c || c == 0x200e || c == 0x200f ||
           (c >= 0x2028 && c <= 0x202e) || (c >= 0x2066 && c <= 0x2069);
}

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (!needsEscape(c.unicode()))
            out += c;
        else if (c.unicode() < 0x100)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QChar(u'0'));
    }
    return out;
}

} // namespace

QString line(const QString& text, const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs) + u' ' + escaped(text);
}

void setTimestamped(bool timestamped) { withTime = timestamped; }

void writeTo(std::FILE* stream, const QString& text)
{
    const QString out = withTime ? line(text, QDateTime::currentDateTimeUtc()) : escaped(text);
    const QByteArray bytes = out.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stream); // one write: whole lines
    std::fflush(stream);
}

void write(const QString& text) { writeTo(stderr, text); }

void writeToStandardOutput(const QString& text) { writeTo(stdout, text); }

} // namespace ServiceLog

} // namespace tarvik
