#include "DeadListener.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"
#include "TestDatabase.h"
#include "automation/TypeLibrary.h"
#include "events/ServiceLog.h"
#include "net/Socket.h"
#include "remote/SocketConnection.h"
#include "session/Tarvik_TLB.h"

#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>

using automation::guidText;
using core::Variant;
using tarvik::ServiceLog::line;

namespace {

// Goods 2 with a purchase row 1 of 7 pieces to receive.
const char* const rows = R"(
    INSERT INTO NOMENKLATURA VALUES (2, 'Болт', 'шт', 5, 10);
    INSERT INTO POSTAVSHIKI (KODPOSTAVSHIK, NAIMENOVANIE) VALUES (1, 'ООО «Метиз»');
    INSERT INTO ZAKUPKI VALUES (1, DATE '2026-12-01', 7, 28, 2, 1, 'ПН-1', NULL);
    COMMIT;
)";

// The client's own address for the notices: no other test listens on it.
const QString clientAddress = QStringLiteral("127.0.0.201");

} // namespace

class TestService : public QObject {
    Q_OBJECT

private slots:
    void logLines_data();
    void logLines();
    void helpNamesTheServiceMode();
    void servesWithoutADisplayAndLogsToStandardError();
    void aRefusedStartIsAStampedLine();
    void aStopDropsTheNoticesStillPending();
};

void TestService::logLines_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << QStringLiteral("Tarvik: clients: 1") << QStringLiteral("Tarvik: clients: 1");
    QTest::newRow("Cyrillic kept") << QStringLiteral("нет адреса!!") << QStringLiteral("нет адреса!!");
    // A client's reported address is its own text: it must not begin a line that looks like the server's.
    QTest::newRow("line breaks and control characters")
        << QStringLiteral("a\n2026-12-21T00:00:00.000Z Tarvik: forged\r\x1b[2J")
        << QStringLiteral("a\\n2026-12-21T00:00:00.000Z Tarvik: forged\\x0d\\x1b[2J");
    QTest::newRow("NUL kept and shown") << QStringLiteral("ws") + QChar(0) + QStringLiteral("evil")
                                        << QStringLiteral("ws\\x00evil");
    QTest::newRow("C1 controls") << QString::fromUtf16(u"a\u009b2Jb\u0085c") << QStringLiteral("a\\x9b2Jb\\x85c");
    QTest::newRow("line and paragraph separators")
        << QString::fromUtf16(u"a\u2028b\u2029c") << QStringLiteral("a\\u2028b\\u2029c");
    // A name that reads backwards on screen ("ws1" seen where "1sw..." stands).
    QTest::newRow("bidirectional overrides and isolates")
        << QString::fromUtf16(u"\u202eabc\u202c \u2066x\u2069 \u200fy\u061c")
        << QStringLiteral("\\u202eabc\\u202c \\u2066x\\u2069 \\u200fy\\u061c");
}

void TestService::logLines()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QDateTime at(QDate(2026, 12, 21), QTime(21, 5, 7, 42), Qt::UTC);
    QCOMPARE(line(text, at), QStringLiteral("2026-12-21T21:05:07.042Z ") + expected);
    // The time is always UTC, whatever the zone of the time given.
    QCOMPARE(line(text, at.toOffsetFromUtc(3600)), line(text, at));
}

void TestService::helpNamesTheServiceMode()
{
    QProcess p;
    testing::TarvikProgram::startProcess(p, QStringLiteral(TARVIK_PATH), {QStringLiteral("--help")},
                                         testing::TarvikProgram::Start::WithWindow);
    QVERIFY(p.waitForFinished(20000));
    QCOMPARE(p.exitCode(), 0);
    QVERIFY(p.readAllStandardOutput().contains("--no-window"));
}

