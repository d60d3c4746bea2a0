/*
 * Drives the Melnor client's own forms against a live test server, from splash through login,
 * locking and refreshing to exit, and checks what the storekeeper would see. Each test builds its
 * client with startClient() after the fixture has a server up. The test then clicks buttons or
 * sends keys and reads the global forms, dmdDMClient and CurrentUser. Error boxes do not stop the
 * run: they collect in m_boxes, where the tests compare their texts. Port assignments and change
 * notices arrive through the event loop, so checks on them wait with QTRY macros instead of
 * reading once.
 */
#include "Certificates.h"
#include "MelnorProgram.h"
#include "TarvikFixture.h"
#include "TarvikProgram.h"
#include "WarehouseRows.h"
#include "changes/ChangeListener.h"
#include "notice/NoticeLine.h"
#include "start/UserAdmin.h"
#include "ui/MessageBoxes.h"
#include "untDMClient.h"
#include "untEnterClient.h"
#include "untGlobClient.h"
#include "untStartFormClient.h"
#include "untStudentMainClient.h"
#include "untUnlockClient.h"
#include "window/untMainServer.h"

#include <QKeyEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using melnor::ClientSettings;
using melnor::CurrentUser;
using melnor::dmdDMClient;
using melnor::frmEnterClient;
using melnor::frmStartFormClient;
using melnor::frmStudentMainClient;
using melnor::frmUnlockClient;
using melnor::MelnorProgram;
using melnor::setClientLogin;

// Qt Test runs init() and cleanup() around each test, and around each row of a data-driven one, so
// no row inherits another's server, settings or login. The _data functions run before init() and
// must not use the fixture.
class TestMelnor : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void splashHandsOverAndItsClosingEnds();
    void connectOpensTheListsAndMovesTheListener();
    void connectToNoServerShowsTheErrorAndChangesNothing();
    void connectOverTls_data();
    void connectOverTls();
    void portAssignmentAfterDisconnectIsDropped();
    void keyFilter_data();
    void keyFilter();
    void login_data();
    void login();
    void changeNoticeOffersOneRefresh();
    void aLineThatIsNoNoticeLeavesTheListenerListening();
    void aStockChangeThroughAnotherServerOffersARefresh();
    void lockAndUnlock();
    void theKeyboardAlone_data();
    void theKeyboardAlone();
    void passwordsShowAsterisks();
    void updateLeavesTheFocusWhereItWas();
    void closingTheWindowReturnsToLogin();

private:
    // Without a login, melnor.ini gets no ID or password; without the real server, the client is
    // pointed at a port where nobody listens.
    void startClient(bool withLogin = true, bool toRealServer = true);
    // Needs startClient() with its defaults first: the ID and password typed here are the ones it
    // writes to melnor.ini.
    void connectAndLogIn();

    // The client under test, empty until startClient(). The tests touch the forms only after that
    // call.
    std::unique_ptr<MelnorProgram> m_program;
};

void TestMelnor::init() { setUp(warehouseRows()); }

void TestMelnor::cleanup()
{
    // The client goes first, while the server it may still be connected to is running; tearDown()
    // then takes the fixture apart.
    m_program.reset();
    tearDown();
}

void TestMelnor::startClient(bool withLogin, bool toRealServer)
{
    // The settings file lies in the test's own folder. A test may write it beforehand, as
    // connectOverTls() does with its [Server] section; setClientLogin() then adds the login to the
    // same file.
    const QString path = m_dir->filePath(QStringLiteral("melnor.ini"));
    if (withLogin)
        setClientLogin(path, QStringLiteral("7"), QStringLiteral("1234"));
    ClientSettings settings = ClientSettings::load(path);
    // For the unreachable case, listening on port 0 makes the system pick a free port. The
    // temporary socket is gone at the end of this statement, so the number remains but a
    // connection to it is refused. The port is set after load() so that it overrides whatever the
    // file gives.
    settings.port = toRealServer ? m_server->port() : net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort();
    m_program = std::make_unique<MelnorProgram>(settings);
}

void TestMelnor::connectAndLogIn()
{
    // click() works on a form that was never shown, so the login window need not be visible here.
    frmEnterClient->btnConnect->click();
    QVERIFY(m_boxes.shown.empty());
    frmEnterClient->txtID->setText(QStringLiteral("7"));
    frmEnterClient->txtPassword->setText(QStringLiteral("1234"));
    // click() does nothing on a disabled button, and Enter is enabled only once both fields have
    // text, so the fields have to be filled first.
    frmEnterClient->btnEnter->click();
    QVERIFY(frmStudentMainClient->isVisible());
}

