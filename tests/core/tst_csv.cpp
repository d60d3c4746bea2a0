/*
 * Checks how texts are written to CSV, from single fields to whole records, and how a text that a
 * spreadsheet would run as a formula is defused. The two steps are separate functions: csvField()
 * and csvRecord() deal with quoting and line ends, spreadsheetText() only puts an apostrophe in
 * front where one is needed.
 */
#include "core/Csv.h"

#include <QTest>

// The CSV texts of single fields and records, and the texts a spreadsheet would run as formulas.
class TestCsv : public QObject {
    Q_OBJECT

private slots:
    void fields_data();
    void fields();
    void recordsEndWithCrLfInUtf8();
    void formulas_data();
    void formulas();
};

void TestCsv::fields_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("field");
    QTest::newRow("plain Cyrillic") << QString::fromUtf8("Болт М8х40") << QString::fromUtf8("Болт М8х40");
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("apostrophe") << QStringLiteral("O'Neil") << QStringLiteral("O'Neil");
    QTest::newRow("comma") << QString::fromUtf8("Кабель ВВГнг 3х2,5") << QString::fromUtf8("\"Кабель ВВГнг 3х2,5\"");
    // A quote inside the text forces quotes around the field and is itself doubled, so a reader
    // can tell it from the closing one.
    QTest::newRow("quotes doubled") << QStringLiteral("Lak \"Tex\"") << QStringLiteral("\"Lak \"\"Tex\"\"\"");
    QTest::newRow("line break") << QStringLiteral("a\nb") << QStringLiteral("\"a\nb\"");
    QTest::newRow("carriage return") << QStringLiteral("a\rb") << QStringLiteral("\"a\rb\"");
    QTest::newRow("spaces kept as they are") << QStringLiteral(" a ") << QStringLiteral(" a ");
}

void TestCsv::fields()
{
    QFETCH(QString, text);
    QFETCH(QString, field);
    QCOMPARE(core::csvField(text), field);
}

void TestCsv::recordsEndWithCrLfInUtf8()
{
    // Only the field with a comma is quoted. The last field is empty, so the record ends with a
    // bare comma before the line end.
    QCOMPARE(core::csvRecord({QString::fromUtf8("Товар"), QStringLiteral("1,5"), QString()}),
             QByteArray("\xD0\xA2\xD0\xBE\xD0\xB2\xD0\xB0\xD1\x80,\"1,5\",\r\n"));
    QCOMPARE(core::csvRecord({}), QByteArray("\r\n"));
}

void TestCsv::formulas_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    // The inner quotes stay single here, as doubling them is the work of csvField().
    QTest::newRow("a formula") << QStringLiteral("=HYPERLINK(\"x\")") << QStringLiteral("'=HYPERLINK(\"x\")");
    QTest::newRow("plus") << QStringLiteral("+7 495 123") << QStringLiteral("'+7 495 123");
    QTest::newRow("at") << QStringLiteral("@SUM(A1)") << QStringLiteral("'@SUM(A1)");
    QTest::newRow("minus text") << QString::fromUtf8("-скидка") << QString::fromUtf8("'-скидка");
    QTest::newRow("a tab first") << QStringLiteral("\t=1") << QStringLiteral("'\t=1");
    // A sign in front is harmless when the whole text is a number, so -250 stays a number for the
    // spreadsheet; +7 495 123 has spaces and gets the apostrophe.
    QTest::newRow("a negative number") << QStringLiteral("-250") << QStringLiteral("-250");
    QTest::newRow("a signed decimal") << QStringLiteral("+2.5") << QStringLiteral("+2.5");
    QTest::newRow("an equals sign inside") << QStringLiteral("a=b") << QStringLiteral("a=b");
    QTest::newRow("empty") << QString() << QString();
}

void TestCsv::formulas()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(core::spreadsheetText(text), shown);
}

QTEST_APPLESS_MAIN(TestCsv)
#include "tst_csv.moc"
