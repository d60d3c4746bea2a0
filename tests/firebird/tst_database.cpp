/*
 * Exercises the Firebird layer against real databases: attaching, creating, reading and writing
 * through datasets and statements, ending transactions, running scripts, and the errors raised
 * when these go wrong. Apart from the connection failures, each test makes its own TestDatabase,
 * attaches through a Connection, and runs statements and datasets on that Connection's single
 * transaction, so one commit or rollback reaches them all together. Results are checked with a
 * further query, in places over a second Connection, which sees nothing until the first has
 * committed. Expected failures are caught as fb::Error and mostly compared by message text, so
 * rewording a message in the layer breaks tests here.
 */
#include "TestDatabase.h"
#include "TestValues.h"
#include "WarehouseRows.h"
#include "firebird/DataSet.h"
#include "firebird/Database.h"
#include "firebird/Error.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <QTest>

using core::Variant;

namespace {

// One attachment with its transaction, as a session has.
struct Connection {
    // The transaction is tied to the database object before that is attached; the body then
    // attaches. The transaction becomes active later, when a statement runs or a dataset opens, so
    // a test that needs it active must do one of these first.
    explicit Connection(const fb::ConnectionParams& params)
        : database(params)
        , transaction(database)
    {
        database.open();
    }
    // Leaves its change uncommitted. The caller commits through `transaction`; otherwise the
    // change is dropped when the Connection is destroyed, which rollbackOnDestroyDropsTheChange
    // relies on.
    void exec(const QString& sql)
    {
        fb::Statement s(transaction);
        s.setSql(sql);
        s.execute();
    }
    // "code:name" of every goods row in code order.
    QString goods()
    {
        fb::Statement s(transaction);
        s.setSql(QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE FROM NOMENKLATURA ORDER BY KODNOMENLATURA"));
        QStringList rows;
        // execute() already stands on the first row, so eof() is tested before a value is read,
        // and a table without rows gives an empty string.
        for (s.execute(); !s.eof(); s.next())
            rows << s.value(QStringLiteral("KODNOMENLATURA")).toText() + u':' +
                        s.value(QStringLiteral("NAIMENOVANIE")).toText();
        return rows.join(u',');
    }
    // The query must name its result column V, since the value is fetched by that name. A query
    // that returns no row gives a default Variant instead of an error.
    Variant scalar(const QString& sql)
    {
        fb::Statement s(transaction);
        s.setSql(sql);
        s.execute();
        return s.eof() ? Variant() : s.value(QStringLiteral("V"));
    }
    // Keep the database declared before the transaction: members are constructed in this order and
    // destroyed in reverse, so the transaction ends while its attachment still exists.
    fb::Database database;
    fb::Transaction transaction;
};

// The goods table with statements written out, as a dataset of the server would have them.
void storeGoodsStatements(fb::DataSet& ds)
{
    // There is no ORDER BY, so rows arrive as the table yields them. With goodsFixture that is
    // codes 1, 5, 3, 4, and locateIsExact depends on 5 being the second row.
    ds.setSelectSql(
        QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA"));
    ds.setInsertSql(
        QStringLiteral("INSERT INTO NOMENKLATURA(KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST) "
                       "VALUES(:KODNOMENLATURA, :NAIMENOVANIE, :EDIZM, :CENA, :KOLICHESTVOOST)"));
    // A plain parameter takes the field's edited value, one prefixed OLD_ the value as read. Just
    // the code and the name are written back, so an edit of EDIZM, CENA or KOLICHESTVOOST would
    // not reach the table through this statement.
    ds.setUpdateSql(
        QStringLiteral("UPDATE NOMENKLATURA SET KODNOMENLATURA = :KODNOMENLATURA, NAIMENOVANIE = :NAIMENOVANIE "
                       "WHERE KODNOMENLATURA = :OLD_KODNOMENLATURA"));
    ds.setDeleteSql(QStringLiteral("DELETE FROM NOMENKLATURA WHERE KODNOMENLATURA = :OLD_KODNOMENLATURA"));
    ds.setRefreshSql(
        QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA "
                       "WHERE NOMENKLATURA.KODNOMENLATURA = :OLD_KODNOMENLATURA"));
}

// Codes are inserted out of order (1, 5, 3, 4), so select order and code order differ. The name
// 'Болт' occurs twice, in codes 1 and 4, beside one variant differing by case and one that merely
// starts with it. The closing COMMIT makes the rows visible to other connections.
const char* const goodsFixture = R"(
    INSERT INTO NOMENKLATURA VALUES (1, 'Болт', 'шт', 5, 10);
    INSERT INTO NOMENKLATURA VALUES (5, 'Болт М8', 'шт', 6, 20);
    INSERT INTO NOMENKLATURA VALUES (3, 'болт', 'шт', 7, 30);
    INSERT INTO NOMENKLATURA VALUES (4, 'Болт', 'кг', 8, 40);
    COMMIT;
)";

} // namespace

