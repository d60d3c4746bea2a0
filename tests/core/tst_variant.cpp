/*
 * Checks how core::Variant turns its values into integers, text and dates and how it compares
 * them, and how core::strictTextToInt32 reads numbers. The conversion tests are table driven: Qt
 * Test runs a slot once for each row its _data partner adds, and QFETCH picks the columns up by
 * name and type. Rows for failing input carry the message of the ConversionError they expect, or a
 * flag that they must fail. The date test changes the process-wide default locale and restores it.
 */
#include "TestValues.h"
#include "core/Variant.h"

#include <QLocale>
#include <QTest>

using core::ConversionError;
using core::Variant;

class TestVariant : public QObject {
    Q_OBJECT

private slots:
    void toInt32_data();
    void toInt32();
    void toText_data();
    void toText();
    void strictTextToInt32_data();
    void strictTextToInt32();
    void equality();
    void datesReadBackAsShown_data();
    void datesReadBackAsShown();
};

void TestVariant::toInt32_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("error");

    QTest::newRow("integer") << Variant(std::int32_t{42}) << 42 << QString();
    QTest::newRow("byte") << Variant(std::uint8_t{200}) << 200 << QString();
    // Empty and null differ: an empty Variant reads as 0, while the null one below must throw.
    QTest::newRow("empty is zero") << Variant() << 0 << QString();
    QTest::newRow("true is -1") << Variant(true) << -1 << QString();
    QTest::newRow("text number") << Variant(QStringLiteral("-17")) << -17 << QString();
    QTest::newRow("text with plus") << Variant(QStringLiteral("+5")) << 5 << QString();
    // A half goes to the even neighbour: 2.5 gives 2, where rounding halves up would give 3.
    QTest::newRow("double rounds to even") << Variant(2.5) << 2 << QString();
    QTest::newRow("null") << Variant::null() << 0
                          << QStringLiteral("Could not convert variant of type (Null) into type (Integer)");
    QTest::newRow("text word") << Variant(QStringLiteral("abc")) << 0
                               << QStringLiteral("Could not convert variant of type (String) into type (Integer)");
    QTest::newRow("text with blank") << Variant(QStringLiteral(" 5")) << 0
                                     << QStringLiteral(
                                            "Could not convert variant of type (String) into type (Integer)");
    QTest::newRow("text fraction") << Variant(QStringLiteral("1.5")) << 0
                                   << QStringLiteral("Could not convert variant of type (String) into type (Integer)");
    // One more than the largest 32-bit integer, 2147483647. Text out of range counts as not
    // convertible; the overflow message is for numbers, as in the int64 row below.
    QTest::newRow("text too large") << Variant(QStringLiteral("2147483648")) << 0
                                    << QStringLiteral("Could not convert variant of type (String) into type (Integer)");
    QTest::newRow("empty text") << Variant(QString()) << 0
                                << QStringLiteral("Could not convert variant of type (String) into type (Integer)");
    QTest::newRow("int64 too large")
        << Variant(std::int64_t{1} << 40) << 0
        << QStringLiteral("Arithmetic overflow converting variant of type (Int64) into type (Integer)");
    QTest::newRow("date") << Variant(QDate(2026, 1, 2)) << 0
                          << QStringLiteral("Could not convert variant of type (Date) into type (Integer)");
}

void TestVariant::toInt32()
{
    QFETCH(Variant, value);
    QFETCH(int, expected);
    QFETCH(QString, error);
    // Both ways out are checked. A row with an error text that converts after all fails at
    // QVERIFY2, and a row without one that throws fails in the catch, where the message is
    // compared with an empty string. The 0 in the failing rows' expected column is thus not
    // compared.
    try {
        const int result = value.toInt32();
        QVERIFY2(error.isEmpty(), "conversion should have failed");
        QCOMPARE(result, expected);
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestVariant::toText_data()
{
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QString>("error");
    QTest::newRow("text") << Variant(QStringLiteral("Болт")) << QStringLiteral("Болт") << QString();
    QTest::newRow("integer") << Variant(std::int32_t{-3}) << QStringLiteral("-3") << QString();
    QTest::newRow("empty") << Variant() << QString() << QString();
    QTest::newRow("boolean") << Variant(false) << QStringLiteral("False") << QString();
    QTest::newRow("null") << Variant::null() << QString()
                          << QStringLiteral("Could not convert variant of type (Null) into type (String)");
}

void TestVariant::toText()
{
    QFETCH(Variant, value);
    QFETCH(QString, expected);
    QFETCH(QString, error);
    try {
        const QString result = value.toText();
        QVERIFY2(error.isEmpty(), "conversion should have failed");
        QCOMPARE(result, expected);
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), error);
    }
}

