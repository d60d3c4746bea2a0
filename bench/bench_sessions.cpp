// Fifty sessions at once, each receiving and shipping rows of a handful of shared goods through real
// Tarvik sessions, against one session doing the same alone: successful calls a second. Calls on the
// same goods meet lock conflicts, which fail the call and must change nothing; at the end of every
// round the stock of each goods must equal its start plus what every successful receiving added less
// what every successful shipping took. Exits with 1 when it does not.
// Usage: bench_sessions [sessions] [seconds a round]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikServing.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"

#include <QCoreApplication>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

using automation::Variant;

namespace {

constexpr int goodsCount = 4;
constexpr std::int32_t startStock = 1000000;
constexpr int rounds = 5;

// Every session has a purchase row and a sales row of its own for each goods, numbered alike.
std::int32_t documentRow(int session, int goods) { return session * goodsCount + goods; }

void addStockAndDocuments(const fb::ConnectionParams& params, int sessions)
{
    fb::Database db(params);
    db.open();
    QString script;
    for (int g = 1; g <= goodsCount; ++g)
        script +=
            QStringLiteral("INSERT INTO NOMENKLATURA VALUES (%1, 'Товар %1', 'шт', 10, %2);\n").arg(g).arg(startStock);
    for (int s = 0; s < sessions; ++s) {
        for (int g = 1; g <= goodsCount; ++g) {
            const std::int32_t row = documentRow(s, g);
            script += QStringLiteral("INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTZAKUPKI) "
                                     "VALUES (%1, 1, %2, 'ПН-%1');\n")
                          .arg(row)
                          .arg(g);
            script += QStringLiteral("INSERT INTO PRODAJI (KODPRODAJI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTPRODAJI) "
                                     "VALUES (%1, 1, %2, 'РН-%1');\n")
                          .arg(row)
                          .arg(g);
        }
    }
    fb::runScript(db, script + QStringLiteral("COMMIT;\n"));
}

std::vector<std::int64_t> stockNow(const fb::ConnectionParams& params)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    std::vector<std::int64_t> stock(goodsCount + 1, 0);
    s.setSql(
        QStringLiteral("SELECT KODNOMENLATURA AS K, KOLICHESTVOOST AS V FROM NOMENKLATURA WHERE KODNOMENLATURA <= %1")
            .arg(goodsCount));
    for (s.execute(); !s.eof(); s.next())
        stock[static_cast<std::size_t>(s.value(QStringLiteral("K")).toInt32())] =
            s.value(QStringLiteral("V")).toInt32();
    return stock;
}

// What the calls of a round did, as their callers saw it.
struct Tally {
    std::atomic<std::int64_t> succeeded{0}, conflicts{0}, otherFailures{0};
    std::atomic<std::int64_t> moved[goodsCount + 1] = {}; // received less shipped, over successful calls
};

