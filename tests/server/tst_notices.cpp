/*
 * Tests how a running server hands out notice ports, tells clients of each other's changes and
 * records logins, by driving it through real socket connections. A client reports its address with
 * IPAddress; the server connects to port 5000 there and sends "1" followed by the port it
 * assigned, so "15001" means port 5001. Later a change made by one session is sent as "2" to the
 * assigned ports of the other sessions. LineCatcher objects play the listening side, while the
 * fixture's server, window, recorded message boxes and database are where the effects are checked.
 * A listener must be open before the call whose line it should catch, and most effects arrive
 * later, so they are awaited with QTRY_COMPARE.
 */
#include "DeadListener.h"
#include "HeldRows.h"
#include "LineCatcher.h"
#include "TarvikFixture.h"
#include "TarvikProgram.h"
#include "TestDatabase.h"
#include "TestValues.h"
#include "WarehouseRows.h"
#include "events/ServerEvents.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "session/Tarvik_TLB.h"
#include "session/untDRMServer.h"
#include "start/UserAdmin.h"
#include "ui/MessageBoxes.h"
#include "window/untMainServer.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <thread>

using namespace automation;
using namespace core;
using tarvik::SessionList;

// Qt Test finds the private slots through the meta-object and runs init and cleanup around each
// case and each data row; a slot ending in _data supplies the rows of its namesake. Different
// 127.0.0.x addresses play different client hosts on one machine, which matters because ports are
// counted separately for each host.
class TestNotices : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void clientsOfOneHostGetPortsInTurn();
    void afterAClientLeavesTheNextGetsThePortItFreed();
    void aClientReportingAgainGetsItsOwnPort();
    void implausibleAddressIsRefused_data();
    void implausibleAddressIsRefused();
    void unreachableClientGetsNoPort();
    void broadcastReachesEveryOtherClient();
    void broadcastWithNobodyElseSendsAndShowsNothing();
    void anOpenFailureBoxHoldsNothingBack();
    void deadListenersHoldUpNobodyElsesNotices();
    void logIn_data();
    void logIn();
    void oddIdsNameNobody_data();
    void oddIdsNameNobody();
    void failingCallHandsItsResultsBackEmpty_data();
    void failingCallHandsItsResultsBackEmpty();
    void onlyLogInAndStudenttLogOutNotify_data();
    void onlyLogInAndStudenttLogOutNotify();
    void stockCallsNotifyTheOthersWhenSet_data();
    void stockCallsNotifyTheOthersWhenSet();
    void changesCloseTogetherMakeOneNotice_data();
    void changesCloseTogetherMakeOneNotice();
    void historyRowOpensAndCloses();
    void logoutWithoutLoginLooksForRowZero();
    void teacherLogOutAnswersOne();
    void flagCommit();
    void passwordsAreNeverKeptInTheClear();

private:
    // The connection belongs to the caller. Its session stays in SessionList, and keeps its port,
    // until the connection is closed, so a test has to hold on to the pointer for as long as it
    // needs the session.
    std::unique_ptr<remote::SocketConnection> connect();
    // Two clients that reported 127.0.0.5 and were given 5001 and 5002.
    std::vector<std::unique_ptr<remote::SocketConnection>> twoClientsOfOneHost();
    // When out is given it receives the arguments as they stand after the call, at their own
    // positions: for LogIn(id, password, result, type) the answers are out[2] and out[3].
    Variant call(remote::SocketConnection& c, const QString& name, QList<Variant> args,
                 std::vector<Variant>* out = nullptr);
    // The statement has to name its single column V, as each query here does.
    Variant scalar(const QString& sql);

    // Filled once in initTestCase and handed by address to setUp for every case, so it has to
    // outlive them all.
    std::unique_ptr<TestDatabase> m_users;
};

// The two users every case starts with, made once: their password hashes take a while each.
void TestNotices::initTestCase()
{
    m_users = std::make_unique<TestDatabase>();
    tarvik::UserAdmin::setUser(m_users->params(), QStringLiteral("7"), QString::fromUtf8("пароль"), false);
    tarvik::UserAdmin::setUser(m_users->params(), QStringLiteral("8"), QStringLiteral("teach"), true);
}

// Runs before every data row too, so each row starts from the two users of m_users with no
// session, port or history row left from the row before.
void TestNotices::init() { setUp({}, {.model = m_users.get()}); }

void TestNotices::cleanup() { tearDown(); }

std::unique_ptr<remote::SocketConnection> TestNotices::connect() { return m_server->connect(); }

Variant TestNotices::call(remote::SocketConnection& c, const QString& name, QList<Variant> args,
                          std::vector<Variant>* out)
{
    return TarvikUnderTest::call(c, name, args, out);
}