void TestVariant::strictTextToInt32_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("expected");
    QTest::newRow("digits") << QStringLiteral("120") << true << 120;
    QTest::newRow("negative") << QStringLiteral("-5") << true << -5;
    QTest::newRow("largest") << QStringLiteral("2147483647") << true << 2147483647;
    QTest::newRow("empty") << QString() << false << 0;
    QTest::newRow("fraction") << QStringLiteral("12,5") << false << 0;
    QTest::newRow("letters") << QStringLiteral("12a") << false << 0;
    QTest::newRow("too large") << QStringLiteral("2147483648") << false << 0;
}

void TestVariant::strictTextToInt32()
{
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, expected);
    try {
        // A text that must fail throws here, before the comparison. If it gave 0 instead, the
        // comparison with the row's 0 would pass, and QVERIFY(valid) is what catches it.
        QCOMPARE(core::strictTextToInt32(text), expected);
        QVERIFY(valid);
    } catch (const ConversionError& e) {
        QVERIFY(!valid);
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

void TestVariant::equality()
{
    // Integers compare by value whatever their width, but equality goes no further: the number 7
    // and the text 7 differ, although toInt32 reads digits from text.
    QVERIFY(Variant(std::int32_t{7}) == Variant(std::int64_t{7}));
    QVERIFY(Variant(std::uint8_t{7}) == Variant(std::int32_t{7}));
    QVERIFY(!(Variant(std::int32_t{7}) == Variant(QStringLiteral("7"))));
    QVERIFY(!(Variant(QStringLiteral("Болт")) == Variant(QStringLiteral("болт"))));
    // Unlike NULL in SQL, null equals null here; it still differs from an empty Variant.
    QVERIFY(Variant::null() == Variant::null());
    QVERIFY(!(Variant::null() == Variant()));
}

void TestVariant::datesReadBackAsShown_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("shownDate");
    QTest::newRow("en_US") << QLocale(QLocale::English, QLocale::UnitedStates) << QStringLiteral("11/10/2026");
    QTest::newRow("de_DE") << QLocale(QLocale::German, QLocale::Germany) << QStringLiteral("10.11.2026");
    QTest::newRow("ru_RU") << QLocale(QLocale::Russian, QLocale::Russia) << QStringLiteral("10.11.2026");
}

// What is shown reads back as the same day and time; the locale's own two-digit year is this century.
void TestVariant::datesReadBackAsShown()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, shownDate);
    // QCOMPARE returns from the function when it fails, so the default locale is put back in a
    // destructor; otherwise a failing row would leave its locale to whatever runs next.
    struct Restore {
        ~Restore() { QLocale::setDefault(QLocale::system()); }
    } restore;
    QLocale::setDefault(locale);
    // Day and month are both 12 or less, so a reader that swaps them gets another valid day, 11
    // October, and the comparison shows it.
    const QDate day(2026, 11, 10);
    QCOMPARE(Variant(day).toText(), shownDate);
    QCOMPARE(Variant(shownDate).toDate(), day);
    QCOMPARE(Variant(locale.toString(day, QLocale::ShortFormat)).toDate(), day);
    // A day of the last century must keep its year: read into this century it would be 2087.
    QCOMPARE(Variant(locale.toString(QDate(1987, 3, 4), QLocale::ShortFormat)).toDate(), QDate(1987, 3, 4));
    const QDateTime moment(day, QTime(17, 5, 9));
    const QString text = Variant(moment).toText();
    // The long time format keeps the seconds; 17:05:09 shown without its 9 seconds could not equal
    // the moment when read back.
    QCOMPARE(text, shownDate + u' ' + locale.toString(moment.time(), QLocale::LongFormat));
    QCOMPARE(Variant(text).toDateTime(), moment);
}

QTEST_GUILESS_MAIN(TestVariant)
#include "tst_variant.moc"
