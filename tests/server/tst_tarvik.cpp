/*
 * Tests the Tarvik server from the outside, as its clients and its user meet it. Most tests talk
 * over a socket connection to a server that the fixture runs in this process, then compare the
 * committed tables, the window's log and the message boxes with what the calls should have left.
 * Others start the built program as a separate process to check its switches, settings, exit codes
 * and signals. The tables are read back as one string by state(), over a connection of its own, so
 * expected results are short texts. Threads and rows held by another connection make the conflicts
 * that calls must survive. What the window shows arrives through the event loop, so tests wait for
 * it or deliver the events themselves before they look.
 */
#include "HeldRows.h"
#include "TarvikFixture.h"
#include "TarvikProgram.h"
#include "TestDatabase.h"
#include "TestValues.h"
#include "events/ServerEvents.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "serving/ServerRegistration.h"
#include "session/RowTurns.h"
#include "session/Tarvik_TLB.h"
#include "session/untDRMServer.h"
#include "settings/ServerCommandLine.h"
#include "ui/MessageBoxes.h"
#include "window/untMainServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <csignal>
#include <mutex>
#include <thread>

using namespace automation;
using namespace core;
using tarvik::RowTurns;
using tarvik::ServerCommandLine;
using tarvik::SessionList;
using testing::TarvikProgram;
using testing::TarvikSettings;

namespace {

using Call = std::pair<QString, QList<Variant>>;

// Goods 2 (stock 10) and 5 (stock 20); sales rows 1 (goods 2) and 2 (goods 5); purchase rows 1 and 2.
const char* const stockFixture = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO NOMENKLATURA VALUES (5, 'Гайка', 'шт', 1, 20);
    INSERT INTO CLIENTS (KODCLIENT, NAIMENOVANIE) VALUES (1, 'ООО «СтройДом»');
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO PRODAJI VALUES (1, 3, 15, 1, DATE '2026-12-01', 2, 'РН-1', NULL);
    INSERT INTO PRODAJI VALUES (2, 4, 4, 1, DATE '2026-12-01', 5, 'РН-1', NULL);
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 7, 28, 2, 1, 'ПН-1', NULL);
    INSERT INTO ZAKUPKI VALUES (2, DATE '2026-12-01', 8, 8, 5, 1, 'ПН-1', NULL);
    COMMIT;
)";

} // namespace

// The server, window, database, folder and boxes the tests use come from TarvikFixture, which is
// inherited privately. QObject has to stay the first base, as moc requires.
class TestTarvik : public QObject, TarvikFixture {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void commandLine_data();
    void commandLine();
    void registrationSwitches_data();
    void registrationSwitches();
    void clientsAreCountedAndLogged();
    void longLogLinesShowWhole();
    void failingCallReportsAndTheSessionGoesOn();
    void databaseErrorIsLoggedOnceWhileItLasts();
    void membersResolveExactly_data();
    void membersResolveExactly();
    void dispatchIds_data();
    void dispatchIds();
    void stockOperations_data();
    void stockOperations();
    void conflictWithAnotherProgramIsRetried_data();
    void conflictWithAnotherProgramIsRetried();
    void conflictOutlastingTheWaitFailsAndChangesNothing();
    void sessionsOnOneGoodsRowAllSucceed();
    void twoSessionsOnOneDocumentCountEachRowOnce();
    void rowTurnsGoInOrderAndGiveUpAtTheDeadline();
    void receivingMessagesWaitTheirTurn();
    void boxesBeyondTheLimitWaitAsOne();
    void refusedCallChangesNothing_data();
    void refusedCallChangesNothing();
    void fetchReadsTheTableAnew();
    void overlappingInsertsKeepCodesUnique();
    void startedForAClientEndsWithItsLastSession_data();
    void startedForAClientEndsWithItsLastSession();
    void refusedSettingsEndTheStartWithoutAWindow_data();
    void refusedSettingsEndTheStartWithoutAWindow();
    void aWindowWithoutADisplayNamesTheServiceMode();
    void sessionThatCannotConnectShowsTheErrorAndChangesNothing();
    void stopSignalsEndTheServerWithClientsConnected_data();
    void stopSignalsEndTheServerWithClientsConnected();

private:
    // Opens a client connection to the fixture's server. Within this class the name hides
    // QObject::connect, which would have to be written out in full.
    std::unique_ptr<remote::SocketConnection> connect();
    Variant call(remote::SocketConnection& c, const QString& name, QList<Variant> args);
    QString state();
    QString writeConfig(const QString& extra = {}, const QString& password = {});
};

// Qt Test calls this before each test function and again for each data row, so a row may delete or
// change the stock without spoiling the next.
void TestTarvik::init() { setUp(QString::fromUtf8(stockFixture)); }

void TestTarvik::cleanup()
{
    // The sessions are counted after the tear-down, so one that outlives its server fails the test
    // that left it behind and not a later one.
    tearDown();
    QCOMPARE(SessionList().count(), 0);
}

std::unique_ptr<remote::SocketConnection> TestTarvik::connect() { return m_server->connect(); }

Variant TestTarvik::call(remote::SocketConnection& c, const QString& name, QList<Variant> args)
{
    // The qualified name is needed: a plain call() here would find this same member and recurse.
    return TarvikUnderTest::call(c, name, args);
}

// "code:name:unit:price:stock" of every goods row ("~" for NULL), then the sales and purchase flags.
QString TestTarvik::state()
{
    // A connection of its own sees only what has been committed, so a change that a call left
    // pending does not show. The untouched fixture reads "2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~".
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    // Joins the columns of a row with colons and the rows with the separator. The flags use no
    // separator and so give one character a row: "f~" means sales row 1 is shipped and row 2 has
    // no flag.
    const auto rows = [&](const char* sql, const QStringList& columns, const QString& separator) {
        QStringList out;
        s.setSql(QString::fromLatin1(sql));
        for (s.execute(); !s.eof(); s.next()) {
            QStringList values;
            for (const QString& column : columns) {
                const Variant v = s.value(column);
                values << (v.isNull() ? QStringLiteral("~") : v.toText());
            }
            out << values.join(u':');
        }
        return out.join(separator);
    };
    // The keys order the rows, so a position in the text stands for a known row. The three calls
    // share one statement, which works because each call runs to its end before another begins.
    return rows("SELECT * FROM NOMENKLATURA ORDER BY KODNOMENLATURA",
                {QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"), QStringLiteral("EDIZM"),
                 QStringLiteral("CENA"), QStringLiteral("KOLICHESTVOOST")},
                QStringLiteral(",")) +
           u'|' +
           rows("SELECT PRODAJINASKLADE FROM PRODAJI ORDER BY KODPRODAJI", {QStringLiteral("PRODAJINASKLADE")}, {}) +
           u'|' +
           rows("SELECT ZAKUPKINASKLADE FROM ZAKUPKI ORDER BY KODZAKUPKI", {QStringLiteral("ZAKUPKINASKLADE")}, {});
}

// The expected text has one place each for the R, U, E and A flags, with a hyphen for a flag not
// set, then a bar and the settings path. "--E-|/etc/t.ini" is thus embedding with that file.
void TestTarvik::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // R U E A, config, or "error"
    QTest::addColumn<QStringList>("unknown");
    const QStringList none;
    QTest::newRow("none") << QStringList{} << QStringLiteral("----|") << none;
    QTest::newRow("/REGSERVER") << QStringList{QStringLiteral("/REGSERVER")} << QStringLiteral("R---|") << none;
    QTest::newRow("-regserver") << QStringList{QStringLiteral("-regserver")} << QStringLiteral("R---|") << none;
    QTest::newRow("/UnRegServer") << QStringList{QStringLiteral("/UnRegServer")} << QStringLiteral("-U--|") << none;
    QTest::newRow("--regserver, two dashes")
        << QStringList{QStringLiteral("--regserver")} << QStringLiteral("R---|") << none;
    QTest::newRow("--UnregServer, two dashes")
        << QStringList{QStringLiteral("--UnregServer")} << QStringLiteral("-U--|") << none;
    QTest::newRow("-Embedding") << QStringList{QStringLiteral("-Embedding")} << QStringLiteral("--E-|") << none;
    QTest::newRow("/automation") << QStringList{QStringLiteral("/automation")} << QStringLiteral("---A|") << none;
    // The switch after the path shows that --config takes one argument and that parsing goes on
    // behind it.
    QTest::newRow("config") << QStringList{QStringLiteral("--config"), QStringLiteral("/etc/t.ini"),
                                           QStringLiteral("-EMBEDDING")}
                            << QStringLiteral("--E-|/etc/t.ini") << none;
    // Anything else is a start by hand all the same; the program warns about it.
    QTest::newRow("without a prefix") << QStringList{QStringLiteral("REGSERVER")} << QStringLiteral("----|")
                                      << QStringList{QStringLiteral("REGSERVER")};
    // An unknown switch is collected but does not stop the parsing: the -embedding after it still
    // counts.
    QTest::newRow("unknown switch") << QStringList{QStringLiteral("/Install"), QStringLiteral("-embedding")}
                                    << QStringLiteral("--E-|") << QStringList{QStringLiteral("/Install")};
    // A switch that needs a value and stands last is an error, not an unknown argument.
    QTest::newRow("config without a file")
        << QStringList{QStringLiteral("--config")} << QStringLiteral("error") << none;
    QTest::newRow("set-user without an ID")
        << QStringList{QStringLiteral("--set-user")} << QStringLiteral("error") << none;
}

