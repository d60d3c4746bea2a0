/*
 * Turns a filter text into a tree and tests rows against it. parse() cuts the text into tokens,
 * from which a recursive-descent parser builds nodes. bind() then walks the tree and writes field
 * indexes and converted literals into the nodes, and matches() evaluates them over an array of
 * values indexed by field. Names and literals stay as written until bind(), so bad syntax surfaces
 * in parse(), while unknown fields and unfit literals surface in bind(). The order is therefore
 * parse, bind, then matches or fieldsRead.
 */
#include "clientdata/FilterExpression.h"

#include <algorithm>

#include <QLocale>

namespace clientdata {

using core::Variant;

namespace {

enum class Op { Eq, Ne, Lt, Gt, Le, Ge };

// Positions count from 0 here; the messages add 1 for the reader.
struct Token {
    enum Kind { Name, Text, Number, Operator, Open, Close, And, Or, Not, End } kind;
    QString text;
    qsizetype position;
};

[[noreturn]] void fail(const QString& message) { throw FilterError(QStringLiteral("Filter expression: ") + message); }

// Splits the text in one pass, with each branch leaving i just behind its token. Only characters
// are judged here: whether a number or an operator makes sense is decided later.
std::vector<Token> tokenize(const QString& s)
{
    std::vector<Token> tokens;
    qsizetype i = 0;
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == u'\'') {
            QString text;
            qsizetype j = i + 1;
            for (;; ++j) {
                if (j >= s.size())
                    fail(QStringLiteral("the text starting at position %1 has no closing quote").arg(i + 1));
                if (s.at(j) == u'\'') {
                    // A doubled quote stands for one quote inside the text: 'it''s' yields it's.
                    // The extra ++j skips the second quote, which would otherwise end the text.
                    if (j + 1 < s.size() && s.at(j + 1) == u'\'') {
                        text += u'\'';
                        ++j;
                        continue;
                    }
                    break;
                }
                text += s.at(j);
            }
            tokens.push_back({Token::Text, text, i});
            i = j + 1;
        } else if (c == u'[') {
            const qsizetype end = s.indexOf(u']', i);
            if (end < 0)
                fail(QStringLiteral("the field name starting at position %1 has no closing bracket").arg(i + 1));
            // Brackets always give a Name, so a field called And or one with spaces can be written
            // as [And] or [Unit price]. There is no escape, so such a name cannot contain a
            // closing bracket.
            tokens.push_back({Token::Name, s.mid(i + 1, end - i - 1), i});
            i = end + 1;
        } else if (c.isDigit() ||
                   ((c == u'-' || c == u'+' || c == u'.') && i + 1 < s.size() && s.at(i + 1).isDigit())) {
            // A sign or point starts a number only when a digit follows it. Digits and points are
            // then taken without checking, so 1.2.3 is one token, which literalFor() refuses for a
            // numeric field.
            qsizetype j = i + 1;
            while (j < s.size() && (s.at(j).isDigit() || s.at(j) == u'.'))
                ++j;
            tokens.push_back({Token::Number, s.mid(i, j - i), i});
            i = j;
        } else if (c.isLetter() || c == u'_') {
            qsizetype j = i + 1;
            while (j < s.size() && (s.at(j).isLetterOrNumber() || s.at(j) == u'_' || s.at(j) == u'$'))
                ++j;
            const QString word = s.mid(i, j - i);
            // Keywords are recognised in any case, but the token keeps the word as written for
            // messages and field lookup.
            const QString upper = word.toUpper();
            Token::Kind kind = upper == QLatin1String("AND")   ? Token::And
                               : upper == QLatin1String("OR")  ? Token::Or
                               : upper == QLatin1String("NOT") ? Token::Not
                                                               : Token::Name;
            tokens.push_back({kind, word, i});
            i = j;
        } else if (c == u'(' || c == u')') {
            tokens.push_back({c == u'(' ? Token::Open : Token::Close, QString(c), i});
            ++i;
        } else if (QStringLiteral("=<>!").contains(c)) {
            // The whole run of operator characters forms one token, so <= is not read as <
            // followed by =. Runs such as != or =< also get this far and are refused by
            // operatorOf() with a message that shows them whole.
            qsizetype j = i;
            while (j < s.size() && QStringLiteral("=<>!").contains(s.at(j)))
                ++j;
            tokens.push_back({Token::Operator, s.mid(i, j - i), i});
            i = j;
        } else {
            fail(QStringLiteral("the character '%1' at position %2 is not understood").arg(c).arg(i + 1));
        }
    }
    // The End token lets the parser look at the current token without a bounds check, because it
    // never steps past End.
    tokens.push_back({Token::End, QString(), s.size()});
    return tokens;
}