// Qt Test runs the private slots as tests, taking the rows of a slot from the one of the same name
// ending in _data. There is no init() or cleanup(), so tests share no state through this class and
// each must build what it needs.
class TestDatabaseLayer : public QObject {
    Q_OBJECT

private slots:
    void failuresToConnect_data();
    void failuresToConnect();
    void createRefusesAnExistingFile();
    void locateIsExact_data();
    void locateIsExact();
    void editInsertDeleteWriteThroughStatements();
    void commitClosesEveryDatasetAndStatement();
    void rollbackOnDestroyDropsTheChange();
    void lockConflictFailsAtOnce();
    void tooLongTextIsRefused();
    void timestampsKeepMillisecondsAndLogIdIsAssigned();
    void foreignKeyRefusesDeletingUsedGoods();
    void scriptErrorNamesTheStatement();
    void selectParametersAreBound();
    void textsComeBackExactly();
    void readAheadKeepsTheRowsInOrder();
};

void TestDatabaseLayer::failuresToConnect_data()
{
    QTest::addColumn<QString>("library");
    QTest::addColumn<QString>("database");
    QTest::addColumn<QString>("expected");
    // The database path plays no part in this row or the next: the expected error is about the
    // library, which has to load before a database can be opened.
    QTest::newRow("missing client library")
        << QStringLiteral("/nonexistent/libfbclient.so.2") << QStringLiteral("/tmp/x.fdb")
        << QStringLiteral("Cannot load the Firebird client library \"/nonexistent/libfbclient.so.2\"");
    // A library that does exist but is not Firebird's, so the failure must come from looking for
    // the entry point and not from loading the file.
    QTest::newRow("library without the entry point")
        << QStringLiteral("libQt6Core.so.6") << QStringLiteral("/tmp/x.fdb")
        << QStringLiteral("is not a Firebird 3 client library");
    // The path itself is the expected text: the message must tell the user which file could not be
    // opened.
    QTest::newRow("missing database") << QStringLiteral("libfbclient.so.2")
                                      << QStringLiteral("/nonexistent/folder/warehouse.fdb")
                                      << QStringLiteral("/nonexistent/folder/warehouse.fdb");
    QTest::newRow("no database name") << QStringLiteral("libfbclient.so.2") << QString()
                                      << QStringLiteral("No database name is set");
}

void TestDatabaseLayer::failuresToConnect()
{
    QFETCH(QString, library);
    QFETCH(QString, database);
    QFETCH(QString, expected);
    fb::ConnectionParams params;
    params.libraryName = library;
    params.databaseName = database;
    // Constructed outside the try block, so bad settings must not make the constructor throw; the
    // failure has to come from open().
    fb::Database db(params);
    try {
        db.open();
        // QFAIL does not raise an fb::Error, so the catch below sees just the layer's own failures
        // and cannot hide this one.
        QFAIL("open should have failed");
    } catch (const fb::Error& e) {
        QVERIFY2(e.message().contains(expected), qPrintable(e.message()));
    }
    QVERIFY(!db.connected());
}

void TestDatabaseLayer::createRefusesAnExistingFile()
{
    TestDatabase db;
    // TestDatabase has already made the file at these params, so create() meets an existing one.
    // The query afterwards would fail if create() had replaced it with an empty database, because
    // the table would be gone.
    QVERIFY_THROWS_EXCEPTION(fb::Error, fb::Database::create(db.params()));
    Connection c(db.params()); // still a good database
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")).toInt32(), 0);
}

