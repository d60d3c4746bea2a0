/*
 * Checks a session's Firebird data module: the SQL its datasets carry, the state it is created in,
 * how it stores text, what a commit does to open datasets and how it meets another session's lock.
 * These tests make a TestDatabase, build a SessionDataModule from its connection parameters and
 * work the module's datasets, query and transaction directly. Committing fibTrDef closes the open
 * datasets, so a test opens them again before it reads back what it wrote. The last two tests need
 * no TestDatabase: one names a database file that does not exist, the other reads settings files
 * through loadConnectionSettings().
 */
#include "TestDatabase.h"
#include "TestValues.h"
#include "WarehouseRows.h"
#include "firebird/ConnectionSettings.h"
#include "firebird/Error.h"
#include "firebird/Script.h"
#include "session/SessionDataModule.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using core::Variant;
using tarvik::SessionDataModule;

namespace {

// The condition is pasted into the SQL as it stands, with no parameters, so callers pass fixed
// text of their own.
int count(SessionDataModule& m, const QString& where)
{
    m.fibQtmp.setSql(QStringLiteral("SELECT COUNT(*) AS N FROM NOMENKLATURA WHERE ") + where);
    m.fibQtmp.execute();
    // The number is taken out before the close, which leaves fibQtmp ready for the next statement
    // text.
    const int n = m.fibQtmp.value(QStringLiteral("N")).toInt32();
    m.fibQtmp.close();
    return n;
}

// Adds one goods row with price 10 and stock 1 through the dataset, then commits. The commit
// closes fibDSTovar, so a caller opens it again to read the row. If a step throws, the commit is
// not reached and the caller has to end the transaction.
void insertGoods(SessionDataModule& m, int code, const Variant& name, const Variant& unit)
{
    // Closing first lets the helper start the same way whether an earlier step left the dataset
    // open, closed or in the middle of an insert.
    m.fibDSTovar.close();
    m.fibDSTovar.open();
    m.fibDSTovar.insert();
    m.fibDSTovar.fieldByName(QStringLiteral("KODNOMENLATURA")).setValue(i32(code));
    m.fibDSTovar.fieldByName(QStringLiteral("NAIMENOVANIE")).setValue(name);
    m.fibDSTovar.fieldByName(QStringLiteral("EDIZM")).setValue(unit);
    m.fibDSTovar.fieldByName(QStringLiteral("CENA")).setValue(i32(10));
    m.fibDSTovar.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(i32(1));
    m.fibDSTovar.post();
    m.fibTrDef.commit();
}

} // namespace

// Each test makes its own database and module, so no test depends on rows another one left. The
// database is declared before the module: locals are destroyed in reverse order, so the module
// goes first.
class TestSessionDataModule : public QObject {
    Q_OBJECT

private slots:
    // Qt Test pairs a slot with the one of the same name plus _data and runs it once for each row
    // added there. Renaming one without the other breaks the pair.
    void storedStatements_data();
    void storedStatements();
    void createdConnectedWithAllDatasetsClosed();
    void everyDatasetOpensOnTheSchema();
    void emptyTextIsStoredAsNull();
    void goodsNameOf150CharactersIsStoredWhole();
    void commitClosesEveryDatasetAndTheNextOpenWorks();
    void lockConflictBetweenSessionsFailsAtOnce();
    void unreachableDatabaseFailsCreation();
    void settings_data();
    void settings();
};