bool isLockConflict(const QString& message)
{
    return message.contains(QStringLiteral("concurrent"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("deadlock"), Qt::CaseInsensitive) ||
           message.contains(QStringLiteral("lock conflict"), Qt::CaseInsensitive);
}

// One session's calls until the deadline: receiving and shipping in turn, of goods and quantities
// drawn at random.
void work(remote::SocketConnection& connection, int session, std::chrono::steady_clock::time_point deadline,
          Tally& tally)
{
    std::mt19937 random(static_cast<unsigned>(session) * 7919u + 1u);
    std::uniform_int_distribution<int> goodsOf(1, goodsCount), quantityOf(1, 9);
    for (bool receiving = session % 2 == 0; std::chrono::steady_clock::now() < deadline; receiving = !receiving) {
        const int goods = goodsOf(random);
        const int quantity = quantityOf(random);
        const Variant row(documentRow(session, goods));
        try {
            bench::callByReference(connection,
                                   receiving ? QStringLiteral("PrinyatTovar") : QStringLiteral("OtdatTovar"),
                                   {row, Variant(std::int32_t{goods}), Variant(std::int32_t{quantity})});
            tally.succeeded++;
            tally.moved[goods] += receiving ? quantity : -quantity;
        } catch (const automation::ComError& e) {
            if (isLockConflict(e.message())) {
                tally.conflicts++;
            } else {
                if (tally.otherFailures++ == 0)
                    std::fprintf(stderr, "bench_sessions: a call failed: %s\n", qPrintable(e.message()));
            }
        }
    }
}

struct RoundResult {
    double rate = 0;         // successful calls a second
    double answeredRate = 0; // calls answered a second, successful or refused
    std::int64_t succeeded = 0, conflicts = 0, otherFailures = 0;
    bool exact = true;
};

RoundResult runRound(const bench::TarvikServing& tarvik, const fb::ConnectionParams& params, int sessions,
                     double seconds)
{
    std::vector<std::unique_ptr<remote::SocketConnection>> connections;
    for (int s = 0; s < sessions; ++s)
        connections.push_back(tarvik.connect());
    const std::vector<std::int64_t> before = stockNow(params);

    Tally tally;
    std::barrier ready(sessions + 1);
    std::chrono::steady_clock::time_point deadline;
    std::vector<std::thread> threads;
    for (int s = 0; s < sessions; ++s)
        threads.emplace_back([&, s] {
            ready.arrive_and_wait(); // the deadline is set
            work(*connections[static_cast<std::size_t>(s)], s, deadline, tally);
        });
    QElapsedTimer timer;
    timer.start();
    deadline = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
    ready.arrive_and_wait();
    for (std::thread& t : threads)
        t.join();
    const double elapsed = static_cast<double>(timer.nsecsElapsed()) / 1e9;
    connections.clear();

    RoundResult r;
    r.succeeded = tally.succeeded;
    r.conflicts = tally.conflicts;
    r.otherFailures = tally.otherFailures;
    r.rate = static_cast<double>(r.succeeded) / elapsed;
    r.answeredRate = static_cast<double>(r.succeeded + r.conflicts + r.otherFailures) / elapsed;
    const std::vector<std::int64_t> after = stockNow(params);
    for (int g = 1; g <= goodsCount; ++g) {
        const auto i = static_cast<std::size_t>(g);
        if (after[i] != before[i] + tally.moved[g]) {
            r.exact = false;
            std::fprintf(stderr, "bench_sessions: goods %d holds %lld, expected %lld + %lld\n", g,
                         static_cast<long long>(after[i]), static_cast<long long>(before[i]),
                         static_cast<long long>(tally.moved[g].load()));
        }
    }
    return r;
}

// What a call refused by a lock conflict costs against a successful one, on one session: the goods
// row is held by a transaction of another attachment while the refused calls are made.
std::pair<double, double> refusedAndSuccessfulCallTimes(const bench::TarvikServing& tarvik,
                                                        const fb::ConnectionParams& params)
{
    constexpr int calls = 200;
    const auto connection = tarvik.connect();
    const auto receive = [&] {
        bench::callByReference(*connection, QStringLiteral("PrinyatTovar"),
                               {Variant(documentRow(0, 1)), Variant(std::int32_t{1}), Variant(std::int32_t{1})});
    };
    fb::Database db(params);
    db.open();
    fb::Transaction holder(db);
    fb::Statement hold(holder);
    hold.setSql(QStringLiteral("UPDATE NOMENKLATURA SET CENA = CENA WHERE KODNOMENLATURA = 1"));
    std::vector<double> refused, successful;
    for (int r = 0; r < rounds; ++r) {
        successful.push_back(bench::seconds([&] {
                                 for (int i = 0; i < calls; ++i)
                                     receive();
                             }) /
                             calls);
        hold.execute();
        refused.push_back(bench::seconds([&] {
                              for (int i = 0; i < calls; ++i) {
                                  try {
                                      receive();
                                      std::fprintf(stderr, "bench_sessions: a call on a held row succeeded\n");
                                      std::exit(1);
                                  } catch (const automation::ComError& e) {
                                      if (!isLockConflict(e.message()))
                                          throw;
                                  }
                              }
                          }) /
                          calls);
        holder.rollback();
    }
    return {bench::median(refused), bench::median(successful)};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int sessions = argc > 1 ? std::atoi(argv[1]) : 50;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 2.0;

    QTemporaryDir dir;
    const fb::ConnectionParams params = bench::embedded(dir.filePath(QStringLiteral("sessions.fdb")));
    bench::createWarehouse(params);
    addStockAndDocuments(params, sessions);
    bench::TarvikServing tarvik(params);

    std::vector<double> many, one, manyAnswered, oneAnswered;
    std::int64_t succeeded = 0, conflicts = 0, otherFailures = 0;
    bool exact = true;
    for (int r = 0; r < rounds; ++r) {
        const RoundResult alone = runRound(tarvik, params, 1, seconds);
        const RoundResult together = runRound(tarvik, params, sessions, seconds);
        one.push_back(alone.rate);
        many.push_back(together.rate);
        oneAnswered.push_back(alone.answeredRate);
        manyAnswered.push_back(together.answeredRate);
        succeeded += together.succeeded;
        conflicts += together.conflicts;
        otherFailures += together.otherFailures + alone.otherFailures;
        exact = exact && alone.exact && together.exact;
        std::fprintf(stderr,
                     "bench_sessions: round %d: one session %.0f calls/s, %d sessions %.0f successful and "
                     "%.0f answered calls/s\n",
                     r + 1, alone.rate, sessions, together.rate, together.answeredRate);
    }
    std::fprintf(stderr,
                 "bench_sessions: %d sessions, %d rounds of %.1f s: %lld calls succeeded, %lld met a lock conflict, "
                 "%lld failed otherwise; stock exact: %s\n",
                 sessions, rounds, seconds, static_cast<long long>(succeeded), static_cast<long long>(conflicts),
                 static_cast<long long>(otherFailures), exact ? "yes" : "no");

    const auto [refused, successful] = refusedAndSuccessfulCallTimes(tarvik, params);
    const double a = bench::median(many), b = bench::median(one);
    const double c = bench::median(manyAnswered), d = bench::median(oneAnswered);
    bench::printResults({
        bench::checked(QStringLiteral("%1 sessions receiving and shipping %2 shared goods, successful calls: "
                                      "%1 sessions / one session")
                           .arg(sessions)
                           .arg(goodsCount),
                       bench::perSecond(a), bench::perSecond(b), a / b, QStringLiteral("stock exact"), exact),
        bench::shown(QStringLiteral("the same, calls answered (successful or refused by a lock conflict)"),
                     bench::perSecond(c), bench::perSecond(d), c / d),
        bench::shown(QStringLiteral("one session: a call refused by a lock conflict / a successful call, time"),
                     bench::microseconds(refused), bench::microseconds(successful), refused / successful),
    });
    return exact ? 0 : 1;
}
