// Many storekeepers at once: 1 to 50 real Tarvik sessions receiving and shipping document rows, each
// call a row of its own, on one shared goods row, on four shared ones, and on a goods row of each
// session's own. For every cell: successful calls a second, refused calls, the median and 99th
// percentile latency of a call, and whether the stock adds up (start plus what every successful
// receiving added less what every successful shipping took). The sessions' way (their turn per
// goods row inside the server, conflicts with other programs retried) is set against the ways the
// database itself offers, on attachments of their own straight through the client library: a
// read-committed transaction that waits for the row's lock (no_rec_version), and one that fails at
// once and tries again after a short back-off; both retry a call until it goes through.
// Exits with 1 when a stock does not add up.
// Usage: bench_sessions [seconds a cell]            the table of cells
//        bench_sessions --soak CALLS [sessions]     one long run of CALLS calls on four shared rows

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "firebird/Error.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "session/StockMove.h"

#include <QCoreApplication>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <map>
#include <mutex>
#include <random>
#include <thread>

using tarvik::DocumentRows;
using tarvik::StockMove;

using core::Variant;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int maxSessions = 50;
constexpr std::int32_t startStock = 1000000;
const std::vector<int> sessionCounts{1, 2, 4, 8, 16, 50};

enum class Layout { OneRow, FourRows, Disjoint };

QString layoutName(Layout l)
{
    switch (l) {
    case Layout::OneRow: return QStringLiteral("one shared goods row");
    case Layout::FourRows: return QStringLiteral("4 shared goods rows");
    case Layout::Disjoint: return QStringLiteral("a goods row of each session's own");
    }
    return {};
}

// How the calls reach the database.
enum class Way { Sessions, DatabaseWait, DatabaseRetry };

QString wayName(Way w)
{
    switch (w) {
    case Way::Sessions: return QStringLiteral("Tarvik sessions");
    case Way::DatabaseWait: return QStringLiteral("client library, wait for the lock (no_rec_version) and retry");
    case Way::DatabaseRetry: return QStringLiteral("client library, fail at once and retry after a back-off");
    }
    return {};
}

void addGoodsRows(const fb::ConnectionParams& params)
{
    fb::Database db(params);
    db.open();
    QString script;
    for (int g = 1; g <= maxSessions; ++g)
        script +=
            QStringLiteral("INSERT INTO NOMENKLATURA VALUES (%1, 'Товар %1', 'шт', 10, %2);\n").arg(g).arg(startStock);
    fb::runScript(db, script + QStringLiteral("COMMIT;\n"));
}

std::vector<std::int64_t> stockNow(const fb::ConnectionParams& params)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    std::vector<std::int64_t> stock(maxSessions + 1, 0);
    s.setSql(
        QStringLiteral("SELECT KODNOMENLATURA AS K, KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA <= %1")
            .arg(maxSessions));
    for (s.execute(); !s.eof(); s.next())
        stock[static_cast<std::size_t>(s.value(QStringLiteral("K")).toInt32())] =
            s.value(QStringLiteral("V")).toInt32();
    return stock;
}

// Every row not processed again, so that the next cell may use the same codes.
void unflagRows(const fb::ConnectionParams& params)
{
    fb::Database db(params);
    db.open();
    fb::runScript(db, QStringLiteral("UPDATE ZAKUPKI SET ZAKUPKINASKLADE = NULL WHERE ZAKUPKINASKLADE IS NOT NULL;\n"
                                     "UPDATE PRODAJI SET PRODAJINASKLADE = NULL WHERE PRODAJINASKLADE IS NOT NULL;\n"
                                     "COMMIT;\n"));
}

// One storekeeper's way of making a call.
class Caller {
public:
    virtual ~Caller() = default;
    // Throws when the call is refused.
    virtual void move(bool receiving, std::int32_t row, std::int32_t goods, std::int32_t kolvo) = 0;
    std::int64_t retries = 0;
};

class SessionCaller final : public Caller {
public:
    explicit SessionCaller(const TarvikUnderTest& tarvik)
        : m_connection(tarvik.connect())
    {
    }
    void move(bool receiving, std::int32_t row, std::int32_t goods, std::int32_t kolvo) override
    {
        TarvikUnderTest::call(*m_connection, receiving ? QStringLiteral("PrinyatTovar") : QStringLiteral("OtdatTovar"),
                              {Variant(row), Variant(goods), Variant(kolvo)});
    }

private:
    std::unique_ptr<remote::SocketConnection> m_connection;
};