// The first column is compared with DataSet::name(), the second picks the statement. The expected
// text must match to the last blank and letter case, so reformatting a statement in the module
// means changing its row here.
void TestSessionDataModule::storedStatements_data()
{
    QTest::addColumn<QString>("dataSet");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("expected");

    const QString goods = QStringLiteral("fibDSTovar");
    QTest::newRow("goods select") << goods << QStringLiteral("select")
                                  << QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST "
                                                    "FROM NOMENKLATURA");
    QTest::newRow("goods insert")
        << goods << QStringLiteral("insert")
        << QStringLiteral("INSERT INTO NOMENKLATURA(KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST) "
                          "VALUES(:KODNOMENLATURA, :NAIMENOVANIE, :EDIZM, :CENA, :KOLICHESTVOOST)");
    // The key is not in the SET list and appears only as :OLD_KODNOMENLATURA in the condition, so
    // editing goods through this statement cannot give them another code.
    QTest::newRow("goods update")
        << goods << QStringLiteral("update")
        << QStringLiteral("UPDATE NOMENKLATURA SET NAIMENOVANIE = :NAIMENOVANIE, EDIZM = :EDIZM, CENA = :CENA, "
                          "KOLICHESTVOOST = :KOLICHESTVOOST WHERE KODNOMENLATURA = :OLD_KODNOMENLATURA");
    QTest::newRow("goods delete") << goods << QStringLiteral("delete")
                                  << QStringLiteral(
                                         "DELETE FROM NOMENKLATURA WHERE KODNOMENLATURA = :OLD_KODNOMENLATURA");
    QTest::newRow("goods refresh")
        << goods << QStringLiteral("refresh")
        << QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA "
                          "WHERE NOMENKLATURA.KODNOMENLATURA = :OLD_KODNOMENLATURA");
    QTest::newRow("sales update")
        << QStringLiteral("fibDSProdaji") << QStringLiteral("update")
        << QStringLiteral("UPDATE PRODAJI SET KOLICHESTVO = :KOLICHESTVO, SUMMA = :SUMMA, KODCLIENT = :KODCLIENT, "
                          "DATAOPERATION = :DATAOPERATION, KODNOMENLATURA = :KODNOMENLATURA, "
                          "DOCUMENTPRODAJI = :DOCUMENTPRODAJI, PRODAJINASKLADE = :PRODAJINASKLADE "
                          "WHERE KODPRODAJI = :OLD_KODPRODAJI");
    QTest::newRow("suppliers select")
        << QStringLiteral("fibDSPostavshik") << QStringLiteral("select")
        << QStringLiteral("SELECT KODPOSTAVSHIK, NAIMENOVANIE, ADRES, TELEPHONE, CONTACTFACE, EMAIL FROM POSTAVSHIKI");
    QTest::newRow("users select") << QStringLiteral("fibDSUsr") << QStringLiteral("select")
                                  << QStringLiteral("SELECT * FROM TabUser");
    // Only the status is written, whatever other fields of the user were changed in the dataset.
    // The key parameter has no OLD_ prefix here, unlike in the goods and sales statements.
    QTest::newRow("users update") << QStringLiteral("fibDSUsr") << QStringLiteral("update")
                                  << QStringLiteral("UPDATE TabUser SET UserStatus=:UserStatus WHERE userID=:userID");
    QTest::newRow("history select") << QStringLiteral("fibDSLog") << QStringLiteral("select")
                                    << QStringLiteral("SELECT * FROM TabLogOnHistory");
    QTest::newRow("history insert") << QStringLiteral("fibDSLog") << QStringLiteral("insert")
                                    << QStringLiteral(
                                           "INSERT INTO TABLOGONHISTORY(LOGID, USERID, LOGIP, TIMEBEGIN, TIMEEND) "
                                           "VALUES(:LOGID, :USERID, :LOGIP, :TIMEBEGIN, :TIMEEND)");
    QTest::newRow("history refresh") << QStringLiteral("fibDSLog") << QStringLiteral("refresh")
                                     << QStringLiteral(
                                            "SELECT LOGID, USERID, LOGIP, TIMEBEGIN, TIMEEND FROM TABLOGONHISTORY "
                                            "WHERE TABLOGONHISTORY.LOGID = :OLD_LOGID");
    QTest::newRow("teacher has none") << QStringLiteral("fibDSTeacher") << QStringLiteral("select") << QString();
}

