#include "events/ServiceLog.h"

#include <atomic>
#include <cstdio>

namespace tarvik {

namespace ServiceLog {

namespace {

std::atomic<bool> withTime{false};

QString escaped(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

} // namespace

QString line(const QString& text, const QDateTime& at)
{
    return at.toUTC().toString(Qt::ISODateWithMs) + u' ' + escaped(text);
}

void setTimestamped(bool timestamped) { withTime = timestamped; }

void write(const QString& text)
{
    const QString out = withTime ? line(text, QDateTime::currentDateTimeUtc()) : escaped(text);
    const QByteArray bytes = out.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr); // one write: whole lines
    std::fflush(stderr);
}

} // namespace ServiceLog

} // namespace tarvik
