#include "notice/NoticeLine.h"
#include "notice/NoticeListener.h"

#include <QDir>
#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>

using notice::Notice;

Q_DECLARE_METATYPE(std::optional<notice::Notice>)

namespace {

std::uint16_t freePort() { return net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0).localPort(); }

// Opens the listener on a port that was free a moment ago; another program's outgoing connection may
// take it in between, so a few are tried. The port, or 0 when none could be had.
std::uint16_t openOnAFreePort(notice::NoticeListener& listener)
{
    for (int attempt = 0; attempt < 10; ++attempt)
        if (const std::uint16_t port = freePort(); listener.open(port))
            return port;
    return 0;
}

// Collects what the listener hands on, as the login window would.
struct Received {
    std::mutex mutex;
    QStringList notices;
    void add(const Notice& n)
    {
        const std::lock_guard lock(mutex);
        notices << (n.kind == Notice::Kind::Change ? QStringLiteral("change") : QStringLiteral("port ") + n.port);
    }
    QStringList all()
    {
        const std::lock_guard lock(mutex);
        return notices;
    }
};

// The connect limit outlasts the kernel's SYN retries (after 1 s and 3 s): a flood before may have
// filled the short listen queue for a moment, and the line must still get through.
void sendRaw(std::uint16_t port, const QByteArray& bytes)
{
    net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 8000);
    if (!bytes.isEmpty())
        s.writeAll(bytes.constData(), std::size_t(bytes.size()), 1000);
}

qsizetype threadCount()
{
    return QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size();
}

} // namespace

class TestListener : public QObject {
    Q_OBJECT

private slots:
    void lines_data();
    void lines();
    void onlyTheServersHostIsRead();
    void silentPeersAreDroppedAndCannotPileUp();
    void aLineSentWhileEveryReaderIsTakenIsReadLater();
    void tricklingPeersAreDroppedAtTheLineDeadline();
    void floodLeavesNoThreadAndItListensOn_data();
    void floodLeavesNoThreadAndItListensOn();
    void movesToAnotherPort();
    void aPortHeldElsewhereLeavesItClosed();
};

void TestListener::lines_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("port assignment") << QByteArray("15001\r\n") << QStringList{QStringLiteral("port 5001")};
    QTest::newRow("more than five digits") << QByteArray("1500123\r\n") << QStringList{QStringLiteral("port 50012")};
    // A port line whose port is no port is no notice.
    QTest::newRow("1 alone") << QByteArray("1\r\n") << QStringList{};
    QTest::newRow("letters for the port") << QByteArray("1abc\r\n") << QStringList{};
    QTest::newRow("a port with a letter in it") << QByteArray("1500x\r\n") << QStringList{};
    QTest::newRow("port 0") << QByteArray("10\r\n") << QStringList{};
    QTest::newRow("port past 65535") << QByteArray("170000\r\n") << QStringList{};
    QTest::newRow("a sign") << QByteArray("1+5001\r\n") << QStringList{};
    QTest::newRow("change notice") << QByteArray("2\r\n") << QStringList{QStringLiteral("change")};
    QTest::newRow("change without CR LF, then closed") << QByteArray("2") << QStringList{QStringLiteral("change")};
    QTest::newRow("only what comes before CR LF")
        << QByteArray("2\r\n15001\r\n") << QStringList{QStringLiteral("change")};
    QTest::newRow("empty line") << QByteArray("\r\n") << QStringList{};
    QTest::newRow("closed at once") << QByteArray() << QStringList{};
    QTest::newRow("other first character") << QByteArray("35001\r\n") << QStringList{};
    QTest::newRow("a line that never ends") << QByteArray(4096, '2') << QStringList{QStringLiteral("change")};
}

