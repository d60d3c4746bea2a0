// What a Tarvik costs with nobody calling: a real Tarvik program (--no-window, its change listener on)
// on the Firebird server that TARVIK_BENCH_FIREBIRD_SERVER names (scripts/bench starts one), one
// client connected and silent. The processor time of Tarvik and of the Firebird server over a quiet
// stretch, read from /proc, beside the server's own before Tarvik came.
// Usage: bench_idle [seconds]

#include "BenchDatabase.h"
#include "ProcessCpu.h"
#include "ResultTable.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"

#include <QCoreApplication>
#include <QThread>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const auto server = bench::FirebirdServer::fromEnvironment();
    if (!server) {
        std::printf("bench_idle needs a Firebird server (TARVIK_BENCH_FIREBIRD_SERVER); nothing measured\n");
        return 0;
    }
    const qint64 firebird = server->processId;
    QTemporaryDir dir;
    const fb::ConnectionParams database = bench::throughServer(*server, dir.filePath(QStringLiteral("idle.fdb")));
    bench::createWarehouse(database);

    const auto share = [seconds](qint64 pid) {
        const double before = testing::cpuSecondsOf(pid);
        QThread::msleep(static_cast<unsigned long>(seconds * 1000));
        return (testing::cpuSecondsOf(pid) - before) / seconds;
    };
    const double alone = share(firebird);

    testing::TarvikProgram tarvik(QStringLiteral(TARVIK_PATH), database,
                                  QStringLiteral("[Notices]\nStockChanges=true\n"));
    const auto client = TarvikUnderTest::connectTo(tarvik.port());
    QThread::msleep(500); // past the start's own work
    const double tarvikBefore = testing::cpuSecondsOf(tarvik.processId());
    const double firebirdBefore = testing::cpuSecondsOf(firebird);
    QThread::msleep(static_cast<unsigned long>(seconds * 1000));
    const double tarvikShare = (testing::cpuSecondsOf(tarvik.processId()) - tarvikBefore) / seconds;
    const double firebirdShare = (testing::cpuSecondsOf(firebird) - firebirdBefore) / seconds;

    const auto cores = [](double part) { return QStringLiteral("%1 of a core").arg(part, 0, 'f', 3); };
    bench::printResults({
        bench::checked(QStringLiteral("idle Tarvik on a Firebird server, one silent client: Tarvik's processor time "
                                      "(over %1 s)")
                           .arg(seconds),
                       cores(tarvikShare), QStringLiteral("–"), tarvikShare, QStringLiteral("≤ 0.02 of a core"),
                       tarvikShare <= 0.02),
        bench::checked(QStringLiteral("the same: the Firebird server's processor time / the server alone before"),
                       cores(firebirdShare), cores(alone), firebirdShare, QStringLiteral("≤ 0.02 of a core"),
                       firebirdShare <= 0.02),
    });
    return 0;
}