void TestDatabaseLayer::locateIsExact_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<Variant>("value");
    QTest::addColumn<int>("expectedCode"); // 0: not found

    // Codes 1 and 4 both carry this name; the row read first wins. The cursor stands on the second
    // row when the search starts, so the search must also cover rows before the cursor.
    QTest::newRow("first row in select order") << QStringLiteral("NAIMENOVANIE") << text("Болт") << 1;
    QTest::newRow("case matters") << QStringLiteral("NAIMENOVANIE") << text("болт") << 3;
    QTest::newRow("no partial match") << QStringLiteral("NAIMENOVANIE") << text("Бол") << 0;
    // SQL's own comparison ignores trailing blanks and would match here; locate() must not.
    QTest::newRow("no trailing blank match") << QStringLiteral("NAIMENOVANIE") << text("Болт ") << 0;
    QTest::newRow("integer key") << QStringLiteral("KODNOMENLATURA") << i32(4) << 4;
    // The value's type need not be the field's: text "5" has to find the integer 5.
    QTest::newRow("integer key given as text") << QStringLiteral("KODNOMENLATURA") << text("5") << 5;
    QTest::newRow("absent key") << QStringLiteral("KODNOMENLATURA") << i32(99) << 0;
}

void TestDatabaseLayer::locateIsExact()
{
    QFETCH(QString, field);
    QFETCH(Variant, value);
    QFETCH(int, expectedCode);

    TestDatabase db;
    Connection c(db.params());
    fb::runScript(c.database, QString::fromUtf8(goodsFixture));
    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    storeGoodsStatements(ds);
    ds.open();
    ds.next(); // a failed locate must not move the cursor
    QCOMPARE(ds.locate(field, value), expectedCode != 0);
    // next() moved the cursor from code 1 to code 5, so 5 is what remains current when nothing is
    // found.
    QCOMPARE(ds.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger(), expectedCode ? expectedCode : 5);
}

void TestDatabaseLayer::editInsertDeleteWriteThroughStatements()
{
    TestDatabase db;
    Connection c(db.params());
    fb::runScript(c.database, QString::fromUtf8(goodsFixture));
    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    storeGoodsStatements(ds);
    ds.open();

    // The update addresses the row by its key as read, even when the key itself changes.
    QVERIFY(ds.locate(QStringLiteral("KODNOMENLATURA"), i32(3)));
    ds.edit();
    // On post() the update gets 30 for :KODNOMENLATURA and 3 for :OLD_KODNOMENLATURA. With 30 in
    // the WHERE clause it would match no row.
    ds.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(i32(30));
    ds.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(text("Шуруп"));
    ds.post();
    QCOMPARE(ds.fieldByName(QStringLiteral("NAIMENOVANIE")).asString(), QString::fromUtf8("Шуруп"));

    ds.insert();
    ds.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(i32(7));
    ds.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(text("Гайка"));
    // The price is assigned as text and read back below as the number 12. EDIZM and KOLICHESTVOOST
    // are left unset, which must not stop the insert although its statement names them.
    ds.fieldByName(QStringLiteral("CENA")).setValue(text("12"));
    ds.post();
    QCOMPARE(ds.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger(), 7);

    QVERIFY(ds.locate(QStringLiteral("KODNOMENLATURA"), i32(1)));
    ds.deleteRow();
    // Four rows from the fixture, one inserted and one deleted, make four again; the edit changed
    // a row without adding one.
    QCOMPARE(ds.recordCount(), std::size_t{4});
    c.transaction.commit();

    Connection other(db.params());
    // Code 1 is deleted, 3 has become 30 and 7 is new. This attachment sees the changes because
    // they were committed just before.
    QCOMPARE(other.goods(), QString::fromUtf8("4:Болт,5:Болт М8,7:Гайка,30:Шуруп"));
    QCOMPARE(other.scalar(QStringLiteral("SELECT CENA AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 7")).toInt32(), 12);

    // A refresh reads the row again by its key.
    fb::DataSet again(QStringLiteral("goods"), other.transaction);
    storeGoodsStatements(again);
    again.open();
    QVERIFY(again.locate(QStringLiteral("KODNOMENLATURA"), i32(5)));
    // Changed over the other connection after `again` has read its rows, so the value 77 can reach
    // the dataset only by reading the row anew. The commit must come before refreshRow(), as
    // uncommitted changes are invisible to it.
    c.exec(QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = 77 WHERE KODNOMENLATURA = 5"));
    c.transaction.commit();
    again.refreshRow();
    QCOMPARE(again.fieldByName(QStringLiteral("KOLICHESTVOOST")).asInteger(), 77);

    // Writing outside edit or insert state, or with no statement stored, is refused with a clear message.
    QVERIFY_THROWS_EXCEPTION(fb::Error, again.fieldByName(QStringLiteral("CENA")).setValue(i32(1)));
    fb::DataSet readOnly(QStringLiteral("readOnly"), other.transaction);
    // With just a select statement set the dataset opens and reads, but has nothing to run for a
    // delete. The expected message starts with the dataset's name, so the name given above
    // matters.
    readOnly.setSelectSql(QStringLiteral("SELECT * FROM NOMENKLATURA"));
    readOnly.open();
    try {
        readOnly.deleteRow();
        QFAIL("delete without a statement should fail");
    } catch (const fb::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("readOnly: No delete statement is set"));
    }
}

