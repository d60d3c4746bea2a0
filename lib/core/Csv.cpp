/*
 * Writes CSV records in which only the fields that need quotes get them. csvRecord does not call
 * spreadsheetText, so a caller who wants the apostrophe applies it to a field first.
 */
#include "core/Csv.h"

namespace core {

QString csvField(const QString& text)
{
    if (!text.contains(u',') && !text.contains(u'"') && !text.contains(u'\n') && !text.contains(u'\r'))
        return text;
    QString out = text;
    out.replace(u'"', QStringLiteral("\"\""));
    return u'"' + out + u'"';
}

QByteArray csvRecord(const QStringList& fields)
{
    QString line;
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (i > 0)
            line += u',';
        line += csvField(fields[i]);
    }
    QByteArray out = line.toUtf8();
    out += "\r\n";
    return out;
}

QString spreadsheetText(const QString& text)
{
    static const QString formulaStarts = QStringLiteral("=+-@\t\r");
    if (text.isEmpty() || !formulaStarts.contains(text.front()))
        return text;
    bool number = false;
    text.toDouble(&number);
    return number ? text : u'\'' + text;
}

} // namespace core