Op operatorOf(const Token& t)
{
    static const std::pair<const char*, Op> ops[] = {{"=", Op::Eq}, {"<>", Op::Ne}, {"<", Op::Lt},
                                                     {">", Op::Gt}, {"<=", Op::Le}, {">=", Op::Ge}};
    for (const auto& [text, op] : ops)
        if (t.text == QLatin1String(text))
            return op;
    fail(QStringLiteral("'%1' is not an operator").arg(t.text));
}

} // namespace

// One node of the tree. And and Or use left and right, Not uses left alone and leaves right null,
// and Compare uses op, a and b with no children. Code that walks the tree relies on this.
struct FilterExpression::Node {
    enum class Kind { And, Or, Not, Compare } kind;
    std::shared_ptr<Node> left, right;

    // Comparisons: each side a field or a literal.
    struct Operand {
        bool isField = false;
        QString name; // field name as written
        Token::Kind literalKind = Token::Text;
        QString literal;     // as written
        int field = -1;      // bound field index
        Variant value;       // bound literal, converted to the other side's type
        bool prefix = false; // text ending in '*': compare the beginning only
    };
    Op op = Op::Eq;
    Operand a, b;
};

namespace {

using Node = FilterExpression::Node;

// Has one method per precedence level: expression() for OR, conjunction() for AND, negation() for
// NOT and parentheses. A = 1 OR B = 2 AND C = 3 thus becomes Or(A = 1, And(B = 2, C = 3)).
class Parser {
public:
    explicit Parser(std::vector<Token> tokens)
        : m_tokens(std::move(tokens))
    {
    }

    // Equal operators group to the left: the tree built so far becomes the left child of the next
    // Or. It stops at the first token it cannot use, which may be a closing parenthesis that
    // negation() is waiting for.
    std::shared_ptr<Node> expression()
    {
        auto left = conjunction();
        while (peek().kind == Token::Or) {
            ++m_at;
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Or;
            n->left = left;
            n->right = conjunction();
            left = n;
        }
        return left;
    }
    // Must follow the outermost expression(). Without it, A = 1 B = 2 would be accepted and
    // everything from B on silently dropped.
    void end()
    {
        if (peek().kind != Token::End)
            fail(QStringLiteral("'%1' at position %2 was not expected").arg(peek().text).arg(peek().position + 1));
    }

private:
    const Token& peek() const { return m_tokens[m_at]; }

    std::shared_ptr<Node> conjunction()
    {
        auto left = negation();
        while (peek().kind == Token::And) {
            ++m_at;
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::And;
            n->left = left;
            n->right = negation();
            left = n;
        }
        return left;
    }

    std::shared_ptr<Node> negation()
    {
        // Each nesting is a call deeper: a limit keeps hostile text from exhausting the stack.
        struct Depth {
            // Counts the calls of negation() now running, including the one that reads the
            // innermost comparison: 99 parentheses around a comparison pass, 100 do not. The
            // destructor counts down on return, so groups side by side do not add up.
            explicit Depth(int& d)
                : depth(d)
            {
                if (++depth > 100)
                    fail(QStringLiteral("parentheses and NOT are nested too deeply"));
            }
            ~Depth() { --depth; }
            int& depth;
        } depth(m_depth);
        if (peek().kind == Token::Not) {
            ++m_at;
            auto n = std::make_shared<Node>();
            n->kind = Node::Kind::Not;
            // Calling itself rather than expression() makes NOT cover just the next comparison,
            // group or NOT: NOT A = 1 AND B = 2 means (NOT A = 1) AND B = 2.
            n->left = negation();
            return n;
        }
        if (peek().kind == Token::Open) {
            ++m_at;
            auto inner = expression();
            if (peek().kind != Token::Close)
                fail(QStringLiteral("a closing parenthesis is missing at position %1").arg(peek().position + 1));
            ++m_at;
            return inner;
        }
        return comparison();
    }

    // Reads one side of a comparison. The argument is the operator just read, or empty for the
    // left side, and only serves to word the message when the text ends too early.
    Node::Operand operand(const QString& after)
    {
        const Token& t = peek();
        Node::Operand o;
        switch (t.kind) {
        case Token::Name:
            o.isField = true;
            o.name = t.text;
            break;
        case Token::Text:
        case Token::Number:
            o.literalKind = t.kind;
            o.literal = t.text;
            break;
        case Token::End:
            fail(after.isEmpty() ? QStringLiteral("the expression ends where a field was expected")
                                 : QStringLiteral("a value is missing after '%1'").arg(after));
        default: fail(QStringLiteral("'%1' at position %2 is not a field or a value").arg(t.text).arg(t.position + 1));
        }
        ++m_at;
        return o;
    }

