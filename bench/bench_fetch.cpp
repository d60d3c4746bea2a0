// Fetching the goods list into a client dataset through Tarvik's provider, against fetching the same
// table with the Firebird client library straight from a Firebird server over TCP; rounds of each in
// turn after one round not counted, each ratio the median of the rounds' own. Our protocol is not encrypted, so the
// fair baseline is the server's wire with its encryption (WireCrypt) off; the server's default, encrypted, is shown
// beside it. Tarvik's sessions reach their database with the embedded engine (as Tarvik is set up by default) and, in a
// second comparison, through the same server as the baseline. The client library's fetch with the embedded engine in
// this process is shown for the engine's own share. Tarvik's fetch over mutual TLS is set against its plain fetch and
// against the server's encrypted wire. Needs TARVIK_BENCH_FIREBIRD_SERVER (scripts/firebird-server). Usage: bench_fetch
// [rows]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "clientdata/ClientDataSet.h"
#include "firebird/PreparedStatement.h"
#include "firebird/Transaction.h"

#include <QCoreApplication>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>

namespace {

constexpr int rounds = 11;

// The client library's own fetch: every row of the table into the statement's message buffer.
class DirectFetch {
public:
    explicit DirectFetch(const fb::ConnectionParams& params)
        : m_db(params)
        , m_tr(m_db)
    {
        m_db.open();
        m_tr.start();
        m_select = std::make_unique<fb::PreparedStatement>(
            m_tr, QStringLiteral("SELECT KODNOMENLATURA, NAIMENOVANIE, EDIZM, CENA, KOLICHESTVOOST FROM NOMENKLATURA"));
        m_tr.commit();
    }
    std::size_t fetchAll()
    {
        m_tr.start();
        m_select->openCursor(m_tr);
        std::size_t rows = 0;
        while (m_select->fetch())
            ++rows;
        m_tr.commit();
        return rows;
    }

private:
    fb::Database m_db;
    fb::Transaction m_tr;
    std::unique_ptr<fb::PreparedStatement> m_select;
};

void expectRows(std::size_t got, int rows, const char* what)
{
    if (got != static_cast<std::size_t>(rows)) {
        std::fprintf(stderr, "%s fetched %zu rows of %d\n", what, got, rows);
        std::exit(1);
    }
}

// The storekeeper client's goods dataset on a connection to Tarvik; only its opening is timed.
class ClientGoods {
public:
    explicit ClientGoods(remote::SocketConnection& connection)
        : m_cdsTovar(QStringLiteral("cdsTovar"))
    {
        m_cdsTovar.setRemoteServer(&connection);
        m_cdsTovar.setProviderName(QStringLiteral("fibDSPTovar"));
    }
    double open(int rows)
    {
        m_cdsTovar.close();
        const double s = bench::seconds([&] { m_cdsTovar.open(); });
        expectRows(static_cast<std::size_t>(m_cdsTovar.recordCount()), rows, "Tarvik");
        return s;
    }

private:
    clientdata::ClientDataSet m_cdsTovar;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const auto server = bench::FirebirdServer::fromEnvironment();
    if (!server) {
        std::fprintf(stderr, "bench_fetch: set TARVIK_BENCH_FIREBIRD_SERVER to a folder of scripts/firebird-server\n");
        return 2;
    }

    // Two databases made alike: one file for the embedded engine, one the server holds.
    QTemporaryDir dir;
    const fb::ConnectionParams local = bench::embedded(dir.filePath(QStringLiteral("local.fdb")));
    const fb::ConnectionParams remote = bench::throughServer(*server, dir.filePath(QStringLiteral("served.fdb")));
    for (const fb::ConnectionParams& p : {local, remote}) {
        bench::createWarehouse(p);
        bench::addGoods(p, rows);
    }