void TestDatabaseLayer::commitClosesEveryDatasetAndStatement()
{
    TestDatabase db;
    Connection c(db.params());
    fb::runScript(c.database, QString::fromUtf8(goodsFixture));
    fb::DataSet goods(QStringLiteral("goods"), c.transaction);
    storeGoodsStatements(goods);
    fb::DataSet history(QStringLiteral("history"), c.transaction);
    history.setSelectSql(QStringLiteral("SELECT * FROM TABLOGONHISTORY"));
    fb::Statement statement(c.transaction);
    statement.setSql(QStringLiteral("SELECT KODNOMENLATURA FROM NOMENKLATURA"));

    goods.open();
    history.open();
    statement.execute();
    QVERIFY(!statement.eof());
    goods.edit(); // an edit left unposted is dropped with the dataset
    // The commit is called on the transaction alone; both datasets and the statement, which still
    // had a row to give, must be closed by it.
    c.transaction.commit();
    QVERIFY(!c.transaction.active());
    QVERIFY(!goods.active());
    QVERIFY(!history.active());
    QVERIFY(statement.eof());

    goods.open(); // starts the transaction again
    QVERIFY(c.transaction.active());
    // Browse, not Edit: the edit begun before the commit must not come back when the dataset is
    // reopened.
    QCOMPARE(goods.state(), fb::DataSet::State::Browse);
    QCOMPARE(goods.recordCount(), std::size_t{4});
    // A rollback has to close open datasets just as a commit does.
    c.transaction.rollback();
    QVERIFY(!goods.active());
}

