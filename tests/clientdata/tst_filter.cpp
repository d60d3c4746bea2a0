/*
 * Checks filter expressions on five rows held in memory, with no dataset or server. An expression
 * is parsed from text, bound to the field list and then asked about one row after another; the
 * codes of the passing rows are joined and compared. A second test types one date in the styles of
 * three locales and expects the same row.
 */
#include "clientdata/FilterExpression.h"

#include <QLocale>
#include <QTest>

using core::Variant;
using namespace clientdata;
using wire::FieldInfo;
using wire::FieldKind;

namespace {

// matches() gets a bare pointer to a row's values, so the rows below must hold five values in
// exactly this field order. Row 4 has nulls in its last three fields, and row 5's name ends in a
// real asterisk.
const std::vector<FieldInfo> fields = {
    {QStringLiteral("KODNOMENLATURA"), FieldKind::Integer, 0, {}},
    {QStringLiteral("NAIMENOVANIE"), FieldKind::String, 150, {}},
    {QStringLiteral("CENA"), FieldKind::Integer, 0, {}},
    {QStringLiteral("DATAOPERATION"), FieldKind::Date, 0, {}},
    {QStringLiteral("DOCUMENTPRODAJI"), FieldKind::String, 70, {}},
};

// Rows are named by their code.
const std::vector<std::vector<Variant>> rows = {
    {std::int32_t{1}, QString::fromUtf8("Болт"), std::int32_t{5}, QDate(2026, 12, 1), QStringLiteral("РН-1")},
    {std::int32_t{2}, QString::fromUtf8("болт"), std::int32_t{7}, QDate(2026, 12, 2), QString::fromUtf8("12'А")},
    {std::int32_t{3}, QString::fromUtf8("Болт М8"), std::int32_t{12}, QDate(2026, 12, 3), QStringLiteral("РН-2")},
    {std::int32_t{4}, QString::fromUtf8("Гайка"), Variant::null(), Variant::null(), Variant::null()},
    {std::int32_t{5}, QString::fromUtf8("Болт*"), std::int32_t{-3}, QDate(2025, 1, 31), QString()},
};

} // namespace

class TestFilter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void expressions_data();
    void expressions();
    void datesReadAsShown_data();
    void datesReadAsShown();
};

void TestFilter::expressions_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("result"); // the codes of the rows that pass, or the error's text

    const auto row = [](const char* e, const char* r) {
        QTest::newRow(e) << QString::fromUtf8(e) << QString::fromUtf8(r);
    };
    row("", "1,2,3,4,5");
    row("NAIMENOVANIE= 'Болт'", "1");
    row("NAIMENOVANIE<>'Болт'", "2,3,4,5");
    row("naimenovanie='болт'", "2");
    // The closing star matches any ending, so Болт, Болт М8 and Болт* pass; болт does not, because
    // values are compared with case while field names are not.
    row("NAIMENOVANIE='Болт*'", "1,3,5");
    row("NAIMENOVANIE<>'Болт*'", "2,4");
    row("NAIMENOVANIE='Б*'", "1,3,5");
    row("NAIMENOVANIE='*'", "");
    row("DOCUMENTPRODAJI='12''А'", "2");
    row("DOCUMENTPRODAJI=''", "5");
    row("CENA>=7", "2,3");
    row("CENA<7", "1,5");
    // Row 4 has no price and still passes, unlike under CENA<7: <> is true wherever = is false.
    row("CENA<>5", "2,3,4,5");
    row("CENA>-4 AND CENA<6", "1,5");
    row("KODNOMENLATURA=1 OR KODNOMENLATURA=4", "1,4");
    // Row 1 passes since 5>5 is false, and row 4 since its price is null; row 5 also satisfies the
    // NOT but fails 5<5.
    row("NOT (CENA>5) AND KODNOMENLATURA<5", "1,4"); // a comparison with nothing is false, so NOT of it is true
    row("(KODNOMENLATURA=1 OR KODNOMENLATURA=2) AND NAIMENOVANIE='болт'", "2");
    row("KODNOMENLATURA='3'", "3");
    row("DATAOPERATION='02.12.2026'", "2");
    row("DATAOPERATION>'01.12.2026'", "2,3");
    row("DATAOPERATION<'1.12.2026'", "5");
    row("KODNOMENLATURA=", "Filter expression: a value is missing after '='");
    // Without quotes abc is taken for a field's name; in quotes, on the next line, it is a value
    // that must suit CENA.
    row("CENA=abc", "Filter expression: Field 'abc' not found");
    row("CENA='abc'", "Filter expression: 'abc' is not a valid integer value for field 'CENA'");
    row("CENA=1.5", "Filter expression: '1.5' is not a valid integer value for field 'CENA'");
    row("CENA=>5", "Filter expression: '=>' is not an operator");
    row("CENA 5", "Filter expression: '5' at position 6 is not an operator");
    row("DATAOPERATION='31.02.2026'", "Filter expression: '31.02.2026' is not a valid date for field 'DATAOPERATION'");
    row("NAIMENOVANIE='Болт", "Filter expression: the text starting at position 14 has no closing quote");
    // Positions count from 1: the text has seven characters, so the missing parenthesis is
    // reported just past its end, at 8.
    row("(CENA=5", "Filter expression: a closing parenthesis is missing at position 8");
    row("CENA=5 CENA=6", "Filter expression: 'CENA' at position 8 was not expected");
    row("KOD=5", "Filter expression: Field 'KOD' not found");
}