void TestListener::lines()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, expected);
    Received received;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); }, {});
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    sendRaw(port, bytes);
    sendRaw(port, QByteArray("19999\r\n")); // a marker on a connection of its own
    QTRY_VERIFY(received.all().contains(QStringLiteral("port 9999")));
    QTest::qWait(50);
    QStringList got = received.all();
    got.removeOne(QStringLiteral("port 9999")); // two connections may be read in either order
    QCOMPARE(got, expected);
}

void TestListener::onlyTheServersHostIsRead()
{
    Received received;
    QString seen;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); },
                                    [&](const QString& peer) {
                                        seen = peer;
                                        return peer == QLatin1String("127.0.0.2");
                                    });
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    sendRaw(port, QByteArray("2\r\n")); // from 127.0.0.1: not the server
    QTRY_COMPARE(seen, QStringLiteral("127.0.0.1"));
    QTest::qWait(100);
    QVERIFY(received.all().isEmpty());
    QCOMPARE(listener.workerCount(), std::size_t{0});
}

void TestListener::silentPeersAreDroppedAndCannotPileUp()
{
    Received received;
    notice::ListenerLimits limits;
    limits.lineTimeoutMs = 300;
    limits.maxWorkers = 3;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); }, {}, limits);
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    std::vector<net::Socket> silent;
    for (int i = 0; i < 12; ++i) // more than the listen queue: the kernel retries, which takes a second
        silent.push_back(net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 5000));
    QTest::qWait(100);
    QVERIFY(listener.workerCount() <= 3);
    QTRY_COMPARE(listener.workerCount(), std::size_t{0}); // given up after the time limit
    sendRaw(port, QByteArray("15002\r\n"));
    QTRY_COMPARE(received.all(), QStringList{QStringLiteral("port 5002")});
}

// Peers of the server's host that say nothing take every reader: the server's line sent meanwhile
// waits in the kernel's queue, the sender long gone, and is read once a reader is free.
void TestListener::aLineSentWhileEveryReaderIsTakenIsReadLater()
{
    Received received;
    notice::ListenerLimits limits;
    limits.lineTimeoutMs = 500;
    limits.maxWorkers = 3;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); }, {}, limits);
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    std::vector<net::Socket> silent;
    for (int i = 0; i < 3; ++i)
        silent.push_back(net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 5000));
    QTRY_COMPARE(listener.workerCount(), std::size_t{3});
    sendRaw(port, QByteArray("2\r\n"));
    QVERIFY(received.all().isEmpty());
    QTRY_COMPARE(received.all(), QStringList{QStringLiteral("change")});
}

// A byte every 400 ms keeps each read inside the limit, but the line as a whole is not: ten such peers
// are dropped, nothing of theirs is handed on, and a real notice gets through right after.
void TestListener::tricklingPeersAreDroppedAtTheLineDeadline()
{
    Received received;
    notice::ListenerLimits limits;
    limits.lineTimeoutMs = 2000; // room for all ten to be taken, even on a slow run
    limits.maxWorkers = 10;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); }, {}, limits);
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    std::vector<net::Socket> peers;
    for (int i = 0; i < 10; ++i)
        peers.push_back(net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 5000));
    QTRY_COMPARE(listener.workerCount(), std::size_t{10});
    const QByteArray line("15003\r\n");
    for (char c : line) {
        for (net::Socket& p : peers) {
            try {
                p.writeAll(&c, 1, 100);
            } catch (const net::IoError&) {
            }
        }
        QTest::qWait(400);
    }
    QTRY_COMPARE(listener.workerCount(), std::size_t{0});
    QCOMPARE(received.all(), QStringList{});
    sendRaw(port, QByteArray("2\r\n"));
    QTRY_COMPARE(received.all(), QStringList{QStringLiteral("change")});
}

