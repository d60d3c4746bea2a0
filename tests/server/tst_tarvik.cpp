#include "ServerCommandLine.h"
#include "ServerEvents.h"
#include "TarvikUnderTest.h"
#include "ServerRegistration.h"
#include "Tarvik_TLB.h"
#include "TestDatabase.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "ui/MessageBoxes.h"
#include "untDRMServer.h"
#include "untMainServer.h"

#include <QListWidget>
#include <QLocale>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <atomic>
#include <thread>

using namespace automation;

Q_DECLARE_METATYPE(automation::Variant)

namespace {

Variant i32(int v) { return Variant(std::int32_t{v}); }
Variant text(const char* s) { return Variant(QString::fromUtf8(s)); }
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

class TestTarvik : public QObject {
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
    void membersResolveExactly_data();
    void membersResolveExactly();
    void stockOperations_data();
    void stockOperations();
    void failingSecondHalfLeavesNeitherHalf_data();
    void failingSecondHalfLeavesNeitherHalf();
    void concurrentSessionsLoseNoUpdate();
    void receivingMessagesWaitTheirTurn();
    void sessionThatCannotConnectShowsTheErrorAndChangesNothing();

private:
    std::unique_ptr<remote::SocketConnection> connect();
    void startServer(const fb::ConnectionParams& database);
    Variant call(remote::SocketConnection& c, const QString& name, QList<Variant> args);
    QString state();

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TestDatabase> m_db;
    std::unique_ptr<TfrmMainServer> m_window;
    std::unique_ptr<TarvikUnderTest> m_server;
    ui::RecordingMessageBoxes m_boxes;
};

void TestTarvik::init()
{
    m_boxes = ui::RecordingMessageBoxes();
    ui::install(&m_boxes);
    m_dir = std::make_unique<QTemporaryDir>();
    m_db = std::make_unique<TestDatabase>();
    fb::Database db(m_db->params());
    db.open();
    fb::runScript(db, QString::fromUtf8(stockFixture));
    m_window = std::make_unique<TfrmMainServer>();
    startServer(m_db->params());
}

void TestTarvik::startServer(const fb::ConnectionParams& database)
{
    m_server.reset();
    m_server = std::make_unique<TarvikUnderTest>(database);
}

void TestTarvik::cleanup()
{
    m_window.reset();
    m_server.reset();
    ui::install(nullptr);
    QCOMPARE(SessionList().count(), 0);
}

std::unique_ptr<remote::SocketConnection> TestTarvik::connect() { return m_server->connect(); }

Variant TestTarvik::call(remote::SocketConnection& c, const QString& name, QList<Variant> args)
{
    return TarvikUnderTest::call(c, name, args);
}

// "code:name:unit:price:stock" of every goods row ("~" for NULL), then the sales and purchase flags.
QString TestTarvik::state()
{
    fb::Database db(m_db->params());
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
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
    return rows("SELECT * FROM NOMENKLATURA ORDER BY KODNOMENLATURA",
                {QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"), QStringLiteral("EDIZM"),
                 QStringLiteral("CENA"), QStringLiteral("KOLICHESTVOOST")},
                QStringLiteral(",")) +
           u'|' + rows("SELECT PRODAJINASKLADE FROM PRODAJI ORDER BY KODPRODAJI", {QStringLiteral("PRODAJINASKLADE")}, {}) +
           u'|' + rows("SELECT ZAKUPKINASKLADE FROM ZAKUPKI ORDER BY KODZAKUPKI", {QStringLiteral("ZAKUPKINASKLADE")}, {});
}

void TestTarvik::commandLine_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("expected"); // R U E A, config, or "error"
    QTest::newRow("none") << QStringList{} << QStringLiteral("----|");
    QTest::newRow("/REGSERVER") << QStringList{QStringLiteral("/REGSERVER")} << QStringLiteral("R---|");
    QTest::newRow("-regserver") << QStringList{QStringLiteral("-regserver")} << QStringLiteral("R---|");
    QTest::newRow("/UnRegServer") << QStringList{QStringLiteral("/UnRegServer")} << QStringLiteral("-U--|");
    QTest::newRow("-Embedding") << QStringList{QStringLiteral("-Embedding")} << QStringLiteral("--E-|");
    QTest::newRow("/automation") << QStringList{QStringLiteral("/automation")} << QStringLiteral("---A|");
    QTest::newRow("config") << QStringList{QStringLiteral("--config"), QStringLiteral("/etc/t.ini"),
                                           QStringLiteral("-EMBEDDING")}
                            << QStringLiteral("--E-|/etc/t.ini");
    QTest::newRow("without a prefix") << QStringList{QStringLiteral("REGSERVER")} << QStringLiteral("error");
    QTest::newRow("unknown switch") << QStringList{QStringLiteral("/Install")} << QStringLiteral("error");
    QTest::newRow("config without a file") << QStringList{QStringLiteral("--config")} << QStringLiteral("error");
}