void TestFilter::expressions()
{
    QFETCH(QString, expression);
    QFETCH(QString, result);
    // The result column holds either codes or an error text, so an unexpected error and an
    // unexpected success both fail the comparison. parse() sees only the text; errors that depend
    // on a field's kind need bind().
    try {
        FilterExpression f = FilterExpression::parse(expression);
        f.bind(fields);
        QStringList passing;
        for (const auto& r : rows)
            if (f.matches(r.data()))
                passing << r[0].toText();
        QCOMPARE(passing.join(u','), result);
    } catch (const FilterError& e) {
        QCOMPARE(e.message(), result);
    }
}

void TestFilter::datesReadAsShown_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<bool>("asShown"); // the grid's text, or the locale's own short one
    for (const QLocale& l : {QLocale(QLocale::English, QLocale::UnitedStates),
                             QLocale(QLocale::German, QLocale::Germany), QLocale(QLocale::Russian, QLocale::Russia)}) {
        QTest::addRow("%s, as the grid shows it", qPrintable(l.name())) << l << true;
        QTest::addRow("%s, short with its own year", qPrintable(l.name())) << l << false;
    }
}

// A date typed as it is shown, or as the locale writes it with two digits of year, finds its row.
void TestFilter::datesReadAsShown()
{
    QFETCH(QLocale, locale);
    QFETCH(bool, asShown);
    QLocale::setDefault(locale);
    // Day and month are both at most 12 and differ, so a reading in the wrong order gives 12
    // February, a real date that no row has.
    const QDate day(2026, 12, 2);
    const QString text = asShown ? Variant(day).toText() : locale.toString(day, QLocale::ShortFormat);
    if (asShown)
        QVERIFY2(text.contains(QStringLiteral("2026")), qPrintable(text)); // never a year that reads back as 1926
    FilterExpression f = FilterExpression::parse(QStringLiteral("DATAOPERATION='%1'").arg(text));
    f.bind(fields);
    QStringList passing;
    for (const auto& r : rows)
        if (f.matches(r.data()))
            passing << r[0].toText();
    // Put back ahead of the comparison, because a failing QCOMPARE leaves the function at once.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QCOMPARE(passing.join(u','), QStringLiteral("2"));
}

QTEST_GUILESS_MAIN(TestFilter)
#include "tst_filter.moc"