void TestTarvik::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    QFETCH(QStringList, unknown);
    const ServerCommandLine l = ServerCommandLine::parse(arguments);
    // For these rows only the presence of an error text is checked, not its wording; the flags do
    // not matter then.
    if (expected == QLatin1String("error")) {
        QVERIFY(!l.error.isEmpty());
        return;
    }
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    // The first character is wrapped in a QString so that the plus signs join text. Without it
    // they would add character codes as numbers.
    const QString flags = QString(l.regServer ? u'R' : u'-') + (l.unregServer ? u'U' : u'-') +
                          (l.embedding ? u'E' : u'-') + (l.automation ? u'A' : u'-');
    QCOMPARE(flags + u'|' + l.configPath, expected);
    QCOMPARE(l.unknown, unknown);
}

// Each row pairs one spelling for registering with one for removing, so both prefixes and
// different letter cases go through the whole program and not just the parser.
void TestTarvik::registrationSwitches_data()
{
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("unreg");
    QTest::newRow("slash, capitals") << QStringLiteral("/REGSERVER") << QStringLiteral("/UNREGSERVER");
    QTest::newRow("hyphen, mixed case") << QStringLiteral("-RegServer") << QStringLiteral("-unregserver");
}

// Runs the built program twice on one registration file, first to register and then to remove, and
// reads the file after each run.
void TestTarvik::registrationSwitches()
{
    QFETCH(QString, reg);
    QFETCH(QString, unreg);
    const QString config = m_dir->filePath(QStringLiteral("tarvik.ini"));
    const QString registryPath = m_dir->filePath(QStringLiteral("switch-registry.ini"));
    // Only the registration file is set. Connection and port stay at their defaults, so the
    // switches must do their work without being told of the test's database.
    TarvikSettings{{}, {}, registryPath, {}}.writeTo(config);
    // A check that fails in here returns from the lambda only; the test is marked as failed but
    // goes on to the registry checks.
    const auto run = [&](const QString& sw) {
        QProcess p;
        TarvikProgram::startProcess(p, QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config, sw},
                                    TarvikProgram::Start::WithWindow);
        QVERIFY(p.waitForFinished(20000)); // ends by itself: no window waits for a user
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    };
    const QString key = QStringLiteral("CLSID\\") + guidText(tarvik::Tarvik_TLB::CLASS_TestServer);

    run(reg);
    {
        // The file is read by a new Registry after the program has ended, so what is compared is
        // what the program really saved.
        const Registry r(registryPath);
        QCOMPARE(r.value(key, QStringLiteral("Sockets")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(r.value(key, QStringLiteral("Web")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(r.value(key, QString()), std::optional<QString>(QStringLiteral("AppServer Object")));
        QCOMPARE(r.value(key + QStringLiteral("\\ProgID"), QString()),
                 std::optional<QString>(QStringLiteral("Tarvik.TestServer")));
        QCOMPARE(r.value(QStringLiteral("Tarvik.TestServer\\CLSID"), QString()),
                 std::optional<QString>(guidText(tarvik::Tarvik_TLB::CLASS_TestServer)));
        // canonicalFilePath() resolves links, so the registered path must be the resolved one even
        // where TARVIK_PATH leads through a link.
        QCOMPARE(r.value(key + QStringLiteral("\\LocalServer32"), QString()),
                 std::optional<QString>(QFileInfo(QStringLiteral(TARVIK_PATH)).canonicalFilePath()));
        QVERIFY(r.hasKey(key + QStringLiteral("\\Implemented Categories\\") +
                         tarvik::ServerRegistration::appServerCategory));
        QVERIFY(creatableThroughSockets(r, tarvik::Tarvik_TLB::CLASS_TestServer));
    }
    run(unreg);
    {
        const Registry r(registryPath);
        // The class key and the ProgID key are separate trees, and removal must take both.
        QVERIFY(!r.hasKey(key));
        QVERIFY(!r.hasKey(QStringLiteral("Tarvik.TestServer")));
        QVERIFY(!creatableThroughSockets(r, tarvik::Tarvik_TLB::CLASS_TestServer));
    }
}

void TestTarvik::clientsAreCountedAndLogged()
{
    // A locale whose long time differs from a bare HH:mm:ss.
    struct LocaleFor {
        // The destructor puts the system's locale back even when a failed check leaves the test
        // early, so later tests do not run with this one.
        LocaleFor() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~LocaleFor() { QLocale::setDefault(QLocale::system()); }
    } english;
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Server"));
    QCOMPARE(m_window->height(), 570);
    QVERIFY(m_window->width() >= 348); // wider where its font needs it for a session's line
    QCOMPARE(m_window->pos(), QPoint(680, 0));

    // The vector keeps the connections open. The label is awaited after each one, because the
    // window learns of a session through the event loop.
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (const char* expected : {"1", "2", "3"}) {
        clients.push_back(connect());
        QTRY_COMPARE(m_window->lblCount->text(), QString::fromLatin1(expected));
    }
    // The moment the session ends is not known exactly, so two readings of the clock enclose it
    // and the logged time has to fall between them.
    const QTime before = QTime::currentTime();
    clients[1]->close();
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("2"));
    QTRY_COMPARE(m_window->lbxClients->count(), 1);
    const QTime after = QTime::currentTime();
    const QString line = m_window->lbxClients->item(0)->text();
    // A session that never reported its address: nothing before the blank.
    QVERIFY2(line.startsWith(QStringLiteral(" - TimeOUT: ")), qPrintable(line));
    // Today's date, a blank, and the time in the locale's long format.
    const QString date = core::shortDateText(QDate::currentDate()) + u' ';
    // With no address in front, " - TimeOUT: " is exactly 12 characters long, and the date starts
    // right behind it.
    QVERIFY2(line.mid(12).startsWith(date), qPrintable(line));
    QStringList times; // every second the session may have ended in
    // Starts at the whole second, since the log shows no fractions: with a first reading of
    // 10:00:05.7, an end at 10:00:05.9 is logged as 10:00:05. The cap of 600 ends the loop where
    // addSecs() wraps past midnight to 00:00:00, which is again below the second reading.
    for (QTime t = QTime(before.hour(), before.minute(), before.second()); t <= after && times.size() < 600;
         t = t.addSecs(1))
        times << QLocale().toString(t, QLocale::LongFormat);
    QVERIFY2(times.contains(line.mid(12 + date.size())), qPrintable(line + u'|' + times.join(u'|')));
    // Closing one client must end that session and leave the other two.
    QCOMPARE(SessionList().count(), 2);
}

// The longest address and this machine's time text: the line is in view whole, its time included. A
// longer time text (a zone's long name): drawn whole, scrolled to where it is wider.
void TestTarvik::longLogLinesShowWhole()
{
    // Scroll bars and item rectangles get their final sizes only when the window is laid out, so
    // it has to be on the screen first.
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // sendEvent() delivers at once and does not take ownership, unlike postEvent(). That is why
    // one event on the stack can be sent 40 times.
    tarvik::ServerEvents::TextsEvent out(tarvik::ServerEvents::WM_SESSION_TIMEOUT, QStringLiteral("255.255.255.255"),
                                         core::dateTimeText(QDateTime(QDate(2026, 12, 28), QTime(20, 48, 28))));
    for (int i = 0; i < 40; ++i) // a log longer than the box: its vertical scroll bar takes room
        QCoreApplication::sendEvent(m_window.get(), &out);
    QVERIFY(m_window->lbxClients->verticalScrollBar()->isVisible());
    // A maximum of 0 means there is nothing to scroll sideways: the line fits even in the width
    // that the vertical bar leaves.
    QCOMPARE(m_window->lbxClients->horizontalScrollBar()->maximum(), 0);
    m_window->lbxClients->clear();
    const QString time =
        core::shortDateText(QDate(2026, 12, 28)) + QStringLiteral(" 12:48:28 Central European Standard Time");
    tarvik::ServerEvents::TextsEvent in(tarvik::ServerEvents::WM_SESSION_TIMEIN, QStringLiteral("255.255.255.255"),
                                        time);
    QCoreApplication::sendEvent(m_window.get(), &in);
    QCOMPARE(m_window->lbxClients->count(), 1);
    QListWidgetItem* item = m_window->lbxClients->item(0);
    QCOMPARE(item->text(), QStringLiteral("255.255.255.255 - TimeIN: ") + time);
    QCOMPARE(item->toolTip(), item->text());
    // The item must be at least as wide as its text in the list's font; anything narrower would be
    // drawn cut off.
    const int textWidth = QFontMetrics(m_window->lbxClients->font()).horizontalAdvance(item->text());
    QVERIFY2(m_window->lbxClients->visualItemRect(item).width() >= textWidth, "the line is cut");
    QScrollBar* bar = m_window->lbxClients->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum()); // the end of the line in view
    // Item rectangles are given in viewport coordinates, so after scrolling to the end the item's
    // right edge must lie within the viewport's width.
    QVERIFY(m_window->lbxClients->visualItemRect(item).right() <= m_window->lbxClients->viewport()->width());
}

// A call that fails on its arguments must answer with a complete COM error and leave the session
// usable.
void TestTarvik::failingCallReportsAndTheSessionGoesOn()
{
    auto c = connect();
    try {
        // The fourth argument is the price, a whole number; "abc" cannot be converted to one.
        call(*c, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), text("abc"), i32(1)});
        QFAIL("the call should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QCOMPARE(e.message(), QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
        QCOMPARE(e.info().source, QStringLiteral("Tarvik.TestServer"));
        QCOMPARE(e.info().interfaceId, guidText(tarvik::Tarvik_TLB::IID_ITestServer));
    }
    // The same connection is used on purpose. The new goods get code 6, one above the largest code
    // 5, so the failed call left no row and used up no code.
    call(*c, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), i32(3), i32(100)});
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20,6:Шуруп:шт:3:100|~~|~~"));
}

