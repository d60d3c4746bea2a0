/*
 * Tests a client's data module and its settings against an application server that runs inside the
 * test on a database filled with known rows. The server tests go through the same steps: build the
 * database, start the server from its parameters, put the server's port into the settings, then
 * build the module from them and open its connection. The other tests need no server: they write
 * an ini file into a temporary folder, load it and compare the outcome, or call a plain function.
 * Table-driven tests take their rows from the slot of the same name ending in _data. The test
 * class has no fields, so nothing passes from one test to the next.
 */
#include "ClientSettings.h"
#include "ConnectionCheck.h"
#include "OwnAddress.h"
#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "WarehouseRows.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "untDMClient.h"

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

using core::Variant;
using melnor::ClientSettings;
using melnor::ownAddressOf;
using melnor::reportedAddress;
using melnor::setClientLogin;
using melnor::TdmdDMClient;

namespace {

// melnor.ini in the folder, holding `ini`; empty when it cannot be written.
QString settingsFile(const QTemporaryDir& dir, const QByteArray& ini)
{
    const QString path = dir.filePath(QStringLiteral("melnor.ini"));
    QFile file(path);
    // A short write counts as a failure too, because write() returns the number of bytes taken, or
    // -1. The file is closed when the function returns, so a caller can load it straight away.
    if (!file.open(QIODevice::WriteOnly) || file.write(ini) != ini.size())
        return {};
    return path;
}

} // namespace

// Qt Test runs each private slot as a test, except the ones ending in _data, which it calls first
// to fill the table for the slot they are named after. Renaming one of a pair without the other
// cuts the test off from its rows.
class TestDMClient : public QObject {
    Q_OBJECT

private slots:
    void connectOpensTheFiveListsInOrder();
    void aSecondConnectionFetchesNothing();
    void connectToNoServerChangesNothing();
    void checkSaysWhereHowAndWhat();
    void login_data();
    void login();
    void setLoginTakesDigitsOnly_data();
    void setLoginTakesDigitsOnly();
    void aLoginOthersCanReadIsRefused_data();
    void aLoginOthersCanReadIsRefused();
    void plainTcpToAnotherMachine_data();
    void plainTcpToAnotherMachine();
    void wholeDocumentSetting_data();
    void wholeDocumentSetting();
    void reportedAddress_data();
    void reportedAddress();
    void reportedAddressOverARealConnection();
};

void TestDMClient::connectOpensTheFiveListsInOrder()
{
    TestDatabase db(warehouseRows());
    TarvikUnderTest server(db.params());
    ClientSettings settings;
    // The port is known only once the server runs, and open() takes no arguments, so it has to be
    // in the settings before the module is built from them.
    settings.port = server.port();
    TdmdDMClient dm(settings);
    // Pointers are compared, so this pins both the members and their order. The lookup checks
    // below depend on it: sales come last, after goods and clients, while purchases are third and
    // suppliers fourth.
    QCOMPARE(dm.dataSets(), (std::vector<clientdata::ClientDataSet*>{&dm.cdsTovar, &dm.cdsClient, &dm.cdsZakupki,
                                                                     &dm.cdsPostavshik, &dm.cdsProdaji}));
    dm.MySocketConnection.open();
    for (clientdata::ClientDataSet* ds : dm.dataSets())
        QVERIFY2(ds->active(), qPrintable(ds->objectName()));
    QCOMPARE(dm.cdsTovar.recordCount(), 8);
    QCOMPARE(dm.cdsProdaji.fields().size(), std::size_t{10});
    // The position is checked as well as the name: this lookup must stay the eighth of the ten
    // fields.
    QCOMPARE(dm.cdsProdaji.fields()[7].name, QStringLiteral("Nomenklatura"));
    // The sales' lookups were open before them; the purchases' suppliers were not yet.
    QCOMPARE(dm.cdsProdaji.fieldByName(QStringLiteral("Nomenklatura")).asString(),
             QString::fromUtf8("Болт М8х40 оцинкованный"));
    QVERIFY(!dm.cdsProdaji.fieldByName(QStringLiteral("Client")).isNull());
    QVERIFY(dm.cdsZakupki.fieldByName(QStringLiteral("Postavshik")).isNull());
    // With all five lists open by now, a refresh can fill the supplier names that the first pass
    // left null. Opening suppliers ahead of purchases would break the null check above.
    dm.RefreshAllDataSets();
    QCOMPARE(dm.cdsZakupki.fieldByName(QStringLiteral("Postavshik")).asString(),
             QString::fromUtf8("ООО «Метиз-Центр»"));
}