// A real Tarvik with no display at all and no platform named: a window or a QApplication would end it
// in Qt's abort, and a box would wait for nobody.
void TestService::servesWithoutADisplayAndLogsToStandardError()
{
    const TestDatabase db(QString::fromUtf8(rows));
    QTemporaryDir dir;
    const std::uint16_t port = net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort();
    const QString config = dir.filePath(QStringLiteral("tarvik.ini"));
    testing::TarvikSettings{db.params(), port, dir.filePath(QStringLiteral("registry.ini")), {}}.writeTo(config);
    net::Socket listener = net::Socket::listenOn(clientAddress, 5000);

    QProcess tarvik;
    testing::TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config});
    QVERIFY(tarvik.waitForStarted());
    auto stop = qScopeGuard([&] {
        tarvik.kill();
        tarvik.waitForFinished();
    });
    QByteArray output;
    QTRY_VERIFY2_WITH_TIMEOUT((output += tarvik.readAllStandardOutput()).contains("Tarvik listens on"),
                              tarvik.readAllStandardError().constData(), 20000);

    const auto connection = TarvikUnderTest::connectTo(port);
    remote::SocketConnection& c = *connection;
    TarvikUnderTest::call(c, QStringLiteral("IPAddress"), {Variant(clientAddress)});
    // The port assignment reaches the client's listener, as from the window.
    net::Socket notice = listener.accept(20000);
    QVERIFY(notice.valid());
    char assignment[7] = {};
    notice.readExact(assignment, sizeof assignment, 20000);
    QCOMPARE(QByteArray(assignment, sizeof assignment), QByteArray("15001\r\n"));
    // The receiving box's text is logged, and the call is not held up by it.
    TarvikUnderTest::call(c, QStringLiteral("PrinyatTovar"),
                          {Variant(std::int32_t{1}), Variant(std::int32_t{2}), Variant(std::int32_t{7})});
    c.close();

    QString errors;
    const auto logged = [&](const QString& text) {
        errors += QString::fromUtf8(tarvik.readAllStandardError());
        const QRegularExpression stamped(
            QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}Z Tarvik: ") + text,
            QRegularExpression::MultilineOption);
        return stamped.match(errors).hasMatch();
    };
    // The session's end is logged last: its count, then its TimeOUT line.
    QTRY_VERIFY2_WITH_TIMEOUT(logged(QRegularExpression::escape(clientAddress) + QStringLiteral(" - TimeOUT: \\S")),
                              qPrintable(errors), 20000);
    QVERIFY2(logged(QStringLiteral("clients: 1$")), qPrintable(errors));
    QVERIFY2(logged(QRegularExpression::escape(clientAddress) + QStringLiteral(" - TimeIN: \\S")), qPrintable(errors));
    QVERIFY2(logged(QStringLiteral("2 7$")), qPrintable(errors));
    QVERIFY2(logged(QStringLiteral("clients: 0$")), qPrintable(errors));

    QCOMPARE(::kill(static_cast<pid_t>(tarvik.processId()), SIGTERM), 0);
    QVERIFY(tarvik.waitForFinished(20000));
    stop.dismiss();
    QCOMPARE(tarvik.exitStatus(), QProcess::NormalExit);
    QCOMPARE(tarvik.exitCode(), 0);
    QVERIFY2(logged(QStringLiteral("stopping on signal 15$")), qPrintable(errors));
    // The goods were received (read now: the embedded engine lets one process at a time open the file).
    QCOMPARE(
        db.scalar(QStringLiteral("SELECT KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA = 2")).toInt32(),
        17);

    // Every line of standard error is one stamped line, and so is standard output's one line.
    for (const QString& l : errors.split(u'\n', Qt::SkipEmptyParts))
        QVERIFY2(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]{12}Z Tarvik: ")).match(l).hasMatch(),
                 qPrintable(l));
    output += tarvik.readAllStandardOutput();
    QVERIFY2(QRegularExpression(
                 QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]{12}Z Tarvik listens on 127\\.0\\.0\\.1:%1\n$").arg(port))
                 .match(QString::fromUtf8(output))
                 .hasMatch(),
             output.constData());
}

// Settings refused before anything serves are the service's lines too, stamped for the journal.
void TestService::aRefusedStartIsAStampedLine()
{
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("tarvik.ini"));
    QFile f(config);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Database]\nName=/nowhere.fdb\n[Dispatcher]\nPort=70000\n");
    f.close();
    QProcess tarvik;
    testing::TarvikProgram::startProcess(tarvik, QStringLiteral(TARVIK_PATH), {QStringLiteral("--config"), config});
    QVERIFY(tarvik.waitForFinished(20000));
    QCOMPARE(tarvik.exitCode(), 1);
    const QString errors = QString::fromUtf8(tarvik.readAllStandardError());
    QVERIFY2(
        QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT[\\d:.]{12}Z Tarvik: .*\\[Dispatcher\\] Port.*\n$"))
            .match(errors)
            .hasMatch(),
        qPrintable(errors));
    QCOMPARE(tarvik.readAllStandardOutput(), QByteArray());
}

// Clients whose listeners never answer, two of each: the stop waits for no notice beyond the tries
// under way, and says how many it dropped.
void TestService::aStopDropsTheNoticesStillPending()
{
    const TestDatabase db(QString::fromUtf8(rows));
    testing::TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), db.params());
    std::vector<std::unique_ptr<testing::DeadListener>> dead;
    std::vector<std::unique_ptr<remote::SocketConnection>> clients;
    for (int i = 0; i < 10; ++i) {
        const QString address = QStringLiteral("127.0.0.%1").arg(30 + i);
        dead.push_back(std::make_unique<testing::DeadListener>(address, 5000));
        for (int j = 0; j < 2; ++j) {
            clients.push_back(TarvikUnderTest::connectTo(tarvik.port()));
            TarvikUnderTest::call(*clients.back(), QStringLiteral("IPAddress"), {Variant(address)});
        }
    }
    QProcess& process = tarvik.process();
    QCOMPARE(::kill(static_cast<pid_t>(process.processId()), SIGTERM), 0);
    // Each try under way ends within its 3 s; nothing waits for those queued behind it.
    QVERIFY(process.waitForFinished(10000));
    QCOMPARE(process.exitCode(), 0);
    const QByteArray errors = process.readAllStandardError();
    QVERIFY2(errors.contains("Tarvik: 10 notices not sent: dropped at the stop"), errors.constData());
}

QTEST_GUILESS_MAIN(TestService)
#include "tst_service.moc"