// Finds the dataset by its name and compares one of its five statements with the expected text. A
// kind that is none of the four named below falls through to the refresh statement, so a misspelt
// kind in a row would compare the wrong text.
void TestSessionDataModule::storedStatements()
{
    QFETCH(QString, dataSet);
    QFETCH(QString, kind);
    QFETCH(QString, expected);

    TestDatabase db;
    SessionDataModule m(db.params());
    fb::DataSet* all[] = {&m.fibDSTovar,   &m.fibDSClient, &m.fibDSPostavshik, &m.fibDSZakupli,
                          &m.fibDSProdaji, &m.fibDSUsr,    &m.fibDSLog,        &m.fibDSTeacher};
    const auto it = std::find_if(std::begin(all), std::end(all), [&](auto* d) { return d->name() == dataSet; });
    // QVERIFY returns from the test when it fails, so the iterator is not dereferenced when no
    // dataset has the name.
    QVERIFY(it != std::end(all));
    const fb::DataSet& d = **it;
    const QString actual = kind == QLatin1String("select")   ? d.selectSql()
                           : kind == QLatin1String("insert") ? d.insertSql()
                           : kind == QLatin1String("update") ? d.updateSql()
                           : kind == QLatin1String("delete") ? d.deleteSql()
                                                             : d.refreshSql();
    QCOMPARE(actual, expected);
}

// The constructor alone must connect and start the transaction, since the test calls nothing else
// before it looks. Datasets stay closed until someone opens them.
void TestSessionDataModule::createdConnectedWithAllDatasetsClosed()
{
    TestDatabase db;
    SessionDataModule m(db.params());
    QVERIFY(m.fibDB.connected());
    QVERIFY(m.fibTrDef.active());
    for (fb::DataSet* d : {&m.fibDSTovar, &m.fibDSClient, &m.fibDSPostavshik, &m.fibDSZakupli, &m.fibDSProdaji,
                           &m.fibDSUsr, &m.fibDSLog, &m.fibDSTeacher})
        QVERIFY2(!d->active(), qPrintable(d->name()));
}

// Opening sends the dataset's select to the server, so a table or column that the schema lacks
// throws here and fails the test.
void TestSessionDataModule::everyDatasetOpensOnTheSchema()
{
    TestDatabase db(warehouseRows());
    SessionDataModule m(db.params());
    // fibDSTeacher is left out: it carries no select statement to open with.
    for (fb::DataSet* d : {&m.fibDSTovar, &m.fibDSClient, &m.fibDSPostavshik, &m.fibDSZakupli, &m.fibDSProdaji,
                           &m.fibDSUsr, &m.fibDSLog})
        d->open();
    // The number is tied to the goods in warehouseRows(); adding goods there changes it.
    QCOMPARE(m.fibDSTovar.recordCount(), std::size_t{8});
    QCOMPARE(m.fibDSClient.fields().size(), std::size_t{6});
    // Field 1 is NAIMENOVANIE, the second column of the suppliers select checked in
    // storedStatements_data().
    QCOMPARE(m.fibDSPostavshik.fields().at(1).size, 150); // sizes come from the table where none is declared
    QCOMPARE(m.fibDSZakupli.fieldByName(QStringLiteral("DOCUMENTZAKUPKI")).def().size, 70);
    QCOMPARE(m.fibDSZakupli.fieldByName(QStringLiteral("DATAOPERATION")).def().type, fb::FieldType::Date);
    QCOMPARE(m.fibDSLog.fieldByName(QStringLiteral("TIMEBEGIN")).def().type, fb::FieldType::Timestamp);
}

// One field gets a null QString, the other an empty one; both have to reach the table as NULL.
void TestSessionDataModule::emptyTextIsStoredAsNull()
{
    TestDatabase db;
    SessionDataModule m(db.params());
    insertGoods(m, 2, Variant(QString()), Variant(QStringLiteral("")));
    QCOMPARE(count(m, QStringLiteral("NAIMENOVANIE IS NULL AND EDIZM IS NULL")), 1);
    // In SQL a comparison with NULL is not true, so the row stored above does not count here. A
    // row stored with empty text would.
    QCOMPARE(count(m, QStringLiteral("NAIMENOVANIE = ''")), 0);
}