// A database error is the call's error, and one line of the server's log with the client's address
// while calls keep meeting it; a call that goes through ends it.
void TestTarvik::databaseErrorIsLoggedOnceWhileItLasts()
{
    {
        fb::Database db(m_db->params());
        db.open();
        // The trigger fires before updates only, so EditTovar fails while InsertTovar still goes
        // through; the test needs both. SET TERM changes the script's terminator because the
        // trigger body contains semicolons itself.
        fb::runScript(db, QString::fromUtf8("CREATE EXCEPTION DISK_FULL 'нет места на диске';\n"
                                            "SET TERM ^ ;\nCREATE TRIGGER FULL_DISK FOR NOMENKLATURA BEFORE UPDATE AS "
                                            "BEGIN EXCEPTION DISK_FULL; END^\nSET TERM ; ^\nCOMMIT;"));
    }
    // The client connects after the block above has closed the connection that created the
    // trigger.
    auto c = connect();
    // Gives the error text of a failed edit, or an empty string when the edit went through.
    const auto edit = [&] {
        try {
            call(*c, QStringLiteral("EditTovar"), {i32(2), text("Болт М6"), text("шт"), i32(5), i32(10)});
        } catch (const ComError& e) {
            return e.message();
        }
        return QString();
    };
    // Picks out the database lines by their middle part, since other lines may stand in the log as
    // well.
    const auto logged = [this] {
        QStringList lines;
        for (int i = 0; i < m_window->lbxClients->count(); ++i)
            if (const QString l = m_window->lbxClients->item(i)->text();
                l.contains(QStringLiteral(" - the database: ")))
                lines << l;
        return lines;
    };
    // The session posts its line before it answers: once the answer is here, the line is waiting.
    for (int i = 0; i < 3; ++i)
        QVERIFY2(edit().contains(QString::fromUtf8("нет места на диске")), "the call did not fail with the database");
    QCoreApplication::sendPostedEvents();
    // Three failed calls in a row make one line.
    QCOMPARE(logged().size(), 1);
    QVERIFY2(logged().constFirst().startsWith(QStringLiteral("127.0.0.1 - the database: ")) &&
                 logged().constFirst().contains(QString::fromUtf8("нет места на диске")),
             qPrintable(logged().constFirst()));
    // This call succeeds and so ends the run of errors. The next failure is logged again and the
    // one after it is not, which makes two lines in all.
    call(*c, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), i32(3), i32(100)});
    QVERIFY(!edit().isEmpty());
    QVERIFY(!edit().isEmpty());
    QCoreApplication::sendPostedEvents();
    QCOMPARE(logged().size(), 2);
}

// The spelling with two t's is the member's real name, and the corrected one must be refused. The
// other refused rows differ in letter case, in one letter or by a trailing blank, so a lookup that
// ignores case or trims would fail here.
void TestTarvik::membersResolveExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resolves");
    QTest::newRow("StudenttLogOut") << QStringLiteral("StudenttLogOut") << true;
    QTest::newRow("StudentLogOut") << QStringLiteral("StudentLogOut") << false;
    QTest::newRow("studenttlogout") << QStringLiteral("studenttlogout") << false;
    QTest::newRow("UdalitTovar") << QStringLiteral("UdalitTovar") << true;
    QTest::newRow("udalittovar") << QStringLiteral("udalittovar") << false;
    QTest::newRow("UDALITTOVAR") << QStringLiteral("UDALITTOVAR") << false;
    QTest::newRow("IPAddress") << QStringLiteral("IPAddress") << true;
    QTest::newRow("IPAdress") << QStringLiteral("IPAdress") << false;
    QTest::newRow("TrRollBack") << QStringLiteral("TrRollBack") << true;
    QTest::newRow("TrRollback") << QStringLiteral("TrRollback") << false;
    QTest::newRow("trailing blank") << QStringLiteral("TrRollBack ") << false;
}

// Checks each name twice, in the interface description and by a call over the connection, so that
// the two cannot drift apart.
void TestTarvik::membersResolveExactly()
{
    QFETCH(QString, name);
    QFETCH(bool, resolves);
    auto c = connect();
    const automation::MemberInfo* member = tarvik::Tarvik_TLB::ITestServer().find(name, InvokeKind::Method);
    QCOMPARE(member != nullptr, resolves);
    // As many arguments as the member declares, so the call is not refused for their number. 999
    // is a code that no row of the fixture has. For an unknown name the list stays empty.
    QList<Variant> args;
    for (std::size_t i = 0; member && i < member->argumentCount(); ++i)
        args << i32(999);
    try {
        call(*c, name, args);
        if (!resolves)
            QFAIL("a name spelt otherwise was accepted");
    } catch (const ComError& e) {
        // For a known member any other error is fine, since 999 need not suit it; only "unknown
        // name" is wrong. For an unknown one exactly that status is required.
        QVERIFY2((e.status() == DISP_E_UNKNOWNNAME) == !resolves, qPrintable(e.message()));
    }
}

// The order of the rows is itself part of the test: each row takes the next position, starting at
// 0. Moving a row, or adding one in the middle, changes the position expected of those after it.
void TestTarvik::dispatchIds_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("kind");     // InvokeKind
    QTest::addColumn<int>("dispId");   // 0: the implementer's, distinct from every other
    QTest::addColumn<int>("position"); // in vtable order

    int position = 0;
    // The lambda takes position by reference and counts it up as the row is written, so it must
    // run once for each member and in order.
    const auto row = [&position](const char* name, InvokeKind kind, int id) {
        QTest::addRow("%s%s", name, kind == InvokeKind::PropertyPut ? " (write)" : "")
            << QString::fromLatin1(name) << int(kind) << id << position++;
    };
    // In vtable order.
    row("StudenttLogOut", InvokeKind::Method, 302);
    row("IPAddress", InvokeKind::Method, 305);
    row("TrRollBack", InvokeKind::Method, 306);
    // A property that can be read and written is two members with one dispatch ID, so 307 stands
    // twice.
    row("FlagCommit", InvokeKind::PropertyGet, 307);
    row("FlagCommit", InvokeKind::PropertyPut, 307);
    row("TeacherLogOut", InvokeKind::Method, 309);
    row("LogIn", InvokeKind::Method, 301);
    row("UpdateAnswer1", InvokeKind::Method, 303);
    row("InsertTovar", InvokeKind::Method, 317);
    row("EditTovar", InvokeKind::Method, 318);
    row("OtdatTovar", InvokeKind::Method, 304);
    row("PrinyatTovar", InvokeKind::Method, 308);
    // 0 is only a mark in this table: the ID is not laid down here, and dispatchIds() checks that
    // no other member shares it.
    row("UdalitTovar", InvokeKind::Method, 0);
    row("PrinyatDokument", InvokeKind::Method, 0);
    row("OtdatDokument", InvokeKind::Method, 0);
}