void TestMelnor::splashHandsOverAndItsClosingEnds()
{
    startClient();
    // The spy is attached before start(), so an end signalled too early would be counted as well
    // and the final count would not be 1.
    QSignalSpy ended(m_program.get(), &MelnorProgram::ended);
    m_program->start();
    QVERIFY(frmStartFormClient->isVisible());
    QCOMPARE(frmStartFormClient->size(), QSize(568, 311));
    QCOMPARE(frmStartFormClient->pos(), QPoint(200, 200));
    QVERIFY(frmStartFormClient->windowFlags() & Qt::FramelessWindowHint);
    QVERIFY(!frmEnterClient->isVisible());
    // The splash gives way on its own timer, so the test waits up to three seconds for the login
    // window. Afterwards the timer must be stopped, or it would hand over again.
    QTRY_VERIFY_WITH_TIMEOUT(frmEnterClient->isVisible(), 3000);
    QVERIFY(!frmStartFormClient->isVisible());
    QVERIFY(!frmStartFormClient->tmrStart->isActive());
    QCOMPARE(frmEnterClient->windowTitle(), QString::fromUtf8("Авторизация"));
    QCOMPARE(frmEnterClient->pos(), QPoint(0, 0));

    frmEnterClient->btnExit->click(); // shows the splash again and closes it: the end
    QCOMPARE(ended.count(), 1);
}

void TestMelnor::connectOpensTheListsAndMovesTheListener()
{
    startClient();
    frmEnterClient->btnConnect->click();
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    for (clientdata::ClientDataSet* ds : dmdDMClient->dataSets())
        QVERIFY2(ds->active(), qPrintable(ds->objectName()));
    // Connecting opens the lists but leaves the purchases' supplier names empty. They are filled
    // by the refresh that comes with showing the main window, which login() checks.
    QVERIFY(dmdDMClient->cdsZakupki.fieldByName(QStringLiteral("Postavshik")).isNull());
    QVERIFY(!frmEnterClient->btnConnect->isEnabled());
    QVERIFY(frmEnterClient->btnDisconnect->isEnabled() && frmEnterClient->txtID->isEnabled());
    // The server's window sends the port to port 5000 of the reported address; the listener moves.
    QTRY_COMPARE(frmEnterClient->TcpServerDM().port(), std::uint16_t{5001});
    QVERIFY(frmEnterClient->TcpServerDM().isOpen());
    // The server's window learns of the client through the event loop too, so its list is polled.
    QTRY_COMPARE(m_window->lbxClients->count(), 1);

    // Disconnect must undo what Connect did: listener closed, Connect offered again, the ID field
    // disabled and the user's status back to 0.
    frmEnterClient->btnDisconnect->click();
    QVERIFY(!frmEnterClient->TcpServerDM().isOpen());
    QVERIFY(frmEnterClient->btnConnect->isEnabled() && !frmEnterClient->txtID->isEnabled());
    QCOMPARE(CurrentUser.Status.toInt32(), 0);
}

void TestMelnor::connectToNoServerShowsTheErrorAndChangesNothing()
{
    startClient(true, false);
    frmEnterClient->btnConnect->click();
    // Exactly one box: a failed connection must not bring a second error from the lists that could
    // not open. The checks below make sure that nothing was left half connected.
    QCOMPARE(m_boxes.shown.size(), std::size_t{1});
    QVERIFY2(m_boxes.shown[0].text.contains(QStringLiteral("Connection refused")), qPrintable(m_boxes.shown[0].text));
    QVERIFY(frmEnterClient->btnConnect->isEnabled());
    QVERIFY(!frmEnterClient->btnDisconnect->isEnabled());
    QVERIFY(!dmdDMClient->cdsTovar.active());
    QVERIFY(!frmEnterClient->TcpServerDM().isOpen());
}

// The expected text keeps %1 for the port, because this function runs before init() has started a
// server. The test fills the port in when it compares.
void TestMelnor::connectOverTls_data()
{
    QTest::addColumn<bool>("withCertificate");
    QTest::addColumn<QString>("box"); // empty: connected
    QTest::newRow("workstation certificate") << true << QString();
    QTest::newRow("no workstation certificate")
        << false
        << QString::fromUtf8("Не удалось установить защищённое соединение с сервером. Обратитесь к администратору "
                             "(настройки Melnor: [Server] CAFile, CertificateFile, KeyFile).\n"
                             "No secure connection to the application server at 127.0.0.1:%1: the server takes only "
                             "workstations with a certificate signed by its CA: set [Server] CertificateFile and "
                             "KeyFile");
}

