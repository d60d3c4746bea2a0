/*
 * Runs client datasets over a socket connection to the fixture's server and checks what they
 * fetch, keep, filter, sort and show. A dataset reads its provider's rows at open() and refresh()
 * and then answers from its own copy; lookup fields are filled during that read from other
 * datasets open by then. Tests change the database with exec(), and a dataset shows the change
 * only after another read. The last two tests put a DataSource and a DataGrid on top: cursor moves
 * pass both ways, and edits go from the grid into the dataset.
 */
#include "TarvikFixture.h"
#include "WarehouseRows.h"
#include "clientdata/ClientDataSet.h"
#include "firebird/Script.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "session/untDRMServer.h"
#include "ui/DataGrid.h"
#include "ui/MessageBoxes.h"

#include <QTemporaryDir>
#include <QTest>

using namespace automation;
using namespace core;
using clientdata::ClientDataSet;
using wire::FieldKind;

// The fixture is a private base and supplies m_server, m_db and m_boxes. Qt Test calls init()
// before and cleanup() after each test function, so no test meets datasets, filters or edits left
// by another.
class TestClientDataSet : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void openFetchesOnceAndKeepsRowsWithoutConnection();
    void declaredFieldsAreMatchedByName();
    void lookupsAreFilledWhenRowsAreRead();
    void emptyValuesConvertWithThePlatformsErrors();
    void filterIsAppliedAtOpenAndRefusedWhole();
    void switchingTheFilterOffGoesToTheFirstRow();
    void orderingIsStableAndKept();
    void pendingEditsRefuseRefresh();
    void gridShowsFieldsAndFollowsTheCursor();
    void gridWithColumnListAndEdits();

private:
    void exec(const QString& sql);

    // Members are destroyed in reverse order, so the datasets below go before the connection whose
    // raw pointer they were given.
    std::unique_ptr<remote::SocketConnection> m_connection;
    std::unique_ptr<ClientDataSet> cdsTovar, cdsZakupki, cdsPostavshik;
};