void TestListener::floodLeavesNoThreadAndItListensOn_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("fromTheServer");
    QTest::addColumn<bool>("staySilent");
    QTest::newRow("lines that never end") << QByteArray(4096, 'x') << true << false;
    QTest::newRow("half lines, then silence") << QByteArray("x15") << true << true;
    QTest::newRow("garbage") << QByteArray("\xff\x00GET / HTTP/1.0\r\n", 18) << true << false;
    QTest::newRow("senders that are not the server") << QByteArray("2\r\n") << false << false;
}

// Many connections from several threads at once: the workers stay within their bound, none is left
// once the flood is over, and a good line still gets through. (The listen queue is short, as the
// protocol has it: the kernel makes some connectors retry after a second, so the flood is kept small.)
void TestListener::floodLeavesNoThreadAndItListensOn()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, fromTheServer);
    QFETCH(bool, staySilent);
    Received received;
    notice::ListenerLimits limits;
    limits.lineTimeoutMs = 300;
    const QString server = fromTheServer ? QStringLiteral("127.0.0.1") : QStringLiteral("127.0.0.2");
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); },
                                    [&](const QString& peer) { return peer == server; }, limits);
    const std::uint16_t port = openOnAFreePort(listener);
    QVERIFY(port != 0);
    const qsizetype threadsBefore = threadCount();

    std::atomic<bool> flooding{true};
    std::atomic<std::size_t> mostWorkers{0};
    std::thread watcher([&] {
        while (flooding) {
            mostWorkers = std::max(mostWorkers.load(), listener.workerCount());
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    std::vector<std::thread> senders;
    for (int t = 0; t < 3; ++t)
        senders.emplace_back([&] {
            std::vector<net::Socket> open;
            for (int i = 0; i < 15; ++i) {
                try {
                    net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), port, 2000);
                    s.writeAll(bytes.constData(), std::size_t(bytes.size()), 500);
                    if (staySilent)
                        open.push_back(std::move(s));
                } catch (const net::IoError&) { // refused or reset under the flood: that is allowed
                }
            }
            if (staySilent)
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * limits.lineTimeoutMs));
        });
    for (std::thread& t : senders)
        t.join();
    flooding = false;
    watcher.join();

    QVERIFY2(mostWorkers <= std::size_t(limits.maxWorkers), qPrintable(QString::number(mostWorkers)));
    QTRY_COMPARE(listener.workerCount(), std::size_t{0});
    QVERIFY(received.all().isEmpty());
    if (fromTheServer) {
        sendRaw(port, QByteArray("15003\r\n"));
        QTRY_COMPARE_WITH_TIMEOUT(received.all(), QStringList{QStringLiteral("port 5003")}, 10000);
    }
    QTRY_VERIFY(threadCount() <= threadsBefore); // the finished workers are joined as new ones come
}

void TestListener::movesToAnotherPort()
{
    Received received;
    notice::NoticeListener listener([&](const Notice& n) { received.add(n); }, {});
    const std::uint16_t first = openOnAFreePort(listener);
    QVERIFY(first != 0);
    const std::uint16_t second = openOnAFreePort(listener);
    QVERIFY(second != 0);
    QCOMPARE(listener.port(), second);
    QVERIFY_THROWS_EXCEPTION(net::IoError, sendRaw(first, QByteArray("2\r\n"))); // the old port is free again
    sendRaw(second, QByteArray("2\r\n"));
    QTRY_COMPARE(received.all(), QStringList{QStringLiteral("change")});
    listener.close();
    QVERIFY(!listener.isOpen());
    QVERIFY(notice::sendLine(QStringLiteral("127.0.0.1"), second, notice::changeNoticeLine(), 500) == false);
}

void TestListener::aPortHeldElsewhereLeavesItClosed()
{
    net::Socket holder = net::Socket::listenOn(QStringLiteral("0.0.0.0"), 0);
    notice::NoticeListener listener([](const Notice&) {}, {});
    QVERIFY(!listener.open(holder.localPort()));
    QVERIFY(!listener.isOpen());
}

QTEST_GUILESS_MAIN(TestListener)
#include "tst_listener.moc"
