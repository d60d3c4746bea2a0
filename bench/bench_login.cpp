// LogIn under attack, against a real Tarvik program: the time of a wrong password for an ID that does
// not exist against one that does (paired rounds in turn: the answer's time must not tell which IDs
// exist), and a flood of 100 sessions sending wrong passwords at once: Tarvik's peak memory, and the
// stock calls another session gets through meanwhile against the same calls alone.
// Usage: bench_login [calls a round]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"
#include "start/UserAdmin.h"

#include <QCoreApplication>
#include <QFile>
#include <atomic>
#include <thread>

using core::Variant;

namespace {

// A "Name:   1234 kB" line of the process's status, in bytes.
double statusBytes(qint64 pid, const QByteArray& name)
{
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(name + ':'))
            return line.mid(name.size() + 1).trimmed().split(' ').value(0).toDouble() * 1024;
    return 0;
}

void logIn(remote::SocketConnection& c, const char* id)
{
    TarvikUnderTest::call(c, QStringLiteral("LogIn"),
                          {Variant(QString::fromLatin1(id)), Variant(QStringLiteral("0000")), {}, {}});
}

// Stock calls a second for `seconds`, on one session.
double stockCallsPerSecond(remote::SocketConnection& c, double seconds, int& nextRow)
{
    int calls = 0;
    const double took = bench::seconds([&] {
        QElapsedTimer t;
        for (t.start(); static_cast<double>(t.elapsed()) < seconds * 1000; ++calls)
            TarvikUnderTest::call(c, QStringLiteral("PrinyatTovar"),
                                  {Variant(nextRow++), Variant(std::int32_t{1}), Variant(std::int32_t{1})});
    });
    return calls / took;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 10;
    constexpr int rounds = 7;
    constexpr int flooders = 100;

    QTemporaryDir dir;
    const fb::ConnectionParams database = bench::embedded(dir.filePath(QStringLiteral("login.fdb")));
    bench::createWarehouse(database);
    bench::addGoods(database, 1, 1);
    tarvik::UserAdmin::setUser(database, QStringLiteral("7"), QStringLiteral("1234"), false);
    testing::TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), database);
    const auto caller = TarvikUnderTest::connectTo(tarvik.port());

    std::vector<double> known, unknown, ratios;
    for (int r = 0; r < rounds; ++r) {
        known.push_back(bench::seconds([&] {
                            for (int i = 0; i < calls; ++i)
                                logIn(*caller, "7");
                        }) /
                        calls);
        unknown.push_back(bench::seconds([&] {
                              for (int i = 0; i < calls; ++i)
                                  logIn(*caller, "8");
                          }) /
                          calls);
        ratios.push_back(unknown.back() / known.back());
    }
    std::sort(ratios.begin(), ratios.end());
    // Within 2x either way, as the worse of the two directions.
    const double spread = std::max(bench::median(ratios), 1 / bench::median(ratios));

    int nextRow = 1000;
    const double alone = stockCallsPerSecond(*caller, 2, nextRow);
    const double residentBefore = statusBytes(tarvik.processId(), "VmRSS");
    std::vector<std::unique_ptr<remote::SocketConnection>> sessions;
    for (int i = 0; i < flooders; ++i)
        sessions.push_back(TarvikUnderTest::connectTo(tarvik.port()));
    std::atomic<bool> flooding{true};
    std::atomic<int> tries{0};
    std::vector<std::thread> threads;
    for (auto& s : sessions)
        threads.emplace_back([&, c = s.get()] {
            while (flooding) {
                logIn(*c, "7");
                ++tries;
            }
        });
    const double underFlood = stockCallsPerSecond(*caller, 3, nextRow);
    flooding = false;
    for (std::thread& t : threads)
        t.join();
    const double peak = statusBytes(tarvik.processId(), "VmHWM");

    bench::printResults({
        bench::targeted(QStringLiteral("LogIn with a wrong password: an ID that does not exist / one that does (median "
                                       "of %1 paired rounds, min %2, max %3; the worse direction)")
                            .arg(rounds)
                            .arg(ratios.front(), 0, 'f', 2)
                            .arg(ratios.back(), 0, 'f', 2),
                        bench::microseconds(bench::median(unknown)), bench::microseconds(bench::median(known)), spread,
                        bench::Target::atMost(2.0)),
        bench::shown(
            QStringLiteral("Tarvik's peak memory with %1 sessions sending wrong passwords at once (%2 tries) / "
                           "its memory before they came")
                .arg(flooders)
                .arg(tries.load()),
            bench::mebibytes(peak), bench::mebibytes(residentBefore), peak / residentBefore,
            QStringLiteral("at most 4 checks of 64 MiB at once, and the sessions' own")),
        bench::targeted(QStringLiteral("another session's stock calls during that flood / the same calls alone"),
                        bench::perSecond(underFlood), bench::perSecond(alone), underFlood / alone,
                        bench::Target::atLeast(0.5)),
    });
    return 0;
}