// Builds the three datasets closed, on one shared connection; the tests open the ones they need.
// cdsPostavshik gets no declared fields, the case that declaredFieldsAreMatchedByName() relies on.
void TestClientDataSet::init()
{
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    setUp(warehouseRows(), {.window = false});
    m_connection = m_server->connect();

    // As the client's data module declares them.
    cdsTovar = std::make_unique<ClientDataSet>(QStringLiteral("cdsTovar"));
    cdsTovar->setRemoteServer(m_connection.get());
    cdsTovar->setProviderName(QStringLiteral("fibDSPTovar"));
    cdsTovar->addField(QStringLiteral("KODNOMENLATURA"), FieldKind::Integer);
    cdsTovar->addField(QStringLiteral("NAIMENOVANIE"), FieldKind::String, 150);
    cdsTovar->addField(QStringLiteral("EDIZM"), FieldKind::String, 5);
    cdsTovar->addField(QStringLiteral("CENA"), FieldKind::Integer);
    cdsTovar->addField(QStringLiteral("KOLICHESTVOOST"), FieldKind::Integer);
    cdsZakupki = std::make_unique<ClientDataSet>(QStringLiteral("cdsZakupki"));
    // Created ahead of its own settings below because the lookup field Postavshik takes its
    // address.
    cdsPostavshik = std::make_unique<ClientDataSet>(QStringLiteral("cdsPostavshik"));
    cdsZakupki->setRemoteServer(m_connection.get());
    cdsZakupki->setProviderName(QStringLiteral("fibDSPZakupki"));
    for (const char* f : {"KODZAKUPKI", "KOLICHESTVO", "SUMMA", "KODNOMENLATURA", "KODPOSTAVSHIK"})
        cdsZakupki->addField(QLatin1String(f), FieldKind::Integer);
    cdsZakupki->addField(QStringLiteral("DATAOPERATION"), FieldKind::Date);
    cdsZakupki->addField(QStringLiteral("DOCUMENTZAKUPKI"), FieldKind::String, 70);
    cdsZakupki->addField(QStringLiteral("ZAKUPKINASKLADE"), FieldKind::String, 1);
    // In order: the new field's name and size, the key field in this dataset, the dataset to
    // search, the key field there, and the field whose value is copied from the row found.
    cdsZakupki->addLookupField(QStringLiteral("Tovar"), 150, QStringLiteral("KODNOMENLATURA"), cdsTovar.get(),
                               QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"));
    cdsZakupki->addLookupField(QStringLiteral("Postavshik"), 150, QStringLiteral("KODPOSTAVSHIK"), cdsPostavshik.get(),
                               QStringLiteral("KODPOSTAVSHIK"), QStringLiteral("NAIMENOVANIE"));
    cdsPostavshik->setRemoteServer(m_connection.get());
    cdsPostavshik->setProviderName(QStringLiteral("fibDSPvPostavshik"));
}

void TestClientDataSet::cleanup()
{
    cdsTovar.reset();
    cdsZakupki.reset();
    cdsPostavshik.reset();
    m_connection.reset();
    tearDown();
}

// Changes the database on a connection of its own, opened with the fixture's parameters, so the
// datasets learn nothing of it. The script's work has to be committed on return, or the server
// would not deliver it at the next read.
void TestClientDataSet::exec(const QString& sql)
{
    fb::Database db(m_db->params());
    db.open();
    fb::runScript(db, sql);
}

void TestClientDataSet::openFetchesOnceAndKeepsRowsWithoutConnection()
{
    for (ClientDataSet* ds : {cdsTovar.get(), cdsZakupki.get(), cdsPostavshik.get()})
        QCOMPARE(ds->remoteServer(), static_cast<wire::RowSource*>(m_connection.get()));
    cdsTovar->open();
    QCOMPARE(cdsTovar->recordCount(), 8);
    // Adds a ninth row on the server only: the count stays 8 through the repeated open() and
    // becomes 9 with refresh().
    exec(QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA, NAIMENOVANIE) VALUES (99, 'Новый');"));
    cdsTovar->open(); // already open: nothing is fetched
    QCOMPARE(cdsTovar->recordCount(), 8);
    cdsTovar->refresh();
    QCOMPARE(cdsTovar->recordCount(), 9);

    m_connection->close();
    QVERIFY(cdsTovar->active());
    QCOMPARE(cdsTovar->recordCount(), 9);
    QCOMPARE(cdsTovar->fieldByName(QStringLiteral("NAIMENOVANIE")).asString(),
             QString::fromUtf8("Болт М8х40 оцинкованный"));
    QVERIFY_THROWS_EXCEPTION(remote::ConnectionError, cdsTovar->refresh());
    QCOMPARE(cdsTovar->recordCount(), 9); // a failed refresh keeps what there was
}

void TestClientDataSet::declaredFieldsAreMatchedByName()
{
    cdsTovar->open();
    QCOMPARE(cdsTovar->fields().size(), std::size_t{5});
    // The origin was not declared in init(), so it must have come with the fetched column that the
    // name was matched to.
    QCOMPARE(cdsTovar->fields()[1].origin, QStringLiteral("NOMENKLATURA.NAIMENOVANIE"));
    cdsPostavshik->open(); // nothing declared: every delivered column
    QCOMPARE(cdsPostavshik->fields().size(), std::size_t{6});
    QCOMPARE(cdsPostavshik->fields()[1].name, QStringLiteral("NAIMENOVANIE"));

    ClientDataSet wrong(QStringLiteral("cdsWrong"));
    wrong.setRemoteServer(m_connection.get());
    wrong.setProviderName(QStringLiteral("fibDSPTovar"));
    wrong.addField(QStringLiteral("PRICE"), FieldKind::Integer);
    try {
        wrong.open();
        QFAIL("the open should fail");
    } catch (const core::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("cdsWrong: Field 'PRICE' not found"));
    }
    QVERIFY(!wrong.active());
}