// The session's statement on an attachment of its own, retried by the database's means alone.
class DatabaseCaller final : public Caller {
public:
    DatabaseCaller(const fb::ConnectionParams& params, Way way)
        : m_db(params)
        , m_way(way)
    {
        m_db.open();
        const QStringList tpb = way == Way::DatabaseWait
                                    ? QStringList{QStringLiteral("write"), QStringLiteral("wait"),
                                                  QStringLiteral("no_rec_version"), QStringLiteral("read_committed")}
                                    : fb::Transaction::defaultParams();
        m_tr = std::make_unique<fb::Transaction>(m_db, tpb);
        m_receive = std::make_unique<fb::Statement>(*m_tr);
        m_ship = std::make_unique<fb::Statement>(*m_tr);
        m_receive->setSql(StockMove::statementText(DocumentRows::purchases()));
        m_ship->setSql(StockMove::statementText(DocumentRows::sales()));
    }
    void move(bool receiving, std::int32_t row, std::int32_t goods, std::int32_t kolvo) override
    {
        fb::Statement& s = receiving ? *m_receive : *m_ship;
        std::chrono::microseconds backoff{1000};
        for (;;) {
            try {
                s.setParam(QStringLiteral("DOC"), row);
                s.setParam(QStringLiteral("KOD"), goods);
                s.setParam(QStringLiteral("KOLVO"), kolvo);
                s.execute();
                if (s.value(QStringLiteral("OUTCOME")).toInt32() == StockMove::Done) {
                    m_tr->commit();
                    return;
                }
                m_tr->rollback();
                throw std::runtime_error("the row was processed already");
            } catch (const fb::Error& e) {
                if (m_tr->active())
                    m_tr->rollback();
                if (!e.isLockConflict())
                    throw;
            }
            ++retries;
            if (m_way == Way::DatabaseRetry) {
                std::this_thread::sleep_for(std::chrono::microseconds(
                    std::uniform_int_distribution<std::int64_t>(backoff.count() / 2, backoff.count())(m_random)));
                backoff = std::min(backoff * 2, std::chrono::microseconds{50000});
            }
        }
    }

private:
    fb::Database m_db;
    Way m_way;
    std::unique_ptr<fb::Transaction> m_tr;
    std::unique_ptr<fb::Statement> m_receive, m_ship;
    std::minstd_rand m_random{std::random_device{}()};
};

struct CellResult {
    double rate = 0; // successful calls a second
    std::int64_t succeeded = 0, refused = 0, retries = 0;
    double p50 = 0, p99 = 0; // seconds
    bool exact = true;
};

// The calls of one session until the deadline or until its rows run out: receiving and shipping in
// turn, of quantities drawn at random, each on a document row not used before.
struct SessionWork {
    std::vector<double> latencies;
    std::int64_t succeeded = 0, refused = 0;
    std::map<int, std::int64_t> moved; // goods: received less shipped, over successful calls
};

int goodsFor(Layout layout, int session, std::mt19937& random)
{
    switch (layout) {
    case Layout::OneRow: return 1;
    case Layout::FourRows: return std::uniform_int_distribution<int>(1, 4)(random);
    case Layout::Disjoint: return session + 1;
    }
    return 1;
}

void work(Caller& caller, Layout layout, int session, std::int32_t firstRow, std::int32_t rows,
          Clock::time_point deadline, std::int64_t callsLimit, SessionWork& out)
{
    std::mt19937 random(static_cast<unsigned>(session) * 7919u + 1u);
    std::uniform_int_distribution<int> quantityOf(1, 9);
    std::int32_t next = 0;
    for (bool receiving = session % 2 == 0; next < rows && Clock::now() < deadline && next < callsLimit;
         receiving = !receiving) {
        const int goods = goodsFor(layout, session, random);
        const int quantity = quantityOf(random);
        const Clock::time_point begun = Clock::now();
        try {
            caller.move(receiving, firstRow + next++, goods, quantity);
            out.succeeded++;
            out.moved[goods] += receiving ? quantity : -quantity;
        } catch (const std::exception& e) {
            if (out.refused++ == 0)
                std::fprintf(stderr, "bench_sessions: a call was refused: %s\n", e.what());
        }
        out.latencies.push_back(std::chrono::duration<double>(Clock::now() - begun).count());
    }
}