// The limit counts characters, not bytes. The name has 30 copies of a five-character word, 150
// characters in all, but Cyrillic letters take two bytes each in UTF-8, so it is 271 bytes long
// once its last blank has become a letter. A limit of 150 bytes would refuse it.
void TestSessionDataModule::goodsNameOf150CharactersIsStoredWhole()
{
    TestDatabase db;
    SessionDataModule m(db.params());
    QString name;
    while (name.size() < 150)
        name += QStringLiteral("Ёлка ");
    name.truncate(150);
    // Without this the name would end in a blank, and a lost last character would be harder to
    // tell from trimming.
    name[149] = u'Я';
    insertGoods(m, 2, Variant(name), Variant(QStringLiteral("шт")));
    // insertGoods() committed, which closed the dataset, so this open reads the name back from the
    // table.
    m.fibDSTovar.open();
    QVERIFY(m.fibDSTovar.locate(QStringLiteral("KODNOMENLATURA"), i32(2)));
    QCOMPARE(m.fibDSTovar.fieldByName(QStringLiteral("NAIMENOVANIE")).asString(), name);

    // One more is refused, naming the field, and nothing is written.
    try {
        insertGoods(m, 3, Variant(name + u'!'), Variant(QStringLiteral("шт")));
        QFAIL("a 151-character name should be refused");
    } catch (const fb::Error& e) {
        QCOMPARE(e.message(),
                 QStringLiteral("The text for field NAIMENOVANIE is 151 characters long; the field holds at most 150"));
    }
    // The refused insertGoods() did not get to its commit. Committing here would make the row
    // permanent if it had been sent after all, so the count of 1 below shows that only the
    // 150-character name was written.
    m.fibTrDef.commit();
    QCOMPARE(count(m, QStringLiteral("1 = 1")), 1);
}

// Opens three datasets, edits goods 2 through one of them and commits. The transaction and all
// three must then be inactive, and opening a dataset must start a transaction again without any
// other call.
void TestSessionDataModule::commitClosesEveryDatasetAndTheNextOpenWorks()
{
    TestDatabase db(warehouseRows());
    SessionDataModule m(db.params());
    m.fibDSTovar.open();
    m.fibDSZakupli.open();
    m.fibDSProdaji.open();
    QVERIFY(m.fibDSTovar.locate(QStringLiteral("KODNOMENLATURA"), i32(2)));
    m.fibDSTovar.edit();
    m.fibDSTovar.fieldByName(QStringLiteral("KOLICHESTVOOST")).setValue(i32(5));
    m.fibDSTovar.post();
    m.fibTrDef.commit();
    QVERIFY(!m.fibTrDef.active());
    QVERIFY(!m.fibDSTovar.active() && !m.fibDSZakupli.active() && !m.fibDSProdaji.active());

    m.fibDSTovar.open();
    QVERIFY(m.fibTrDef.active());
    // The reopened dataset is positioned anew by its key before the field is read.
    QVERIFY(m.fibDSTovar.locate(QStringLiteral("KODNOMENLATURA"), i32(2)));
    QCOMPARE(m.fibDSTovar.fieldByName(QStringLiteral("KOLICHESTVOOST")).asInteger(), 5);
}

// Both sessions start editing goods 3 before either writes. The first post takes the row without
// committing, so the second must fail with a lock conflict. The price ends as 11, the first
// session's value, not 22.
void TestSessionDataModule::lockConflictBetweenSessionsFailsAtOnce()
{
    TestDatabase db(warehouseRows());
    SessionDataModule first(db.params());
    SessionDataModule second(db.params());
    for (SessionDataModule* m : {&first, &second}) {
        m->fibDSTovar.open();
        QVERIFY(m->fibDSTovar.locate(QStringLiteral("KODNOMENLATURA"), i32(3)));
        m->fibDSTovar.edit();
        m->fibDSTovar.fieldByName(QStringLiteral("CENA")).setValue(i32(m == &first ? 11 : 22));
    }
    first.fibDSTovar.post(); // not committed
    try {
        // The first session commits further down on this same thread, so a transaction that waited
        // for the lock would hang here for good.
        second.fibDSTovar.post();
        QFAIL("the second write should fail on the lock");
    } catch (const fb::Error& e) {
        QVERIFY(e.isLockConflict());
        QVERIFY2(e.message().startsWith(QStringLiteral("deadlock")), qPrintable(e.message()));
    }
    first.fibTrDef.commit();
    // The rollback ends the second transaction, so the open below starts a new one after the first
    // session's commit and can read its price.
    second.fibTrDef.rollback();
    second.fibDSTovar.open();
    QVERIFY(second.fibDSTovar.locate(QStringLiteral("KODNOMENLATURA"), i32(3)));
    QCOMPARE(second.fibDSTovar.fieldByName(QStringLiteral("CENA")).asInteger(), 11);
}