void TestClientDataSet::lookupsAreFilledWhenRowsAreRead()
{
    // Sets up two ways for a lookup to come out null: purchase 900 finds goods row 500, which has
    // no name, and purchase 2 has no key to search with.
    exec(QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (500);"
                        "INSERT INTO ZAKUPKI (KODZAKUPKI, KODNOMENLATURA, KODPOSTAVSHIK) VALUES (900, 500, 1);"
                        "UPDATE ZAKUPKI SET KODNOMENLATURA = NULL WHERE KODZAKUPKI = 2;"));
    cdsTovar->open();
    cdsZakupki->open(); // before the suppliers: their names are empty until the next read
    cdsPostavshik->open();
    const int tovar = cdsZakupki->fieldIndex(QStringLiteral("Tovar"));
    const int supplier = cdsZakupki->fieldIndex(QStringLiteral("Postavshik"));
    // value() is addressed by row and field number, not through the cursor. Row 1 is purchase 2,
    // whose key was cleared above.
    QCOMPARE(cdsZakupki->value(0, tovar).toText(), QString::fromUtf8("Болт М8х40 оцинкованный"));
    QVERIFY(cdsZakupki->value(0, supplier).isNull());
    QVERIFY(cdsZakupki->value(1, tovar).isNull()); // no key
    cdsZakupki->refresh();
    QCOMPARE(cdsZakupki->value(0, supplier).toText(), QString::fromUtf8("ООО «Метиз-Центр»"));
    const int last = cdsZakupki->recordCount() - 1;
    QCOMPARE(cdsZakupki->value(last, 0).toInt32(), 900);
    QVERIFY(cdsZakupki->value(last, tovar).isNull()); // the goods row has no name
    cdsPostavshik->close();
    wire::FetchedRows other; // goods the purchases do not name: no row matches
    for (const clientdata::ClientFieldDef& f : cdsTovar->fields())
        other.fields.push_back({f.name, f.kind, f.size, {}});
    // One row, with its five values in the order of the five copied fields: 12345 is the
    // KODNOMENLATURA, which the purchases do not hold.
    other.values = {Variant(std::int32_t{12345}), Variant(QStringLiteral("x")), Variant(QStringLiteral("шт")),
                    Variant(std::int32_t{1}), Variant(std::int32_t{1})};
    other.rowCount = 1;
    cdsTovar->close();
    cdsTovar->load(other);
    cdsZakupki->refresh();
    QVERIFY(cdsZakupki->value(0, supplier).isNull()); // the lookup dataset is closed
    QVERIFY(cdsZakupki->value(0, tovar).isNull());    // no match
}

// A null is not read as 0 or as empty text: the conversion throws, and the message names the
// target type.
void TestClientDataSet::emptyValuesConvertWithThePlatformsErrors()
{
    // Code 2 is the first row, where the cursor stands after open(), so fieldByName() below reads
    // the emptied values.
    exec(QStringLiteral("UPDATE NOMENKLATURA SET CENA = NULL, NAIMENOVANIE = NULL WHERE KODNOMENLATURA = 2;"));
    cdsTovar->open();
    try {
        cdsTovar->fieldByName(QStringLiteral("CENA")).asInteger();
        QFAIL("null into an integer should fail");
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("Could not convert variant of type (Null) into type (Integer)"));
    }
    try {
        cdsTovar->fieldByName(QStringLiteral("NAIMENOVANIE")).asString();
        QFAIL("null into a string should fail");
    } catch (const ConversionError& e) {
        QCOMPARE(e.message(), QStringLiteral("Could not convert variant of type (Null) into type (String)"));
    }
}

// A closed dataset accepts a faulty filter, even with filtering on, and judges it at open(); an
// open one judges it in setFiltered(true). Either way the refusal changes nothing: the closed
// dataset stays closed, the open one keeps its 8 rows and stays unfiltered.
void TestClientDataSet::filterIsAppliedAtOpenAndRefusedWhole()
{
    cdsTovar->setFiltered(false);
    cdsTovar->setFilter(QString::fromUtf8("NAIMENOVANIE='Болт*'"));
    cdsTovar->setFiltered(true);
    cdsTovar->open();
    QCOMPARE(cdsTovar->recordCount(), 2);

    cdsTovar->close();
    cdsTovar->setFiltered(false);
    cdsTovar->setFilter(QStringLiteral("CENA='много'"));
    cdsTovar->setFiltered(true);
    try {
        cdsTovar->open();
        QFAIL("the open should fail");
    } catch (const clientdata::FilterError& e) {
        QCOMPARE(e.message(),
                 QString::fromUtf8("Filter expression: 'много' is not a valid integer value for field 'CENA'"));
    }
    QVERIFY(!cdsTovar->active()); // the list stays closed
    cdsTovar->setFiltered(false);
    cdsTovar->open();
    QCOMPARE(cdsTovar->recordCount(), 8);
    QVERIFY_THROWS_EXCEPTION(clientdata::FilterError, cdsTovar->setFiltered(true)); // open: refused at once
    QVERIFY(!cdsTovar->filtered());
    QCOMPARE(cdsTovar->recordCount(), 8);
}

