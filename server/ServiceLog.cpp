/*
 * Turns a message into one time-stamped line and writes it to standard error, flushed at once.
 */
#include "ServiceLog.h"

#include <cstdio>

namespace tarvik {

namespace ServiceLog {

QString line(const QString& text, const QDateTime& at)
{
    QString out = at.toUTC().toString(Qt::ISODateWithMs) + u' ';
    out.reserve(out.size() + text.size());
    for (const QChar c : text) {
        // Tested first, since a newline is below 0x20 too and would come out as \x0a; a tab
        // becomes \x09, padded to two digits.
        if (c == u'\n')
            out += QStringLiteral("\\n");
        else if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
        else
            out += c;
    }
    return out;
}

void write(const QString& text)
{
    const QByteArray bytes = line(text, QDateTime::currentDateTimeUtc()).toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), stderr); // one write: whole lines
    std::fflush(stderr);
}

} // namespace ServiceLog

} // namespace tarvik