// The folder exists and only the file in it is missing. The constructor has to throw rather than
// leave an unconnected module, and the message has to name the path so that a wrong setting can be
// found.
void TestSessionDataModule::unreachableDatabaseFailsCreation()
{
    QTemporaryDir dir;
    fb::ConnectionParams params;
    params.databaseName = dir.filePath(QStringLiteral("missing.fdb"));
    try {
        SessionDataModule m(params);
        QFAIL("creation should fail");
    } catch (const fb::Error& e) {
        QVERIFY2(e.message().contains(params.databaseName), qPrintable(e.message()));
    }
}

void TestSessionDataModule::settings_data()
{
    QTest::addColumn<QString>("contents");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<QString>("error"); // empty: accepted

    // As Unix modes these two are rw-r--r-- and rw-------.
    const int shared = int(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
    const int privateOnly = int(QFile::ReadOwner | QFile::WriteOwner);
    const QString full = QStringLiteral("[Database]\nName=/srv/w.fdb\nUserName=CLERK\nPassword=s3cret\n"
                                        "LibraryName=/opt/fb/libfbclient.so\n");
    // This row and the next have the same contents and differ only in permissions, and the third
    // is shared but has no password. Together they show that it takes both a password and a
    // readable file to be refused.
    QTest::newRow("private file with a password") << full << privateOnly << QString();
    QTest::newRow("shared file with a password") << full << shared << QStringLiteral("can be read by group or others");
    QTest::newRow("shared file without a password")
        << QStringLiteral("[Database]\nName=/srv/w.fdb\n") << shared << QString();
    QTest::newRow("no database name") << QStringLiteral("[Database]\nUserName=SYSDBA\n") << privateOnly
                                      << QStringLiteral("sets no database");
}

// Writes the row's file with its permissions and loads it. Accepted rows go on to compare the
// values; refused ones must throw an error containing the row's text.
void TestSessionDataModule::settings()
{
    QFETCH(QString, contents);
    QFETCH(int, permissions);
    QFETCH(QString, error);

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tarvik.ini"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(contents.toUtf8());
    file.close();
    QVERIFY(file.setPermissions(QFile::Permissions(permissions)));
    try {
        const fb::ConnectionParams params = fb::loadConnectionSettings(path);
        QVERIFY2(error.isEmpty(), "the settings should have been refused");
        QCOMPARE(params.databaseName, QStringLiteral("/srv/w.fdb"));
        // CLERK stands only in the full file. The other accepted file gives just the database
        // name, so there the user and the library must come out as the defaults.
        if (contents.contains(QLatin1String("CLERK"))) {
            QCOMPARE(params.userName, QStringLiteral("CLERK"));
            QCOMPARE(params.password, QStringLiteral("s3cret"));
            QCOMPARE(params.libraryName, QStringLiteral("/opt/fb/libfbclient.so"));
        } else {
            QCOMPARE(params.userName, QStringLiteral("SYSDBA"));
            QCOMPARE(params.libraryName, QStringLiteral("libfbclient.so.2"));
        }
    } catch (const fb::Error& e) {
        QVERIFY2(!error.isEmpty() && e.message().contains(error), qPrintable(e.message()));
        // The message may name the file, but the password read from it must not appear in it.
        QVERIFY(!e.message().contains(QLatin1String("s3cret")));
    }
    // A settings file that does not exist is an error too, not a set of defaults.
    QVERIFY_THROWS_EXCEPTION(fb::Error, fb::loadConnectionSettings(dir.filePath(QStringLiteral("none.ini"))));
}

// The guiless main creates a QCoreApplication, so these tests need no display. The moc file is
// included because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestSessionDataModule)
#include "tst_sessiondatamodule.moc"