void TestClientDataSet::switchingTheFilterOffGoesToTheFirstRow()
{
    cdsTovar->setFilter(QStringLiteral("CENA>100"));
    cdsTovar->setFiltered(true);
    cdsTovar->open();
    const int shown = cdsTovar->recordCount();
    // At least two rows, or next() below could not reach recNo 1; fewer than 8, or the filter
    // dropped nothing.
    QVERIFY(shown > 1 && shown < 8);
    cdsTovar->next();
    QCOMPARE(cdsTovar->recNo(), 1);
    cdsTovar->setFiltered(false);
    QCOMPARE(cdsTovar->recordCount(), 8);
    QCOMPARE(cdsTovar->recNo(), 0);
    cdsTovar->next();
    cdsTovar->setFiltered(false); // already off: still to the first row
    QCOMPARE(cdsTovar->recNo(), 0);
    QCOMPARE(cdsTovar->filter(), QStringLiteral("CENA>100"));
}

void TestClientDataSet::orderingIsStableAndKept()
{
    cdsZakupki->open();
    cdsZakupki->setIndexFieldNames(QStringLiteral("DOCUMENTZAKUPKI"));
    QStringList seen;
    for (cdsZakupki->first(); !cdsZakupki->eof(); cdsZakupki->next())
        seen << cdsZakupki->fieldByName(QStringLiteral("DOCUMENTZAKUPKI")).asString() + u'/' +
                    cdsZakupki->fieldByName(QStringLiteral("KODZAKUPKI")).asString();
    QStringList sorted = seen;
    // Compares only the part before the slash. Being stable, this sort leaves the list unchanged
    // exactly when its documents are already in ascending order; it says nothing about ties, which
    // the next check covers.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const QString& a, const QString& b) { return a.section(u'/', 0, 0) < b.section(u'/', 0, 0); });
    QCOMPARE(seen, sorted);
    // Within one document the rows keep the order they came in.
    QCOMPARE(seen.mid(0, 4), (QStringList{QString::fromUtf8("ПН-0001/1"), QString::fromUtf8("ПН-0001/2"),
                                          QString::fromUtf8("ПН-0001/3"), QString::fromUtf8("ПН-0001/4")}));
    // ПН-0000 sorts ahead of ПН-0001, so purchase 7 moves to the front if the index field still
    // applies after the refresh.
    exec(QStringLiteral("UPDATE ZAKUPKI SET DOCUMENTZAKUPKI = 'ПН-0000' WHERE KODZAKUPKI = 7;"));
    cdsZakupki->refresh(); // the ordering stays in force
    cdsZakupki->first();
    QCOMPARE(cdsZakupki->fieldByName(QStringLiteral("KODZAKUPKI")).asInteger(), 7);
}

// A pending edit exists in the dataset alone. A refresh would replace it with the server's value
// and is therefore refused, while close() drops it and lets the next open() start clean.
void TestClientDataSet::pendingEditsRefuseRefresh()
{
    cdsZakupki->open();
    const int quantity = cdsZakupki->fieldIndex(QStringLiteral("KOLICHESTVO"));
    cdsZakupki->setValue(0, quantity, Variant(QStringLiteral("777")));
    QCOMPARE(cdsZakupki->fieldByName(QStringLiteral("KOLICHESTVO")).asInteger(), 777);
    QCOMPARE(cdsZakupki->changeCount(), 1);
    QVERIFY_THROWS_EXCEPTION(core::ConversionError,
                             cdsZakupki->setValue(0, quantity, Variant(QStringLiteral("много"))));
    try {
        cdsZakupki->refresh();
        QFAIL("the refresh should be refused");
    } catch (const core::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("cdsZakupki: Must apply updates before refreshing data"));
    }
    cdsZakupki->close();
    cdsZakupki->open();
    QCOMPARE(cdsZakupki->changeCount(), 0);
    QCOMPARE(cdsZakupki->fieldByName(QStringLiteral("KOLICHESTVO")).asInteger(), 500); // from the server again
}