std::vector<std::unique_ptr<remote::SocketConnection>> TestNotices::twoClientsOfOneHost()
{
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    // Lives only as long as this helper. Once it returns nobody listens on port 5000 any more, so
    // a test that makes one of these clients report again must open its own catcher first.
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    for (int i = 0; i < 2; ++i) {
        clients.push_back(connect());
        call(*clients.back(), QStringLiteral("IPAddress"), {text("127.0.0.5")});
    }
    // QTRY_COMPARE leaves the enclosing function with a plain return on failure, which a function
    // returning a value does not allow; the lambda gives it a void function to leave. A failure is
    // still recorded, but the helper goes on and returns the clients.
    [&] { QTRY_COMPARE(port5000.lines(), (QByteArrayList{"15001\r\n", "15002\r\n"})); }();
    return clients;
}

Variant TestNotices::scalar(const QString& sql) { return m_db->scalar(sql); }

void TestNotices::clientsOfOneHostGetPortsInTurn()
{
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect());
        call(*clients.back(), QStringLiteral("IPAddress"), {text("127.0.0.5")});
    }
    QTRY_COMPARE(port5000.lines(), (QByteArrayList{"15001\r\n", "15002\r\n", "15003\r\n"}));
    // The list has to be awaited before item(2) is read, since an item that is not there yet would
    // be a null pointer.
    QTRY_COMPARE(m_window->lbxClients->count(), 3);
    QVERIFY(m_window->lbxClients->item(2)->text().startsWith(QStringLiteral("127.0.0.5 - TimeIN: ")));
    QVERIFY(m_boxes.shown.empty());
}

void TestNotices::afterAClientLeavesTheNextGetsThePortItFreed()
{
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(connect());
        call(*clients.back(), QStringLiteral("IPAddress"), {text("127.0.0.5")});
    }
    clients[0]->close();
    // The session ends some time after close() returns. Without this wait the next client could
    // report while 5001 is still taken and would then be given 5004.
    QTRY_COMPARE(SessionList().count(), 2);
    auto next = connect();
    call(*next, QStringLiteral("IPAddress"), {text("127.0.0.5")});
    // 5001 is free again; 5003 is still held by the third client.
    QTRY_COMPARE(port5000.lines().size(), 4);
    QCOMPARE(port5000.lines().last(), QByteArray("15001\r\n"));
}

void TestNotices::aClientReportingAgainGetsItsOwnPort()
{
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    auto c = connect();
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.5")});
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.5")});
    // The port belongs to the session, so the second report repeats 15001 instead of moving on to
    // 15002. The window's list, in contrast, gets an entry for every report, hence two.
    QTRY_COMPARE(port5000.lines(), (QByteArrayList{"15001\r\n", "15001\r\n"}));
    QTRY_COMPARE(m_window->lbxClients->count(), 2);
}

void TestNotices::implausibleAddressIsRefused_data()
{
    QTest::addColumn<QString>("address");
    // The line break would let a second protocol line be smuggled into text that is otherwise a
    // good address.
    QTest::newRow("control character") << QStringLiteral("127.0.0.5\r\n1");
    // Made of letters that are fine in a host name, so that nothing but the length of 256 can be
    // the reason for the refusal.
    QTest::newRow("too long") << QString(256, u'a');
    QTest::newRow("blank inside") << QStringLiteral("host name");
    QTest::newRow("shell text") << QStringLiteral("127.0.0.5;reboot");
}

void TestNotices::implausibleAddressIsRefused()
{
    QFETCH(QString, address);
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    auto c = connect();
    try {
        call(*c, QStringLiteral("IPAddress"), {Variant(address)});
        // Reached when the call does not throw; QFAIL then returns from the test, so the checks
        // below run only after a refusal.
        QFAIL("the address should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().contains(QStringLiteral("is neither a host name nor a dotted IPv4 address")),
                 qPrintable(e.message()));
    }
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.5")}); // nothing was stored: the port is the first
    QTRY_COMPARE(port5000.lines(), QByteArrayList{"15001\r\n"});
    // Two reports but one entry: the refused one was not listed either.
    QCOMPARE(m_window->lbxClients->count(), 1);
}

void TestNotices::unreachableClientGetsNoPort()
{
    auto c = connect();
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.9")}); // nobody listens there
    // The box tells of the failed port line on port 5000. It is awaited because the connection
    // attempt goes on after the call has returned.
    QTRY_COMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("нет связи - передача порта!!")});
    QVERIFY(!m_boxes.shown[0].modal);               // nothing waits for it to be closed
    QTRY_COMPARE(m_window->lbxClients->count(), 1); // the log line follows all the same
}

