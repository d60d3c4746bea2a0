// Many storekeepers at once: 1 to 50 real Tarvik sessions receiving and shipping document rows, each
// call a row of its own, on one shared goods row, on four shared ones, and on a goods row of each
// session's own. For every cell: successful calls a second, refused calls, the median and 99th
// percentile latency of a call, and whether the stock adds up (start plus what every successful
// receiving added less what every successful shipping took). The sessions' way (their turn per
// goods row inside the server, conflicts with other programs retried) is set against the ways the
// database itself offers, on attachments of their own straight through the client library: a
// read-committed transaction that waits for the row's lock (no_rec_version), and one that fails at
// once and tries again after a short back-off; both retry a call until it goes through.
// Then the same calls to a real Tarvik program (--no-window, stock change notices on), over TCP, with
// its embedded engine and through the Firebird server that TARVIK_BENCH_FIREBIRD_SERVER names (when
// set): 1, 16 and 50 sessions in paired rounds, each ratio of N sessions to one with its lowest,
// median and highest, and beside every rate the processor time of Tarvik (and of the Firebird
// server) a successful call, read from /proc.
// Exits with 1 when a stock does not add up.
// Usage: bench_sessions [seconds a cell]            the table of cells, in this process and a program's
//        bench_sessions --program [seconds a cell]  a real Tarvik program's cells alone
//        bench_sessions --soak CALLS [sessions]     one long run of CALLS calls on four shared rows

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ProcessCpu.h"
#include "ResultTable.h"
#include "TarvikProgram.h"
#include "TarvikUnderTest.h"
#include "clientdata/ClientDataSet.h"
#include "firebird/Error.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"
#include "session/StockMove.h"

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <functional>
#include <latch>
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
    explicit SessionCaller(std::unique_ptr<remote::SocketConnection> connection)
        : m_connection(std::move(connection))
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
    std::map<int, std::int64_t> moved; // goods: received less shipped, over successful calls
    // A Tarvik program's cells: processor seconds a successful call of Tarvik and of the Firebird
    // server (none with the embedded engine), and the lines Tarvik logged.
    std::optional<double> tarvikCpu, serverCpu;
    std::int64_t logLines = 0;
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

// The document rows a session's calls use, each once: the next code, or 0 when they have run out.
using RowSupply = std::function<std::int32_t()>;

RowSupply rowRange(std::int32_t first, std::int32_t count)
{
    return [next = first, end = first + count]() mutable { return next < end ? next++ : 0; };
}