void TestClientDataSet::gridShowsFieldsAndFollowsTheCursor()
{
    // Declared before the grid, so the grid that points to it is destroyed first; the dataset
    // outlives both, as cleanup() runs after the test.
    clientdata::DataSource dsrTovar(QStringLiteral("dsrTovar"));
    dsrTovar.setDataSet(cdsTovar.get());
    ui::DataGrid grid;
    grid.setDataSource(&dsrTovar);
    grid.resize(600, 400);
    grid.show();
    QCOMPARE(grid.model()->rowCount(), 0); // closed: empty
    cdsTovar->open();
    QCOMPARE(grid.model()->rowCount(), 8);
    QCOMPARE(grid.model()->columnCount(), 5);
    QCOMPARE(grid.model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("NAIMENOVANIE"));
    QCOMPARE(grid.model()->index(0, 1).data().toString(), QString::fromUtf8("Болт М8х40 оцинкованный"));
    QVERIFY(!(grid.model()->flags(grid.model()->index(0, 1)) & Qt::ItemIsEditable));

    // First cursor to grid: two steps from row 0 select row 2. Then grid to cursor: selecting row
    // 5 moves recNo, and that row's code is 7, so a mix-up of row number and code would show.
    cdsTovar->next();
    cdsTovar->next();
    QCOMPARE(grid.currentIndex().row(), 2);
    grid.setCurrentIndex(grid.model()->index(5, 0));
    QCOMPARE(cdsTovar->recNo(), 5);
    QCOMPARE(cdsTovar->fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger(), 7);

    cdsTovar->setFilter(QStringLiteral("KODNOMENLATURA<5"));
    cdsTovar->setFiltered(true);
    QCOMPARE(grid.model()->rowCount(), 3);
    cdsTovar->close();
    QCOMPARE(grid.model()->rowCount(), 0);
}

void TestClientDataSet::gridWithColumnListAndEdits()
{
    clientdata::DataSource dsrZakupki(QStringLiteral("dsrZakupki"));
    dsrZakupki.setDataSet(cdsZakupki.get());
    ui::DataGrid grid;
    grid.setDataSource(&dsrZakupki);
    // Field, caption and width of a column. Model columns now count by this list, so column 1
    // below is KOLICHESTVO.
    grid.setColumns({{QStringLiteral("Tovar"), QString::fromUtf8("Товар"), 250},
                     {QStringLiteral("KOLICHESTVO"), QString::fromUtf8("Количество"), 0},
                     {QStringLiteral("ZAKUPKINASKLADE"), QString::fromUtf8("Принят"), 0}});
    grid.setReadOnly(false);
    // Opened ahead of the purchases so that their Tovar field can find names when the rows are
    // read.
    cdsTovar->open();
    cdsZakupki->open();
    QCOMPARE(grid.model()->columnCount(), 3);
    QCOMPARE(grid.model()->headerData(0, Qt::Horizontal).toString(), QString::fromUtf8("Товар"));
    QCOMPARE(grid.columnWidth(0), 250);
    QVERIFY(!(grid.model()->flags(grid.model()->index(0, 0)) & Qt::ItemIsEditable)); // a lookup is not edited
    // Written through the model by row number, without moving the cursor first; setRecNo(3) then
    // lets fieldByName() read the edited row.
    QVERIFY(grid.model()->setData(grid.model()->index(3, 1), QStringLiteral("15"), Qt::EditRole));
    cdsZakupki->setRecNo(3);
    QCOMPARE(cdsZakupki->fieldByName(QStringLiteral("KOLICHESTVO")).asInteger(), 15);
    // A text that is no integer makes setData() return false with one message to the user, and the
    // cell keeps the 15 entered before.
    QVERIFY(!grid.model()->setData(grid.model()->index(3, 1), QStringLiteral("пятнадцать"), Qt::EditRole));
    QCOMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("'пятнадцать' is not a valid integer value")});
    QCOMPARE(grid.model()->index(3, 1).data().toString(), QStringLiteral("15"));
}

QTEST_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