void TestNotices::broadcastReachesEveryOtherClient()
{
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    {
        // The inner block closes port 5000 again once the three clients have 5001, 5002 and 5003,
        // which the catchers further down then listen on.
        LineCatcher port5000(QStringLiteral("127.0.0.6"), 5000);
        for (int i = 0; i < 3; ++i) {
            clients.push_back(connect());
            call(*clients.back(), QStringLiteral("IPAddress"), {text("127.0.0.6")});
        }
        QTRY_COMPARE(port5000.lines().size(), 3);
    }
    clients.push_back(connect()); // never reports an address
    auto gone = connect();
    call(*gone, QStringLiteral("IPAddress"), {text("127.0.0.8")}); // reported, but its listener is gone
    // This box belongs to the failed port line, not to the broadcast. It has to have appeared
    // before the list is cleared, or it would turn up among the broadcast's boxes below.
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{1});
    m_boxes.shown.clear();

    LineCatcher sender(QStringLiteral("127.0.0.6"), 5001), second(QStringLiteral("127.0.0.6"), 5002),
        third(QStringLiteral("127.0.0.6"), 5003);
    std::vector<Variant> out;
    call(*clients[0], QStringLiteral("LogIn"), {text("7"), text("пароль"), Variant(), Variant()}, &out);
    // Result 1 is an accepted login, the only LogIn result that sends a notice, so a refusal here
    // would make the waits below pointless.
    QCOMPARE(out[2].toInt32(), 1);

    QTRY_COMPARE(second.lines(), QByteArrayList{"2\r\n"});
    QTRY_COMPARE(third.lines(), QByteArrayList{"2\r\n"});
    QTRY_COMPARE(m_boxes.texts(), (QStringList{QString::fromUtf8("нет адреса!!"),
                                               QString::fromUtf8("нет связи при передачи сигнала на порт 5001")}));
    QVERIFY(sender.lines().isEmpty()); // the session that logged in is not told

    // The list lock was let go: sessions can still be made and can still end.
    auto another = connect();
    QTRY_COMPARE(SessionList().count(), 6);
    another->close();
    QTRY_COMPARE(SessionList().count(), 5);
}

void TestNotices::broadcastWithNobodyElseSendsAndShowsNothing()
{
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    auto c = connect();
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.5")});
    QTRY_COMPARE(port5000.lines().size(), 1);
    // Listens on the port of the sender itself, so a notice wrongly sent back to it would be
    // caught here.
    LineCatcher own(QStringLiteral("127.0.0.5"), 5001);
    call(*c, QStringLiteral("StudenttLogOut"), {text("7")});
    c->close(); // the sender may be gone by the time the window gets to it
    QTRY_COMPARE(SessionList().count(), 0);
    // An absence gives QTRY_COMPARE nothing to wait for, so the pending work is given its time
    // first and the checks for no line and no box come afterwards.
    settle();
    QVERIFY(own.linesBeforeMarker().isEmpty());
    QVERIFY(m_boxes.shown.empty());
}

// Nobody sits at the server: the box of a client that cannot be reached stays open, and meanwhile
// sessions come and go, the next client gets its port, and a broadcast goes out and has its own boxes
// wait their turn.
void TestNotices::anOpenFailureBoxHoldsNothingBack()
{
    // From here on a box stays open until closeAll(), as it would with nobody at the screen;
    // m_boxes.shown grows only when another box really appears.
    m_boxes.closeAtOnce = false;
    auto unreachable = connect();
    call(*unreachable, QStringLiteral("IPAddress"), {text("127.0.0.9")});
    QTRY_COMPARE(m_boxes.texts(), QStringList{QString::fromUtf8("нет связи - передача порта!!")});

    auto silent = connect(); // never reports an address: the broadcast has a box for it too
    // These two still get 5001 and 5002 although two sessions came before them: one is of another
    // host and the other has reported no address.
    const auto clients = twoClientsOfOneHost();
    LineCatcher other(QStringLiteral("127.0.0.5"), 5002);
    std::vector<Variant> out;
    call(*clients[0], QStringLiteral("LogIn"), {text("7"), text("пароль"), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), 1);
    QTRY_COMPARE(other.lines(), QByteArrayList{"2\r\n"});
    // Three reports were made, by the unreachable client and by these two; the silent one adds no
    // entry.
    QTRY_COMPARE(m_window->lbxClients->count(), 3);
    QCOMPARE(m_boxes.shown.size(), std::size_t{1}); // still the first box alone on the screen

    // Closing one box lets the next waiting one appear, and shown keeps the closed ones too, so
    // its size goes from 1 to 2 to 3. Each step has to be awaited before the next closeAll(),
    // which can close only what is open by then.
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{2});
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{3});
    // The client without an address is known at once; the unreachable one once its tries have failed.
    QCOMPARE(m_boxes.texts().mid(1), (QStringList{QString::fromUtf8("нет адреса!!"),
                                                  QString::fromUtf8("нет связи при передачи сигнала на порт 5001")}));
    m_boxes.closeAll();
    silent->close();
    QTRY_COMPARE(SessionList().count(), 3);
}

