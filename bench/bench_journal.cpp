// What whole documents and the stock journal cost, through real Tarvik sessions on the embedded
// engine, each against a baseline run side by side:
// - receiving a 1000-row purchase document with one PrinyatDokument call / with a PrinyatTovar call
//   for each row (rounds of the two in turn, a document of its own each time);
// - receiving one purchase row (PrinyatTovar) on a database with the journal / on one made alike
//   whose journal triggers are off;
// - one goods row's history of 100 moves, out of a journal of 1 000 000 rows / the same history
//   from a journal of those 100 rows alone (and, shown, / the goods list of a 100-row table).
// Usage: bench_journal [rows of a document]

#include "BenchDatabase.h"
#include "BenchTiming.h"
#include "ResultTable.h"
#include "TarvikUnderTest.h"
#include "firebird/Script.h"
#include "firebird/Statement.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>

using core::Variant;

namespace {

constexpr int goodsRows = 10; // the documents' rows spread over goods 1 to 10

// Purchase rows firstRow.. of the document `document`, on goods 1 to 10 in turn, each of quantity 1.
void addDocument(const fb::ConnectionParams& params, const QString& document, int firstRow, int rows)
{
    bench::execute(params,
                   QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                                  "INSERT INTO ZAKUPKI (KODZAKUPKI, KOLICHESTVO, KODNOMENLATURA, DOCUMENTZAKUPKI) "
                                  "VALUES (:i + %2, 1, MOD(:i, %3) + 1, '%4'); i = i + 1; END END")
                       .arg(rows)
                       .arg(firstRow)
                       .arg(goodsRows)
                       .arg(document));
}

std::int32_t sumOfStock(const fb::ConnectionParams& params)
{
    fb::Database db(params);
    db.open();
    fb::Transaction tr(db);
    fb::Statement s(tr);
    s.setSql(QStringLiteral("SELECT SUM(KOLICHESTVOOST) AS V FROM NOMENKLATURA"));
    s.execute();
    return s.value(QStringLiteral("V")).toInt32();
}

void fail(const char* what)
{
    std::fprintf(stderr, "%s\n", what);
    std::exit(1);
}

// Whole documents against their rows one call each, on one database.
std::vector<bench::Result> documents(const QString& folder, int rows)
{
    constexpr int rounds = 5;
    const fb::ConnectionParams params = bench::embedded(folder + QStringLiteral("/documents.fdb"));
    bench::createWarehouse(params);
    bench::addGoods(params, goodsRows, 1);
    for (int r = 0; r < rounds; ++r) {
        addDocument(params, QStringLiteral("W-%1").arg(r), 1 + 2 * r * rows, rows);
        addDocument(params, QStringLiteral("R-%1").arg(r), 1 + (2 * r + 1) * rows, rows);
    }
    TarvikUnderTest tarvik(params);
    auto c = tarvik.connect();
    std::vector<double> whole, perRow;
    for (int r = 0; r < rounds; ++r) {
        whole.push_back(bench::seconds([&] {
            if (TarvikUnderTest::call(*c, QStringLiteral("PrinyatDokument"), {Variant(QStringLiteral("W-%1").arg(r))})
                    .toInt32() != rows)
                fail("a whole document was not received whole");
        }));
        const int first = 1 + (2 * r + 1) * rows;
        perRow.push_back(bench::seconds([&] {
            for (int row = first; row < first + rows; ++row)
                TarvikUnderTest::call(*c, QStringLiteral("PrinyatTovar"),
                                      {Variant(std::int32_t{row}), Variant(std::int32_t{(row - first) % goodsRows + 1}),
                                       Variant(std::int32_t{1})});
        }));
    }
    c->close();
    if (sumOfStock(params) != 2 * rounds * rows)
        fail("the stock does not add up to the rows received");
    const double ours = bench::median(whole), baseline = bench::median(perRow);
    return {bench::targeted(QStringLiteral("receive a %1-row purchase document: the calls for each row (PrinyatTovar) "
                                           "/ one PrinyatDokument call, time")
                                .arg(rows),
                            bench::secondsText(baseline), bench::secondsText(ours), baseline / ours,
                            bench::Target::atLeast(20))};
}