// The storekeeper's settings as the README shows them, with certificates the script made: Connect
// opens the lists over TLS, or says in the error box why the server refused the workstation.
void TestMelnor::connectOverTls()
{
    QFETCH(bool, withCertificate);
    QFETCH(QString, box);
    const testing::Certificates certs(m_dir->filePath(QStringLiteral("certs")));
    // Makes the workstation's certificate and key, which the settings below name by paths under
    // certs.
    QVERIFY_THROWS_NO_EXCEPTION(certs.small(QStringLiteral("store1")));
    remote::DispatcherSettings secure;
    secure.tls = certs.server();
    secure.log = [](const QString&) {};
    // Starts the server again with TLS on the same database. This has to come before
    // startClient(), which reads the port of the server then running.
    startServer(m_db->params(), secure);
    {
        // The block's end closes the file, which writes it out before startClient() opens the same
        // path to add the login and load the settings.
        QFile ini(m_dir->filePath(QStringLiteral("melnor.ini")));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        ini.write("[Server]\nCAFile=certs/ca.pem\n");
        if (withCertificate)
            ini.write("CertificateFile=certs/workstations/store1.pem\nKeyFile=certs/workstations/store1.key\n");
    }
    startClient(true, true);
    frmEnterClient->btnConnect->click();
    // An empty expected text stands for success: no box, and a goods list that is not only open
    // but holds rows fetched over the secure connection.
    if (box.isEmpty()) {
        QVERIFY(m_boxes.shown.empty());
        QVERIFY(dmdDMClient->cdsTovar.active());
        QVERIFY(dmdDMClient->cdsTovar.recordCount() > 0);
        return;
    }
    QCOMPARE(m_boxes.shown.size(), std::size_t{1});
    QCOMPARE(m_boxes.shown[0].text, box.arg(m_server->port()));
    QVERIFY(frmEnterClient->btnConnect->isEnabled());
    QVERIFY(!dmdDMClient->cdsTovar.active());
}

namespace {

// Presses Disconnect just before the login window carries out the next notice handed to it, as a
// storekeeper would whose Disconnect came while the port assignment was on its way.
class DisconnectBeforeNextNotice : public QObject {
public:
    // True until the first notice has been met. The test also reads it to learn that the notice
    // has arrived.
    bool armed = true;

protected:
    // A call queued to the login window reaches it as a MetaCall event, and a filter sees an event
    // before its receiver does. Clicking Disconnect here therefore puts it just ahead of the
    // queued call. Returning false lets the event go on, so the window still carries out the
    // notice, now without a connection.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (armed && watched == frmEnterClient && event->type() == QEvent::MetaCall) {
            // Cleared before the click, so that another MetaCall delivered while the click is
            // being handled does not press Disconnect again.
            armed = false;
            frmEnterClient->btnDisconnect->click();
        }
        return false;
    }
};

} // namespace

void TestMelnor::portAssignmentAfterDisconnectIsDropped()
{
    startClient();
    DisconnectBeforeNextNotice disconnect;
    // Installed before Connect, so that the assignment cannot reach the window unseen.
    frmEnterClient->installEventFilter(&disconnect);
    frmEnterClient->btnConnect->click();
    QTRY_VERIFY(!disconnect.armed); // the assignment arrived, and was carried out after the Disconnect
    frmEnterClient->removeEventFilter(&disconnect);
    QVERIFY(!frmEnterClient->TcpServerDM().isOpen()); // it opened no listener for a connection that is gone
    QVERIFY(frmEnterClient->btnConnect->isEnabled());
    // That something does not happen can only be checked after a while: a listener opened late
    // would show up in these 100 ms.
    QTest::qWait(100);
    QVERIFY(!frmEnterClient->TcpServerDM().isOpen());

    frmEnterClient->btnConnect->click(); // the next connection's assignment is carried out
    // The listener starts on port 5000 and moves when assigned a port, so being open is not
    // enough; a port above 5000 shows that the assignment was carried out.
    QTRY_VERIFY(frmEnterClient->TcpServerDM().isOpen() && frmEnterClient->TcpServerDM().port() > 5000);
}

