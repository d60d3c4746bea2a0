// Change notices and stock calls with two Tarvik programs on one database through the Firebird server
// that TARVIK_BENCH_FIREBIRD_SERVER names (scripts/bench starts one), both with [Notices]
// StockChanges set.
// - Latency: a client of the first server receives a purchase row; the time from the call's return
//   (its commit) to the change notice at a listener of another client of the same server, and at one
//   of a client of the second server, which hears of it through the database's events. One call
//   gives both figures; the calls are spaced out so that no two gather into one notice.
// - Rate: four sessions, each receiving on a goods row of its own, served by one server, and the
//   same four split between the two servers; rounds of the two in turn.
// Usage: bench_notices [latency samples] [calls a session a round]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"
#include "net/Socket.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <sys/socket.h>
#include <thread>

using core::Variant;
using testing::TarvikProgram;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int rounds = 5;
constexpr int rateSessions = 4;
constexpr int firstRateGoods = 100;

QByteArray readLine(net::Socket& peer)
{
    QByteArray bytes;
    char buffer[64];
    while (!bytes.endsWith("\r\n") && peer.waitReadable(2000)) {
        const ssize_t n = ::recv(peer.fd(), buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        bytes.append(buffer, n);
    }
    return bytes;
}

// A storekeeper's client: its session, its port assignment, and a listener that notes when each
// change notice arrived.
class NoticeClient {
public:
    NoticeClient(const TarvikProgram& server, const QString& address)
        : m_connection(TarvikUnderTest::connectTo(server.port()))
    {
        {
            net::Socket first = net::Socket::listenOn(address, 5000);
            TarvikUnderTest::call(*m_connection, QStringLiteral("IPAddress"), {Variant(address)});
            net::Socket peer = first.accept(5000);
            const QByteArray line = peer.valid() ? readLine(peer) : QByteArray();
            if (!line.startsWith('1'))
                throw std::runtime_error("no port assignment for " + address.toStdString());
            m_listener = net::Socket::listenOn(address, line.mid(1).trimmed().toUShort());
        }
        m_thread = std::thread([this] {
            while (!m_stop) {
                net::Socket peer = m_listener.accept(50);
                if (peer.valid() && readLine(peer) == "2\r\n") {
                    const std::lock_guard lock(m_mutex);
                    m_arrivals.push_back(Clock::now());
                }
            }
        });
    }
    ~NoticeClient()
    {
        m_stop = true;
        m_thread.join();
    }
    remote::SocketConnection& connection() { return *m_connection; }
    std::size_t count()
    {
        const std::lock_guard lock(m_mutex);
        return m_arrivals.size();
    }
    Clock::time_point last()
    {
        const std::lock_guard lock(m_mutex);
        return m_arrivals.back();
    }

private:
    std::unique_ptr<remote::SocketConnection> m_connection;
    net::Socket m_listener;
    std::atomic<bool> m_stop{false};
    std::mutex m_mutex;
    std::vector<Clock::time_point> m_arrivals;
    std::thread m_thread;
};

bool waitForCount(NoticeClient& client, std::size_t count)
{
    for (int i = 0; i < 2000 && client.count() < count; ++i)
        QThread::usleep(500);
    return client.count() >= count;
}

// Calls a second of four sessions at once, each on its own goods row, on the servers' ports in turn.
double rate(const std::vector<std::uint16_t>& ports, int callsEach, std::atomic<int>& nextRow,
            std::atomic<int>& refused)
{
    std::vector<std::unique_ptr<remote::SocketConnection>> connections;
    for (int s = 0; s < rateSessions; ++s)
        connections.push_back(TarvikUnderTest::connectTo(ports[static_cast<std::size_t>(s) % ports.size()]));
    return rateSessions * callsEach / bench::seconds([&] {
               std::vector<std::thread> threads;
               for (int s = 0; s < rateSessions; ++s)
                   threads.emplace_back([&, s] {
                       try {
                           for (int i = 0; i < callsEach; ++i)
                               TarvikUnderTest::call(*connections[static_cast<std::size_t>(s)],
                                                     QStringLiteral("PrinyatTovar"),
                                                     {Variant(nextRow++), Variant(firstRateGoods + s), Variant(1)});
                       } catch (const std::exception& e) {
                           std::fprintf(stderr, "refused: %s\n", e.what());
                           ++refused;
                       }
                   });
               for (std::thread& t : threads)
                   t.join();
           });
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::atoi(argv[1]) : 40;
    const int callsEach = argc > 2 ? std::atoi(argv[2]) : 200;
    const auto server = bench::FirebirdServer::fromEnvironment();
    if (!server) {
        std::fputs("bench_notices needs a Firebird server: set TARVIK_BENCH_FIREBIRD_SERVER (scripts/bench does)\n",
                   stderr);
        return 1;
    }
    QTemporaryDir dir;
    const fb::ConnectionParams params = bench::throughServer(*server, dir.filePath(QStringLiteral("shared.fdb")));
    bench::createWarehouse(params);
    bench::addGoods(params, 1, 1);
    bench::addGoods(params, rateSessions, firstRateGoods);
    const QString stockChanges = QStringLiteral("[Notices]\nStockChanges=true\n");
    TarvikProgram first(QStringLiteral(TARVIK_PATH), params, stockChanges);
    TarvikProgram second(QStringLiteral(TARVIK_PATH), params, stockChanges);

    std::atomic<int> nextRow{1};
    std::vector<double> same, across;
    {
        NoticeClient caller(first, QStringLiteral("127.0.0.21"));
        NoticeClient neighbour(first, QStringLiteral("127.0.0.22"));
        NoticeClient elsewhere(second, QStringLiteral("127.0.0.23"));
        for (int i = 0; i < samples; ++i) {
            TarvikUnderTest::call(caller.connection(), QStringLiteral("PrinyatTovar"),
                                  {Variant(nextRow++), Variant(1), Variant(1)});
            const Clock::time_point committed = Clock::now();
            if (!waitForCount(neighbour, std::size_t(i + 1)) || !waitForCount(elsewhere, std::size_t(i + 1))) {
                std::fprintf(stderr, "call %d: a notice did not come within a second\n", i + 1);
                return 1;
            }
            same.push_back(std::chrono::duration<double>(neighbour.last() - committed).count());
            across.push_back(std::chrono::duration<double>(elsewhere.last() - committed).count());
            QThread::msleep(100); // apart from the next, so that each makes a notice of its own
        }
        QThread::msleep(300);
        if (caller.count() != 0 || neighbour.count() != std::size_t(samples) ||
            elsewhere.count() != std::size_t(samples)) {
            std::fprintf(stderr, "notices: %zu to the caller, %zu and %zu to the others for %d calls\n", caller.count(),
                         neighbour.count(), elsewhere.count(), samples);
            return 1;
        }
    }

    std::vector<double> oneServer, twoServers;
    std::atomic<int> refused{0};
    for (int r = 0; r < rounds; ++r) {
        oneServer.push_back(rate({first.port()}, callsEach, nextRow, refused));
        twoServers.push_back(rate({first.port(), second.port()}, callsEach, nextRow, refused));
    }
    bool exact = true;
    for (int s = 0; s < rateSessions; ++s)
        exact = exact && bench::stockOf(params, firstRateGoods + s) == 2 * rounds * callsEach;

    const double sameMs = bench::median(same), acrossMs = bench::median(across);
    const double one = bench::median(oneServer), two = bench::median(twoServers);
    bench::printResults({
        bench::targeted(QStringLiteral("change notice, commit to line at a listener: a client of another server / "
                                       "a client of the same server"),
                        bench::microseconds(acrossMs), bench::microseconds(sameMs), acrossMs / sameMs,
                        bench::Target::atMost(2.0)),
        bench::targeted(QStringLiteral("the same, a client of another server / 50 ms, the sanity bound"),
                        bench::microseconds(acrossMs), bench::microseconds(0.05), acrossMs / 0.05,
                        bench::Target::atMost(1.0)),
        bench::shown(QStringLiteral("receiving on a goods row of each session's own, 4 sessions: two servers / one"),
                     bench::perSecond(two), bench::perSecond(one), two / one, QStringLiteral("≈ 1")),
        bench::checked(QStringLiteral("refused calls of the rate rounds; stock exact"), QString::number(refused.load()),
                       QStringLiteral("0"), 0, QStringLiteral("0 refused, stock exact"), refused == 0 && exact),
    });
    return refused == 0 && exact ? 0 : 1;
}