// Receiving one row at a time, with the journal and without it.
std::vector<bench::Result> journalCost(const QString& folder)
{
    constexpr int rounds = 7, calls = 300;
    // `reach`: the embedded engine, or a Firebird server.
    const auto costOf = [&](const std::function<fb::ConnectionParams(const QString&)>& reach) {
        const auto make = [&](const char* name, bool journal) {
            const fb::ConnectionParams params = reach(folder + u'/' + QLatin1String(name));
            bench::createWarehouse(params);
            bench::addGoods(params, 1, 1);
            bench::addDocumentRows(params, 1, rounds * calls);
            if (!journal) {
                fb::Database db(params);
                db.open();
                fb::runScript(db, QStringLiteral("ALTER TRIGGER NOMENKLATURA_JOURNAL INACTIVE;\n"
                                                 "ALTER TRIGGER ZAKUPKI_JOURNAL INACTIVE;\n"
                                                 "ALTER TRIGGER PRODAJI_JOURNAL INACTIVE;\n"));
            }
            return params;
        };
        const fb::ConnectionParams with = make("journal.fdb", true), without = make("nojournal.fdb", false);
        TarvikUnderTest withTarvik(with), withoutTarvik(without);
        auto withCall = withTarvik.connect(), withoutCall = withoutTarvik.connect();
        const auto rate = [&](remote::SocketConnection& c, std::int32_t first) {
            return calls / bench::seconds([&] {
                       for (std::int32_t r = first; r < first + calls; ++r)
                           TarvikUnderTest::call(c, QStringLiteral("PrinyatTovar"),
                                                 {Variant(r), Variant(std::int32_t{1}), Variant(std::int32_t{1})});
                   });
        };
        std::vector<double> withRates, withoutRates;
        for (int r = 0; r < rounds; ++r) {
            withoutRates.push_back(rate(*withoutCall, r * calls + 1));
            withRates.push_back(rate(*withCall, r * calls + 1));
        }
        withCall->close();
        withoutCall->close();
        if (bench::stockOf(with, 1) != rounds * calls || bench::stockOf(without, 1) != rounds * calls)
            fail("a stock does not add up to the rows received");
        return std::pair{bench::median(withRates), bench::median(withoutRates)};
    };
    const auto [ours, baseline] = costOf([](const QString& file) { return bench::embedded(file); });
    std::vector<bench::Result> results{bench::targeted(
        QStringLiteral(
            "receive one purchase row (PrinyatTovar), time a call: with the stock journal / its triggers off, "
            "the embedded engine"),
        bench::perSecond(ours), bench::perSecond(baseline), baseline / ours, bench::Target::atMost(1.15))};
    if (const auto server = bench::FirebirdServer::fromEnvironment()) {
        const auto [served, servedBaseline] = costOf(
            [&](const QString& file) { return bench::throughServer(*server, file + QStringLiteral(".served")); });
        results.push_back(bench::targeted(QStringLiteral("the same through a Firebird server over TCP"),
                                          bench::perSecond(served), bench::perSecond(servedBaseline),
                                          servedBaseline / served, bench::Target::atMost(1.15)));
    }
    return results;
}

// One goods row's history from a big journal, against the same from a journal of its moves alone.
std::vector<bench::Result> history(const QString& folder)
{
    constexpr int rounds = 51, moves = 100, goods = 10000, measured = 5000;
    // Every goods row gets moves - 1 moves besides its first, written straight (as many as a busy
    // year's journal): `moves` each.
    const auto journalOf = [&](const char* name, int goodsCount) {
        const fb::ConnectionParams params = bench::embedded(folder + u'/' + QLatin1String(name));
        bench::createWarehouse(params);
        bench::addGoods(params, goodsCount, goodsCount == 1 ? measured : 1);
        bench::execute(
            params,
            QStringLiteral("EXECUTE BLOCK AS DECLARE i INTEGER = 0; BEGIN WHILE (i < %1) DO BEGIN "
                           "EXECUTE PROCEDURE JOURNAL_MOVE(MOD(:i, %2) + %3, 1, :i / %2 + 1, 'EDIT', NULL, NULL); "
                           "i = i + 1; END END")
                .arg(goodsCount * (moves - 1))
                .arg(goodsCount)
                .arg(goodsCount == 1 ? measured : 1));
        return params;
    };
    const fb::ConnectionParams big = journalOf("history.fdb", goods), small = journalOf("moves.fdb", 1);
    const fb::ConnectionParams list = bench::embedded(folder + QStringLiteral("/list.fdb"));
    bench::createWarehouse(list);
    bench::addGoods(list, moves, 1);

    TarvikUnderTest bigTarvik(big), smallTarvik(small), listTarvik(list);
    auto bigCall = bigTarvik.connect(), smallCall = smallTarvik.connect(), listCall = listTarvik.connect();
    const wire::FetchParams item{{QStringLiteral("KODNOMENLATURA"), Variant(std::int32_t{measured})}};
    std::vector<double> fromBig, fromSmall, fromList;
    const auto fetch = [](std::vector<double>& times, remote::SocketConnection& c, const QString& provider,
                          const wire::FetchParams& params) {
        std::size_t got = 0;
        times.push_back(bench::seconds([&] { got = c.fetch(provider, params).rowCount; }));
        if (got != std::size_t{moves})
            fail("a list did not come whole");
    };
    for (int r = 0; r < rounds; ++r) {
        fetch(fromSmall, *smallCall, QStringLiteral("fibDSPJournal"), item);
        fetch(fromBig, *bigCall, QStringLiteral("fibDSPJournal"), item);
        fetch(fromList, *listCall, QStringLiteral("fibDSPTovar"), {});
    }
    const double b = bench::median(fromBig), s = bench::median(fromSmall), l = bench::median(fromList);
    return {
        bench::targeted(QStringLiteral("one goods row's history of %1 moves, fetch time: out of a journal of %2 rows "
                                       "/ a journal of those %1 rows alone")
                            .arg(moves)
                            .arg(goods * moves),
                        bench::microseconds(b), bench::microseconds(s), b / s, bench::Target::atMost(2)),
        bench::shown(QStringLiteral("the same history out of %1 rows / the goods list of a %2-row table (5 columns "
                                    "to the journal's 13)")
                         .arg(goods * moves)
                         .arg(moves),
                     bench::microseconds(b), bench::microseconds(l), b / l)};
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 1000;
    QTemporaryDir dir;
    std::vector<bench::Result> results = documents(dir.path(), rows);
    for (auto part : {journalCost, history})
        for (bench::Result& r : part(dir.path()))
            results.push_back(std::move(r));
    bench::printResults(results);
    return 0;
}