// In the backspace row "12" loses its 2 and then takes the 3, giving "13". In "1a2" the letter
// brings the box and is dropped, and the 2 after it is still accepted, giving "12".
void TestMelnor::keyFilter_data()
{
    QTest::addColumn<QString>("keys"); // '\b' backspace, '\r' carriage return
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("focusMoved");
    QTest::newRow("digits") << QStringLiteral("0729") << QStringLiteral("0729") << false << false;
    QTest::newRow("backspace") << QStringLiteral("12\b3") << QStringLiteral("13") << false << false;
    QTest::newRow("letter refused") << QStringLiteral("1a2") << QStringLiteral("12") << true << false;
    QTest::newRow("Cyrillic letter refused") << QString::fromUtf8("1ж") << QStringLiteral("1") << true << false;
    QTest::newRow("carriage return moves on") << QStringLiteral("5\r") << QStringLiteral("5") << false << true;
}

void TestMelnor::keyFilter()
{
    QFETCH(QString, keys);
    QFETCH(QString, text);
    QFETCH(bool, refused);
    QFETCH(bool, focusMoved);
    startClient();
    frmEnterClient->show();
    // The ID field is disabled until the client is connected, and a disabled field cannot take the
    // focus.
    frmEnterClient->btnConnect->click();
    frmEnterClient->txtID->setFocus();
    // Backspace and Return go as real key presses, since they are recognised by their key code;
    // the other characters carry their text in the event.
    for (QChar c : keys) {
        if (c == u'\b')
            QTest::keyClick(frmEnterClient->txtID, Qt::Key_Backspace);
        else if (c == u'\r')
            QTest::keyClick(frmEnterClient->txtID, Qt::Key_Return);
        else {
            // As a keyboard delivers a character (QTest's helpers know ASCII only).
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QApplication::sendEvent(frmEnterClient->txtID, &press);
        }
    }
    QCOMPARE(frmEnterClient->txtID->text(), text);
    QCOMPARE(m_boxes.texts(), refused ? QStringList{QString::fromUtf8("Недопустимый символ!")} : QStringList{});
    // The window's own focusWidget() is asked, not the application's, because it also answers when
    // the window is not active.
    if (focusMoved)
        QCOMPARE(frmEnterClient->focusWidget(), frmEnterClient->txtPassword);
}

void TestMelnor::login_data()
{
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("right") << true << QStringLiteral("7") << QStringLiteral("1234") << true;
    QTest::newRow("wrong password") << true << QStringLiteral("7") << QStringLiteral("4321") << false;
    QTest::newRow("wrong ID") << true << QStringLiteral("8") << QStringLiteral("1234") << false;
    // With no login in the settings even the usual ID and password must be refused.
    QTest::newRow("no login set") << false << QStringLiteral("7") << QStringLiteral("1234") << false;
}

void TestMelnor::login()
{
    QFETCH(bool, configured);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(bool, accepted);
    startClient(configured);
    frmEnterClient->btnConnect->click();
    frmEnterClient->txtID->setText(id);
    // One filled field is not enough: Enter stays disabled until the password is there too.
    QVERIFY(!frmEnterClient->btnEnter->isEnabled());
    frmEnterClient->txtPassword->setText(password);
    QVERIFY(frmEnterClient->btnEnter->isEnabled());
    frmEnterClient->btnEnter->click();
    // Both fields are emptied whether the login was accepted or not, which disables Enter again. A
    // refused login shows no box; the main window just stays hidden.
    QVERIFY(frmEnterClient->txtID->text().isEmpty() && frmEnterClient->txtPassword->text().isEmpty());
    QVERIFY(!frmEnterClient->btnEnter->isEnabled());
    QCOMPARE(frmStudentMainClient->isVisible(), accepted);
    QVERIFY(m_boxes.shown.empty());
    if (accepted) {
        QCOMPARE(CurrentUser.ID, id);
        QCOMPARE(CurrentUser.Role.toInt32(), 2);
        QCOMPARE(frmStudentMainClient->windowTitle(), QString::fromUtf8("АРМ Кладовщика"));
        QCOMPARE(frmStudentMainClient->size(), QSize(994, 527));
        // Shown: every list refreshed, so the purchases' suppliers have their names now.
        QCOMPARE(dmdDMClient->cdsZakupki.fieldByName(QStringLiteral("Postavshik")).asString(),
                 QString::fromUtf8("ООО «Метиз-Центр»"));
        QCOMPARE(frmStudentMainClient->DBGrid1->model()->rowCount(), 8);
    }
}

