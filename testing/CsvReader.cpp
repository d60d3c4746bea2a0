/*
 * Splits the text in one pass, character by character. `quoted` holds while inside quotes, where
 * commas and line breaks are plain text; `wasQuoted` remembers until the field ends that it had
 * quotes, so that text after the closing one is refused.
 */
#include "CsvReader.h"

#include <stdexcept>

namespace testing {

std::vector<QStringList> readCsv(const QByteArray& utf8)
{
    QString text = QString::fromUtf8(utf8);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    std::vector<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false, wasQuoted = false;
    const auto endField = [&] {
        record << field;
        field.clear();
        wasQuoted = false;
    };
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // A doubled quote stands for one: "a""b" reads as a"b.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"') {
            if (!field.isEmpty() || wasQuoted)
                throw std::runtime_error("a quote inside an unquoted field");
            quoted = wasQuoted = true;
        } else if (c == u',') {
            endField();
        } else if (c == u'\r' || c == u'\n') {
            // CR LF counts as one break; without the skip, the LF would add a record with one
            // empty field.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            endField();
            records.push_back(record);
            record.clear();
        } else {
            if (wasQuoted)
                throw std::runtime_error("text after a closing quote");
            field += c;
        }
    }
    if (quoted)
        throw std::runtime_error("a quote left open");
    // Takes in a last record that has no line break. After a final break both are empty, so no
    // extra record appears.
    if (!field.isEmpty() || !record.isEmpty()) {
        endField();
        records.push_back(record);
    }
    return records;
}

} // namespace testing