void TestDatabaseLayer::rollbackOnDestroyDropsTheChange()
{
    TestDatabase db;
    {
        Connection c(db.params());
        c.exec(QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (1)"));
        // Shows that there is an open change to lose; the end of this block then destroys the
        // Connection without a commit.
        QVERIFY(c.transaction.active());
    }
    Connection c(db.params());
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")).toInt32(), 0);
}

void TestDatabaseLayer::lockConflictFailsAtOnce()
{
    TestDatabase db;
    Connection first(db.params());
    fb::runScript(first.database, QString::fromUtf8(goodsFixture));
    // Stays uncommitted and so holds row 5 until first.transaction.commit() below; committing
    // earlier would remove the conflict.
    first.exec(QStringLiteral("UPDATE NOMENKLATURA SET KOLICHESTVOOST = 1 WHERE KODNOMENLATURA = 5"));

    Connection second(db.params());
    fb::DataSet ds(QStringLiteral("goods"), second.transaction);
    storeGoodsStatements(ds);
    // Reading is not blocked by the other connection's pending update. The conflict appears when
    // post() tries to write the same row.
    ds.open();
    QVERIFY(ds.locate(QStringLiteral("KODNOMENLATURA"), i32(5)));
    ds.edit();
    ds.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(text("Чужая правка"));
    try {
        ds.post(); // "nowait": no waiting for the first transaction
        QFAIL("the write should conflict");
    } catch (const fb::Error& e) {
        QVERIFY2(e.message().contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(e.message()));
        QVERIFY(e.isLockConflict());
        QCOMPARE(e.sqlState(), QStringLiteral("40001"));
    }
    QCOMPARE(ds.state(), fb::DataSet::State::Edit); // the refused change is not made, the edit stays open
    // The second transaction goes on after its refused write. The query below runs in it and must
    // find 1, the value committed here, and not the 20 from the fixture.
    first.transaction.commit();
    QCOMPARE(second.scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 5"))
                 .toInt32(),
             1); // read committed sees the other's commit
}

void TestDatabaseLayer::tooLongTextIsRefused()
{
    TestDatabase db;
    Connection c(db.params());
    fb::runScript(c.database, QString::fromUtf8(goodsFixture));

    // A parameter longer than its column is refused before anything is sent, naming the parameter.
    fb::Statement s(c.transaction);
    s.setSql(QStringLiteral("UPDATE NOMENKLATURA SET EDIZM = :EDIZM WHERE KODNOMENLATURA = 1"));
    // Five characters but ten bytes in UTF-8, and accepted: the limit of 5 counts characters, not
    // bytes.
    s.setParam(QStringLiteral("EDIZM"), text("штука"));
    s.execute();
    // The statement is run again with a new value and without setting its SQL anew; parameters can
    // be replaced between executions.
    s.setParam(QStringLiteral("EDIZM"), text("штуки"));
    s.execute();
    s.setParam(QStringLiteral("EDIZM"), text("штучки"));
    try {
        s.execute();
        QFAIL("six characters into five should fail");
    } catch (const fb::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("The text for parameter EDIZM is 6 characters long; it holds at most 5"));
    }
    // Still the second value: the refused third one left the row alone. The query runs in the same
    // transaction, so no commit is needed to see it.
    QCOMPARE(c.scalar(QStringLiteral("SELECT EDIZM AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 1")).toText(),
             QString::fromUtf8("штуки"));

    // A declared field refuses it when it is assigned.
    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    storeGoodsStatements(ds);
    // The limit of 10 comes from this declaration. Two of the five selected columns are declared
    // here, and opening the dataset must still work.
    ds.setFieldDefs({{QStringLiteral("KODNOMENLATURA"), fb::FieldType::Integer, 0, false, {}},
                     {QStringLiteral("NAIMENOVANIE"), fb::FieldType::Text, 10, true, {}}});
    ds.open();
    ds.edit();
    try {
        // Eleven characters against the declared ten. The error comes from setValue() itself, as
        // post() is not called in this test.
        ds.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(QString(11, QChar(u'ж')));
        QFAIL("eleven characters into ten should fail");
    } catch (const fb::Error& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("The text for field NAIMENOVANIE is 11 characters long; the field holds at most 10"));
    }
}

void TestDatabaseLayer::timestampsKeepMillisecondsAndLogIdIsAssigned()
{
    TestDatabase db;
    Connection c(db.params());
    const QDateTime begin(QDate(2026, 12, 21), QTime(9, 15, 42, 137));
    fb::Statement insert(c.transaction);
    insert.setSql(QStringLiteral("INSERT INTO TABLOGONHISTORY (LOGID, USERID, TIMEBEGIN) VALUES (:LOGID, :U, :T)"));
    // LOGID is bound as null, yet the rows are expected back numbered 1 and 2.
    insert.setParam(QStringLiteral("LOGID"), Variant::null());
    insert.setParam(QStringLiteral("U"), text("7"));
    insert.setParam(QStringLiteral("T"), begin);
    insert.execute();
    // Running it again without setting parameters reuses the bound values, giving a second row
    // with the same user and start time.
    insert.execute();
    c.transaction.commit();

    fb::DataSet log(QStringLiteral("log"), c.transaction);
    log.setSelectSql(QStringLiteral("SELECT * FROM TABLOGONHISTORY WHERE USERID = :ID ORDER BY LOGID"));
    log.setParam(QStringLiteral("ID"), text("7"));
    log.open();
    QCOMPARE(log.recordCount(), std::size_t{2});
    // Finds the row only if the stored time equals `begin` to the millisecond, so losing the 137
    // ms would fail here. Both rows match, and the first in LOGID order is taken.
    QVERIFY(log.locate(QStringLiteral("TIMEBEGIN"), begin));
    QCOMPARE(log.fieldByName(QStringLiteral("LOGID")).asInteger(), 1);
    QVERIFY(log.fieldByName(QStringLiteral("TIMEEND")).isNull());
    log.next();
    QCOMPARE(log.fieldByName(QStringLiteral("LOGID")).asInteger(), 2);
    QCOMPARE(log.fieldByName(QStringLiteral("TIMEBEGIN")).value().toDateTime(), begin);
}

