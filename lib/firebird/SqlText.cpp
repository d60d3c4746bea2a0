#include "firebird/SqlText.h"

#include "firebird/Error.h"

#include <QRegularExpression>

#include <vector>

namespace fb {

namespace {

bool isNameStart(QChar c) { return c.isLetter() || c == u'_'; }
bool isNamePart(QChar c) { return c.isLetterOrNumber() || c == u'_' || c == u'$'; }

// Length of the literal or comment starting at i, or 0 when none starts there.
qsizetype skippable(const QString& s, qsizetype i)
{
    const QChar c = s.at(i);
    const QChar next = i + 1 < s.size() ? s.at(i + 1) : QChar();
    if (c == u'\'' || c == u'"') {
        for (qsizetype j = i + 1; j < s.size(); ++j) {
            if (s.at(j) == c) {
                if (j + 1 < s.size() && s.at(j + 1) == c) { // doubled quote stays inside
                    ++j;
                    continue;
                }
                return j - i + 1;
            }
        }
        throw Error(QStringLiteral("Unterminated %1 in SQL text")
                        .arg(c == u'\'' ? QStringLiteral("string literal") : QStringLiteral("quoted name")));
    }
    if (c == u'-' && next == u'-') {
        const qsizetype end = s.indexOf(u'\n', i);
        return (end < 0 ? s.size() : end) - i;
    }
    if (c == u'/' && next == u'*') {
        const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
        if (end < 0)
            throw Error(QStringLiteral("Unterminated comment in SQL text"));
        return end + 2 - i;
    }
    return 0;
}

// The words of the statement outside literals and comments, upper case, with where each ends.
struct Word {
    QString text;
    qsizetype end;
};

std::vector<Word> leadingWords(const QString& sql, std::size_t count)
{
    std::vector<Word> words;
    for (qsizetype i = 0; i < sql.size() && words.size() < count;) {
        if (const qsizetype n = skippable(sql, i)) {
            i += n;
        } else if (isNameStart(sql.at(i))) {
            qsizetype end = i + 1;
            while (end < sql.size() && isNamePart(sql.at(end)))
                ++end;
            words.push_back({sql.mid(i, end - i).toUpper(), end});
            i = end;
        } else {
            ++i;
        }
    }
    return words;
}

// Where parameters may stand: schema statements take none, and in an EXECUTE BLOCK only the header
// before its AS does (in the body, :NAME is a variable of the block).
qsizetype parameterZoneEnd(const QString& sql)
{
    const std::vector<Word> words = leadingWords(sql, 2);
    if (words.empty())
        return sql.size();
    static const QStringList schema = {QStringLiteral("CREATE"), QStringLiteral("ALTER"),   QStringLiteral("RECREATE"),
                                       QStringLiteral("DROP"),   QStringLiteral("DECLARE"), QStringLiteral("GRANT"),
                                       QStringLiteral("REVOKE"), QStringLiteral("COMMENT")};
    if (schema.contains(words[0].text))
        return 0;
    if (words[0].text == QLatin1String("EXECUTE") && words.size() > 1 && words[1].text == QLatin1String("BLOCK")) {
        for (const Word& w : leadingWords(sql, std::size_t(sql.size())))
            if (w.text == QLatin1String("AS"))
                return w.end;
        return sql.size();
    }
    return sql.size();
}

} // namespace

PositionalSql toPositional(const QString& sql)
{
    PositionalSql out;
    out.sql.reserve(sql.size());
    const qsizetype zoneEnd = parameterZoneEnd(sql);
    for (qsizetype i = 0; i < sql.size();) {
        if (i >= zoneEnd) {
            out.sql += QStringView(sql).mid(i);
            break;
        }
        if (const qsizetype n = skippable(sql, i)) {
            out.sql += QStringView(sql).mid(i, n);
            i += n;
            continue;
        }
        if (sql.at(i) == u':' && i + 1 < sql.size() && isNameStart(sql.at(i + 1))) {
            qsizetype end = i + 2;
            while (end < sql.size() && isNamePart(sql.at(end)))
                ++end;
            out.names << sql.mid(i + 1, end - i - 1);
            out.sql += u'?';
            i = end;
            continue;
        }
        out.sql += sql.at(i++);
    }
    return out;
}

QStringList splitScript(const QString& script)
{
    static const QRegularExpression setTerm(QStringLiteral("^\\s*SET\\s+TERM\\s+(\\S+)\\s*$"),
                                            QRegularExpression::CaseInsensitiveOption);
    QStringList statements;
    QString terminator = QStringLiteral(";");
    QString current;
    auto finish = [&](const QString& text) {
        const QString statement = text.trimmed();
        if (statement.isEmpty())
            return;
        // SET TERM is ended by the terminator in force and names the next one.
        const auto match = setTerm.match(statement);
        if (match.hasMatch())
            terminator = match.captured(1);
        else
            statements << statement;
    };
    for (qsizetype i = 0; i < script.size();) {
        if (const qsizetype n = skippable(script, i)) {
            // Comments before a statement are dropped, so that SET TERM is seen and comment-only
            // chunks make no statement; inside a statement everything stays.
            const bool comment = script.at(i) == u'-' || script.at(i) == u'/';
            if (!comment || !current.trimmed().isEmpty())
                current += QStringView(script).mid(i, n);
            i += n;
            continue;
        }
        if (QStringView(script).mid(i).startsWith(terminator)) {
            finish(current);
            current.clear();
            i += terminator.size();
            continue;
        }
        current += script.at(i++);
    }
    finish(current);
    return statements;
}

} // namespace fb