// Tells kept rows from fetched ones by deleting the sales behind the client's back: a list still
// showing 7 was not fetched again, and one showing 0 was.
void TestDMClient::aSecondConnectionFetchesNothing()
{
    TestDatabase db(warehouseRows());
    TarvikUnderTest server(db.params());
    ClientSettings settings;
    settings.port = server.port();
    TdmdDMClient dm(settings);
    dm.MySocketConnection.open();
    dm.MySocketConnection.close();
    {
        // A connection of its own, past the server under test, so the client gets no sign of the
        // change. The block ends it before the client reconnects.
        fb::Database direct(db.params());
        direct.open();
        fb::Transaction tr(direct);
        fb::Statement s(tr);
        s.setSql(QStringLiteral("DELETE FROM PRODAJI"));
        s.execute();
        // Other transactions see the deletion only after the commit. Without it the refresh below
        // would still find the 7 sales.
        tr.commit();
    }
    dm.MySocketConnection.open(); // the lists are open already: nothing is fetched
    QCOMPARE(dm.cdsProdaji.recordCount(), 7);
    dm.RefreshAllDataSets();
    QCOMPARE(dm.cdsProdaji.recordCount(), 0);
    dm.RefreshAllDataSets(); // over an empty list as well
}

// The administrator's check of a workstation: where it got, how, and what the lists hold; or why not.
void TestDMClient::checkSaysWhereHowAndWhat()
{
    TestDatabase db(warehouseRows());
    const testing::Certificates certificates;
    certificates.small();
    // Both servers use one database, so the same ending about the lists is expected from each;
    // they differ only in whether they were given certificates.
    TarvikUnderTest plain(db.params());
    TarvikUnderTest secure(db.params(), certificates);
    ClientSettings settings;
    settings.port = plain.port();
    // Sales and purchases are counted in the database, while the 8 goods are written out, so a
    // change to the number of goods in the test rows has to be repeated here.
    const QString lists = QStringLiteral("; the server lists 8 goods, %1 sales and %2 purchases")
                              .arg(db.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM PRODAJI")).toInt32())
                              .arg(db.scalar(QStringLiteral("SELECT COUNT(*) AS V FROM ZAKUPKI")).toInt32());
    QCOMPARE(melnor::checkConnection(settings),
             QStringLiteral("Connected to 127.0.0.1:%1 over plain TCP").arg(plain.port()) + lists);

    settings.port = secure.port();
    const tls::ClientConfig workstation = certificates.client();
    // The same settings object now also names a CA and a key pair, and that is what turns the
    // expected text from plain TCP to TLS.
    settings.caFile = workstation.caFile;
    settings.certificateFile = workstation.certificateFile;
    settings.keyFile = workstation.keyFile;
    QCOMPARE(melnor::checkConnection(settings),
             QStringLiteral("Connected to 127.0.0.1:%1 over TLS with the certificate %2")
                     .arg(secure.port())
                     .arg(workstation.certificateFile) +
                 lists);

    // The CA stays set, so the client still speaks TLS and lacks only a certificate of its own.
    settings.certificateFile.clear();
    settings.keyFile.clear();
    // Declared outside the try block so that a check which raises nothing leaves it empty and
    // fails the test below.
    QString refusal;
    try {
        melnor::checkConnection(settings);
    } catch (const core::Error& e) {
        refusal = e.message();
    }
    QVERIFY2(refusal.contains(QStringLiteral("the server takes only workstations with a certificate signed by its CA")),
             qPrintable(refusal));
}

void TestDMClient::connectToNoServerChangesNothing()
{
    ClientSettings settings;
    // Port 0 lets the system pick a free port. The listening socket is a temporary that is gone at
    // the end of this statement, which leaves a number where a connection is refused.
    settings.port = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort(); // nobody there now
    TdmdDMClient dm(settings);
    try {
        dm.MySocketConnection.open();
        QFAIL("the connection should fail");
    } catch (const remote::ConnectionError& e) {
        QVERIFY2(e.message().contains(QStringLiteral("Connection refused")), qPrintable(e.message()));
    }
    // A failed open must leave nothing half done: no connection, and not even the first list open.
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
    // The wrong ID begins with the right one, so a comparison by prefix would let it through.
    QTest::newRow("wrong ID") << true << QStringLiteral("70") << QStringLiteral("1234") << false;
    QTest::newRow("empty pair") << true << QString() << QString() << false;
    // An empty pair must not match a login that was never set, although both sides are empty.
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
    // Without a configured login the file does not exist at this point, and loading it must still
    // succeed.
    const ClientSettings settings = ClientSettings::load(path);
    QCOMPARE(settings.acceptsLogin(id, password), accepted);
    if (configured) {
        // Only a hash is kept, in a file of the owner's alone.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray contents = file.readAll();
        QVERIFY(!contents.contains("1234"));
        QVERIFY(contents.contains("$argon2id$"));
        // The mask keeps only the two read bits: owner-only access leaves nothing, while a
        // group-readable file would leave ReadGroup and fail.
        QCOMPARE(file.permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    }
}

void TestDMClient::setLoginTakesDigitsOnly_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("digits") << QStringLiteral("1001") << QStringLiteral("0815") << true;
    QTest::newRow("letters in the ID") << QStringLiteral("abc") << QStringLiteral("1234") << false;
    QTest::newRow("a blank in the password") << QStringLiteral("7") << QStringLiteral("pass word") << false;
    QTest::newRow("a trailing blank") << QStringLiteral("7") << QStringLiteral("1234 ") << false;
    // These are Arabic-Indic digits. QChar::isDigit() accepts them, so a check built on it would
    // fail this row.
    QTest::newRow("digits of another script") << QStringLiteral("7") << QString::fromUtf8("١٢٣") << false;
    QTest::newRow("empty password") << QStringLiteral("7") << QString() << false;
}

void TestDMClient::setLoginTakesDigitsOnly()
{
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("melnor.ini"));
    // A known login is set first, so that the end of the test can tell whether the row's pair
    // replaced it.
    setClientLogin(path, QStringLiteral("7"), QStringLiteral("1234"));
    try {
        setClientLogin(path, id, password);
        QVERIFY2(accepted, "a login that cannot be typed was set");
    } catch (const core::Error& e) {
        QVERIFY2(!accepted, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("ID and a password")) ||
                     e.message().contains(QStringLiteral("only the digits 0 to 9")),
                 qPrintable(e.message()));
    }
    // A refused login leaves the one there was.
    const ClientSettings settings = ClientSettings::load(path);
    QCOMPARE(settings.acceptsLogin(id, password), accepted);
    // Exactly one of the two pairs works afterwards. 1001 with 0815 is taken, so 7 with 1234 stops
    // working; "1234 " is refused, so 1234 still works, and the blank is not trimmed at login
    // either. A row holding 7 and 1234 itself would make these two lines contradict each other.
    QCOMPARE(settings.acceptsLogin(QStringLiteral("7"), QStringLiteral("1234")), !accepted);
}