void TestDatabaseLayer::foreignKeyRefusesDeletingUsedGoods()
{
    TestDatabase db(warehouseRows());
    Connection c(db.params());
    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    storeGoodsStatements(ds);
    ds.open();
    QVERIFY(ds.locate(QStringLiteral("KODNOMENLATURA"), i32(2))); // named by purchase and sales rows
    try {
        ds.deleteRow();
        QFAIL("deleting goods that documents name should fail");
    } catch (const fb::Error& e) {
        QVERIFY2(e.message().contains(QStringLiteral("FOREIGN KEY")), qPrintable(e.message()));
    }
    // Commits after the refused delete, so the count below shows that nothing of it was left
    // waiting in the transaction.
    c.transaction.commit();
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2")).toInt32(), 1);
}

void TestDatabaseLayer::scriptErrorNamesTheStatement()
{
    TestDatabase db;
    Connection c(db.params());
    try {
        // The first statement is made permanent by the COMMIT before the third one fails. The
        // error must carry both the database's complaint about the table and the text of the
        // failing statement.
        fb::runScript(c.database, QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (1);\nCOMMIT;\n"
                                                 "INSERT INTO NO_SUCH_TABLE VALUES (1);"));
        QFAIL("the script should fail");
    } catch (const fb::Error& e) {
        QVERIFY2(e.message().contains(QStringLiteral("NO_SUCH_TABLE")), qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("in the statement: INSERT INTO NO_SUCH_TABLE")),
                 qPrintable(e.message()));
    }
    // What the script committed before the failure stays.
    QCOMPARE(c.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")).toInt32(), 1);
}

void TestDatabaseLayer::selectParametersAreBound()
{
    TestDatabase db;
    Connection c(db.params());
    fb::runScript(c.database, QString::fromUtf8(goodsFixture));
    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    ds.setSelectSql(QStringLiteral("SELECT * FROM NOMENKLATURA WHERE NAIMENOVANIE = :N ORDER BY KODNOMENLATURA"));
    try {
        ds.open();
        QFAIL("a parameter without a value should fail");
    } catch (const fb::Error& e) {
        QCOMPARE(e.message(), QStringLiteral("goods: Parameter N has no value"));
    }
    QVERIFY(!ds.active());
    // A value that would be SQL stays a value.
    ds.setParam(QStringLiteral("n"), text("Болт' OR '1'='1"));
    ds.open();
    QVERIFY(ds.isEmpty());
    QVERIFY(ds.eof());
    // Closed first, so that the next open() runs the select again with the new value.
    ds.close();
    ds.setParam(QStringLiteral("N"), text("Болт"));
    ds.open();
    // Codes 1 and 4. 'болт' differs by case and 'Болт М8' is longer, so neither counts.
    QCOMPARE(ds.recordCount(), std::size_t{2});
}

// A byte-order mark at the start is a character of the text (QString::fromUtf8 would drop it), both
// in the values read and in the UTF-8 a provider hands on as it was fetched.
void TestDatabaseLayer::textsComeBackExactly()
{
    TestDatabase db;
    Connection c(db.params());
    const QString name = QChar(0xfeff) + QStringLiteral("X");
    fb::Statement insert(c.transaction);
    insert.setSql(QStringLiteral("INSERT INTO NOMENKLATURA VALUES (1, :N, 'шт', 5, 10)"));
    insert.setParam(QStringLiteral("N"), Variant(name));
    insert.execute();
    c.transaction.commit();
    QCOMPARE(c.scalar(QStringLiteral("SELECT CHAR_LENGTH(NAIMENOVANIE) AS V FROM NOMENKLATURA")).toInt32(),
             2); // the mark is stored too
    QCOMPARE(c.scalar(QStringLiteral("SELECT NAIMENOVANIE AS V FROM NOMENKLATURA")).toText(), name);

    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    ds.setSelectSql(QStringLiteral("SELECT NAIMENOVANIE FROM NOMENKLATURA"));
    ds.setUniDirectional(true);
    ds.open();
    const fb::RawValue raw = ds.rawValue(0);
    QCOMPARE(raw.kind, fb::RawValue::Kind::Text);
    // U+FEFF takes three bytes in UTF-8, so the raw text must be four bytes long with the X.
    // value() must then give the same two characters as text.
    QCOMPARE(raw.text.toByteArray(), name.toUtf8());
    QCOMPARE(ds.value(0).toText(), name);
}

