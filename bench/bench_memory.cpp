// The storekeeper client's memory and open time for the goods list: a client dataset opened through
// Tarvik's provider, against a plain two-tier Qt client that fetches the same rows with the Firebird
// client library straight from a Firebird server over TCP and keeps them as QVariant values. Every
// measurement runs in a fresh client process of its own (this program, started again), so that
// neither the server's memory nor an earlier measurement's freed heap is counted; Tarvik's sessions run
// in one more process. Rounds of the two in turn. Needs TARVIK_BENCH_FIREBIRD_SERVER.
// Usage: bench_memory [rows]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ProcessMemory.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "clientdata/ClientDataSet.h"
#include "firebird/PreparedStatement.h"
#include "firebird/Transaction.h"

#include <QCoreApplication>
#include <QProcess>
#include <QVariant>
#include <cstdio>

namespace {

constexpr int rounds = 5;

struct Measurement {
    double seconds = 0;
    double residentGrowth = 0, peakGrowth = 0, heapGrowth = 0; // bytes
    double rows = 0;
    double rowBytes = 0; // the rows' values as bare data: integers in 4 bytes, texts in their UTF-8 bytes
};

void print(const Measurement& m)
{
    std::printf("%.6f %.0f %.0f %.0f %.0f %.0f\n", m.seconds, m.residentGrowth, m.peakGrowth, m.heapGrowth, m.rows,
                m.rowBytes);
}

template <class Open> int measureHere(Open&& open)
{
    Measurement m;
    const bench::ProcessMemory before = bench::ProcessMemory::now();
    m.seconds = bench::seconds([&] { open(m); });
    const bench::ProcessMemory after = bench::ProcessMemory::now();
    m.residentGrowth = static_cast<double>(after.residentBytes - before.residentBytes);
    m.peakGrowth = static_cast<double>(after.peakBytes - before.residentBytes);
    m.heapGrowth = static_cast<double>(after.heapBytes - before.heapBytes);
    print(m);
    return 0;
}

double bareBytes(const core::Variant& v)
{
    return v.type() == core::Variant::Type::String ? static_cast<double>(v.toText().toUtf8().size()) : 4.0;
}

// Ours: the goods dataset opened through the provider, as the storekeeper client opens it.
int openThroughTarvik(std::uint16_t port)
{
    const auto connection = TarvikUnderTest::connectTo(port);
    clientdata::ClientDataSet cdsTovar(QStringLiteral("cdsTovar"));
    cdsTovar.setRemoteServer(connection.get());
    cdsTovar.setProviderName(QStringLiteral("fibDSPTovar"));
    connection->fetch(QStringLiteral("fibDSPClient")); // the code of a fetch is paged in before measuring
    return measureHere([&](Measurement& m) {
        cdsTovar.open();
        m.rows = cdsTovar.recordCount();
        for (int r = 0; r < cdsTovar.recordCount(); ++r)
            for (int f = 0; f < static_cast<int>(cdsTovar.fields().size()); ++f)
                m.rowBytes += bareBytes(cdsTovar.value(r, f));
    });
}

// The baseline: the rows straight from the server, kept as QVariant values, row after row.
int openTwoTier(const QString& file)
{
    const auto server = bench::FirebirdServer::fromEnvironment();
    fb::Database db(bench::throughServer(*server, file));
    db.open();
    fb::Transaction tr(db);
    tr.start();
    fb::PreparedStatement select(
        tr, QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA"));
    std::vector<QVariant> rows;
    const int status = measureHere([&](Measurement& m) {
        select.openCursor(tr);
        while (select.fetch()) {
            for (std::size_t c = 0; c < 5; ++c) {
                const core::Variant v = select.value(c);
                rows.push_back(v.type() == core::Variant::Type::String ? QVariant(v.toText()) : QVariant(v.toInt32()));
            }
            ++m.rows;
        }
    });
    tr.commit();
    return status;
}

// Tarvik's sessions over the database file, until standard input closes.
int serve(const QString& file, int rows)
{
    const fb::ConnectionParams database = bench::embedded(file);
    bench::createWarehouse(database);
    bench::addGoods(database, rows);
    TarvikUnderTest tarvik(database);
    std::printf("%u\n", static_cast<unsigned>(tarvik.port()));
    std::fflush(stdout);
    while (std::getchar() != EOF) {}
    return 0;
}

Measurement runChild(const QStringList& args)
{
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(QCoreApplication::applicationFilePath(), args);
    if (!child.waitForFinished(600000) || child.exitCode() != 0) {
        std::fprintf(stderr, "bench_memory: %s failed\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    const QList<QByteArray> f = child.readAllStandardOutput().simplified().split(' ');
    if (f.size() != 6) {
        std::fprintf(stderr, "bench_memory: %s printed no figures\n", qPrintable(args.join(u' ')));
        std::exit(1);
    }
    return {f[0].toDouble(), f[1].toDouble(), f[2].toDouble(), f[3].toDouble(), f[4].toDouble(), f[5].toDouble()};
}

double medianOf(const std::vector<Measurement>& v, double Measurement::*field)
{
    std::vector<double> values;
    for (const Measurement& m : v)
        values.push_back(m.*field);
    return bench::median(values);
}

} // namespace

// Opens `rows` goods in the rounds, ours and the two-tier client's in turn; their figures into `results`.
bool measure(const bench::FirebirdServer& server, int rows, std::vector<bench::Result>& results)
{
    QTemporaryDir dir;
    const QString served = dir.filePath(QStringLiteral("served.fdb"));
    bench::createWarehouse(bench::throughServer(server, served));
    bench::addGoods(bench::throughServer(server, served), rows);

    QProcess tarvik;
    tarvik.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tarvik.start(QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--serve"), dir.filePath(QStringLiteral("local.fdb")), QString::number(rows)});
    if (!tarvik.waitForReadyRead(600000)) {
        std::fprintf(stderr, "bench_memory: Tarvik's sessions did not start\n");
        return false;
    }
    const QString port = QString::fromLatin1(tarvik.readLine().trimmed());

    std::vector<Measurement> ours, twoTier;
    for (int r = 0; r < rounds; ++r) {
        twoTier.push_back(runChild({QStringLiteral("--two-tier"), served}));
        ours.push_back(runChild({QStringLiteral("--through-tarvik"), port}));
    }
    tarvik.closeWriteChannel();
    tarvik.waitForFinished();

    const double n = medianOf(ours, &Measurement::rows);
    if (n != rows || medianOf(twoTier, &Measurement::rows) != rows) {
        std::fprintf(stderr, "bench_memory: not every row arrived\n");
        return false;
    }
    const double t = medianOf(ours, &Measurement::seconds), tb = medianOf(twoTier, &Measurement::seconds);
    const double m = medianOf(ours, &Measurement::residentGrowth), mb = medianOf(twoTier, &Measurement::residentGrowth);
    const double p = medianOf(ours, &Measurement::peakGrowth), pb = medianOf(twoTier, &Measurement::peakGrowth);
    const double bare = medianOf(ours, &Measurement::rowBytes);
    const auto perRow = [&](double bytes) {
        return bench::mebibytes(bytes) + QStringLiteral(", %1 B a row").arg(bytes / n, 0, 'f', 0);
    };
    const QString what = QStringLiteral("%1 goods in the client").arg(rows);
    results.insert(
        results.end(),
        {
            bench::shown(
                QStringLiteral("open time, %1: client dataset through Tarvik / two-tier Qt client, QVariant rows")
                    .arg(what),
                bench::secondsText(t), bench::secondsText(tb), t / tb),
            bench::shown(
                QStringLiteral("memory held (RSS growth), %1: client dataset / two-tier QVariant rows").arg(what),
                perRow(m), perRow(mb), m / mb),
            bench::shown(
                QStringLiteral("peak memory while opening (VmHWM growth), %1: client dataset / two-tier").arg(what),
                perRow(p), perRow(pb), p / pb),
            bench::targeted(QStringLiteral("memory held, %1: client dataset / the rows' bare bytes").arg(what),
                            perRow(m), perRow(bare), m / bare, bench::Target::atMost(3.0)),
            bench::targeted(QStringLiteral("peak while opening / memory then held, %1: client dataset").arg(what),
                            perRow(p), perRow(m), p / m, bench::Target::atMost(1.1)),
        });
    return true;
}

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--serve"))
        return serve(args[2], args[3].toInt());
    if (args.size() == 3 && args[1] == QLatin1String("--through-tarvik"))
        return openThroughTarvik(static_cast<std::uint16_t>(args[2].toUInt()));
    if (args.size() == 3 && args[1] == QLatin1String("--two-tier"))
        return openTwoTier(args[2]);

    // The sizes measured: 100 000 and 1 000 000 rows unless given.
    std::vector<int> sizes;
    for (qsizetype i = 1; i < args.size(); ++i)
        sizes.push_back(args[i].toInt());
    if (sizes.empty())
        sizes = {100000, 1000000};
    const auto server = bench::FirebirdServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "bench_memory: set TARVIK_BENCH_FIREBIRD_SERVER to a folder of scripts/firebird-server\n");
        return 2;
    }
    std::vector<bench::Result> results;
    for (const int rows : sizes)
        if (!measure(*server, rows, results))
            return 1;
    bench::printResults(results);
    return 0;
}