void TestDMClient::aLoginOthersCanReadIsRefused_data()
{
    QTest::addColumn<bool>("withLogin");
    QTest::addColumn<int>("permissions");
    QTest::addColumn<bool>("refused");
    const int owner = int(QFile::ReadOwner | QFile::WriteOwner);
    QTest::newRow("private") << true << owner << false;
    QTest::newRow("group can read") << true << (owner | int(QFile::ReadGroup)) << true;
    QTest::newRow("others can read") << true << (owner | int(QFile::ReadOther)) << true;
    // It is the login that must stay private, not the file: with only a port in it, others may
    // read it.
    QTest::newRow("no login, others can read") << false << (owner | int(QFile::ReadOther)) << false;
}

void TestDMClient::aLoginOthersCanReadIsRefused()
{
    QFETCH(bool, withLogin);
    QFETCH(int, permissions);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("melnor.ini"));
    if (withLogin) {
        setClientLogin(path, QStringLiteral("7"), QStringLiteral("1234"));
    } else {
        // QSettings writes its file at the latest when it is destroyed, at the end of this block.
        // The permissions below can only be set on a file that exists.
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Server/Port"), 2110);
    }
    QVERIFY(QFile::setPermissions(path, QFile::Permissions(permissions)));
    try {
        const ClientSettings settings = ClientSettings::load(path);
        QVERIFY2(!refused, "a readable login hash was accepted");
        // Reached only by rows that load: the private file accepts its login, and the file without
        // one accepts nobody.
        QCOMPARE(settings.acceptsLogin(QStringLiteral("7"), QStringLiteral("1234")), withLogin);
    } catch (const core::Error& e) {
        QVERIFY2(refused, qPrintable(e.message()));
        QVERIFY2(e.message().contains(QStringLiteral("chmod 600")), qPrintable(e.message()));
    }
}