double percentile(std::vector<double>& v, double p)
{
    if (v.empty())
        return 0;
    const auto k = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    std::nth_element(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(k), v.end());
    return v[k];
}

struct Bench {
    fb::ConnectionParams params;
    std::unique_ptr<TarvikUnderTest> tarvik;
    std::int32_t rowsEach = 0; // document rows of each session: codes from session * rowsEach + 1

    std::unique_ptr<Caller> caller(Way way) const
    {
        if (way == Way::Sessions)
            return std::make_unique<SessionCaller>(*tarvik);
        return std::make_unique<DatabaseCaller>(params, way);
    }

    CellResult run(Way way, Layout layout, int sessions, double seconds, std::int64_t callsEach) const
    {
        unflagRows(params);
        std::vector<std::unique_ptr<Caller>> callers;
        for (int s = 0; s < sessions; ++s)
            callers.push_back(caller(way));
        const std::vector<std::int64_t> before = stockNow(params);

        std::vector<SessionWork> works(static_cast<std::size_t>(sessions));
        std::barrier ready(sessions + 1);
        Clock::time_point deadline;
        std::vector<std::thread> threads;
        for (int s = 0; s < sessions; ++s)
            threads.emplace_back([&, s] {
                ready.arrive_and_wait(); // the deadline is set
                work(*callers[std::size_t(s)], layout, s, s * rowsEach + 1, rowsEach, deadline, callsEach,
                     works[std::size_t(s)]);
            });
        const Clock::time_point start = Clock::now();
        deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        ready.arrive_and_wait();
        for (std::thread& t : threads)
            t.join();
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

        CellResult r;
        std::vector<double> latencies;
        std::map<int, std::int64_t> moved;
        for (SessionWork& w : works) {
            r.succeeded += w.succeeded;
            r.refused += w.refused;
            latencies.insert(latencies.end(), w.latencies.begin(), w.latencies.end());
            for (const auto& [goods, m] : w.moved)
                moved[goods] += m;
        }
        for (const auto& c : callers)
            r.retries += c->retries;
        callers.clear();
        r.rate = static_cast<double>(r.succeeded) / elapsed;
        r.p50 = percentile(latencies, 0.5);
        r.p99 = percentile(latencies, 0.99);
        const std::vector<std::int64_t> after = stockNow(params);
        for (int g = 1; g <= maxSessions; ++g) {
            const auto i = static_cast<std::size_t>(g);
            if (after[i] != before[i] + moved[g]) {
                r.exact = false;
                std::fprintf(stderr, "bench_sessions: goods %d holds %lld, expected %lld %+lld\n", g,
                             static_cast<long long>(after[i]), static_cast<long long>(before[i]),
                             static_cast<long long>(moved[g]));
            }
        }
        return r;
    }
};

Bench prepare(const QTemporaryDir& dir, std::int32_t rowsEach, int sessions)
{
    Bench b;
    b.params = bench::embedded(dir.filePath(QStringLiteral("sessions.fdb")));
    b.rowsEach = rowsEach;
    bench::createWarehouse(b.params);
    addGoodsRows(b.params);
    bench::addDocumentRows(b.params, 1, rowsEach * sessions);
    b.tarvik = std::make_unique<TarvikUnderTest>(b.params);
    return b;
}

QString cellText(const CellResult& r)
{
    return QStringLiteral("%1/s, %2 refused, p50 %3, p99 %4%5")
        .arg(r.rate, 0, 'f', 0)
        .arg(r.refused)
        .arg(bench::microseconds(r.p50), bench::microseconds(r.p99),
             r.exact ? QString() : QStringLiteral(", STOCK WRONG"));
}