// Ten clients whose listeners never answer: each try waits out its 3 s, and meanwhile the next client
// gets its port and the others' change notices go out.
void TestNotices::deadListenersHoldUpNobodyElsesNotices()
{
    // Holds the listeners open for the whole test. If they were destroyed early, connections would
    // be refused at once instead of timing out, and the test would no longer show that slow
    // clients delay nobody.
    std::vector<std::unique_ptr<testing::DeadListener>> dead;
    std::vector<std::unique_ptr<remote::SocketConnection>> stuck;
    for (int i = 0; i < 10; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(20 + i);
        dead.push_back(std::make_unique<testing::DeadListener>(address, 5000));
        stuck.push_back(connect());
        call(*stuck.back(), QStringLiteral("IPAddress"), {Variant(address)});
    }
    // The helper waits no longer than QTRY_COMPARE's usual 5 s for the port lines. If the ten dead
    // clients were tried one after another, at least 30 s would pass first and this would fail.
    const auto clients = twoClientsOfOneHost(); // their port lines come through at once
    LineCatcher other(QStringLiteral("127.0.0.5"), 5002);
    std::vector<Variant> out;
    call(*clients[0], QStringLiteral("LogIn"), {text("7"), text("пароль"), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), 1);
    QTRY_COMPARE(other.lines(), QByteArrayList{"2\r\n"});
    QVERIFY(m_boxes.shown.empty()); // the dead ones are still being tried
    // Ten waits of 3 s in a row would take at least 30 s, so ten boxes within 10 s show that the
    // tries overlap.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.texts().count(QString::fromUtf8("нет связи - передача порта!!")), 10, 10000);
}

void TestNotices::logIn_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("password");
    // LogIn's answer: 1 for an accepted login, 2 for an unknown ID or a wrong password, 0 for a
    // user who is marked as logged in already.
    QTest::addColumn<int>("res");
    // 1 for a teacher and 2 for the other kind of user, matching the last argument of setUser in
    // initTestCase. It is filled in only when the login is accepted.
    QTest::addColumn<int>("typeId"); // 0: empty
    QTest::addColumn<int>("historyRows");
    QTest::addColumn<int>("notices");

    QTest::newRow("storekeeper") << QString() << QStringLiteral("7") << QString::fromUtf8("пароль") << 1 << 2 << 1 << 1;
    QTest::newRow("teacher") << QString() << QStringLiteral("8") << QStringLiteral("teach") << 1 << 1 << 1 << 1;
    // Differs from the real password in the case of its first letter alone.
    QTest::newRow("wrong password") << QString() << QStringLiteral("7") << QStringLiteral("Пароль") << 2 << 0 << 0 << 0;
    QTest::newRow("unknown user") << QString() << QStringLiteral("99") << QString::fromUtf8("пароль") << 2 << 0 << 0
                                  << 0;
    // The stored hash is overwritten with plain text and that same text is then entered. The
    // answer 2 shows that the column is not simply compared with what the user typed.
    QTest::newRow("password as stored text is no password")
        << QStringLiteral("UPDATE TabUser SET UserPassword = 'plain' WHERE UserID = '7';") << QStringLiteral("7")
        << QStringLiteral("plain") << 2 << 0 << 0 << 0;
    QTest::newRow("already logged in") << QStringLiteral("UPDATE TabUser SET UserStatus = 1 WHERE UserID = '7';")
                                       << QStringLiteral("7") << QString::fromUtf8("пароль") << 0 << 0 << 0 << 0;
    QTest::newRow("logged out before") << QStringLiteral("UPDATE TabUser SET UserStatus = 0 WHERE UserID = '7';")
                                       << QStringLiteral("7") << QString::fromUtf8("пароль") << 1 << 2 << 1 << 1;
}

void TestNotices::logIn()
{
    QFETCH(QString, setup);
    QFETCH(QString, id);
    QFETCH(QString, password);
    QFETCH(int, res);
    QFETCH(int, typeId);
    QFETCH(int, historyRows);
    QFETCH(int, notices);
    // Runs before any client connects, over a connection of its own that is limited to this block,
    // so the login already finds the changed row.
    if (!setup.isEmpty()) {
        fb::Database db(m_db->params());
        db.open();
        fb::runScript(db, setup);
    }
    const auto clients = twoClientsOfOneHost();
    LineCatcher other(QStringLiteral("127.0.0.5"), 5002);
    std::vector<Variant> out;
    call(*clients[0], QStringLiteral("LogIn"), {Variant(id), Variant(password), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), res);
    // The type is checked beside the value, so a refused login too has to answer with a true
    // integer.
    QCOMPARE(out[2].type(), Variant::Type::Integer);
    if (typeId)
        QCOMPARE(out[3].toInt32(), typeId);
    else
        QVERIFY(out[3].isEmpty());
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM TABLOGONHISTORY")).toInt32(), historyRows);
    // Checked for accepted logins only: a refused one leaves the status as it was, which is 1 in
    // the "already logged in" row, and an unknown ID has no row to read.
    if (res == 1)
        QCOMPARE(scalar(QStringLiteral("SELECT UserStatus AS V FROM TabUser WHERE UserID = '%1'").arg(id)).toInt32(),
                 1);
    // With 0 expected this passes at once and proves little. The count after settle() is the real
    // check, and with 1 expected it also catches a second notice that comes late.
    QTRY_COMPARE(other.lines().size(), notices);
    settle();
    QCOMPARE(other.linesBeforeMarker().size(), notices);
}

