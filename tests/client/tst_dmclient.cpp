#include "ClientSettings.h"
#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "untDMClient.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using automation::Variant;

class TestDMClient : public QObject {
    Q_OBJECT

private slots:
    void connectOpensTheFiveListsInOrder();
    void aSecondConnectionFetchesNothing();
    void connectToNoServerChangesNothing();
    void login_data();
    void login();
};

void TestDMClient::connectOpensTheFiveListsInOrder()
{
    TestDatabase db(true);
    TarvikUnderTest server(db.params());
    ClientSettings settings;
    settings.port = server.port();
    TdmdDMClient dm(settings);
    QCOMPARE(dm.MySocketConnection.dataSets(),
             (std::vector<remote::ClientDataSet*>{&dm.cdsTovar, &dm.cdsClient, &dm.cdsZakupki, &dm.cdsPostavshik,
                                                  &dm.cdsProdaji}));
    dm.MySocketConnection.open();
    for (remote::ClientDataSet* ds : dm.MySocketConnection.dataSets())
        QVERIFY2(ds->active(), qPrintable(ds->objectName()));
    QCOMPARE(dm.cdsTovar.recordCount(), 32);
    QCOMPARE(dm.cdsProdaji.fields().size(), std::size_t{10});
    QCOMPARE(dm.cdsProdaji.fields()[7].name, QStringLiteral("Nomenklatura"));
    // The sales' lookups were open before them; the purchases' suppliers were not yet.
    QCOMPARE(dm.cdsProdaji.fieldByName(QStringLiteral("Nomenklatura")).asString(),
             QString::fromUtf8("Болт М8х40 оцинкованный"));
    QVERIFY(!dm.cdsProdaji.fieldByName(QStringLiteral("Client")).isNull());
    QVERIFY(dm.cdsZakupki.fieldByName(QStringLiteral("Postavshik")).isNull());
    dm.RefreshAllDataSets();
    QCOMPARE(dm.cdsZakupki.fieldByName(QStringLiteral("Postavshik")).asString(), QString::fromUtf8("ООО «Метиз-Центр»"));
}

void TestDMClient::aSecondConnectionFetchesNothing()
{
    TestDatabase db(true);
    TarvikUnderTest server(db.params());
    ClientSettings settings;
    settings.port = server.port();
    TdmdDMClient dm(settings);
    dm.MySocketConnection.open();
    dm.MySocketConnection.close();
    {
        fb::Database direct(db.params());
        direct.open();
        fb::Transaction tr(direct);
        fb::Statement s(tr);
        s.setSql(QStringLiteral("DELETE FROM PRODAJI"));
        s.execute();
        tr.commit();
    }
    dm.MySocketConnection.open(); // the lists are open already: nothing is fetched
    QCOMPARE(dm.cdsProdaji.recordCount(), 20);
    dm.RefreshAllDataSets();
    QCOMPARE(dm.cdsProdaji.recordCount(), 0);
    dm.RefreshAllDataSets(); // over an empty list as well
}

void TestDMClient::connectToNoServerChangesNothing()
{
    ClientSettings settings;
    settings.port = remote::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort(); // nobody there now
    TdmdDMClient dm(settings);
    try {
        dm.MySocketConnection.open();
        QFAIL("the connection should fail");
    } catch (const remote::ConnectionError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Connection refused")), qPrintable(e.message()));
    }
    QVERIFY(!dm.MySocketConnection.connected());
    QVERIFY(!dm.cdsTovar.active());
}

void TestDMClient::login_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right pair") << true << QStringLiteral("7") << QStringLiteral("1234") << true;
    QTest::newRow("wrong password") << true << QStringLiteral("7") << QStringLiteral("1235") << false;
    QTest::newRow("wrong ID") << true << QStringLiteral("70") << QStringLiteral("1234") << false;
    QTest::newRow("empty pair") << true << QString() << QString() << false;
    QTest::newRow("no login set") << false << QString() << QString() << false;
    QTest::newRow("no login set, any pair") << false << QStringLiteral("7") << QStringLiteral("1234") << false;
}

void TestDMClient::login()
{
    QFETCH(bool, configured);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("melnor.ini"));
    if (configured)
        setClientLogin(path, QStringLiteral("7"), QStringLiteral("1234"));
    const ClientSettings settings = ClientSettings::load(path);
    QCOMPARE(settings.acceptsLogin(id, password), accepted);
    if (configured) {
        // Only a hash is kept, in a file of the owner's alone.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(!contents.contains("1234"));
        QVERIFY(contents.contains("$argon2id$"));
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

QTEST_GUILESS_MAIN(TestDMClient)
#include "tst_dmclient.moc"