    std::shared_ptr<Node> comparison()
    {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::Compare;
        n->a = operand(QString());
        // This reference stays valid after m_at moves on, since the token list does not change
        // during parsing; the operator's text is still needed for the right side's message.
        const Token& t = peek();
        if (t.kind != Token::Operator)
            fail(t.kind == Token::End
                     ? QStringLiteral("an operator is missing after '%1'").arg(n->a.isField ? n->a.name : n->a.literal)
                     : QStringLiteral("'%1' at position %2 is not an operator").arg(t.text).arg(t.position + 1));
        n->op = operatorOf(t);
        ++m_at;
        n->b = operand(t.text);
        // bindNode() takes a literal's type from the field opposite it, so 1 = 1 is refused here.
        // Two fields may be compared.
        if (!n->a.isField && !n->b.isField)
            fail(QStringLiteral("a comparison needs a field"));
        return n;
    }

    std::vector<Token> m_tokens;
    std::size_t m_at = 0;
    int m_depth = 0;
};

// Converts a literal to the kind of the field it is compared with, once per binding rather than
// once per row. A literal that does not convert is an error, not a comparison that is merely
// false.
Variant literalFor(const Node::Operand& o, const wire::FieldInfo& field)
{
    const QString& text = o.literal;
    switch (field.kind) {
    case wire::FieldKind::SmallInt:
    case wire::FieldKind::Integer:
    case wire::FieldKind::BigInt: {
        bool ok = false;
        // The text must be a whole number: 12 passes, 12.5 fails.
        const qlonglong v = text.toLongLong(&ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid integer value for field '%2'").arg(text, field.name));
        return static_cast<std::int64_t>(v);
    }
    case wire::FieldKind::Double: {
        bool ok = false;
        // A decimal point is understood whatever the user's locale; the locale's own format is
        // tried only if that fails. A decimal comma has to be quoted, as '1,5', because the
        // tokenizer does not take a comma as part of a number.
        double v = QLocale::c().toDouble(text, &ok);
        if (!ok)
            v = QLocale().toDouble(text, &ok);
        if (!ok)
            fail(QStringLiteral("'%1' is not a valid number for field '%2'").arg(text, field.name));
        return v;
    }
    case wire::FieldKind::Date:
    case wire::FieldKind::Timestamp:
    case wire::FieldKind::Time: {
        try {
            // The variant does the parsing; its ConversionError is turned into a FilterError that
            // names the field. Time fields go through toDateTime() like timestamps.
            const Variant v(text);
            return field.kind == wire::FieldKind::Date ? Variant(v.toDate()) : Variant(v.toDateTime());
        } catch (const core::ConversionError&) {
            fail(QStringLiteral("'%1' is not a valid date for field '%2'").arg(text, field.name));
        }
    }
    case wire::FieldKind::Boolean: {
        try {
            return Variant(text).toBool();
        } catch (const core::ConversionError&) {
            fail(QStringLiteral("'%1' is not a valid boolean value for field '%2'").arg(text, field.name));
        }
    }
    case wire::FieldKind::String: return text;
    }
    return text;
}

// Writes the results into the nodes themselves, which copies of the expression share. Binding
// again overwrites the earlier indexes and values.
void bindNode(Node& n, const std::vector<wire::FieldInfo>& fields)
{
    if (n.kind != Node::Kind::Compare) {
        bindNode(*n.left, fields);
        if (n.right)
            bindNode(*n.right, fields);
        return;
    }
    for (Node::Operand* o : {&n.a, &n.b}) {
        if (!o->isField)
            continue;
        o->field = -1;
        for (std::size_t i = 0; i < fields.size(); ++i)
            if (fields[i].name.compare(o->name, Qt::CaseInsensitive) == 0)
                o->field = static_cast<int>(i);
        if (o->field < 0)
            fail(QStringLiteral("Field '%1' not found").arg(o->name));
    }
    // Visits both sides, so 5 < Qty is bound just like Qty > 5. Fields are resolved by now, which
    // makes the other side's index usable here.
    for (auto [literal, other] : {std::pair{&n.a, &n.b}, std::pair{&n.b, &n.a}}) {
        if (literal->isField)
            continue;
        const wire::FieldInfo& field = fields[static_cast<std::size_t>(other->field)];
        // The star counts only in quoted text compared with a string field by = or <>. 'Mo*' is
        // stored as Mo and matches Monday; a lone '*' is ordinary text, as is 'Mo*' after <.
        literal->prefix = field.kind == wire::FieldKind::String && literal->literalKind == Token::Text &&
                          literal->literal.size() >= 2 && literal->literal.endsWith(u'*') &&
                          (n.op == Op::Eq || n.op == Op::Ne);
        literal->value = literal->prefix ? Variant(literal->literal.chopped(1)) : literalFor(*literal, field);
        if (literal->literalKind == Token::Number && field.kind == wire::FieldKind::String)
            literal->value = literal->literal;
    }
}

// Adds fields in the order they first appear and skips those already listed.
void collectFields(const Node& n, std::vector<int>& fields)
{
    if (n.kind != Node::Kind::Compare) {
        collectFields(*n.left, fields);
        if (n.right)
            collectFields(*n.right, fields);
        return;
    }
    for (const Node::Operand* o : {&n.a, &n.b})
        if (o->isField && std::find(fields.begin(), fields.end(), o->field) == fields.end())
            fields.push_back(o->field);
}

// -1, 0, 1; values of one field kind (or a literal converted to it).
int compareValues(const Variant& x, const Variant& y)
{
    if (x.isNumber() && y.isNumber()) {
        const bool integral = x.type() != Variant::Type::Double && y.type() != Variant::Type::Double;
        if (integral) {
            // Integers are not compared as doubles, which would make 9007199254740993 equal to
            // 9007199254740992.
            const auto a = x.toInt64(), b = y.toInt64();
            return a < b ? -1 : a > b ? 1 : 0;
        }
        const double a = x.toDouble(), b = y.toDouble();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    // If either side is a date, both are compared as dates, without a time of day. This test must
    // therefore come before the one for date-times.
    if (x.type() == Variant::Type::Date || y.type() == Variant::Type::Date) {
        const QDate a = x.toDate(), b = y.toDate();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (x.type() == Variant::Type::DateTime || y.type() == Variant::Type::DateTime) {
        const QDateTime a = x.toDateTime(), b = y.toDateTime();
        return a < b ? -1 : a > b ? 1 : 0;
    }
    if (x.type() == Variant::Type::Boolean && y.type() == Variant::Type::Boolean)
        return int(x.toBool()) - int(y.toBool());
    // Everything else compares as text, by character code: Z sorts before a, and 10 before 9. A
    // number written against a string field ends up here too.
    const int c = x.toText().compare(y.toText(), Qt::CaseSensitive);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

// Expects a bound tree and one value per field index in row. And and Or skip the right side when
// the left one decides.
bool evaluate(const Node& n, const Variant* row)
{
    switch (n.kind) {
    case Node::Kind::And: return evaluate(*n.left, row) && evaluate(*n.right, row);
    case Node::Kind::Or: return evaluate(*n.left, row) || evaluate(*n.right, row);
    case Node::Kind::Not: return !evaluate(*n.left, row);
    case Node::Kind::Compare: break;
    }
    const auto side = [row](const Node::Operand& o) -> const Variant& { return o.isField ? row[o.field] : o.value; };
    const Variant& x = side(n.a);
    const Variant& y = side(n.b);
    // Settles missing values before any conversion is tried. Two Null fields are neither = nor <>
    // to each other.
    if (x.isNull() || y.isNull() || x.isEmpty() || y.isEmpty())
        return n.op == Op::Ne && !(x.isNull() && y.isNull());
    // At most one side is a prefix, since the other must be a field; which side it is depends on
    // how the comparison was written.
    if (n.a.prefix || n.b.prefix) {
        const Variant& value = n.a.prefix ? y : x;
        const Variant& start = n.a.prefix ? x : y;
        const bool begins = value.toText().startsWith(start.toText(), Qt::CaseSensitive);
        return n.op == Op::Eq ? begins : !begins;
    }
    const int c = compareValues(x, y);
    switch (n.op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Gt: return c > 0;
    case Op::Le: return c <= 0;
    case Op::Ge: return c >= 0;
    }
    return false;
}

} // namespace

FilterExpression FilterExpression::parse(const QString& text)
{
    FilterExpression f;
    // A blank text leaves the root null, which matches() accepts for every row and bind() ignores.
    if (text.trimmed().isEmpty())
        return f;
    Parser parser(tokenize(text));
    f.m_root = parser.expression();
    parser.end();
    return f;
}

void FilterExpression::bind(const std::vector<wire::FieldInfo>& fields)
{
    if (m_root)
        bindNode(*m_root, fields);
}

std::vector<int> FilterExpression::fieldsRead() const
{
    std::vector<int> fields;
    if (m_root)
        collectFields(*m_root, fields);
    return fields;
}

bool FilterExpression::matches(const Variant* row) const { return !m_root || evaluate(*m_root, row); }

} // namespace clientdata