void TestTarvik::dispatchIds()
{
    QFETCH(QString, name);
    QFETCH(int, kind);
    QFETCH(int, dispId);
    QFETCH(int, position);
    const automation::InterfaceInfo& itf = tarvik::Tarvik_TLB::ITestServer();
    // There are 15 rows above, one for each member. A new member fails this check until the number
    // is raised, and it needs a row of its own.
    QCOMPARE(itf.members.size(), std::size_t{15});
    const automation::MemberInfo* member = itf.find(name, InvokeKind(kind));
    QVERIFY(member);
    // find() points into the member array, so the difference of the two pointers is the member's
    // index.
    QCOMPARE(member - itf.members.data(), std::ptrdiff_t{position});
    if (dispId) {
        QCOMPARE(member->dispId, dispId);
        return;
    }
    // Members are told apart by name, which also leaves the member itself out of the comparison.
    for (const automation::MemberInfo& other : itf.members)
        if (other.name != name)
            QVERIFY2(other.dispId != member->dispId, qPrintable(other.name));
}

// Each row runs its setup script, makes its calls in one session and gives the final tables, the
// boxes in order and the error of the last call. OtdatTovar takes a sales row, a goods code and a
// quantity; PrinyatTovar takes a purchase row and the same two. A shipped sales row is flagged f,
// a received purchase row t.
void TestTarvik::stockOperations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("boxes");
    QTest::addColumn<QString>("error"); // of the last call; empty: every call succeeds

    const auto c = [](const char* name, QList<Variant> args) { return Call{QLatin1String(name), args}; };
    const QString none;
    // Sales and purchases are deleted first, because goods that they refer to cannot be deleted.
    // With both tables empty the two flag parts of the expected text are empty too.
    QTest::newRow("insert into an empty table gives code 2")
        << QStringLiteral("DELETE FROM PRODAJI; DELETE FROM ZAKUPKI; DELETE FROM NOMENKLATURA;")
        << QList<Call>{c("InsertTovar", {i32(0), text("Шуруп"), text("шт"), i32(3), i32(7)})}
        << QString::fromUtf8("2:Шуруп:шт:3:7||") << QStringList{} << QString();
    // The new code is one above the largest, not the first free one: 4 stays unused. The 99 sent
    // as the code has no effect.
    QTest::newRow("insert after codes 1, 5 and 3 gives 6, whatever KodTovar says")
        << QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (1); "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (3);")
        << QList<Call>{c("InsertTovar", {i32(99), text("Ш"), text("шт"), i32(1), i32(1)})}
        << QString::fromUtf8("1:~:~:~:~,2:Болт:шт:5:10,3:~:~:~:~,5:Гайка:шт:1:20,6:Ш:шт:1:1|~~|~~") << QStringList{}
        << QString();
    // The largest code is 0 here, and one above it would be 1, but 2 is expected: new codes do not
    // start lower than that.
    QTest::newRow("insert when every code is 0 or below gives 2")
        << QStringLiteral("DELETE FROM PRODAJI; DELETE FROM ZAKUPKI; DELETE FROM NOMENKLATURA; "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (0); "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (-4);")
        << QList<Call>{c("InsertTovar", {i32(0), text("Ш"), text(""), i32(1), i32(1)})}
        << QString::fromUtf8("-4:~:~:~:~,0:~:~:~:~,2:Ш:~:1:1||") << QStringList{} << QString();
    // The stock was 20 and 3 is sent. Setting gives 3, while adding the difference to it would
    // give 23.
    QTest::newRow("edit sets the stock, does not adjust it")
        << none << QList<Call>{c("EditTovar", {i32(5), text("Гайка М8"), text("кг"), i32(9), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка М8:кг:9:3|~~|~~") << QStringList{} << QString();
    QTest::newRow("edit and delete of a code no row has succeed and change nothing")
        << none
        << QList<Call>{c("EditTovar", {i32(77), text("X"), text("X"), i32(1), i32(1)}), c("UdalitTovar", {i32(77)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~") << QStringList{} << QString();
    QTest::newRow("delete") << QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (9);")
                            << QList<Call>{c("UdalitTovar", {i32(9)})}
                            << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~") << QStringList{} << QString();
    // 10 - 25 = -15: the stock is not checked before shipping and the sales row is flagged all the
    // same.
    QTest::newRow("shipping more than the stock leaves it negative")
        << none << QList<Call>{c("OtdatTovar", {i32(1), i32(2), i32(25)})}
        << QString::fromUtf8("2:Болт:шт:5:-15,5:Гайка:шт:1:20|f~|~~") << QStringList{} << QString();
    // No sales row has code 42, so no flag changes, yet the stock goes from 10 to 7.
    QTest::newRow("shipping a sales row no row has still lowers the stock")
        << none << QList<Call>{c("OtdatTovar", {i32(42), i32(2), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:7,5:Гайка:шт:1:20|~~|~~") << QStringList{} << QString();
    // The first call takes the stock from 10 to 7. The second is refused and must leave it at 7,
    // not 4.
    QTest::newRow("shipping a shipped row fails and changes nothing")
        << none << QList<Call>{c("OtdatTovar", {i32(1), i32(2), i32(3)}), c("OtdatTovar", {i32(1), i32(2), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:7,5:Гайка:шт:1:20|f~|~~") << QStringList{}
        << QString::fromUtf8("Строка продажи 1 уже отгружена");
    // The first call shows "2 7", goods code and quantity. The refused one must add no box, so the
    // list ends there.
    QTest::newRow("receiving a received row fails, changes nothing and shows no message")
        << QStringLiteral("UPDATE ZAKUPKI SET ZAKUPKINASKLADE = 't' WHERE KODZAKUPKI = 2;")
        << QList<Call>{c("PrinyatTovar", {i32(1), i32(2), i32(7)}), c("PrinyatTovar", {i32(2), i32(5), i32(8)})}
        << QString::fromUtf8("2:Болт:шт:5:17,5:Гайка:шт:1:20|~~|tt") << QStringList{QStringLiteral("2 7")}
        << QString::fromUtf8("Строка закупки 2 уже принята");
    // The two tables mark a processed row with different values, and here each row holds the other
    // table's value. Both calls therefore go through, and the stock is 10 - 3 + 7 = 14.
    QTest::newRow("a flag other than the processed value is not processed")
        << QStringLiteral("UPDATE PRODAJI SET PRODAJINASKLADE = 't' WHERE KODPRODAJI = 1; "
                          "UPDATE ZAKUPKI SET ZAKUPKINASKLADE = 'f' WHERE KODZAKUPKI = 1;")
        << QList<Call>{c("OtdatTovar", {i32(1), i32(2), i32(3)}), c("PrinyatTovar", {i32(1), i32(2), i32(7)})}
        << QString::fromUtf8("2:Болт:шт:5:14,5:Гайка:шт:1:20|f~|t~") << QStringList{QStringLiteral("2 7")} << QString();
    QTest::newRow("shipping for goods no row has flags the row and changes no stock")
        << none << QList<Call>{c("OtdatTovar", {i32(2), i32(99), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~f|~~") << QStringList{} << QString();
    // The box does not depend on the goods being there: code 15 has no row, so no stock changes,
    // but the message and the flag come as usual.
    QTest::newRow("receiving goods no row has shows the message and flags the row")
        << none << QList<Call>{c("PrinyatTovar", {i32(2), i32(15), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~t") << QStringList{QStringLiteral("15 3")}
        << QString();
    QTest::newRow("receiving raises the stock")
        << none << QList<Call>{c("PrinyatTovar", {i32(1), i32(2), i32(7)}), c("PrinyatTovar", {i32(2), i32(5), i32(8)})}
        << QString::fromUtf8("2:Болт:шт:5:17,5:Гайка:шт:1:28|~~|tt")
        << QStringList{QStringLiteral("2 7"), QStringLiteral("5 8")} << QString();
}

void TestTarvik::stockOperations()
{
    QFETCH(QString, setup);
    QFETCH(QList<Call>, calls);
    QFETCH(QString, expected);
    QFETCH(QStringList, boxes);
    QFETCH(QString, error);
    // The block closes the setup's connection before the client's session begins its work.
    if (!setup.isEmpty()) {
        fb::Database db(m_db->params());
        db.open();
        fb::runScript(db, setup);
    }
    auto c = connect();
    QString failure;
    // The calls share one session and run in order. An error is accepted from the last one alone;
    // from an earlier call it fails the test at once.
    for (qsizetype i = 0; i < calls.size(); ++i) {
        try {
            call(*c, calls[i].first, calls[i].second);
        } catch (const ComError& e) {
            QVERIFY2(i == calls.size() - 1, qPrintable(e.message()));
            QCOMPARE(e.status(), E_UNEXPECTED);
            failure = e.message();
        }
    }
    // When no call failed the text is still empty, so this also catches a call that succeeded
    // though it should have been refused.
    QCOMPARE(failure, error);
    QCOMPARE(state(), expected);
    settle(); // a session posts its messages before it answers: every one of them is shown by now
    QCOMPARE(m_boxes.texts(), boxes);
}

// A shipping or receiving call writes two rows, the document's and the goods'. Each of them is
// held in turn, so both places where the call can meet the conflict are covered.
void TestTarvik::conflictWithAnotherProgramIsRetried_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("blocker"); // another attachment's uncommitted change, as another program's
    QTest::newRow("shipping, document row held")
        << QStringLiteral("OtdatTovar") << QStringLiteral("UPDATE PRODAJI SET SUMMA = 0 WHERE KODPRODAJI = 1");
    QTest::newRow("shipping, goods row held")
        << QStringLiteral("OtdatTovar") << QStringLiteral("UPDATE NOMENKLATURA SET CENA = 6 WHERE KODNOMENLATURA = 2");
    QTest::newRow("receiving, document row held")
        << QStringLiteral("PrinyatTovar") << QStringLiteral("UPDATE ZAKUPKI SET SUMMA = 0 WHERE KODZAKUPKI = 1");
    QTest::newRow("receiving, goods row held")
        << QStringLiteral("PrinyatTovar")
        << QStringLiteral("UPDATE NOMENKLATURA SET CENA = 6 WHERE KODNOMENLATURA = 2");
}

void TestTarvik::conflictWithAnotherProgramIsRetried()
{
    QFETCH(QString, member);
    QFETCH(QString, blocker);
    // Makes the change and keeps it uncommitted until commit() below, so the row is already taken
    // when the call arrives.
    HeldRows other(m_db->params(), blocker);

    auto c = connect();
    std::atomic<bool> finished{false};
    QString failure;
    // The call blocks until the row is free, so it runs on a thread of its own while this one
    // releases the row. The error text is read only after join(), when the thread has finished
    // writing it.
    std::thread caller([&] {
        try {
            call(*c, member, {i32(1), i32(2), i32(5)});
        } catch (const ComError& e) {
            failure = e.message();
        }
        finished = true;
    });
    QTest::qWait(300);
    QVERIFY(!finished); // it keeps trying while the row is held
    // A commit, not a rollback: the call has to work on top of the other change instead of on what
    // it read before.
    other.commit();
    caller.join();
    QCOMPARE(failure, QString());
    // Counted once; the other program's change stays too.
    const bool ship = member == QLatin1String("OtdatTovar");
    // Only the blockers that change CENA alter the price; those that touch SUMMA leave it at 5.
    const QString price = blocker.contains(QStringLiteral("CENA")) ? QStringLiteral("6") : QStringLiteral("5");
    // Shipping 5 leaves 10 - 5 = 5 and flags the sales row; receiving 5 gives 10 + 5 = 15 and
    // flags the purchase row. A retry that counted twice would show 0 or 20.
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:%1:%2,5:Гайка:шт:1:20|%3~|%4~")
                          .arg(price, ship ? QStringLiteral("5") : QStringLiteral("15"),
                               ship ? QStringLiteral("f") : QStringLiteral("~"),
                               ship ? QStringLiteral("~") : QStringLiteral("t")));
}

void TestTarvik::conflictOutlastingTheWaitFailsAndChangesNothing()
{
    // A budget of the test's own, instead of the running server's 10 s.
    constexpr std::chrono::milliseconds wait{1000};
    // Puts a server with this shorter waiting time in place of the one init() started; the client
    // must connect after that.
    startServer(m_db->params(), {}, tarvik::SessionOptions({}, wait));
    HeldRows other(m_db->params(), QStringLiteral("UPDATE ZAKUPKI SET SUMMA = 0 WHERE KODZAKUPKI = 1"));

    auto c = connect();
    QElapsedTimer timer;
    // The clock starts after the connection is made, so the time to connect does not count towards
    // the wait.
    timer.start();
    try {
        call(*c, QStringLiteral("PrinyatTovar"), {i32(1), i32(2), i32(5)});
        QFAIL("the call should give up while the row stays held");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().contains(QStringLiteral("update conflicts with concurrent update")),
                 qPrintable(e.message()));
    }
    // It kept trying for the budget it was given, and no longer.
    QVERIFY2(timer.elapsed() >= wait.count() * 9 / 10, qPrintable(QString::number(timer.elapsed())));
    // The call must last at least 900 ms and less than 5000 ms. The wide upper margin is for slow
    // machines.
    QVERIFY2(timer.elapsed() < wait.count() + 4000, qPrintable(QString::number(timer.elapsed())));
    // Lets the row go without changing it, so the tables must read as in the untouched fixture.
    other.rollback();
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~"));
    // The same call now goes through on the same connection and takes the stock from 10 to 15.
    call(*c, QStringLiteral("PrinyatTovar"), {i32(1), i32(2), i32(5)}); // the session goes on
    QVERIFY(state().startsWith(QStringLiteral("2:Болт:шт:5:15,")));
}

// Every session receives into the same goods row at once, each its own purchase rows: nothing is
// refused, and the stock is exact.
void TestTarvik::sessionsOnOneGoodsRowAllSucceed()
{
    // 8 sessions with 25 calls each receive 200 purchase rows, with codes 100 to 299.
    constexpr int sessions = 8, callsEach = 25;
    {
        fb::Database db(m_db->params());
        db.open();
        QString script;
        for (int row = 100; row < 100 + sessions * callsEach; ++row)
            script +=
                QStringLiteral("INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA) VALUES (%1, 1, 2);\n")
                    .arg(row);
        fb::runScript(db, script + QStringLiteral("COMMIT;"));
    }
    // Each receipt puts up a message box, 200 in this test, so they are closed as they come.
    m_boxes.closeAtOnce = true;
    std::atomic<int> refused{0};
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            auto c = connect();
            for (int i = 0; i < callsEach; ++i) {
                // Session s takes the 25 rows from 100 + 25 * s on, session 0 for example 100 to
                // 124. No purchase row is shared, so the sessions contend for goods row 2 alone.
                // The quantity s + 1 makes the final sum depend on every session's calls.
                std::vector<Variant> args{i32(100 + s * callsEach + i), i32(2), i32(s + 1)};
                try {
                    c->appServer().call(QStringLiteral("PrinyatTovar"), args);
                } catch (const ComError&) {
                    ++refused;
                }
            }
        });
    for (std::thread& t : threads)
        t.join();
    QCOMPARE(refused.load(), 0);
    // 25 * (1 + 2 + ... + 8) = 900, so the stock must go from 10 to 910. One lost or doubled
    // update changes it by at least 1.
    int added = 0;
    for (int s = 0; s < sessions; ++s)
        added += (s + 1) * callsEach;
    QVERIFY(state().startsWith(QStringLiteral("2:%1:").arg(QString::fromUtf8("Болт:шт:5")) +
                               QString::number(10 + added) + u','));
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) AS V FROM ZAKUPKI WHERE ZAKUPKINASKLADE = 't'")).toInt32(),
             sessions * callsEach);
}

// Two storekeepers send the same document at the same moment: each row is received by one of them
// and refused to the other, and the stock counts each row once.
void TestTarvik::twoSessionsOnOneDocumentCountEachRowOnce()
{
    // Rows 100 to 139 hold the quantities 1 to 40; odd rows are goods 2 and even rows goods 5.
    constexpr int rows = 40;
    {
        fb::Database db(m_db->params());
        db.open();
        QString script;
        for (int row = 100; row < 100 + rows; ++row)
            script += QStringLiteral("INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTZAKUPKI) "
                                     "VALUES (%1, %2, %3, 'ПН-9');\n")
                          .arg(row)
                          .arg(row - 99)
                          .arg(row % 2 ? 2 : 5);
        fb::runScript(db, script + QStringLiteral("COMMIT;"));
    }
    // The third counter takes any failure other than "already received", so a lock conflict or a
    // lost connection cannot pass as a proper refusal.
    std::atomic<int> done{0}, refused{0}, otherwise{0};
    // Both threads run this with the same rows in the same order, so they meet on the same
    // document row as often as possible.
    const auto storekeeper = [&] {
        auto c = connect();
        for (int row = 100; row < 100 + rows; ++row) {
            std::vector<Variant> args{i32(row), i32(row % 2 ? 2 : 5), i32(row - 99)};
            try {
                c->appServer().call(QStringLiteral("PrinyatTovar"), args);
                ++done;
            } catch (const ComError& e) {
                (e.message() == QString::fromUtf8("Строка закупки %1 уже принята").arg(row) ? refused : otherwise)++;
            }
        }
    };
    std::thread a(storekeeper), b(storekeeper);
    a.join();
    b.join();
    QCOMPARE(otherwise.load(), 0);
    // 80 calls are made for 40 rows: each row gives one success and one refusal, whichever session
    // came first.
    QCOMPARE(done.load(), rows);
    QCOMPARE(refused.load(), rows);
    // The odd rows hold 2, 4 up to 40, together 420, and the even ones 1, 3 up to 39, together
    // 400. The stocks must end at 10 + 420 = 430 and 20 + 400 = 420.
    int odd = 0, even = 0;
    for (int row = 100; row < 100 + rows; ++row)
        (row % 2 ? odd : even) += row - 99;
    // The fixture's own purchase rows 1 and 2 come first in key order and have no flag; the 40
    // received rows follow them.
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:5:%1,5:Гайка:шт:1:%2|~~|~~").arg(10 + odd).arg(20 + even) +
                          QString(rows, u't'));
}

void TestTarvik::rowTurnsGoInOrderAndGiveUpAtTheDeadline()
{
    RowTurns turns;
    // take() gives a turn for a row, or an empty result once the deadline has passed. A deadline
    // of now is enough when nobody holds the row.
    auto first = turns.take(7, RowTurns::Clock::now());
    QVERIFY(first);
    QVERIFY(turns.take(8, RowTurns::Clock::now()));                                  // another row is free
    QVERIFY(!turns.take(7, RowTurns::Clock::now() + std::chrono::milliseconds(20))); // gave up, and left the queue
    // The count includes the holder, so 1 means that nobody waits behind it.
    QCOMPARE(turns.queued(7), std::size_t{1});

    std::mutex orderMutex;
    QList<int> order;
    std::vector<std::thread> waiters;
    for (int i = 0; i < 5; ++i) {
        waiters.emplace_back([&, i] {
            // The turn is declared before the lock and so is released after it. The next waiter
            // cannot go on until this number is in the list, which makes the list a true record of
            // the order.
            auto turn = turns.take(7, RowTurns::Clock::now() + std::chrono::seconds(30));
            const std::lock_guard lock(orderMutex);
            order << (turn ? i : -1);
        });
        // The holder and i + 1 waiters make i + 2, so 2 for the first thread. Without this wait
        // the threads could queue up in any order and the result would say nothing.
        QTRY_COMPARE(turns.queued(7), std::size_t(i + 2)); // each in the queue before the next asks
    }
    // Letting the first turn go starts the chain: each waiter passes the row on when its own turn
    // ends.
    first.reset();
    for (std::thread& t : waiters)
        t.join();
    QCOMPARE(order, (QList<int>{0, 1, 2, 3, 4}));
    QCOMPARE(turns.queued(7), std::size_t{0});
}

void TestTarvik::receivingMessagesWaitTheirTurn()
{
    m_boxes.closeAtOnce = false;
    auto c = connect();
    // No purchase row has the codes 1001 to 1003, so nothing is flagged, but each call still posts
    // its box. Only the quantity differs, which tells the boxes apart.
    for (int i = 1; i <= 3; ++i)
        call(*c, QStringLiteral("PrinyatTovar"), {i32(1000 + i), i32(2), i32(i)});
    QTRY_COMPARE(m_boxes.texts(), QStringList{QStringLiteral("2 1")});
    // Leaves time for a second box to come up by mistake before they are counted.
    QTest::qWait(50);
    QCOMPARE(m_boxes.shown.size(), std::size_t{1}); // the others wait; nothing is modal
    QVERIFY(!m_boxes.shown[0].modal);
    // Closing the box on the screen is what lets the next one come. texts() and shown keep the
    // closed ones too, so both grow from step to step.
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.texts(), (QStringList{QStringLiteral("2 1"), QStringLiteral("2 2")}));
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{3});
    m_boxes.closeAll();
}

// Nobody closes the boxes: beyond a hundred waiting they wait as one, with their count and the
// latest lines, and the window's memory stays bounded.
void TestTarvik::boxesBeyondTheLimitWaitAsOne()
{
    m_boxes.closeAtOnce = false;
    auto c = connect();
    // Neither the purchase row nor the goods exist, so the 150 calls leave the tables alone and
    // only fill the queue of boxes.
    for (int i = 1; i <= 150; ++i)
        call(*c, QStringLiteral("PrinyatTovar"), {i32(1000), i32(77), i32(i)});
    QTRY_COMPARE(m_boxes.texts(), QStringList{QStringLiteral("77 1")});
    QTest::qWait(50);
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{2});
    const QString summary = m_boxes.shown[1].text;
    // The first of the 150 boxes is already on the screen, so 149 are waiting behind it.
    QVERIFY2(summary.contains(QStringLiteral(": 149.")), qPrintable(summary));
    // The summary lists the latest ten lines, quantities 141 to 150, with the newest last.
    QVERIFY2(summary.endsWith(
                 QStringLiteral("77 141\n77 142\n77 143\n77 144\n77 145\n77 146\n77 147\n77 148\n77 149\n77 150")),
             qPrintable(summary));
    m_boxes.closeAll();
    // Once the summary is closed, the count starts afresh and a new message gets a box of its own.
    call(*c, QStringLiteral("PrinyatTovar"), {i32(1000), i32(77), i32(151)});
    QTRY_COMPARE(m_boxes.texts().last(), QStringLiteral("77 151")); // one at a time again
}

void TestTarvik::refusedCallChangesNothing_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<Call>("refused");
    QTest::addColumn<QString>("message");  // how the error begins
    QTest::addColumn<QString>("database"); // what the database said after it, empty for nothing

    // The line break at the end separates the sentence meant for the user from what the database
    // reported. The test looks for the database's text directly behind it.
    const QString inUse = QString::fromUtf8("Товар нельзя удалить: он есть в документах закупок или продаж.\n");
    // The largest 32-bit code is taken, and one above it would overflow. The server has to refuse
    // before that; the refusal is its own, so no database text follows.
    QTest::newRow("insert after the largest code there is")
        << QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (2147483647);")
        << Call{QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), i32(3), i32(7)}}
        << QString::fromUtf8("Новый товар добавить нельзя: наибольший код товара уже 2147483647") << QString();
    // Goods 2 stand in a sale and in a purchase, and either constraint may be reported first, so
    // the name is left open after "FK_".
    QTest::newRow("delete of goods that sales and purchases use")
        << QString() << Call{QStringLiteral("UdalitTovar"), {i32(2)}} << inUse
        << QStringLiteral("violation of FOREIGN KEY constraint \"FK_");
    // Without its sale, goods 5 are used by purchase row 2 alone, so the constraint's full name is
    // known.
    QTest::newRow("delete of goods that only a purchase uses")
        << QStringLiteral("DELETE FROM PRODAJI WHERE KODNOMENLATURA = 5;")
        << Call{QStringLiteral("UdalitTovar"), {i32(5)}} << inUse
        << QStringLiteral("violation of FOREIGN KEY constraint \"FK_ZAKUPKI_NOMENKLATURA\"");
}

void TestTarvik::refusedCallChangesNothing()
{
    QFETCH(QString, setup);
    QFETCH(Call, refused);
    QFETCH(QString, message);
    QFETCH(QString, database);
    if (!setup.isEmpty()) {
        fb::Database db(m_db->params());
        db.open();
        fb::runScript(db, setup);
    }
    // Taken after the setup script, so that the comparison covers the refused call and nothing
    // else.
    const QString before = state();
    auto c = connect();
    try {
        call(*c, refused.first, refused.second);
        QFAIL("the call should be refused");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        // A line break would mean that the database's own text had been attached, so there must be
        // none when no such text is expected.
        if (database.isEmpty())
            QVERIFY2(!e.message().contains(u'\n'), qPrintable(e.message()));
        else
            QVERIFY2(e.message().mid(message.size()).startsWith(database), qPrintable(e.message()));
    }
    QCOMPARE(state(), before);
    call(*c, QStringLiteral("EditTovar"),
         {i32(2), text("Болт М6"), text("шт"), i32(5), i32(10)}); // the session goes on
    QVERIFY(state().startsWith(QString::fromUtf8("2:Болт М6:")));
}

namespace {

// The values lie in one flat list, row after row, so column c of a row is at row * width + c.
// Column 0 is the code and column 4 the stock, as in the goods select. A code that is not found
// gives -1, which none of the stocks compared below equals.
std::int32_t stockOf(const wire::FetchedRows& goods, std::int32_t code)
{
    const std::size_t width = goods.fields.size();
    for (std::size_t row = 0; row < goods.rowCount; ++row)
        if (goods.values[row * width].toInt32() == code)
            return goods.values[row * width + 4].toInt32();
    return -1;
}

} // namespace

void TestTarvik::fetchReadsTheTableAnew()
{
    auto storekeeper = connect();
    auto other = connect();
    // The new goods get code 6, and the session has now used its goods dataset before the other
    // session changes the table.
    call(*storekeeper, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), i32(3), i32(100)});
    QCOMPARE(stockOf(storekeeper->fetch(QStringLiteral("fibDSPTovar")), 2), 10); // the goods dataset stayed open
    call(*other, QStringLiteral("OtdatTovar"), {i32(1), i32(2), i32(3)});
    // The other session has shipped 3 of goods 2. Rows kept from the earlier fetch would still say
    // 10; the table says 7.
    const wire::FetchedRows goods = storekeeper->fetch(QStringLiteral("fibDSPTovar"));
    QCOMPARE(goods.rowCount, std::size_t{3});
    QCOMPARE(stockOf(goods, 2), 7);
    QCOMPARE(stockOf(goods, 6), 100);
}

// Two sessions insert as fast as they can. Each takes the next code from the largest one it sees,
// so both may choose the same code and one is then refused by the primary key. The test accepts
// such refusals but no other error, and no gap or duplicate in the codes.
void TestTarvik::overlappingInsertsKeepCodesUnique()
{
    constexpr int callsEach = 25;
    std::atomic<int> inserted{0};
    std::mutex mutex;
    QStringList unexpected; // failures other than the key violation
    QList<int> refused;     // the codes refused
    const auto work = [&](const QString& name) {
        auto c = connect();
        for (int i = 0; i < callsEach; ++i) {
            std::vector<Variant> args{i32(0), Variant(name), text("шт"), i32(1), i32(i)};
            try {
                c->appServer().call(QStringLiteral("InsertTovar"), args);
                ++inserted;
            } catch (const ComError& e) {
                // The option lets the dots run across line breaks, since the key's value may stand
                // on a later line of the message than the violation. The code is captured so that
                // it can be checked below.
                static const QRegularExpression key(
                    QStringLiteral("violation of PRIMARY or UNIQUE KEY constraint.*\"KODNOMENLATURA\" = (\\d+)"),
                    QRegularExpression::DotMatchesEverythingOption);
                const QRegularExpressionMatch m = key.match(e.message());
                // Both threads write to these two lists, so each addition happens under the lock;
                // the success counter is atomic and needs none.
                const std::lock_guard lock(mutex);
                if (m.hasMatch())
                    refused << m.captured(1).toInt();
                else
                    unexpected << e.message();
            }
        }
    };
    std::thread a(work, QStringLiteral("A")), b(work, QStringLiteral("B"));
    a.join();
    b.join();
    QVERIFY2(unexpected.isEmpty(), qPrintable(unexpected.join(u'\n')));
    // Each refusal is of a code that the other session had taken (while its insert had not committed
    // yet, a session may be refused the same code more than once).
    QVERIFY(inserted > 0);
    // The fixture's largest code is 5, so n successful inserts use 6 to 5 + n. With 40 inserted, a
    // refused code must lie between 6 and 45.
    for (int code : refused)
        QVERIFY2(code >= 6 && code <= 5 + inserted, qPrintable(QString::number(code)));
    // The two goods of the fixture come on top of the inserted ones. The loop's refused calls must
    // have left no rows.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(*) AS V FROM NOMENKLATURA")).toInt32(), 2 + inserted);
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT COUNT(DISTINCT KODNOMENLATURA) AS V FROM NOMENKLATURA")).toInt32(),
             2 + inserted);
    // The codes run on without a gap: none was given twice, none was skipped.
    QCOMPARE(m_db->scalar(QStringLiteral("SELECT MAX(KODNOMENLATURA) AS V FROM NOMENKLATURA")).toInt32(), 5 + inserted);
}