int soak(std::int64_t calls, int sessions)
{
    QTemporaryDir dir;
    const auto each = static_cast<std::int32_t>((calls + sessions - 1) / sessions);
    const Bench b = prepare(dir, each, sessions);
    const CellResult r = b.run(Way::Sessions, Layout::FourRows, sessions, 1e9, each);
    std::fprintf(stderr, "bench_sessions: soak: %lld calls succeeded, %lld refused, %.0f/s; stock exact: %s\n",
                 static_cast<long long>(r.succeeded), static_cast<long long>(r.refused), r.rate,
                 r.exact ? "yes" : "no");
    const bool good = r.exact && r.refused == 0 && r.succeeded == std::int64_t{each} * sessions;
    bench::printResults({bench::checked(
        QStringLiteral("soak: %1 calls by %2 sessions on 4 shared goods rows, stock exact and none refused")
            .arg(std::int64_t{each} * sessions)
            .arg(sessions),
        cellText(r), QStringLiteral("–"), 1.0, QStringLiteral("stock exact, 0 refused"), good)});
    return good ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--soak")
        return soak(argc > 2 ? std::atoll(argv[2]) : 1000000, argc > 3 ? std::atoi(argv[3]) : maxSessions);
    const double seconds = argc > 1 ? std::atof(argv[1]) : 1.0;

    QTemporaryDir dir;
    // Rows enough for one session alone at several thousand calls a second.
    const Bench b = prepare(dir, static_cast<std::int32_t>(std::max(1.0, seconds) * 5000), maxSessions);
    std::map<std::pair<Layout, int>, CellResult> cells;
    bool exact = true;
    std::int64_t refused = 0;
    std::fprintf(stderr, "bench_sessions: %s, %.1f s a cell\n", qPrintable(wayName(Way::Sessions)), seconds);
    for (Layout layout : {Layout::OneRow, Layout::FourRows, Layout::Disjoint}) {
        for (int n : sessionCounts) {
            const CellResult r = b.run(Way::Sessions, layout, n, seconds, 1 << 30);
            cells[{layout, n}] = r;
            exact = exact && r.exact;
            refused += r.refused;
            std::fprintf(stderr, "bench_sessions: %s, %2d sessions: %s\n", qPrintable(layoutName(layout)), n,
                         qPrintable(cellText(r)));
        }
    }
    // The database's own ways, where they meet most: fifty callers on shared rows.
    std::map<std::pair<Layout, Way>, CellResult> baselines;
    for (Layout layout : {Layout::OneRow, Layout::FourRows}) {
        for (Way way : {Way::DatabaseWait, Way::DatabaseRetry}) {
            const CellResult r = b.run(way, layout, maxSessions, seconds, 1 << 30);
            baselines[{layout, way}] = r;
            exact = exact && r.exact;
            std::fprintf(stderr, "bench_sessions: %s, %s, 50 callers: %s, %.1f retries a success\n",
                         qPrintable(wayName(way)), qPrintable(layoutName(layout)), qPrintable(cellText(r)),
                         static_cast<double>(r.retries) / std::max<double>(1, static_cast<double>(r.succeeded)));
        }
    }

    const auto scaling = [&](Layout layout, int n, double target) {
        const CellResult& many = cells[{layout, n}];
        const CellResult& one = cells[{layout, 1}];
        return bench::targeted(
            QStringLiteral("%1, successful calls: %2 sessions / one session").arg(layoutName(layout)).arg(n),
            bench::perSecond(many.rate), bench::perSecond(one.rate), many.rate / one.rate,
            bench::Target::atLeast(target));
    };
    const auto against = [&](Layout layout, Way way) {
        const CellResult& ours = cells[{layout, maxSessions}];
        const CellResult& theirs = baselines[{layout, way}];
        return bench::shown(
            QStringLiteral("%1, 50 callers: Tarvik sessions / %2").arg(layoutName(layout), wayName(way)),
            bench::perSecond(ours.rate), bench::perSecond(theirs.rate), ours.rate / theirs.rate);
    };
    const CellResult& busiest = cells[{Layout::OneRow, maxSessions}];
    bench::printResults({
        bench::checked(QStringLiteral("refused calls, every cell (1 to 50 sessions on each layout); stock exact"),
                       QString::number(refused), QStringLiteral("0"), 0, QStringLiteral("0 refused, stock exact"),
                       refused == 0 && exact),
        scaling(Layout::FourRows, maxSessions, 1.0),
        scaling(Layout::OneRow, maxSessions, 0.8),
        scaling(Layout::Disjoint, 16, 2.0),
        bench::shown(QStringLiteral("one shared goods row, 50 sessions: latency p99 / p50"),
                     bench::microseconds(busiest.p99), bench::microseconds(busiest.p50),
                     busiest.p99 / std::max(1e-9, busiest.p50)),
        against(Layout::OneRow, Way::DatabaseWait),
        against(Layout::OneRow, Way::DatabaseRetry),
        against(Layout::FourRows, Way::DatabaseWait),
        against(Layout::FourRows, Way::DatabaseRetry),
    });
    return exact ? 0 : 1;
}