void TestMelnor::changeNoticeOffersOneRefresh()
{
    startClient();
    connectAndLogIn();
    // The notice goes to the assigned port, so the listener has to be there before the other
    // session causes one.
    QTRY_COMPARE(frmEnterClient->TcpServerDM().port(), std::uint16_t{5001});
    frmStudentMainClient->hide();
    // Another session logs in: the server tells this client.
    tarvik::UserAdmin::setUser(m_db->params(), QStringLiteral("30"), QStringLiteral("pw"), false);
    auto other = m_server->connect();
    TarvikUnderTest::call(*other, QStringLiteral("LogIn"), {QStringLiteral("30"), QStringLiteral("pw"), {}, {}});
    QTRY_VERIFY(frmStudentMainClient->btnUpdate->isEnabled());
    QVERIFY(frmStudentMainClient->tmrUpdateButtonFlash->isActive());
    // A second change while the offer stands must not make a second offer: the single click below
    // takes both.
    TarvikUnderTest::call(*other, QStringLiteral("StudenttLogOut"), {QStringLiteral("30")});
    QTRY_VERIFY(frmStudentMainClient->btnUpdate->text().isEmpty()); // flashing
    frmStudentMainClient->show();
    frmStudentMainClient->btnUpdate->click();
    QCOMPARE(frmStudentMainClient->btnUpdate->text(), QStringLiteral("Update"));
    QVERIFY(!frmStudentMainClient->btnUpdate->isEnabled());
    QVERIFY(!frmStudentMainClient->tmrUpdateButtonFlash->isActive());
    // Gives a flash that was still running time to blank the caption again.
    QTest::qWait(600);
    QCOMPARE(frmStudentMainClient->btnUpdate->text(), QStringLiteral("Update")); // one offer, now taken
}

// Any process on the server's host may reach the listener: a port line with no port in it is ignored,
// and the server's next notice still comes through.
void TestMelnor::aLineThatIsNoNoticeLeavesTheListenerListening()
{
    startClient();
    connectAndLogIn();
    QTRY_COMPARE(frmEnterClient->TcpServerDM().port(), std::uint16_t{5001});
    // Sent straight to the listener's port, without the server. The valid change notice after it
    // proves that the listener survived the bad line.
    QVERIFY(notice::sendLine(QStringLiteral("127.0.0.1"), 5001, QByteArrayLiteral("1abc\r\n"), 2000));
    QVERIFY(notice::sendLine(QStringLiteral("127.0.0.1"), 5001, notice::changeNoticeLine(), 2000));
    QTRY_VERIFY(frmStudentMainClient->btnUpdate->isEnabled());
    QVERIFY(frmEnterClient->TcpServerDM().isOpen());
    QCOMPARE(frmEnterClient->TcpServerDM().port(), std::uint16_t{5001});
}

// The storekeeper's server listens for the database's events, as Tarvik does on a Firebird server;
// another Tarvik program receives a purchase row.
void TestMelnor::aStockChangeThroughAnotherServerOffersARefresh()
{
    // The test needs database events between two server processes, so without a Firebird server it
    // is skipped, not failed.
    if (TestDatabase::serverFolder().isEmpty())
        QSKIP("needs a Firebird server (TARVIK_TEST_FIREBIRD_SERVER)");
    const tarvik::NoticeSettings notices{.stockChanges = true};
    startServer(m_db->params(), {}, notices);
    tarvik::ChangeListener listener(m_db->params(), notices);
    // The change must not be made before the listener is registered for the events, or nobody
    // would hear of it.
    QVERIFY(listener.waitListening(10000));
    testing::TarvikProgram other(QStringLiteral(TARVIK_PATH), m_db->params(),
                                 QStringLiteral("[Notices]\nStockChanges=true\n"));
    startClient();
    connectAndLogIn();
    QTRY_COMPARE(frmEnterClient->TcpServerDM().port(), std::uint16_t{5001});
    // Nothing is offered yet, so the offer awaited below can only come from the receipt.
    QVERIFY(!frmStudentMainClient->btnUpdate->isEnabled());

    // The receipt goes through the other program, of which this client's server knows nothing. The
    // news can reach it only by way of the database: purchase row 5, goods 7, quantity 40.
    auto elsewhere = TarvikUnderTest::connectTo(other.port());
    TarvikUnderTest::call(*elsewhere, QStringLiteral("PrinyatTovar"),
                          {std::int32_t{5}, std::int32_t{7}, std::int32_t{40}});
    QTRY_VERIFY(frmStudentMainClient->btnUpdate->isEnabled());
    frmStudentMainClient->btnUpdate->click();
    auto& goods = dmdDMClient->cdsTovar;
    // Stops on goods 7 or at the end of the list; the check after the loop tells the two apart
    // before the stock is read.
    for (goods.first(); !goods.eof() && goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger() != 7;)
        goods.next();
    QVERIFY(!goods.eof());
    // Goods 7 starts with 64, so after receiving 40 the refreshed list must show 104.
    QCOMPARE(goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).asInteger(), 64 + 40); // the fresh stock
}