// A settings file for a Tarvik of its own: this test's database, a registration file of its own and
// `extra` lines; private, since it may hold the database password (the test's own, unless given).
QString TestTarvik::writeConfig(const QString& extra, const QString& password)
{
    const QString path = m_dir->filePath(QStringLiteral("own-tarvik.ini"));
    // A copy, so that another password goes into the file while the fixture's own parameters stay
    // as they are.
    fb::ConnectionParams p = m_db->params();
    if (!password.isEmpty())
        p.password = password;
    TarvikSettings{p, {}, m_dir->filePath(QStringLiteral("own-registry.ini")), extra}.writeTo(path);
    return path;
}

// The second column lists the arguments the program must warn about. "-platform offscreen" is not
// among them, as Qt takes these two for itself.
void TestTarvik::startedForAClientEndsWithItsLastSession_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QStringList>("warned");
    QTest::newRow("/Embedding") << QStringList{QStringLiteral("/Embedding")} << QStringList{};
    QTest::newRow("-automation, among Qt's arguments and unknown ones")
        << QStringList{QStringLiteral("--verbose"), QStringLiteral("-platform"), QStringLiteral("offscreen"),
                       QStringLiteral("-AUTOMATION"), QStringLiteral("/Install")}
        << QStringList{QStringLiteral("--verbose"), QStringLiteral("/Install")};
}