void TestTarvik::commandLine()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, expected);
    const ServerCommandLine l = ServerCommandLine::parse(arguments);
    if (expected == QLatin1String("error")) {
        QVERIFY(!l.error.isEmpty());
        return;
    }
    QVERIFY2(l.error.isEmpty(), qPrintable(l.error));
    const QString flags = QString(l.regServer ? u'R' : u'-') + (l.unregServer ? u'U' : u'-') +
                          (l.embedding ? u'E' : u'-') + (l.automation ? u'A' : u'-');
    QCOMPARE(flags + u'|' + l.configPath, expected);
}

void TestTarvik::registrationSwitches_data()
{
    QTest::addColumn<QString>("reg");
    QTest::addColumn<QString>("unreg");
    QTest::newRow("slash, capitals") << QStringLiteral("/REGSERVER") << QStringLiteral("/UNREGSERVER");
    QTest::newRow("hyphen, mixed case") << QStringLiteral("-RegServer") << QStringLiteral("-unregserver");
}

void TestTarvik::registrationSwitches()
{
    QFETCH(QString, reg);
    QFETCH(QString, unreg);
    const QString config = m_dir->filePath(QStringLiteral("tarvik.ini"));
    const QString registryPath = m_dir->filePath(QStringLiteral("switch-registry.ini"));
    {
        QSettings ini(config, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Registry/File"), registryPath);
    }
    const auto run = [&](const QString& sw) {
        QProcess p;
        p.start(QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config, sw});
        QVERIFY(p.waitForFinished(20000)); // ends by itself: no window waits for a user
        QCOMPARE(p.exitStatus(), QProcess::NormalExit);
        QCOMPARE(p.exitCode(), 0);
    };
    const QString key = QStringLiteral("CLSID\\") + guidText(Tarvik_TLB::CLASS_TestServer);

    run(reg);
    {
        const Registry r(registryPath);
        QCOMPARE(r.value(key, QStringLiteral("Sockets")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(r.value(key, QStringLiteral("Web")), std::optional<QString>(QStringLiteral("1")));
        QCOMPARE(r.value(key, QString()), std::optional<QString>(QStringLiteral("AppServer Object")));
        QCOMPARE(r.value(key + QStringLiteral("\\ProgID"), QString()),
                 std::optional<QString>(QStringLiteral("Tarvik.TestServer")));
        QCOMPARE(r.value(QStringLiteral("Tarvik.TestServer\\CLSID"), QString()),
                 std::optional<QString>(guidText(Tarvik_TLB::CLASS_TestServer)));
        QCOMPARE(r.value(key + QStringLiteral("\\LocalServer32"), QString()),
                 std::optional<QString>(QFileInfo(QStringLiteral(TARVIK_PATH)).canonicalFilePath()));
        QVERIFY(r.hasKey(key + QStringLiteral("\\Implemented Categories\\") + ServerRegistration::appServerCategory));
        QVERIFY(creatableThroughSockets(r, Tarvik_TLB::CLASS_TestServer));
    }
    run(unreg);
    {
        const Registry r(registryPath);
        QVERIFY(!r.hasKey(key));
        QVERIFY(!r.hasKey(QStringLiteral("Tarvik.TestServer")));
        QVERIFY(!creatableThroughSockets(r, Tarvik_TLB::CLASS_TestServer));
    }
}

void TestTarvik::clientsAreCountedAndLogged()
{
    // A locale whose long time differs from a bare HH:mm:ss.
    struct LocaleFor {
        LocaleFor() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); }
        ~LocaleFor() { QLocale::setDefault(QLocale::system()); }
    } english;
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Server"));
    QCOMPARE(m_window->size(), QSize(348, 570));
    QCOMPARE(m_window->pos(), QPoint(680, 0));

    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (const char* expected : {"1", "2", "3"}) {
        clients.push_back(connect());
        QTRY_COMPARE(m_window->lblCount->text(), QString::fromLatin1(expected));
    }
    const QTime before = QTime::currentTime();
    clients[1]->close();
    QTRY_COMPARE(m_window->lblCount->text(), QStringLiteral("2"));
    QTRY_COMPARE(m_window->lbxClients->count(), 1);
    const QTime after = QTime::currentTime();
    const QString line = m_window->lbxClients->item(0)->text();
    // A session that never reported its address: nothing before the blank.
    QVERIFY2(line.startsWith(QStringLiteral(" - TimeOUT: ")), qPrintable(line));
    // Today's date, a blank, and the time in the locale's long format.
    const QString date = automation::shortDateText(QDate::currentDate()) + u' ';
    QVERIFY2(line.mid(12).startsWith(date), qPrintable(line));
    QStringList times; // every second the session may have ended in
    for (QTime t = QTime(before.hour(), before.minute(), before.second()); t <= after && times.size() < 600; t = t.addSecs(1))
        times << QLocale().toString(t, QLocale::LongFormat);
    QVERIFY2(times.contains(line.mid(12 + date.size())), qPrintable(line + u'|' + times.join(u'|')));
    QCOMPARE(SessionList().count(), 2);
}