// A dataset reading ahead on a thread of its own hands on the rows as one fetching them itself would,
// however far it is read before it closes; a fetch failing part way fails at that row, after the rows
// before it, and the dataset opens again afterwards.
void TestDatabaseLayer::readAheadKeepsTheRowsInOrder()
{
    TestDatabase db;
    Connection c(db.params());
    constexpr int count = 5000;
    c.exec(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 1; BEGIN WHILE (I <= %1) DO BEGIN "
                          "INSERT INTO NOMENKLATURA VALUES (:I, 'Болт ' || :I, 'шт', :I, 0); I = I + 1; END END")
               .arg(count));
    c.transaction.commit();

    fb::DataSet ds(QStringLiteral("goods"), c.transaction);
    ds.setUniDirectional(true);
    ds.setReadAhead(true);
    ds.setSelectSql(QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE FROM NOMENKLATURA ORDER BY KODNOMENLATURA"));
    // Full and partial reads share one dataset. Closing early, for instance after 10 of 5000 rows,
    // must discard what was read ahead: the next round opens again and has to start at code 1.
    for (const int stopAt : {count, 10, 64, 65, 1000, count}) {
        ds.open();
        int read = 0;
        for (; !ds.eof() && read < stopAt; ds.next()) {
            ++read;
            // Codes run from 1 without gaps and are sorted, so the running count is also the
            // expected code; a lost, repeated or swapped row shows at once.
            QCOMPARE(ds.rawValue(0).integer, read);
            QCOMPARE(ds.value(1).toText(), QStringLiteral("Болт %1").arg(read));
        }
        QCOMPARE(read, stopAt);
        ds.close();
    }

    // In the order the rows are stored, the same with and without reading ahead, up to the row of 3000
    // where the division fails.
    ds.setSelectSql(QStringLiteral("SELECT KODNOMENLATURA, 1 / (KODNOMENLATURA - 3000) AS Q FROM NOMENKLATURA"));
    const auto readUntilFailing = [&](bool readAhead) {
        ds.setReadAhead(readAhead);
        // open() stands outside the try block: an error raised there, before any row could be
        // read, is not recorded as the failing row.
        ds.open();
        QStringList codes;
        try {
            for (; !ds.eof(); ds.next())
                codes << QString::number(ds.rawValue(0).integer);
        } catch (const fb::Error&) {
            // The marker takes the failing row's place in the list, so comparing two lists checks
            // the rows before the failure as well as its position.
            codes << QStringLiteral("failed");
        }
        ds.close();
        return codes;
    };
    const QStringList itself = readUntilFailing(false);
    QCOMPARE(itself.last(), QStringLiteral("failed"));
    QVERIFY2(itself.size() > 100, "the failing row comes after the dataset has begun to read ahead");
    // Reading ahead may meet the error early, but must hold it back until the rows fetched before
    // it have been handed on.
    QCOMPARE(readUntilFailing(true), itself);
    ds.setReadAhead(true);
    // The failed fetch must leave the transaction fit to commit. The dataset then opens in a fresh
    // transaction, with read-ahead on again, and has to deliver all 5000 rows.
    c.transaction.commit();
    ds.setSelectSql(QStringLiteral("SELECT KODNOMENLATURA FROM NOMENKLATURA"));
    ds.open();
    int read = 0;
    for (; !ds.eof(); ds.next())
        ++read;
    QCOMPARE(read, count);
}

// Runs with a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(TestDatabaseLayer)
#include "tst_database.moc"
