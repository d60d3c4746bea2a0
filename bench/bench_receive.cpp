// Receiving one purchase row (PrinyatTovar) through a real Tarvik session, against the same database
// work done straight with the client library on one attachment: the session's statement, its
// parameters, one transaction a row, committed. Both ways reach the database alike: both with the
// embedded engine, and, when TARVIK_BENCH_FIREBIRD_SERVER names a server, both through it.
// Rounds of the two in turn after one round of each not counted; the rates are calls a second, and each
// ratio is the median of the rounds' own ratios. Usage: bench_receive [calls a round]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "session/StockMove.h"

#include <QCoreApplication>
#include <cstdio>
#include <stdexcept>

using tarvik::DocumentRows;
using tarvik::StockMove;

using core::Variant;

namespace {

constexpr int rounds = 7;
constexpr int tarvikGoods = 1, directGoods = 2; // and their purchase rows, of the same numbers

// Each call receives a purchase row of its own: the Tarvik session's from 1 up, the direct ones' from
// directRows up.
constexpr int directRows = 1000000;

void addStock(const fb::ConnectionParams& params, int callsEach)
{
    fb::Database db(params);
    db.open();
    fb::runScript(db, QString::fromUtf8(R"(
        INSERT INTO NOMENKLATURA VALUES (1, 'Болт', 'шт', 5, 0);
        INSERT INTO NOMENKLATURA VALUES (2, 'Гайка', 'шт', 1, 0);
        COMMIT;
    )"));
    bench::addDocumentRows(params, 1, callsEach);
    bench::addDocumentRows(params, directRows, callsEach);
}

// The session's way of receiving, on an attachment of its own.
class DirectReceiving {
public:
    explicit DirectReceiving(const fb::ConnectionParams& params)
        : m_db(params)
        , m_tr(m_db)
        , m_receive(m_tr)
    {
        m_db.open();
        m_receive.setSql(StockMove::statementText(DocumentRows::purchases())); // the session's, word for word
    }
    void receive(std::int32_t doc, std::int32_t goods, std::int32_t kolvo)
    {
        try {
            m_receive.setParam(QStringLiteral("DOC"), doc);
            m_receive.setParam(QStringLiteral("KOD"), goods);
            m_receive.setParam(QStringLiteral("KOLVO"), kolvo);
            m_receive.execute();
            if (m_receive.value(QStringLiteral("OUTCOME")).toInt32() != StockMove::Done)
                throw std::runtime_error("a purchase row was not received");
            m_tr.commit();
        } catch (...) {
            if (m_tr.active())
                m_tr.rollback();
            throw;
        }
    }

private:
    fb::Database m_db;
    fb::Transaction m_tr;
    fb::Statement m_receive;
};

// Receiving on one database both ways: through a Tarvik session, and straight.
class Receiving {
public:
    Receiving(const fb::ConnectionParams& params, int callsEach)
        : m_params(params)
    {
        bench::createWarehouse(params);
        addStock(params, callsEach);
        m_tarvik = std::make_unique<TarvikUnderTest>(params);
        m_connection = m_tarvik->connect();
        m_direct = std::make_unique<DirectReceiving>(params);
    }
    ~Receiving() { m_connection->close(); }

    double tarvikRate(int calls)
    {
        m_calls += calls;
        return calls / bench::seconds([&] {
                   for (int i = 0; i < calls; ++i)
                       TarvikUnderTest::call(*m_connection, QStringLiteral("PrinyatTovar"),
                                             {Variant(++m_tarvikRow), Variant(tarvikGoods), Variant(1)});
               });
    }
    double directRate(int calls)
    {
        return calls / bench::seconds([&] {
                   for (int i = 0; i < calls; ++i)
                       m_direct->receive(directRows + m_directRow++, directGoods, 1);
               });
    }
    // Both did the whole work, no more and no less.
    void verify() const
    {
        for (int goods : {tarvikGoods, directGoods}) {
            if (bench::stockOf(m_params, goods) != m_calls) {
                std::fprintf(stderr, "goods %d holds %d, not %d\n", goods, bench::stockOf(m_params, goods), m_calls);
                std::exit(1);
            }
        }
    }

private:
    fb::ConnectionParams m_params;
    std::unique_ptr<TarvikUnderTest> m_tarvik;
    std::unique_ptr<remote::SocketConnection> m_connection;
    std::unique_ptr<DirectReceiving> m_direct;
    int m_calls = 0;
    std::int32_t m_tarvikRow = 0, m_directRow = 0;
};

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int calls = argc > 1 ? std::atoi(argv[1]) : 300;
    QTemporaryDir dir;
    // A round more of rows: the first round warms both up and is not counted.
    const int callsEach = (rounds + 1) * calls;
    Receiving local(bench::embedded(dir.filePath(QStringLiteral("local.fdb"))), callsEach);
    const auto server = bench::FirebirdServer::fromEnvironment();
    std::unique_ptr<Receiving> served;
    if (server)
        served = std::make_unique<Receiving>(bench::throughServer(*server, dir.filePath(QStringLiteral("served.fdb"))),
                                             callsEach);

    std::vector<double> tarvikLocal, directLocal, tarvikServed, directServed;
    for (int r = 0; r <= rounds; ++r) {
        // Each pair back to back, every other round Tarvik first: the machine's drift falls on both alike.
        double dl = 0, tl = 0, ds = 0, ts = 0;
        const auto pair = [&](Receiving& on, double& direct, double& tarvik) {
            if (r % 2 == 0) {
                direct = on.directRate(calls);
                tarvik = on.tarvikRate(calls);
            } else {
                tarvik = on.tarvikRate(calls);
                direct = on.directRate(calls);
            }
        };
        pair(local, dl, tl);
        if (served)
            pair(*served, ds, ts);
        if (r == 0)
            continue;
        directLocal.push_back(dl);
        tarvikLocal.push_back(tl);
        if (served) {
            directServed.push_back(ds);
            tarvikServed.push_back(ts);
        }
    }
    local.verify();
    if (served)
        served->verify();

    // Ours against the baseline of the same round; the medians of the rates are shown beside.
    const auto paired = [](const std::vector<double>& ours, const std::vector<double>& baseline) {
        std::vector<double> ratios;
        for (std::size_t r = 0; r < ours.size(); ++r)
            ratios.push_back(ours[r] / baseline[r]);
        return bench::RoundRatios(std::move(ratios));
    };
    const auto row = [&](const QString& measure, const std::vector<double>& ours, const std::vector<double>& baseline,
                         std::optional<bench::Target> target) {
        const bench::RoundRatios ratio = paired(ours, baseline);
        const QString text = QStringLiteral("%1 (%2)").arg(measure, ratio.text());
        const QString a = bench::perSecond(bench::median(ours)), b = bench::perSecond(bench::median(baseline));
        return target ? bench::targeted(text, a, b, ratio.median, *target) : bench::shown(text, a, b, ratio.median);
    };
    std::vector<bench::Result> results{
        row(QStringLiteral("receive one purchase row (PrinyatTovar), rate: Tarvik / client library, both with the "
                           "embedded engine"),
            tarvikLocal, directLocal, bench::Target::atLeast(0.9))};
    if (served) {
        results.push_back(row(QStringLiteral("the same, both through a Firebird server over TCP"), tarvikServed,
                              directServed, bench::Target::atLeast(0.9)));
        results.push_back(row(QStringLiteral("the same, Tarvik with the embedded engine / client library through a "
                                             "Firebird server over TCP"),
                              tarvikLocal, directServed, std::nullopt));
    }
    bench::printResults(results);
    return 0;
}