// Starts the program as a client's request would, keeps one session open and closes it. The
// program has to stay up while the session lives and then end by itself with code 0.
void TestTarvik::startedForAClientEndsWithItsLastSession()
{
    QFETCH(QStringList, arguments);
    QFETCH(QStringList, warned);
    // Port 0 makes the system choose a free port. The temporary socket closes at the end of the
    // statement, so the program can then listen on that number.
    const std::uint16_t port = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort();
    const QString config = writeConfig(QStringLiteral("[Dispatcher]\nPort=%1\n").arg(port));
    QProcess tarvik;
    TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH),
                                QStringList{QStringLiteral("--config"), config} + arguments,
                                TarvikProgram::Start::WithWindow);
    QByteArray out;
    // Reads until the first full line has come. The wait also returns false when the program ends
    // or stays silent for 20 seconds, and the check below then shows what was printed.
    while (!out.contains('\n') && tarvik.waitForReadyRead(20000))
        out += tarvik.readAllStandardOutput();
    QVERIFY2(out.startsWith("Tarvik listens on 127.0.0.1:" + QByteArray::number(port)), out.constData());

    const auto c = TarvikUnderTest::connectTo(port);
    std::vector<Variant> none;
    c->appServer().call(QStringLiteral("TrRollBack"), none);
    // Gives a program that ends too early the time to do so before its state is looked at.
    QTest::qWait(200);
    QCOMPARE(tarvik.state(), QProcess::Running); // while a session lives
    c->close();
    QVERIFY(tarvik.waitForFinished(20000)); // then it ends by itself
    QCOMPARE(tarvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvik.exitCode(), 0);
    const QString errors = QString::fromUtf8(tarvik.readAllStandardError());
    for (const QString& argument : warned)
        QVERIFY2(errors.contains(QStringLiteral("\"%1\" is not known").arg(argument)), qPrintable(errors));
    // The total shows that nothing was warned about beyond the listed arguments.
    QCOMPARE(errors.count(QStringLiteral("is not known")), warned.size()); // Qt's own are Qt's
}