void TestNotices::oddIdsNameNobody_data()
{
    QTest::addColumn<QString>("id");
    // SQL pads the shorter text with blanks when it compares, so '7 ' and '7' are equal to the
    // database. The login has to tell them apart all the same.
    QTest::newRow("trailing blank") << QStringLiteral("7 ");
    QTest::newRow("leading blank") << QStringLiteral(" 7");
    QTest::newRow("other letter case of a name") << QStringLiteral("ADMIN");
    QTest::newRow("one character longer than the column") << QString(31, u'7');
    // One digit and 29 blanks make 30 characters, which just fit the column, so the length gives
    // no reason to refuse it; the row above, with 31, is one too long.
    QTest::newRow("the column's length in blanks after the ID") << QStringLiteral("7") + QString(29, u' ');
    // Each of these letters takes two bytes in UTF-8, so the ID is 10000 bytes long.
    QTest::newRow("much longer than the column") << QString(5000, u'Я');
}

// An ID that only resembles a user's, or that no column could hold, finds nobody: the login answers 2
// and the logouts their usual results, and the session goes on as before.
void TestNotices::oddIdsNameNobody()
{
    QFETCH(QString, id);
    tarvik::UserAdmin::setUser(m_db->params(), QStringLiteral("admin"), QStringLiteral("pw"), true);
    // User 7 is marked as logged in so that a logout which wrongly matched the row would show: it
    // would turn the status to 0, and the check below expects 1.
    m_db->run(QStringLiteral("UPDATE TabUser SET UserStatus = 1 WHERE UserID = '7';"));
    auto c = connect();
    std::vector<Variant> out;
    // Some of the IDs resemble 7 and one resembles admin, so both passwords are tried; a wrong
    // match with either user would then be let in, or answered with 0, instead of 2.
    for (const QString& password : {QString::fromUtf8("пароль"), QStringLiteral("pw")}) {
        // The two outputs go in as 5, a value LogIn does not answer with, so results that were
        // merely left untouched would be noticed.
        call(*c, QStringLiteral("LogIn"), {Variant(id), Variant(password), i32(5), i32(5)}, &out);
        QCOMPARE(out[2], i32(2));
        QVERIFY(out[3].isEmpty());
    }
    call(*c, QStringLiteral("StudenttLogOut"), {Variant(id)});
    call(*c, QStringLiteral("TeacherLogOut"), {Variant(id), Variant()}, &out);
    QCOMPARE(out[1], i32(1));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM TABLOGONHISTORY")).toInt32(), 0);
    QCOMPARE(scalar(QStringLiteral("SELECT UserStatus AS V FROM TabUser WHERE UserID = '7'")).toInt32(), 1);

    // The real ID still works in the same session.
    call(*c, QStringLiteral("LogIn"), {text("7"), text("пароль"), Variant(), Variant()}, &out);
    QCOMPARE(out[2], i32(0)); // logged in already
    call(*c, QStringLiteral("StudenttLogOut"), {text("7")});
    QCOMPARE(scalar(QStringLiteral("SELECT UserStatus AS V FROM TabUser WHERE UserID = '7'")).toInt32(), 0);
    call(*c, QStringLiteral("LogIn"), {text("admin"), text("pw"), Variant(), Variant()}, &out);
    QCOMPARE(out[2], i32(1));
    QCOMPARE(out[3], i32(1));
}

void TestNotices::failingCallHandsItsResultsBackEmpty_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QList<Variant>>("args");
    QTest::addColumn<QList<int>>("outputs"); // indexes of the out-parameters
    // The outputs start out as 5 and 6 rather than empty; otherwise finding them empty after the
    // failure would prove nothing.
    QTest::newRow("LogIn") << QStringLiteral("LogIn") << QList<Variant>{text("7"), text("пароль"), i32(5), i32(6)}
                           << QList<int>{2, 3};
    QTest::newRow("TeacherLogOut") << QStringLiteral("TeacherLogOut") << QList<Variant>{text("7"), i32(5)}
                                   << QList<int>{1};
}

void TestNotices::failingCallHandsItsResultsBackEmpty()
{
    QFETCH(QString, member);
    QFETCH(QList<Variant>, args);
    QFETCH(QList<int>, outputs);
    // Another session's uncommitted change of the user's row: the member's write of it fails at once.
    HeldRows other(m_db->params(), QStringLiteral("UPDATE TabUser SET UserName = 'x' WHERE UserID = '7'"));

    auto c = connect();
    std::vector<Variant> v;
    // Each argument is copied and passed by reference, the inputs as well, so that v shows what
    // came back for every position while args keeps the values that were sent. The vector is
    // declared outside the try block and can still be read after the exception.
    for (const Variant& a : args)
        v.push_back(Variant(a).setByRef());
    try {
        c->appServer().call(member, v);
        QFAIL("the call should fail on the lock");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(e.message()));
    }
    QCOMPARE(v[0], args[0]); // an in-parameter comes back as it went
    for (int i : outputs)
        QVERIFY2(v[std::size_t(i)].isEmpty(), qPrintable(v[std::size_t(i)].toText()));
    // The lock has to last until the call has failed; an earlier rollback would let the member's
    // write succeed.
    other.rollback();
}