void TestDMClient::plainTcpToAnotherMachine_data()
{
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("refused");
    const QByteArray none("[Server]\nPort=2110\n"), wanted("[Server]\nPlainTCP=true\n");
    QTest::newRow("loopback") << QStringLiteral("127.0.0.1") << none << false;
    QTest::newRow("Debian's host name address") << QStringLiteral("127.0.1.1") << none << false;
    QTest::newRow("IPv6 loopback") << QStringLiteral("::1") << none << false;
    // The same address comes back in the last row with PlainTCP=true, so only that setting can
    // account for the different outcome.
    QTest::newRow("another machine") << QStringLiteral("10.0.0.7") << none << true;
    QTest::newRow("another machine, IPv6") << QStringLiteral("fd00::7") << none << true;
    QTest::newRow("another machine, plain TCP wanted") << QStringLiteral("10.0.0.7") << wanted << false;
}

// Without TLS, a server on another machine could be anyone on the way: the connection is refused
// before the hello, unless plain TCP is wanted there.
void TestDMClient::plainTcpToAnotherMachine()
{
    QFETCH(QString, peer);
    QFETCH(QByteArray, ini);
    QFETCH(bool, refused);
    QTemporaryDir dir;
    const QString path = settingsFile(dir, ini);
    QVERIFY(!path.isEmpty());
    // The rule is called directly with an address and no connection is made, so the machines in
    // the table need not exist. An empty result means that plain TCP is allowed.
    const QString refusal = melnor::plainTcpRefusal(peer, ClientSettings::load(path).plainTcp);
    QCOMPARE(!refusal.isEmpty(), refused);
    // The text is a Russian line for the user, a line break, then English for the administrator.
    // arg() binds tighter than the plus sign, so the address goes into the English part only.
    if (refused)
        QCOMPARE(refusal,
                 QString::fromUtf8("Соединение с сервером на другом компьютере не было бы защищено. Обратитесь "
                                   "к администратору (настройки Melnor: [Server] CAFile или PlainTCP).\n") +
                     QStringLiteral("The application server at %1 is on another machine, and the connection to it "
                                    "would not be encrypted: set [Server] CAFile to the CA that signs the "
                                    "server's certificate (TLS), or PlainTCP=true in [Server] if plain TCP is "
                                    "wanted there")
                         .arg(peer));
}

void TestDMClient::wholeDocumentSetting_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("whole"); // 1, 0; -1: the file is refused
    // A missing key means true, unlike a key with an empty value, which is refused further down.
    QTest::newRow("not set") << QByteArray("[Server]\nPort=2110\n") << 1;
    QTest::newRow("true") << QByteArray("[Documents]\nWholeDocument=true\n") << 1;
    QTest::newRow("TRUE") << QByteArray("[Documents]\nWholeDocument=TRUE\n") << 1;
    QTest::newRow("false") << QByteArray("[Documents]\nWholeDocument=false\n") << 0;
    QTest::newRow("False") << QByteArray("[Documents]\nWholeDocument=False\n") << 0;
    // QVariant's own conversion to bool would read "yes" as true, and "0" or an empty text as
    // false, without complaint. These rows demand a refusal instead.
    QTest::newRow("yes") << QByteArray("[Documents]\nWholeDocument=yes\n") << -1;
    QTest::newRow("0") << QByteArray("[Documents]\nWholeDocument=0\n") << -1;
    QTest::newRow("empty") << QByteArray("[Documents]\nWholeDocument=\n") << -1;
    // The quotes keep the blank, since QSettings drops trailing blanks from an unquoted value.
    QTest::newRow("a blank after it") << QByteArray("[Documents]\nWholeDocument=\"false \"\n") << -1;
}