    TarvikUnderTest tarvikLocal(local), tarvikServed(remote);
    const auto toLocal = tarvikLocal.connect();
    const auto toServed = tarvikServed.connect();
    testing::Certificates certificates;
    certificates.small(); // the workstation TarvikUnderTest connects as
    TarvikUnderTest tarvikTls(local, certificates);
    const auto toTls = tarvikTls.connect();
    ClientGoods goodsLocal(*toLocal), goodsServed(*toServed), goodsTls(*toTls);
    fb::ConnectionParams plain = remote;
    plain.clientConfig = QStringLiteral("WireCrypt = Disabled");
    fb::ConnectionParams encrypted = remote;
    encrypted.clientConfig = QStringLiteral("WireCrypt = Required");
    DirectFetch overTcp(plain), overEncryptedTcp(encrypted), inProcess(local);

    std::vector<double> oursLocal, oursServed, oursTls, direct, directEncrypted, engine;
    // Round 0 warms every side up (Tarvik's sessions prepare their select at their first fetch). Each
    // targeted pair is measured back to back, and every other round in the opposite order, so that the
    // machine's drift in a round falls on both sides alike.
    for (int r = 0; r <= rounds; ++r) {
        double d = 0, de = 0, ol = 0, os = 0, ot = 0, en = 0;
        const std::function<void()> steps[] = {
            [&] { d = bench::seconds([&] { expectRows(overTcp.fetchAll(), rows, "the client library"); }); },
            [&] { ol = goodsLocal.open(rows); },
            [&] {
                de = bench::seconds(
                    [&] { expectRows(overEncryptedTcp.fetchAll(), rows, "the client library, encrypted"); });
            },
            [&] { ot = goodsTls.open(rows); },
            [&] { os = goodsServed.open(rows); },
            [&] { en = bench::seconds([&] { expectRows(inProcess.fetchAll(), rows, "the embedded engine"); }); },
        };
        if (r % 2 == 0)
            std::for_each(std::begin(steps), std::end(steps), [](const auto& step) { step(); });
        else
            std::for_each(std::rbegin(steps), std::rend(steps), [](const auto& step) { step(); });
        if (r == 0)
            continue;
        direct.push_back(d);
        directEncrypted.push_back(de);
        oursLocal.push_back(ol);
        oursServed.push_back(os);
        oursTls.push_back(ot);
        engine.push_back(en);
    }

    // Each ratio from the two figures of the same round; the medians of the times are shown beside.
    const auto row = [](const QString& measure, const std::vector<double>& ours, const std::vector<double>& baseline,
                        std::optional<bench::Target> target) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < ours.size(); ++r)
            ratios.push_back(ours[r] / baseline[r]);
        const bench::RoundRatios ratio(std::move(ratios));
        const QString text = QStringLiteral("%1 (%2)").arg(measure, ratio.text());
        const QString a = bench::secondsText(bench::median(ours)), b = bench::secondsText(bench::median(baseline));
        return target ? bench::targeted(text, a, b, ratio.median, *target) : bench::shown(text, a, b, ratio.median);
    };
    const QString n = QString::number(rows);
    bench::printResults({
        row(QStringLiteral("fetch %1 goods into a client dataset: Tarvik (embedded engine) / client library from a "
                           "Firebird server over TCP, its wire not encrypted")
                .arg(n),
            oursLocal, direct, bench::Target::atMost(1.0)),
        row(QStringLiteral("the same against the server's wire encrypted (WireCrypt, its default)"), oursLocal,
            directEncrypted, std::nullopt),
        row(QStringLiteral("the same fetch over mutual TLS / over plain TCP"), oursTls, oursLocal,
            bench::Target::atMost(1.2)),
        row(QStringLiteral("the fetch over mutual TLS / client library from the server, its wire encrypted "
                           "(WireCrypt = Required)"),
            oursTls, directEncrypted, bench::Target::atMost(1.0)),
        row(QStringLiteral("Tarvik reaching the database through that server / the client library, not encrypted"),
            oursServed, direct, std::nullopt),
        row(QStringLiteral("the engine's share: client library with the embedded engine / from the server, not "
                           "encrypted"),
            engine, direct, std::nullopt),
    });
    return 0;
}
