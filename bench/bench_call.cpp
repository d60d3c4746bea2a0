// The round trip of a call that does nothing (UpdateAnswer1) through a real Tarvik session, against a
// plain echo of a frame of the same size over another loopback connection; rounds of the two in turn.
// The same call over mutual TLS against it over plain TCP, in the same rounds.
// Beside it, what the machine adds to a round trip whose answer takes 1 ms of work, as a call that
// waits on the database does. Usage: bench_call [calls a round]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "wire/Frame.h"

#include <QCoreApplication>
#include <thread>

using core::Variant;

namespace {

// Reads a frame and writes it back, after `workMs` of busy work when asked to, until the peer goes.
class EchoServer {
public:
    explicit EchoServer(int workMs = 0)
        : m_listener(net::Socket::listenOn(QStringLiteral("127.0.0.1"), 0))
        , m_thread([this, workMs] {
            net::Socket s = m_listener.accept(10000);
            try {
                for (;;) {
                    const QByteArray m = wire::readFrame(s, wire::maxRequestFrame, -1, 10000);
                    QElapsedTimer t;
                    for (t.start(); t.elapsed() < workMs;) {}
                    wire::writeFrame(s, m, 10000);
                }
            } catch (const std::exception&) {
            }
        })
    {
    }
    ~EchoServer() { m_thread.join(); }
    std::uint16_t port() const { return m_listener.localPort(); }

private:
    net::Socket m_listener;
    std::thread m_thread;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 20000;
    constexpr int rounds = 7;

    QTemporaryDir dir;
    const fb::ConnectionParams database = bench::embedded(dir.filePath(QStringLiteral("call.fdb")));
    bench::createWarehouse(database);
    TarvikUnderTest tarvik(database);
    const auto connection = tarvik.connect();
    testing::Certificates certificates;
    certificates.small(); // the workstation TarvikUnderTest connects as
    TarvikUnderTest tarvikTls(database, certificates);
    const auto secure = tarvikTls.connect();

    // The echo carries the call's own request, so both round trips move the same bytes.
    const QByteArray request = wire::encodeRequest(wire::CallRequest{
        1, QStringLiteral("UpdateAnswer1"), automation::InvokeKind::Method, {Variant(std::int32_t{1}).setByRef()}});
    EchoServer echo;
    net::Socket echoSocket = net::Socket::connectTo(QStringLiteral("127.0.0.1"), echo.port(), 1000);

    std::vector<double> callTimes, echoTimes, tlsTimes;
    for (int r = 0; r < rounds; ++r) {
        echoTimes.push_back(bench::seconds([&] {
                                for (int i = 0; i < calls; ++i) {
                                    wire::writeFrame(echoSocket, request, 1000);
                                    wire::readFrame(echoSocket, wire::maxResponseFrame, 1000, 1000);
                                }
                            }) /
                            calls);
        callTimes.push_back(bench::seconds([&] {
                                for (int i = 0; i < calls; ++i)
                                    TarvikUnderTest::call(*connection, QStringLiteral("UpdateAnswer1"),
                                                          {Variant(std::int32_t{i})});
                            }) /
                            calls);
        tlsTimes.push_back(bench::seconds([&] {
                               for (int i = 0; i < calls; ++i)
                                   TarvikUnderTest::call(*secure, QStringLiteral("UpdateAnswer1"),
                                                         {Variant(std::int32_t{i})});
                           }) /
                           calls);
    }
    echoSocket.close();
    connection->close();
    secure->close();

    // What a round trip costs beyond the work when the caller has waited a while for the answer, as it
    // waits for every call that reaches the database: the cost of a tier for such calls.
    EchoServer slowEcho(1);
    net::Socket slowSocket = net::Socket::connectTo(QStringLiteral("127.0.0.1"), slowEcho.port(), 1000);
    std::vector<double> slowTimes;
    for (int r = 0; r < rounds; ++r) {
        slowTimes.push_back(bench::seconds([&] {
                                for (int i = 0; i < 300; ++i) {
                                    wire::writeFrame(slowSocket, request, 1000);
                                    wire::readFrame(slowSocket, wire::maxResponseFrame, 1000, 1000);
                                }
                            }) / 300 -
                            1e-3);
    }
    slowSocket.close();

    const double call = bench::median(callTimes), echoTime = bench::median(echoTimes);
    const double slow = bench::median(slowTimes), overTls = bench::median(tlsTimes);
    bench::printResults({
        bench::targeted(QStringLiteral("call that does nothing (UpdateAnswer1) / TCP echo, round trip"),
                        bench::microseconds(call), bench::microseconds(echoTime), call / echoTime,
                        bench::Target::atMost(2.0)),
        bench::targeted(QStringLiteral("the same call over mutual TLS / over plain TCP, round trip"),
                        bench::microseconds(overTls), bench::microseconds(call), overTls / call,
                        bench::Target::atMost(1.3)),
        bench::shown(QStringLiteral("the machine: TCP echo answering after 1 ms of work, round trip beyond the 1 ms / "
                                    "immediate TCP echo"),
                     bench::microseconds(slow), bench::microseconds(echoTime), slow / echoTime),
    });
    return 0;
}