// Each row has one setting that must stop the program at its start, and a part of the message that
// names the cause.
void TestTarvik::refusedSettingsEndTheStartWithoutAWindow_data()
{
    QTest::addColumn<QString>("extra");
    QTest::addColumn<bool>("othersMayRead");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("a password others can read")
        << QString() << true << QStringLiteral("can be read by group or others");
    QTest::newRow("a listening address that is no IPv4 address")
        << QStringLiteral("[Dispatcher]\nAddress=::1\n") << false << QStringLiteral("is not a dotted IPv4 address");
    // Only the words are accepted: a 1 is not taken for true.
    QTest::newRow("notices of stock changes neither on nor off")
        << QStringLiteral("[Notices]\nStockChanges=1\n") << false
        << QStringLiteral("StockChanges must be true or false");
    // Past their range, numbers are refused, never wrapped into it (4294969406 would be port 2110).
    QTest::newRow("a port past 2^32") << QStringLiteral("[Dispatcher]\nPort=4294969406\n") << false
                                      << QStringLiteral("[Dispatcher] Port must be a number from 1 to 65535");
    // 4294967297 is 2^32 + 1 and would wrap to 1 in 32 bits. That is a permitted limit, so a
    // wrapped value would go unnoticed.
    QTest::newRow("a limit past 2^32") << QStringLiteral("[Dispatcher]\nMaxConnections=4294967297\n") << false
                                       << QStringLiteral(
                                              "[Dispatcher] MaxConnections must be a whole number from 1 up");
    // The whole text must be a number; the 8 in front must not be taken alone.
    QTest::newRow("a limit that is no number")
        << QStringLiteral("[Dispatcher]\nMaxPendingPerAddress=8x\n") << false
        << QStringLiteral("MaxPendingPerAddress must be a whole number from 1 up");
}