void TestDMClient::wholeDocumentSetting()
{
    QFETCH(QByteArray, ini);
    QFETCH(int, whole);
    QTemporaryDir dir;
    const QString path = settingsFile(dir, ini);
    QVERIFY(!path.isEmpty());
    try {
        const ClientSettings settings = ClientSettings::load(path);
        // A row with -1 that loads stops here, so the comparison below only sees 1 for true and 0
        // for false.
        QVERIFY2(whole >= 0, "a value that is neither true nor false was taken");
        QCOMPARE(settings.wholeDocument, whole == 1);
    } catch (const core::Error& e) {
        QVERIFY2(whole < 0, qPrintable(e.message()));
        QCOMPARE(e.message(), QStringLiteral("[Documents] WholeDocument must be true or false"));
    }
}

void TestDMClient::reportedAddress_data()
{
    QTest::addColumn<QString>("hostAddress");
    QTest::addColumn<bool>("serverIsLocal");
    QTest::addColumn<QString>("reported");
    const QString connection = QStringLiteral("192.168.7.20"); // this end of the connection to the server
    QTest::newRow("a real address, remote server")
        << QStringLiteral("192.168.7.21") << false << QStringLiteral("192.168.7.21");
    QTest::newRow("a real address, local server")
        << QStringLiteral("192.168.7.21") << true << QStringLiteral("192.168.7.21");
    QTest::newRow("Debian's 127.0.1.1, remote server") << QStringLiteral("127.0.1.1") << false << connection;
    QTest::newRow("Debian's 127.0.1.1, local server")
        << QStringLiteral("127.0.1.1") << true << QStringLiteral("127.0.1.1");
    QTest::newRow("127.0.0.1, remote server") << QStringLiteral("127.0.0.1") << false << connection;
    QTest::newRow("name does not resolve, remote server") << QString() << false << connection;
    QTest::newRow("name does not resolve, local server") << QString() << true << connection;
    QTest::newRow("no host name") << QStringLiteral("0.0.0.0") << false << connection;
}

void TestDMClient::reportedAddress()
{
    QFETCH(QString, hostAddress);
    QFETCH(bool, serverIsLocal);
    QFETCH(QString, reported);
    // The namespace has to be spelled out: inside this class the plain name finds the test slot,
    // which takes no arguments.
    QCOMPARE(melnor::reportedAddress(hostAddress, serverIsLocal, QStringLiteral("192.168.7.20")), reported);
}

void TestDMClient::reportedAddressOverARealConnection()
{
    TestDatabase db(warehouseRows());
    TarvikUnderTest server(db.params());
    ClientSettings settings;
    settings.port = server.port();
    TdmdDMClient dm(settings);
    QVERIFY(dm.MySocketConnection.localAddress().isEmpty()); // closed
    dm.MySocketConnection.open();
    QCOMPARE(dm.MySocketConnection.localAddress(), QStringLiteral("127.0.0.1"));
    // A host name that does not resolve, whatever this machine's hosts file holds.
    QCOMPARE(ownAddressOf(QStringLiteral("melnor-no-such-host.invalid")), QString());
    // The server counts as local here, yet the empty address still falls back to this end of the
    // connection.
    QCOMPARE(melnor::reportedAddress(ownAddressOf(QStringLiteral("melnor-no-such-host.invalid")), true,
                                     dm.MySocketConnection.localAddress()),
             QStringLiteral("127.0.0.1"));
    // The local address goes with the connection, so it has to be read while that is open.
    dm.MySocketConnection.close();
    QVERIFY(dm.MySocketConnection.localAddress().isEmpty());
}

// Runs the tests under a QCoreApplication, so no display is needed. The moc file is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestDMClient)
#include "tst_dmclient.moc"
