/*
 * Checks two pure computations behind the storekeeper's dialogs: turning a filter choice into a
 * filter expression, and collecting document numbers from a data set. The filter test is driven by
 * a table whose rows fill a FilterChoice and give the exact text expected from filterExpression().
 * The gathering test loads a data set from rows made in memory and passes it to gatherDocuments().
 */
#include "StorekeeperLogic.h"
#include "clientdata/ClientDataSet.h"

#include <QLocale>
#include <QTest>

using core::Variant;
using melnor::FilterChoice;
using melnor::filterExpression;
using melnor::FilterTarget;
using melnor::gatherDocuments;

// Test columns hold their values by meta type, so the enumeration is declared as one before
// addColumn() and QFETCH use it.
Q_DECLARE_METATYPE(FilterTarget)

// What the storekeeper's dialogs compute, without a window, a database or a server.
class TestStorekeeperLogic : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia)); }
    void filterExpressions_data();
    void filterExpressions();
    void gathering();
};

void TestStorekeeperLogic::filterExpressions_data()
{
    QTest::addColumn<FilterTarget>("target");
    QTest::addColumn<int>("criterion");
    QTest::addColumn<QString>("op");   // the text of the operator box
    QTest::addColumn<int>("selected"); // its selected entry
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");
    const auto G = FilterTarget::Goods, S = FilterTarget::Sales, P = FilterTarget::Purchases;
    const QString eq = QStringLiteral("="), ne = QStringLiteral("<>");
    // Criterion 0 gives an empty expression, though an operator and a value are filled in.
    QTest::newRow("no criterion") << G << 0 << eq << -1 << QStringLiteral("5") << QString();
    QTest::newRow("goods code") << G << 1 << eq << -1 << QStringLiteral("5") << QStringLiteral("KODNOMENLATURA=5");
    // The expected strings are exact, down to the space after = that the <> form lacks.
    QTest::newRow("goods name =") << G << 2 << eq << 0 << QString::fromUtf8("Болт")
                                  << QString::fromUtf8("NAIMENOVANIE= 'Болт'");
    QTest::newRow("goods name <>") << G << 2 << ne << 1 << QString::fromUtf8("Болт")
                                   << QString::fromUtf8("NAIMENOVANIE<>'Болт'");
    // For the goods name the selected position decides, not the text: the box says = but nothing
    // is selected (-1), and <> comes out. The price row below is the opposite case, where the
    // typed >= counts despite -1.
    QTest::newRow("goods name: position, not text")
        << G << 2 << eq << -1 << QStringLiteral("X") << QStringLiteral("NAIMENOVANIE<>'X'");
    QTest::newRow("goods unit") << G << 3 << eq << 0 << QString::fromUtf8("шт") << QString::fromUtf8("EDIZM='шт'");
    QTest::newRow("price typed >=") << G << 4 << QStringLiteral(">=") << -1 << QStringLiteral("100")
                                    << QStringLiteral("CENA>=100");
    QTest::newRow("stock") << G << 5 << QStringLiteral("<") << 3 << QStringLiteral("0")
                           << QStringLiteral("KOLICHESTVOOST<0");
    QTest::newRow("sales customer") << S << 2 << eq << 0 << QStringLiteral("3") << QStringLiteral("KODCLIENT=3");
    // A quote inside the value is doubled: 12'А becomes '12''А'. Text and date values are quoted,
    // codes and amounts are not.
    QTest::newRow("sales document with a quote")
        << S << 3 << eq << 0 << QString::fromUtf8("12'А") << QString::fromUtf8("DOCUMENTPRODAJI='12''А'");
    QTest::newRow("sales date") << S << 5 << QStringLiteral(">") << 2 << QStringLiteral("01.12.2026")
                                << QStringLiteral("DATAOPERATION>'01.12.2026'");
    QTest::newRow("purchases supplier") << P << 2 << ne << 1 << QStringLiteral("1")
                                        << QStringLiteral("KODPOSTAVSHIK<>1");
    QTest::newRow("purchases document") << P << 3 << eq << 0 << QString::fromUtf8("ПН-0001")
                                        << QString::fromUtf8("DOCUMENTZAKUPKI='ПН-0001'");
    QTest::newRow("purchases sum") << P << 4 << eq << -1 << QStringLiteral("1600") << QStringLiteral("SUMMA=1600");
}

void TestStorekeeperLogic::filterExpressions()
{
    QFETCH(FilterTarget, target);
    QFETCH(int, criterion);
    QFETCH(QString, op);
    QFETCH(int, selected);
    QFETCH(QString, value);
    QFETCH(QString, expected);
    FilterChoice c;
    c.criterion = criterion;
    c.value = value;
    c.selected.fill(-1);
    // Criteria count from 1 and the arrays from 0. For criterion 0 the index would wrap round to a
    // huge std::size_t, hence the check.
    if (criterion > 0) {
        c.operators[std::size_t(criterion - 1)] = op;
        c.selected[std::size_t(criterion - 1)] = selected;
    }
    QCOMPARE(filterExpression(target, c), expected);
}

void TestStorekeeperLogic::gathering()
{
    clientdata::ClientDataSet ds(QStringLiteral("cds"));
    wire::FetchedRows rows;
    rows.fields = {{QStringLiteral("DOC"), wire::FieldKind::String, 70, {}}};
    // Seven values give three: repeats and the empty string are dropped, the order of first
    // appearance is kept, and а and А count as different.
    for (const char* d : {"Б", "а", "Б", "", "А", "а", "Б"})
        rows.values.emplace_back(QString::fromUtf8(d));
    // With a single field there is one value per row, so both counts are equal; it is set again
    // after the null is added.
    rows.rowCount = rows.values.size();
    ds.load(rows);
    QCOMPARE(gatherDocuments(ds, QStringLiteral("DOC")),
             (QStringList{QString::fromUtf8("Б"), QString::fromUtf8("а"), QString::fromUtf8("А")}));
    // A null is not skipped like the empty string: gathering must throw.
    rows.values.emplace_back(Variant::null());
    rows.rowCount = rows.values.size();
    ds.close();
    ds.load(rows);
    QVERIFY_THROWS_EXCEPTION(core::ConversionError, gatherDocuments(ds, QStringLiteral("DOC")));
}

// No window is involved, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestStorekeeperLogic)
#include "tst_storekeeperlogic.moc"