void TestNotices::onlyLogInAndStudenttLogOutNotify_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QList<Variant>>("args");
    QTest::newRow("InsertTovar") << QStringLiteral("InsertTovar")
                                 << QList<Variant>{i32(0), text("Болт"), text("шт"), i32(5), i32(10)};
    QTest::newRow("EditTovar") << QStringLiteral("EditTovar")
                               << QList<Variant>{i32(2), text("Болт М6"), text("шт"), i32(6), i32(11)};
    QTest::newRow("OtdatTovar") << QStringLiteral("OtdatTovar") << QList<Variant>{i32(1), i32(2), i32(3)};
    QTest::newRow("PrinyatTovar") << QStringLiteral("PrinyatTovar") << QList<Variant>{i32(1), i32(2), i32(3)};
    QTest::newRow("UdalitTovar") << QStringLiteral("UdalitTovar") << QList<Variant>{i32(2)};
    QTest::newRow("TeacherLogOut") << QStringLiteral("TeacherLogOut") << QList<Variant>{text("8"), Variant()};
    QTest::newRow("IPAddress again") << QStringLiteral("IPAddress") << QList<Variant>{text("127.0.0.5")};
}

void TestNotices::onlyLogInAndStudenttLogOutNotify()
{
    QFETCH(QString, member);
    QFETCH(QList<Variant>, args);
    const auto clients = twoClientsOfOneHost();
    // Opened before the member is called, so that a notice it wrongly caused would be caught as
    // well.
    LineCatcher other(QStringLiteral("127.0.0.5"), 5002);
    {
        LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000); // for a second port assignment
        call(*clients[0], member, args);
        // Changes close together are merged into one notice. Without this pause a notice wrongly
        // caused by the member could melt into that of the logout below, and the single line
        // expected there would hide it.
        settle();
    }
    // A logout through the same session does reach the other client: the one notice it has.
    call(*clients[0], QStringLiteral("StudenttLogOut"), {text("7")});
    // Also shows that the way to the other client works, so the silence after the member's call
    // was not due to a broken connection.
    QTRY_COMPARE(other.lines(), QByteArrayList{"2\r\n"});
    settle();
    QCOMPARE(other.linesBeforeMarker(), QByteArrayList{"2\r\n"});
}

void TestNotices::stockCallsNotifyTheOthersWhenSet_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QList<Variant>>("args");
    QTest::addColumn<int>("notices");
    QTest::newRow("InsertTovar") << QStringLiteral("InsertTovar")
                                 << QList<Variant>{i32(0), text("Болт"), text("шт"), i32(5), i32(10)} << 1;
    QTest::newRow("EditTovar") << QStringLiteral("EditTovar")
                               << QList<Variant>{i32(2), text("Болт М6"), text("шт"), i32(6), i32(11)} << 1;
    // No goods have the number 77, so the call succeeds without changing a row, and there is
    // nothing to tell the others.
    QTest::newRow("EditTovar of no goods")
        << QStringLiteral("EditTovar") << QList<Variant>{i32(77), text("Болт М6"), text("шт"), i32(6), i32(11)} << 0;
    QTest::newRow("OtdatTovar") << QStringLiteral("OtdatTovar") << QList<Variant>{i32(4), i32(6), i32(250)} << 1;
    QTest::newRow("PrinyatTovar") << QStringLiteral("PrinyatTovar") << QList<Variant>{i32(5), i32(7), i32(40)} << 1;
    QTest::newRow("UdalitTovar") << QStringLiteral("UdalitTovar") << QList<Variant>{i32(9)} << 1;
}

// With [Notices] StockChanges set, a committed stock call reaches the other client, not the caller.
void TestNotices::stockCallsNotifyTheOthersWhenSet()
{
    QFETCH(QString, member);
    QFETCH(QList<Variant>, args);
    QFETCH(int, notices);
    m_db->run(warehouseRows());
    // Replaces the server that init() started without the setting. It has to come before the
    // clients are made, because connect() uses whichever server m_server holds at that moment.
    startServer(m_db->params(), {}, tarvik::NoticeSettings{.stockChanges = true});
    const auto clients = twoClientsOfOneHost();
    LineCatcher caller(QStringLiteral("127.0.0.5"), 5001), other(QStringLiteral("127.0.0.5"), 5002);
    call(*clients[0], member, args);
    QTRY_COMPARE(other.lines().size(), notices);
    settle();
    QCOMPARE(other.linesBeforeMarker(), notices ? QByteArrayList{"2\r\n"} : QByteArrayList{});
    QVERIFY(caller.linesBeforeMarker().isEmpty());
}