// The longest address and a long time text: the line is drawn whole, scrolled to where it is wider.
void TestTarvik::longLogLinesShowWhole()
{
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    const QString time = automation::shortDateText(QDate(2026, 12, 28)) + QStringLiteral(" 12:48:28 Central European Standard Time");
    ServerEvents::TextsEvent in(ServerEvents::WM_SESSION_TIMEIN, QStringLiteral("255.255.255.255"), time);
    QCoreApplication::sendEvent(m_window.get(), &in);
    QCOMPARE(m_window->lbxClients->count(), 1);
    QListWidgetItem* item = m_window->lbxClients->item(0);
    QCOMPARE(item->text(), QStringLiteral("255.255.255.255 - TimeIN: ") + time);
    QCOMPARE(item->toolTip(), item->text());
    const int textWidth = QFontMetrics(m_window->lbxClients->font()).horizontalAdvance(item->text());
    QVERIFY2(m_window->lbxClients->visualItemRect(item).width() >= textWidth, "the line is cut");
    QScrollBar* bar = m_window->lbxClients->horizontalScrollBar();
    QVERIFY(bar->maximum() > 0);
    bar->setValue(bar->maximum()); // the end of the line in view
    QVERIFY(m_window->lbxClients->visualItemRect(item).right() <= m_window->lbxClients->viewport()->width());
}

void TestTarvik::failingCallReportsAndTheSessionGoesOn()
{
    auto c = connect();
    try {
        call(*c, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), text("abc"), i32(1)});
        QFAIL("the call should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QCOMPARE(e.message(), QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
        QCOMPARE(e.info().source, QStringLiteral("Tarvik.TestServer"));
        QCOMPARE(e.info().interfaceId, guidText(Tarvik_TLB::IID_ITestServer));
    }
    call(*c, QStringLiteral("InsertTovar"), {i32(0), text("Шуруп"), text("шт"), i32(3), i32(100)});
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20,6:Шуруп:шт:3:100|~~|~~"));
}

void TestTarvik::membersResolveExactly_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("resolves");
    QTest::newRow("StudenttLogOut") << QStringLiteral("StudenttLogOut") << true;
    QTest::newRow("StudentLogOut") << QStringLiteral("StudentLogOut") << false;
    QTest::newRow("UdalitTovar") << QStringLiteral("UdalitTovar") << true;
    QTest::newRow("udalittovar") << QStringLiteral("udalittovar") << false;
    QTest::newRow("IPAddress") << QStringLiteral("IPAddress") << true;
}

void TestTarvik::membersResolveExactly()
{
    QFETCH(QString, name);
    QFETCH(bool, resolves);
    auto c = connect();
    const automation::MemberInfo* member = Tarvik_TLB::ITestServer().find(name, InvokeKind::Method);
    QCOMPARE(member != nullptr, resolves);
    QList<Variant> args;
    for (std::size_t i = 0; member && i < member->argumentCount(); ++i)
        args << i32(999);
    try {
        call(*c, name, args);
    } catch (const ComError& e) {
        QCOMPARE(e.status() == DISP_E_UNKNOWNNAME, !resolves);
    }
}