void TestMelnor::lockAndUnlock()
{
    startClient();
    connectAndLogIn();
    frmStudentMainClient->btnLock->click();
    QVERIFY(CurrentUser.Locked);
    // While locked, the Unlock button is the only one of these components that may be seen.
    for (QWidget* w : frmStudentMainClient->tag0Components())
        QCOMPARE(w->isVisible(), w == frmStudentMainClient->btnUnlock);
    QVERIFY(frmStudentMainClient->btnUnlock->isEnabled());

    // The unlock form is filled and clicked without being opened, so no modal loop runs here;
    // theKeyboardAlone() goes through the real dialog.
    frmUnlockClient->txtID->setText(QStringLiteral("7"));
    frmUnlockClient->txtPassword->setText(QStringLiteral("9999"));
    frmUnlockClient->btnEnter->click();
    QCOMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("Неверный ID или пароль!")});
    QVERIFY(CurrentUser.Locked);
    QVERIFY(!frmStudentMainClient->DBGrid1->isVisible());

    frmEnterClient->offerRefresh(); // a notice while locked still starts the offer
    frmUnlockClient->txtID->setText(QStringLiteral("7"));
    frmUnlockClient->txtPassword->setText(QStringLiteral("1234"));
    frmUnlockClient->btnEnter->click();
    QVERIFY(!CurrentUser.Locked);
    // Unlocking shows all these components again, the Unlock button among them, but that one is
    // now disabled.
    for (QWidget* w : frmStudentMainClient->tag0Components())
        QVERIFY2(w->isVisible(), qPrintable(w->objectName()));
    QVERIFY(!frmStudentMainClient->btnUnlock->isEnabled());
    QVERIFY(frmStudentMainClient->btnUpdate->isEnabled()); // still flashing
}

// Qt gives the main Return key and the keypad's Enter different codes, so a form handling just one
// of them would fail one row.
void TestMelnor::theKeyboardAlone_data()
{
    QTest::addColumn<int>("key");
    QTest::newRow("Return") << int(Qt::Key_Return);
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter);
}

// Connect, then ID, Return, password, Return, Return logs in; the same unlocks.
void TestMelnor::theKeyboardAlone()
{
    QFETCH(int, key);
    // Types into whatever has the focus, not into a named field, so a focus that went astray shows
    // up as text in the wrong place. The key must move on within the form, hence the check that
    // the window is still active.
    const auto type = [key](QWidget* window, const QString& digits) {
        QTest::keyClicks(QApplication::focusWidget(), digits);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
        QVERIFY(window->isActiveWindow());
    };
    startClient();
    frmEnterClient->show();
    QVERIFY(QTest::qWaitForWindowActive(frmEnterClient));
    frmEnterClient->btnConnect->setFocus();
    QTest::keyClick(frmEnterClient->btnConnect, Qt::Key(key));
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
    QVERIFY(dmdDMClient->MySocketConnection.connected());
    QCOMPARE(QApplication::focusWidget(), frmEnterClient->txtID); // not Exit: the next step
    type(frmEnterClient, QStringLiteral("7"));
    QCOMPARE(QApplication::focusWidget(), frmEnterClient->txtPassword);
    type(frmEnterClient, QStringLiteral("1234"));
    QCOMPARE(QApplication::focusWidget(), frmEnterClient->btnEnter);
    QTest::keyClick(frmEnterClient->btnEnter, Qt::Key(key));
    QVERIFY(frmStudentMainClient->isVisible());
    QCOMPARE(CurrentUser.ID, QStringLiteral("7"));

    frmStudentMainClient->btnLock->click();
    bool unlockedInside = false;
    // The click on Unlock below runs the dialog's modal loop and returns only when the dialog
    // closes. The typing is therefore queued beforehand and runs inside that loop, and the
    // captured locals are still alive then.
    QTimer::singleShot(0, frmUnlockClient, [&] {
        // A failing check macro returns from the function it stands in. The inner lambda confines
        // that return, so the closing step after it runs in either case.
        [&] {
            QVERIFY(QTest::qWaitForWindowActive(frmUnlockClient));
            frmUnlockClient->txtID->setFocus();
            type(frmUnlockClient, QStringLiteral("7"));
            type(frmUnlockClient, QStringLiteral("1234"));
            QCOMPARE(QApplication::focusWidget(), frmUnlockClient->btnEnter);
            QTest::keyClick(frmUnlockClient->btnEnter, Qt::Key(key));
            // Reached only if the checks above passed, so the flag stays false after any failure
            // inside the dialog.
            unlockedInside = !CurrentUser.Locked;
        }();
        if (frmUnlockClient->isVisible())
            frmUnlockClient->reject(); // failed: end the modal loop, not the run
    });
    frmStudentMainClient->btnUnlock->click();
    QVERIFY(unlockedInside);
    QVERIFY(!frmUnlockClient->isVisible());
    QVERIFY2(m_boxes.shown.empty(), qPrintable(m_boxes.texts().join(u'|')));
}