void TestNotices::changesCloseTogetherMakeOneNotice_data()
{
    QTest::addColumn<QList<int>>("senders"); // 0 and 1: the two clients; -1: a session of another server
    QTest::addColumn<int>("toFirst");
    QTest::addColumn<int>("toSecond");
    QTest::newRow("three of the first") << QList<int>{0, 0, 0} << 0 << 1;
    // Each client hears once: the first because of the change by 1, the second because of those by
    // 0. Their own changes in the same burst do not silence the notice.
    QTest::newRow("of both") << QList<int>{0, 1, 0} << 1 << 1;
    QTest::newRow("of another server") << QList<int>{-1, -1} << 1 << 1;
    QTest::newRow("of the first and another server") << QList<int>{0, -1} << 1 << 1;
}

// Changes that come in a burst reach each client once; a client hears of it unless all were its own.
void TestNotices::changesCloseTogetherMakeOneNotice()
{
    QFETCH(QList<int>, senders);
    QFETCH(int, toFirst);
    QFETCH(int, toSecond);
    const auto clients = twoClientsOfOneHost();
    LineCatcher first(QStringLiteral("127.0.0.5"), 5001), second(QStringLiteral("127.0.0.5"), 5002);
    // The lambda returns a copy of the list, so the lock is already released when the events are
    // posted. Senders 0 and 1 are indexes into it, which relies on the sessions standing in the
    // order in which they connected.
    const auto sessions = SessionList().withLocked([](const tarvik::TSessionList::Items& items) { return items; });
    QCOMPARE(sessions.size(), 2);
    // The events are posted directly, with nothing processed between them, which makes a true
    // burst; a null sender stands for a change from another server, which no local session can
    // claim as its own.
    for (const int sender : senders)
        tarvik::ServerEvents::post(new tarvik::ServerEvents::BroadcastEvent(sender < 0 ? nullptr : sessions[sender],
                                                                            tarvik::ServerEvents::ChangeMade));
    // Waits for the sum, as the two lines may come in either order; the separate counts after
    // settle() then check who got them. For {0, 0, 0} that is 0 + 1 = 1.
    QTRY_COMPARE(first.lines().size() + second.lines().size(), toFirst + toSecond);
    settle();
    QCOMPARE(first.linesBeforeMarker().size(), toFirst);
    QCOMPARE(second.linesBeforeMarker().size(), toSecond);
}

void TestNotices::historyRowOpensAndCloses()
{
    LineCatcher port5000(QStringLiteral("127.0.0.5"), 5000);
    auto c = connect();
    // Has to precede the login: the address reported here is what the history row holds in LOGIP.
    call(*c, QStringLiteral("IPAddress"), {text("127.0.0.5")});
    const QDateTime before = QDateTime::currentDateTime();
    call(*c, QStringLiteral("LogIn"), {text("7"), text("пароль"), Variant(), Variant()});
    const QDateTime begin = scalar(QStringLiteral("SELECT TIMEBEGIN AS V FROM TABLOGONHISTORY")).toDateTime();
    // The millisecond of slack allows for a stored time that reads back slightly below the clock
    // value taken just before.
    QVERIFY(begin >= before.addMSecs(-1) && begin <= QDateTime::currentDateTime());
    QCOMPARE(scalar(QStringLiteral("SELECT LOGIP AS V FROM TABLOGONHISTORY")).toText(), QStringLiteral("127.0.0.5"));
    QCOMPARE(scalar(QStringLiteral("SELECT USERID AS V FROM TABLOGONHISTORY")).toText(), QStringLiteral("7"));
    QVERIFY(scalar(QStringLiteral("SELECT TIMEEND AS V FROM TABLOGONHISTORY")).isNull());

    call(*c, QStringLiteral("StudenttLogOut"), {text("7")});
    const QDateTime end = scalar(QStringLiteral("SELECT TIMEEND AS V FROM TABLOGONHISTORY")).toDateTime();
    QVERIFY(end >= begin);
    QCOMPARE(scalar(QStringLiteral("SELECT UserStatus AS V FROM TabUser WHERE UserID = '7'")).toInt32(), 0);

    // A second logout in the same session writes the end time of the same row again.
    QTest::qWait(5);
    // No user has the ID 99, yet the row of user 7 gets the new time: the session finds its
    // history row by the login it remembers, not by the ID passed in.
    call(*c, QStringLiteral("StudenttLogOut"), {text("99")});
    QVERIFY(scalar(QStringLiteral("SELECT TIMEEND AS V FROM TABLOGONHISTORY")).toDateTime() > end);
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM TABLOGONHISTORY")).toInt32(), 1);
}