void TestTarvik::stockOperations_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QList<Call>>("calls");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<QStringList>("boxes");

    const auto c = [](const char* name, QList<Variant> args) { return Call{QLatin1String(name), args}; };
    const QString none;
    QTest::newRow("insert into an empty table gives code 2")
        << QStringLiteral("DELETE FROM PRODAJI; DELETE FROM ZAKUPKI; DELETE FROM NOMENKLATURA;")
        << QList<Call>{c("InsertTovar", {i32(0), text("Шуруп"), text("шт"), i32(3), i32(7)})}
        << QString::fromUtf8("2:Шуруп:шт:3:7||") << QStringList{};
    QTest::newRow("insert after codes 1, 5 and 3 gives 6, whatever KodTovar says")
        << QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (1); "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (3);")
        << QList<Call>{c("InsertTovar", {i32(99), text("Ш"), text("шт"), i32(1), i32(1)})}
        << QString::fromUtf8("1:~:~:~:~,2:Болт:шт:5:10,3:~:~:~:~,5:Гайка:шт:1:20,6:Ш:шт:1:1|~~|~~") << QStringList{};
    QTest::newRow("insert when every code is 0 or below gives 2")
        << QStringLiteral("DELETE FROM PRODAJI; DELETE FROM ZAKUPKI; DELETE FROM NOMENKLATURA; "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (0); "
                          "INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (-4);")
        << QList<Call>{c("InsertTovar", {i32(0), text("Ш"), text(""), i32(1), i32(1)})}
        << QString::fromUtf8("-4:~:~:~:~,0:~:~:~:~,2:Ш:~:1:1||") << QStringList{};
    QTest::newRow("edit sets the stock, does not adjust it")
        << none << QList<Call>{c("EditTovar", {i32(5), text("Гайка М8"), text("кг"), i32(9), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка М8:кг:9:3|~~|~~") << QStringList{};
    QTest::newRow("edit and delete of a code no row has succeed and change nothing")
        << none
        << QList<Call>{c("EditTovar", {i32(77), text("X"), text("X"), i32(1), i32(1)}), c("UdalitTovar", {i32(77)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~") << QStringList{};
    QTest::newRow("delete")
        << QStringLiteral("INSERT INTO NOMENKLATURA (KODNOMENLATURA) VALUES (9);")
        << QList<Call>{c("UdalitTovar", {i32(9)})} << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~")
        << QStringList{};
    QTest::newRow("shipping more than the stock leaves it negative")
        << none << QList<Call>{c("OtdatTovar", {i32(1), i32(2), i32(25)})}
        << QString::fromUtf8("2:Болт:шт:5:-15,5:Гайка:шт:1:20|f~|~~") << QStringList{};
    QTest::newRow("shipping a sales row no row has still lowers the stock")
        << none << QList<Call>{c("OtdatTovar", {i32(42), i32(2), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:7,5:Гайка:шт:1:20|~~|~~") << QStringList{};
    QTest::newRow("shipping the same row twice lowers the stock twice")
        << none << QList<Call>{c("OtdatTovar", {i32(1), i32(2), i32(3)}), c("OtdatTovar", {i32(1), i32(2), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:4,5:Гайка:шт:1:20|f~|~~") << QStringList{};
    QTest::newRow("receiving goods no row has shows the message and flags the row")
        << none << QList<Call>{c("PrinyatTovar", {i32(2), i32(15), i32(3)})}
        << QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~t") << QStringList{QStringLiteral("15 3")};
    QTest::newRow("receiving raises the stock")
        << none << QList<Call>{c("PrinyatTovar", {i32(1), i32(2), i32(7)}), c("PrinyatTovar", {i32(2), i32(5), i32(8)})}
        << QString::fromUtf8("2:Болт:шт:5:17,5:Гайка:шт:1:28|~~|tt")
        << QStringList{QStringLiteral("2 7"), QStringLiteral("5 8")};
}

void TestTarvik::stockOperations()
{
    QFETCH(QString, setup);
    QFETCH(QList<Call>, calls);
    QFETCH(QString, expected);
    QFETCH(QStringList, boxes);
    if (!setup.isEmpty()) {
        fb::Database db(m_db->params());
        db.open();
        fb::runScript(db, setup);
    }
    auto c = connect();
    for (const Call& each : calls)
        call(*c, each.first, each.second);
    QCOMPARE(state(), expected);
    QTRY_COMPARE(m_boxes.texts(), boxes);
}

void TestTarvik::failingSecondHalfLeavesNeitherHalf_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QString>("blocker"); // another session's uncommitted change of the document row
    QTest::newRow("shipping") << QStringLiteral("OtdatTovar")
                              << QStringLiteral("UPDATE PRODAJI SET SUMMA = 0 WHERE KODPRODAJI = 1");
    QTest::newRow("receiving") << QStringLiteral("PrinyatTovar")
                               << QStringLiteral("UPDATE ZAKUPKI SET SUMMA = 0 WHERE KODZAKUPKI = 1");
}

void TestTarvik::failingSecondHalfLeavesNeitherHalf()
{
    QFETCH(QString, member);
    QFETCH(QString, blocker);
    fb::Database other(m_db->params());
    other.open();
    fb::Transaction otherTransaction(other);
    fb::Statement lock(otherTransaction);
    lock.setSql(blocker);
    lock.execute();

    auto c = connect();
    try {
        call(*c, member, {i32(1), i32(2), i32(5)});
        QFAIL("the flag half should fail on the lock");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QVERIFY2(e.message().contains(QStringLiteral("update conflicts with concurrent update")), qPrintable(e.message()));
    }
    otherTransaction.rollback();
    QCOMPARE(state(), QString::fromUtf8("2:Болт:шт:5:10,5:Гайка:шт:1:20|~~|~~")); // the stock is not changed either
    call(*c, member, {i32(1), i32(2), i32(5)}); // and a retry counts it once
    QVERIFY(state().startsWith(member == QLatin1String("OtdatTovar") ? QStringLiteral("2:Болт:шт:5:5,")
                                                                      : QStringLiteral("2:Болт:шт:5:15,")));
}

void TestTarvik::concurrentSessionsLoseNoUpdate()
{
    constexpr int callsEach = 40;
    std::atomic<int> succeeded{0};
    std::atomic<bool> unexpected{false};
    const auto work = [&](int kolvo) {
        auto c = connect();
        for (int i = 0; i < callsEach; ++i) {
            std::vector<Variant> args{i32(1), i32(2), i32(kolvo)};
            try {
                c->appServer().call(QStringLiteral("PrinyatTovar"), args);
                succeeded += kolvo;
            } catch (const ComError& e) {
                if (!e.message().contains(QStringLiteral("concurrent"))) // only lock conflicts may fail
                    unexpected = true;
            }
        }
    };
    std::thread a(work, 1), b(work, 1000);
    a.join();
    b.join();
    QVERIFY(!unexpected);
    QVERIFY(succeeded > 0);
    QVERIFY(state().startsWith(QStringLiteral("2:%1:").arg(QString::fromUtf8("Болт:шт:5")) +
                               QString::number(10 + succeeded) + u','));
}

void TestTarvik::receivingMessagesWaitTheirTurn()
{
    m_boxes.closeAtOnce = false;
    auto c = connect();
    for (int i = 1; i <= 3; ++i)
        call(*c, QStringLiteral("PrinyatTovar"), {i32(1), i32(2), i32(i)});
    QTRY_COMPARE(m_boxes.texts(), QStringList{QStringLiteral("2 1")});
    QTest::qWait(50);
    QCOMPARE(m_boxes.shown.size(), std::size_t{1}); // the others wait; nothing is modal
    QVERIFY(!m_boxes.shown[0].modal);
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.texts(), (QStringList{QStringLiteral("2 1"), QStringLiteral("2 2")}));
    m_boxes.closeAll();
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{3});
    m_boxes.closeAll();
}

void TestTarvik::sessionThatCannotConnectShowsTheErrorAndChangesNothing()
{
    fb::ConnectionParams missing = m_db->params();
    missing.databaseName = m_dir->filePath(QStringLiteral("missing.fdb"));
    startServer(missing);
    m_boxes.closeAtOnce = false;

    std::atomic<bool> finished{false};
    QString error;
    HResult status = S_OK;
    std::thread client([&] {
        try {
            connect();
        } catch (const ComError& e) {
            status = e.status();
            error = e.message();
        }
        finished = true;
    });
    QTRY_COMPARE(m_boxes.shown.size(), std::size_t{1});
    QCOMPARE(m_boxes.shown[0].icon, ui::MessageBoxes::Icon::Stop);
    QVERIFY2(m_boxes.shown[0].text.contains(missing.databaseName), qPrintable(m_boxes.shown[0].text));
    QTest::qWait(100);
    QVERIFY(!finished); // the request waits until the box is closed
    m_boxes.closeAll();
    client.join();
    QCOMPARE(status, E_UNEXPECTED);
    QCOMPARE(error, m_boxes.shown[0].text);
    QTest::qWait(50);
    QCOMPARE(m_window->lblCount->text(), QStringLiteral("0"));
    QCOMPARE(m_window->lbxClients->count(), 0);
}

QTEST_MAIN(TestTarvik)
#include "tst_tarvik.moc"