void TestTarvik::refusedSettingsEndTheStartWithoutAWindow()
{
    QFETCH(QString, extra);
    QFETCH(bool, othersMayRead);
    QFETCH(QString, refusal);
    const QString config = writeConfig(extra, QStringLiteral("secret"));
    // The file is written private and opened to others only here, so this row differs from the
    // rest in its permissions and not in its settings.
    if (othersMayRead)
        QVERIFY(
            QFile::setPermissions(config, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
    QProcess tarvik;
    // No display at all: a window or a box would end it in Qt's abort, or wait for nobody.
    TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config},
                                TarvikProgram::Start::WithoutDisplay);
    // A program that waited for someone to close a box would run into this time limit. An abort
    // would show below as a crash and not as a normal exit.
    QVERIFY(tarvik.waitForFinished(20000));
    QCOMPARE(tarvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvik.exitCode(), 1);
    const QString errors = QString::fromUtf8(tarvik.readAllStandardError());
    QVERIFY2(errors.contains(refusal), qPrintable(errors));
    // Whatever was refused, the password in the file must not appear in what the program prints.
    QVERIFY(!errors.contains(QLatin1String("secret")));
}

// A window asked for where there is no display: said, with the way out, and ended, without Qt's abort.
void TestTarvik::aWindowWithoutADisplayNamesTheServiceMode()
{
    // The settings are acceptable here, so what ends the start is the missing display. The message
    // must name the switch that runs the server without a window.
    QProcess tarvik;
    TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH),
                                {QStringLiteral("--config"), writeConfig(QString(), QStringLiteral("secret"))},
                                TarvikProgram::Start::WithoutDisplay);
    QVERIFY(tarvik.waitForFinished(20000));
    QCOMPARE(tarvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvik.exitCode(), 1);
    const QByteArray errors = tarvik.readAllStandardError();
    QVERIFY2(errors.contains("There is no display to open the window on") && errors.contains("--no-window"),
             errors.constData());
}

void TestTarvik::sessionThatCannotConnectShowsTheErrorAndChangesNothing()
{
    fb::ConnectionParams missing = m_db->params();
    missing.databaseName = m_dir->filePath(QStringLiteral("missing.fdb"));
    // Only the server gets the wrong path. The fixture's database stays as it is, and sessions
    // fail when they try to connect.
    startServer(missing);
    m_boxes.closeAtOnce = false;

    std::atomic<bool> finished{false};
    QString error;
    HResult status = S_OK;
    // The request runs on its own thread so that this one can keep the event loop going, which the
    // window needs to show the box. Status and text are set before finished and read after join().
    std::thread client([&] {
        try {
            connect();
        } catch (const ComError& e) {
            status = e.status();
            error = e.message();
        }
        finished = true;
    });
    // The request fails at once; the box stays on the screen for whoever comes by.
    QTRY_VERIFY(finished);
    client.join();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{1});
    // The box must carry the stop icon and name the database file, so that whoever reads it knows
    // what to correct.
    QCOMPARE(m_boxes.shown[0].icon, ui::MessageBoxes::Icon::Stop);
    QVERIFY2(m_boxes.shown[0].text.contains(missing.databaseName), qPrintable(m_boxes.shown[0].text));
    QCOMPARE(status, E_UNEXPECTED);
    // The client and the screen get the same words, so a report from either can be matched with
    // the other.
    QCOMPARE(error, m_boxes.shown[0].text);
    QTest::qWait(50);
    // A session that could not connect is not counted and leaves no line in the log.
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    QCOMPARE(m_window->lbxClients->count(), 0);
}

void TestTarvik::stopSignalsEndTheServerWithClientsConnected_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::newRow("SIGTERM") << int{SIGTERM};
    QTest::newRow("SIGINT") << int{SIGINT};
    QTest::newRow("SIGHUP") << int{SIGHUP};
}

void TestTarvik::stopSignalsEndTheServerWithClientsConnected()
{
    QFETCH(int, signalNumber);
    // The fixture's server in this process goes first; the program started below serves the same
    // database in its place.
    m_server.reset();
    const QString config = m_dir->filePath(QStringLiteral("stop.ini"));
    const QString registryPath = m_dir->filePath(QStringLiteral("stop-registry.ini"));
    const std::uint16_t port = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort();
    TarvikSettings{m_db->params(), port, registryPath, {}}.writeTo(config);
    QProcess tarvik;
    TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config},
                                TarvikProgram::Start::WithWindow);
    QVERIFY(tarvik.waitForStarted());
    // Kills the program if a check returns early, so that no server is left running. It is
    // dismissed once the program has ended by itself.
    auto stop = qScopeGuard([&] {
        tarvik.kill();
        tarvik.waitForFinished();
    });
    QByteArray output;
    // The macro evaluates its condition again and again, and each reading gives only the new
    // output. Adding it up keeps a line that arrives in two pieces.
    QTRY_VERIFY2_WITH_TIMEOUT((output += tarvik.readAllStandardOutput()).contains("Tarvik listens on"),
                              tarvik.readAllStandardError().constData(), 20000);

    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (int i = 0; i < 2; ++i)
        clients.push_back(TarvikUnderTest::connectTo(port));
    // A committed change made before the signal; the last check looks for it in the table.
    call(*clients[0], QStringLiteral("EditTovar"), {i32(2), text("Болт М6"), text("шт"), i32(5), i32(10)});
    QFile registry(registryPath);
    QVERIFY(registry.open(QIODevice::ReadOnly));
    // Kept as bytes to be compared with the file after the stop: ending the program must not
    // remove its registration as /unregserver does.
    const QByteArray registered = registry.readAll();
    registry.close();

    // The leading colons pick the system function. A result of 0 means that the signal was sent,
    // not that it was handled.
    QCOMPARE(::kill(static_cast<pid_t>(tarvik.processId()), signalNumber), 0);
    // Both clients are still connected and do nothing, so the program must not wait for them to
    // leave.
    QVERIFY(tarvik.waitForFinished(5000));
    stop.dismiss();
    // A process killed by the signal's default action would be reported as a crash. A normal exit
    // with code 0 shows that the program caught the signal and closed down in order.
    QCOMPARE(tarvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvik.exitCode(), 0);
    QVERIFY(tarvik.readAllStandardError().contains("stopping on signal"));
    QVERIFY(registry.open(QIODevice::ReadOnly));
    QCOMPARE(registry.readAll(), registered); // the registration stays as it was
    std::vector<Variant> none;
    // The client was idle when the server stopped and learns of it at its next call, as a
    // connection error and not as an error of the server's.
    QVERIFY_THROWS_EXCEPTION(remote::ConnectionError, clients[1]->appServer().call(QStringLiteral("TrRollBack"), none));
    // The sessions let go of the database: this process can open it, and the committed change is there.
    QCOMPARE(
        m_db->scalar(QStringLiteral("SELECT NAIMENOVANIE AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2")).toText(),
        QString::fromUtf8("Болт М6"));
}

// QTEST_MAIN creates the application object that the window and its widgets need, so this program
// needs a display or an offscreen platform, unlike the data module's tests.
QTEST_MAIN(TestTarvik)
#include "tst_tarvik.moc"