void TestNotices::logoutWithoutLoginLooksForRowZero()
{
    {
        fb::Database db(m_db->params());
        db.open();
        // A session that has not logged in closes the history row with LOGID 0. That row belongs
        // to user 5 while the logout names 7, so only the LOGID can have led to it; row 1 is there
        // to show that no other row is touched.
        fb::runScript(db, QStringLiteral("INSERT INTO TABLOGONHISTORY (LOGID, USERID) VALUES (0, '5');"
                                         "INSERT INTO TABLOGONHISTORY (LOGID, USERID) VALUES (1, '6');"));
    }
    auto c = connect();
    call(*c, QStringLiteral("StudenttLogOut"), {text("7")});
    QVERIFY(!scalar(QStringLiteral("SELECT TIMEEND AS V FROM TABLOGONHISTORY WHERE LOGID = 0")).isNull());
    QVERIFY(scalar(QStringLiteral("SELECT TIMEEND AS V FROM TABLOGONHISTORY WHERE LOGID = 1")).isNull());
}

void TestNotices::teacherLogOutAnswersOne()
{
    auto c = connect();
    std::vector<Variant> out;
    // The answer is 1 even for an ID that no user has.
    call(*c, QStringLiteral("TeacherLogOut"), {text("nobody"), Variant()}, &out);
    QCOMPARE(out[1].toInt32(), 1);
    call(*c, QStringLiteral("TrRollBack"), {}); // nothing to undo: succeeds
    call(*c, QStringLiteral("UpdateAnswer1"), {i32(5)});
}

void TestNotices::flagCommit()
{
    auto c = connect();
    remote::AppServer server = c->appServer();
    QCOMPARE(server.get(QStringLiteral("FlagCommit")).type(), Variant::Type::Integer);
    QCOMPARE(server.get(QStringLiteral("FlagCommit")).toInt32(), 0);
    server.put(QStringLiteral("FlagCommit"), text("42"));
    QCOMPARE(server.get(QStringLiteral("FlagCommit")).toInt32(), 42);
    // Text is converted on the way in, so "42" is stored as a number, while text without one
    // throws. The read afterwards shows that the failed put left the 42 in place.
    QVERIFY_THROWS_EXCEPTION(ComError, server.put(QStringLiteral("FlagCommit"), text("много")));
    QCOMPARE(server.get(QStringLiteral("FlagCommit")).toInt32(), 42);
}

void TestNotices::passwordsAreNeverKeptInTheClear()
{
    const QString config = m_dir->filePath(QStringLiteral("tarvik.ini"));
    fb::ConnectionParams file; // the file alone, as a site's settings may name it
    file.databaseName = m_db->path();
    // The program runs as a separate process and learns only from this file which database to use,
    // the same one that m_server and scalar() work on.
    testing::TarvikSettings{file, {}, {}, {}}.writeTo(config);
    const QString secret = QString::fromUtf8("Сек-ретик-42");
    QProcess p;
    testing::TarvikProgram::startProcess(p, QStringLiteral(TARVIK_PATH),
                                         {QStringLiteral("--config"), config, QStringLiteral("--set-user"),
                                          QStringLiteral("21"), QStringLiteral("--teacher")},
                                         testing::TarvikProgram::Start::WithWindow);
    // The password goes in through standard input and is not among the arguments. The line break
    // ends it, and closing the channel keeps the program from waiting for more.
    p.write(secret.toUtf8() + "\n");
    p.closeWriteChannel();
    QVERIFY(p.waitForFinished(30000));
    QCOMPARE(p.exitCode(), 0);
    // Read after the process has ended, and from both streams, so the search below covers
    // everything it printed.
    const QByteArray output = p.readAllStandardOutput() + p.readAllStandardError();
    QVERIFY(!output.contains(secret.toUtf8()));
    const QString stored = scalar(QStringLiteral("SELECT UserPassword AS V FROM TabUser WHERE UserID = '21'")).toText();
    // This prefix marks an Argon2id hash in its usual text form, which carries its parameters and
    // salt with it.
    QVERIFY2(stored.startsWith(QStringLiteral("$argon2id$")), qPrintable(stored));
    QVERIFY(!stored.contains(secret));
    QCOMPARE(scalar(QStringLiteral("SELECT COUNT(*) AS V FROM TABTEACHER WHERE TECHERID = '21'")).toInt32(), 1);

    // The running server has to accept a hash that the other process wrote; the type 1 shows that
    // --teacher took effect for the login as well as in TABTEACHER.
    auto c = connect();
    std::vector<Variant> out;
    call(*c, QStringLiteral("LogIn"), {text("21"), Variant(secret), Variant(), Variant()}, &out);
    QCOMPARE(out[2].toInt32(), 1);
    QCOMPARE(out[3].toInt32(), 1);
}

// Supplies main(). The include after it is needed because a class with Q_OBJECT is defined in this
// .cpp and not in a header, and it has to follow the class definition.
QTEST_MAIN(TestNotices)
#include "tst_notices.moc"