void TestMelnor::passwordsShowAsterisks()
{
    startClient();
    for (QLineEdit* field : {frmEnterClient->txtPassword, frmUnlockClient->txtPassword}) {
        // Measured before the text is set, to show that masking does not change the font size.
        const int pixels = field->font().pixelSize();
        field->setText(QStringLiteral("1234"));
        QCOMPARE(field->displayText(), QStringLiteral("****"));
        QCOMPARE(field->font().pixelSize(), pixels); // the mask leaves the type as it was
        QCOMPARE(pixels, 19);
    }
}

void TestMelnor::updateLeavesTheFocusWhereItWas()
{
    startClient();
    connectAndLogIn();
    // The application has a focus widget only while one of its windows is active, so the
    // comparisons below need this wait.
    QVERIFY(QTest::qWaitForWindowActive(frmStudentMainClient));
    frmStudentMainClient->DBGrid2->setFocus();
    frmEnterClient->offerRefresh();
    // A real mouse click, unlike click(), could also move the focus to the button. The focus must
    // still be in the second grid after the refresh.
    QTest::mouseClick(frmStudentMainClient->btnUpdate, Qt::LeftButton);
    QVERIFY(!frmStudentMainClient->btnUpdate->isEnabled()); // the refresh ran
    QCOMPARE(QApplication::focusWidget(), frmStudentMainClient->DBGrid2);

    // Reached with the keyboard: the focus goes on to the goods, not to Lock.
    frmEnterClient->offerRefresh();
    // The offer above enables the button first, since a disabled one cannot take the focus. After
    // the refresh it is disabled again, and Qt would pass the focus to the next widget in tab
    // order; the form must send it to the goods grid instead.
    frmStudentMainClient->btnUpdate->setFocus(Qt::TabFocusReason);
    QTest::keyClick(frmStudentMainClient->btnUpdate, Qt::Key_Space);
    QVERIFY(!frmStudentMainClient->btnUpdate->isEnabled());
    QCOMPARE(QApplication::focusWidget(), frmStudentMainClient->DBGrid1);
}

void TestMelnor::closingTheWindowReturnsToLogin()
{
    startClient();
    connectAndLogIn();
    // Leaving the main window ends the session as well: connection and listener are closed and
    // Connect is offered again. Unlike after Disconnect, the ID field stays enabled.
    frmStudentMainClient->btnExit->click();
    QVERIFY(!frmStudentMainClient->isVisible());
    QVERIFY(frmEnterClient->isVisible());
    QVERIFY(frmEnterClient->btnConnect->isEnabled());
    QVERIFY(!frmEnterClient->btnDisconnect->isEnabled());
    QVERIFY(frmEnterClient->txtID->isEnabled()); // the fields keep their state
    QVERIFY(!dmdDMClient->MySocketConnection.connected());
    QVERIFY(!frmEnterClient->TcpServerDM().isOpen());
}

// Supplies main() with a QApplication, which the forms need. The moc output is included after it
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TestMelnor)
#include "tst_melnor.moc"