void work(Caller& caller, Layout layout, int session, const RowSupply& rows, Clock::time_point deadline,
          SessionWork& out)
{
    std::mt19937 random(static_cast<unsigned>(session) * 7919u + 1u);
    std::uniform_int_distribution<int> quantityOf(1, 9);
    for (bool receiving = session % 2 == 0; Clock::now() < deadline; receiving = !receiving) {
        const std::int32_t row = rows();
        if (row == 0)
            break;
        const int goods = goodsFor(layout, session, random);
        const int quantity = quantityOf(random);
        const Clock::time_point begun = Clock::now();
        try {
            caller.move(receiving, row, goods, quantity);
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

// Every caller's calls on a thread of its own, all started at once, until the deadline or until their
// rows run out. `meanwhile` runs on this thread, again and again, until they have ended.
CellResult runCalls(const std::vector<std::unique_ptr<Caller>>& callers, Layout layout,
                    const std::function<RowSupply(int session)>& rowsOf, double seconds,
                    const std::function<void()>& meanwhile = {})
{
    const auto sessions = static_cast<int>(callers.size());
    std::vector<SessionWork> works(callers.size());
    std::barrier ready(sessions + 1);
    std::latch done(sessions);
    Clock::time_point deadline;
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s, rows = rowsOf(s)] {
            ready.arrive_and_wait(); // the deadline is set
            work(*callers[std::size_t(s)], layout, s, rows, deadline, works[std::size_t(s)]);
            done.count_down();
        });
    const Clock::time_point start = Clock::now();
    deadline = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
    ready.arrive_and_wait();
    while (meanwhile && !done.try_wait())
        meanwhile();
    for (std::thread& t : threads)
        t.join();
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();

    CellResult r;
    std::vector<double> latencies;
    for (SessionWork& w : works) {
        r.succeeded += w.succeeded;
        r.refused += w.refused;
        latencies.insert(latencies.end(), w.latencies.begin(), w.latencies.end());
        for (const auto& [goods, m] : w.moved)
            r.moved[goods] += m;
    }
    for (const auto& c : callers)
        r.retries += c->retries;
    r.rate = static_cast<double>(r.succeeded) / elapsed;
    r.p50 = percentile(latencies, 0.5);
    r.p99 = percentile(latencies, 0.99);
    return r;
}

// Whether every goods row holds its stock before plus what the cell moved; says which do not.
bool stockAddsUp(const std::vector<std::int64_t>& before, const std::map<int, std::int64_t>& moved,
                 const std::vector<std::int64_t>& after)
{
    bool exact = true;
    for (int g = 1; g <= maxSessions; ++g) {
        const auto i = static_cast<std::size_t>(g);
        const auto m = moved.find(g);
        const std::int64_t expected = before[i] + (m == moved.end() ? 0 : m->second);
        if (after[i] != expected) {
            exact = false;
            std::fprintf(stderr, "bench_sessions: goods %d holds %lld, expected %lld\n", g,
                         static_cast<long long>(after[i]), static_cast<long long>(expected));
        }
    }
    return exact;
}

struct Bench {
    fb::ConnectionParams params;
    std::unique_ptr<TarvikUnderTest> tarvik;
    std::int32_t rowsEach = 0; // document rows of each session: codes from session * rowsEach + 1

    std::unique_ptr<Caller> caller(Way way) const
    {
        if (way == Way::Sessions)
            return std::make_unique<SessionCaller>(tarvik->connect());
        return std::make_unique<DatabaseCaller>(params, way);
    }

    CellResult run(Way way, Layout layout, int sessions, double seconds, std::int64_t callsEach) const
    {
        unflagRows(params);
        std::vector<std::unique_ptr<Caller>> callers;
        for (int s = 0; s < sessions; ++s)
            callers.push_back(caller(way));
        const std::vector<std::int64_t> before = stockNow(params);
        const auto count = static_cast<std::int32_t>(std::min<std::int64_t>(rowsEach, callsEach));
        CellResult r = runCalls(
            callers, layout, [&](int s) { return rowRange(s * rowsEach + 1, count); }, seconds);
        callers.clear();
        r.exact = stockAddsUp(before, r.moved, stockNow(params));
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

// "CPU a call: Tarvik 310.0 µs + the Firebird server 200.0 µs"; nothing where nothing was measured.
QString cpuText(std::optional<double> tarvik, std::optional<double> server)
{
    if (!tarvik)
        return {};
    QString text = QStringLiteral("CPU a call: Tarvik ") + bench::microseconds(*tarvik);
    if (server)
        text += QStringLiteral(" + the Firebird server ") + bench::microseconds(*server);
    return text;
}

QString cellText(const CellResult& r)
{
    QString text = QStringLiteral("%1/s, %2 refused, p50 %3, p99 %4")
                       .arg(r.rate, 0, 'f', 0)
                       .arg(r.refused)
                       .arg(bench::microseconds(r.p50), bench::microseconds(r.p99));
    if (r.tarvikCpu)
        text += QStringLiteral(", %1, %2 log lines a call")
                    .arg(cpuText(r.tarvikCpu, r.serverCpu))
                    .arg(static_cast<double>(r.logLines) / std::max<double>(1, static_cast<double>(r.succeeded)), 0,
                         'f', 2);
    return r.exact ? text : text + QStringLiteral(", STOCK WRONG");
}

// A real Tarvik program (--no-window; stock change notices on, so that its change listener and its log
// work as at a site) on a database of its own, its sessions reached over TCP as clients reach them.
// Its embedded engine holds the file alone: the stock is read through its goods list while it runs,
// and straight from the database once it has stopped. For the same reason no row is processed twice
// to be reset: every call takes the next document row of one supply.
class ProgramBench {
public:
    ProgramBench(const fb::ConnectionParams& params, qint64 firebird, std::int32_t rows)
        : m_params(params)
        , m_firebird(firebird)
        , m_rows(rows)
    {
        bench::createWarehouse(params);
        addGoodsRows(params);
        bench::addDocumentRows(params, 1, rows);
        m_start = stockNow(params);
        m_tarvik = std::make_unique<testing::TarvikProgram>(QStringLiteral(TARVIK_PATH), params,
                                                            QStringLiteral("[Notices]\nStockChanges=true\n"));
        m_tarvik->process().setReadChannel(QProcess::StandardError);
    }

    CellResult run(Layout layout, int sessions, double seconds)
    {
        const std::vector<std::int64_t> before = stockThroughTarvik();
        std::vector<std::unique_ptr<Caller>> callers;
        for (int s = 0; s < sessions; ++s)
            callers.push_back(std::make_unique<SessionCaller>(TarvikUnderTest::connectTo(m_tarvik->port())));
        settle(); // past the sessions' start
        const std::int64_t linesBefore = m_logLines;
        const double tarvikBefore = testing::cpuSecondsOf(m_tarvik->processId());
        const double serverBefore = m_firebird != 0 ? testing::cpuSecondsOf(m_firebird) : 0;
        CellResult r = runCalls(
            callers, layout, [this](int) -> RowSupply { return [this] { return takeRow(); }; }, seconds,
            [this] { readLog(20); });
        settle(); // the notices that the last calls gathered are part of them
        const double calls = std::max<double>(1, static_cast<double>(r.succeeded));
        r.tarvikCpu = (testing::cpuSecondsOf(m_tarvik->processId()) - tarvikBefore) / calls;
        if (m_firebird != 0)
            r.serverCpu = (testing::cpuSecondsOf(m_firebird) - serverBefore) / calls;
        r.logLines = m_logLines - linesBefore;
        callers.clear();
        r.exact = stockAddsUp(before, r.moved, stockThroughTarvik());
        for (const auto& [goods, m] : r.moved)
            m_moved[goods] += m;
        if (m_nextRow > m_rows)
            std::fprintf(stderr, "bench_sessions: the %d document rows ran out: the cell ended early\n", m_rows);
        return r;
    }

    // Stops Tarvik; whether the database holds the stock it had before Tarvik came plus every cell's moves.
    bool finish()
    {
        m_tarvik.reset();
        std::vector<std::pair<std::int64_t, QByteArray>> kinds;
        for (const auto& [kind, n] : m_logKinds)
            kinds.emplace_back(n, kind);
        std::sort(kinds.rbegin(), kinds.rend());
        std::fprintf(stderr, "bench_sessions: Tarvik logged %lld lines, most of them:\n",
                     static_cast<long long>(m_logLines));
        for (std::size_t i = 0; i < std::min<std::size_t>(kinds.size(), 4); ++i)
            std::fprintf(stderr, "  %lld × %s\n", static_cast<long long>(kinds[i].first), kinds[i].second.constData());
        return stockAddsUp(m_start, m_moved, stockNow(m_params));
    }

private:
    std::int32_t takeRow()
    {
        const std::int32_t row = m_nextRow++;
        return row <= m_rows ? row : 0;
    }

    std::vector<std::int64_t> stockThroughTarvik()
    {
        const auto connection = TarvikUnderTest::connectTo(m_tarvik->port());
        clientdata::ClientDataSet goods(QStringLiteral("cdsTovar"));
        goods.setRemoteServer(connection.get());
        goods.setProviderName(QStringLiteral("fibDSPTovar"));
        goods.open();
        std::vector<std::int64_t> stock(maxSessions + 1, 0);
        for (goods.first(); !goods.eof(); goods.next()) {
            const int code = goods.fieldByName(QStringLiteral("KODNOMENLATURA")).asInteger();
            if (code >= 1 && code <= maxSessions)
                stock[static_cast<std::size_t>(code)] = goods.fieldByName(QStringLiteral("KOLICHESTVOOST")).asInteger();
        }
        return stock;
    }

    // Tarvik's log read as it comes, so that Tarvik never waits on a full pipe; its lines counted by
    // kind (the time left out, digits as #).
    void readLog(int waitMs)
    {
        QProcess& p = m_tarvik->process();
        if (p.state() == QProcess::NotRunning)
            std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
        else
            p.waitForReadyRead(waitMs);
        p.readAllStandardOutput();
        const QByteArray text = m_logPart + p.readAllStandardError();
        const qsizetype end = text.lastIndexOf('\n') + 1;
        for (const QByteArray& line : text.left(end).split('\n')) {
            if (line.isEmpty())
                continue;
            ++m_logLines;
            QByteArray kind = line.mid(line.indexOf(' ') + 1);
            for (char& c : kind)
                if (c >= '0' && c <= '9')
                    c = '#';
            ++m_logKinds[kind];
        }
        m_logPart = text.mid(end);
    }

    void settle()
    {
        const Clock::time_point until = Clock::now() + std::chrono::milliseconds(50);
        while (Clock::now() < until)
            readLog(10);
    }

    fb::ConnectionParams m_params;
    qint64 m_firebird = 0; // the Firebird server's process, when Tarvik reaches the database through it
    std::int32_t m_rows = 0;
    std::unique_ptr<testing::TarvikProgram> m_tarvik;
    std::vector<std::int64_t> m_start;
    std::map<int, std::int64_t> m_moved; // over every cell
    std::atomic<std::int32_t> m_nextRow{1};
    std::int64_t m_logLines = 0;
    std::map<QByteArray, std::int64_t> m_logKinds;
    QByteArray m_logPart; // a line not ended yet
};

constexpr int programRounds = 5;
const std::vector<int> programCounts{1, 16, 50};

// Every cell of a Tarvik program, rounds of every layout and count in turn, so that each ratio of N
// sessions to one comes from cells next to each other; the counts' order is reversed every other round.
struct ProgramCells {
    std::map<std::pair<Layout, int>, std::vector<CellResult>> cells; // a result a round
    std::int64_t refused = 0;
    bool exact = true;
};

ProgramCells measure(const QString& setUp, ProgramBench& b, double seconds)
{
    ProgramCells out;
    for (int round = 0; round < programRounds; ++round) {
        for (Layout layout : {Layout::OneRow, Layout::FourRows, Layout::Disjoint}) {
            std::vector<int> counts = programCounts;
            if (round % 2 == 1)
                std::reverse(counts.begin(), counts.end());
            for (int n : counts) {
                const CellResult r = b.run(layout, n, seconds);
                out.cells[{layout, n}].push_back(r);
                out.exact = out.exact && r.exact;
                out.refused += r.refused;
                std::fprintf(stderr, "bench_sessions: %s, round %d, %s, %2d sessions: %s\n", qPrintable(setUp),
                             round + 1, qPrintable(layoutName(layout)), n, qPrintable(cellText(r)));
            }
        }
    }
    out.exact = b.finish() && out.exact;
    return out;
}

double median(const std::vector<CellResult>& cells, const std::function<double(const CellResult&)>& of)
{
    std::vector<double> v;
    for (const CellResult& c : cells)
        v.push_back(of(c));
    return bench::median(std::move(v));
}

double totalCpu(const CellResult& r) { return r.tarvikCpu.value_or(0) + r.serverCpu.value_or(0); }

std::vector<bench::Result> programResults(const QString& setUp, const ProgramCells& p)
{
    std::vector<bench::Result> results{bench::checked(
        QStringLiteral("%1: refused calls, every cell (1, 16 and 50 sessions on each layout, %2 rounds); stock exact "
                       "(after each cell through its goods list, at the end in the database)")
            .arg(setUp)
            .arg(programRounds),
        QString::number(p.refused), QStringLiteral("0"), 0, QStringLiteral("0 refused, stock exact"),
        p.refused == 0 && p.exact)};
    const auto cpuOf = [](const std::vector<CellResult>& cells) {
        const bool server = cells.front().serverCpu.has_value();
        return cpuText(median(cells, [](const CellResult& c) { return c.tarvikCpu.value_or(0); }),
                       server
                           ? std::optional(median(cells, [](const CellResult& c) { return c.serverCpu.value_or(0); }))
                           : std::nullopt);
    };
    const auto scaling = [&](Layout layout, int n, double target) {
        const std::vector<CellResult>& many = p.cells.at({layout, n});
        const std::vector<CellResult>& one = p.cells.at({layout, 1});
        std::vector<double> rates, cpus;
        for (std::size_t r = 0; r < many.size(); ++r) {
            rates.push_back(many[r].rate / one[r].rate);
            cpus.push_back(totalCpu(many[r]) / std::max(1e-9, totalCpu(one[r])));
        }
        const bench::RoundRatios rate(rates), cpu(cpus);
        const auto rateOf = [](const CellResult& c) { return c.rate; };
        results.push_back(bench::targeted(QStringLiteral("%1, %2, successful calls: %3 sessions / one session (%4)")
                                              .arg(setUp, layoutName(layout))
                                              .arg(n)
                                              .arg(rate.text()),
                                          bench::perSecond(median(many, rateOf)) + QStringLiteral(", ") + cpuOf(many),
                                          bench::perSecond(median(one, rateOf)) + QStringLiteral(", ") + cpuOf(one),
                                          rate.median, bench::Target::atLeast(target)));
        results.push_back(bench::shown(QStringLiteral("the same, processor time a successful call: %1 sessions / one "
                                                      "session (%2)")
                                           .arg(n)
                                           .arg(cpu.text()),
                                       cpuOf(many), cpuOf(one), cpu.median));
    };
    scaling(Layout::FourRows, maxSessions, 1.0);
    scaling(Layout::OneRow, maxSessions, 0.8);
    scaling(Layout::Disjoint, 16, 2.0);
    return results;
}

// A real Tarvik program's cells with the embedded engine, then through the Firebird server that
// TARVIK_BENCH_FIREBIRD_SERVER names, when it names one. False when a stock did not add up.
bool programCells(double seconds, std::vector<bench::Result>& results)
{
    // Rows enough for every cell at 5000 calls a second, more than one Tarvik has made.
    const auto rows =
        static_cast<std::int32_t>(seconds * 5000 * programRounds * static_cast<double>(programCounts.size()) * 3);
    QTemporaryDir dir;
    bool exact = true;
    const auto add = [&](const QString& setUp, const fb::ConnectionParams& params, qint64 firebird) {
        std::fprintf(stderr, "bench_sessions: %s, %.1f s a cell\n", qPrintable(setUp), seconds);
        ProgramBench b(params, firebird, rows);
        const ProgramCells cells = measure(setUp, b, seconds);
        exact = exact && cells.exact;
        for (bench::Result& r : programResults(setUp, cells))
            results.push_back(std::move(r));
    };
    add(QStringLiteral("a Tarvik program, embedded engine"),
        bench::embedded(dir.filePath(QStringLiteral("program.fdb"))), 0);
    if (const auto server = bench::FirebirdServer::fromEnvironment())
        add(QStringLiteral("a Tarvik program through a Firebird server"),
            bench::throughServer(*server, dir.filePath(QStringLiteral("served.fdb"))), server->processId);
    else
        std::fprintf(stderr, "bench_sessions: TARVIK_BENCH_FIREBIRD_SERVER is not set: a Tarvik program through a "
                             "Firebird server is not measured\n");
    return exact;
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

// The cells of sessions served in this process, against the database's own ways.
bool inProcessCells(double seconds, std::vector<bench::Result>& results)
{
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
    for (bench::Result& r : std::vector<bench::Result>{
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
         })
        results.push_back(std::move(r));
    return exact;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc > 1 && QByteArray(argv[1]) == "--soak")
        return soak(argc > 2 ? std::atoll(argv[2]) : 1000000, argc > 3 ? std::atoi(argv[3]) : maxSessions);
    const bool programOnly = argc > 1 && QByteArray(argv[1]) == "--program";
    const int secondsAt = programOnly ? 2 : 1;
    const double seconds = argc > secondsAt ? std::atof(argv[secondsAt]) : 1.0;

    std::vector<bench::Result> results;
    bool exact = true;
    if (!programOnly)
        exact = inProcessCells(seconds, results);
    exact = programCells(seconds, results) && exact;
    bench::printResults(results);
    return exact ? 0 : 1;
}
