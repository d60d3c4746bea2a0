// Filtering, ordering and filling a lookup on client datasets, for n and 2n rows side by side: linear
// work shows a ratio near 2, n log n a little above. Usage: bench_client [n]

#include "ResultTable.h"
#include "clientdata/ClientDataSet.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

using clientdata::ClientDataSet;
using core::Variant;
using wire::FieldKind;

namespace {

// Values lie flat, row after row in the order of `fields`, so row i starts at index 3 * i and
// `rowCount` has to agree with what was appended.
wire::FetchedRows goods(int n)
{
    wire::FetchedRows rows;
    rows.fields = {{QStringLiteral("KODNOMENLATURA"), FieldKind::Integer, 0, {}},
                   {QStringLiteral("NAIMENOVANIE"), FieldKind::String, 150, {}},
                   {QStringLiteral("CENA"), FieldKind::Integer, 0, {}}};
    rows.values.reserve(std::size_t(n) * 3);
    for (int i = 0; i < n; ++i) {
        rows.values.emplace_back(std::int32_t{i});
        // 7919 is prime, so unless n is a multiple of it each name comes up once: for n = 100000,
        // row 1 gets 7919 and row 13 gets 2947. The int product fits for i up to 271181; the
        // default run's 2n = 200000 stays below that.
        rows.values.emplace_back(QStringLiteral("Товар %1").arg((i * 7919) % n)); // shuffled names
        rows.values.emplace_back(std::int32_t{i % 997});
    }
    rows.rowCount = std::size_t(n);
    return rows;
}

// The remainder keeps each KODNOMENLATURA within 0 to n - 1, the keys goods(n) hands out, so every
// lookup has a row to find; for n = 100, row 4 points at goods row 24.
wire::FetchedRows sales(int n)
{
    wire::FetchedRows rows;
    rows.fields = {{QStringLiteral("KODPRODAJI"), FieldKind::Integer, 0, {}},
                   {QStringLiteral("KODNOMENLATURA"), FieldKind::Integer, 0, {}}};
    for (int i = 0; i < n; ++i) {
        rows.values.emplace_back(std::int32_t{i});
        rows.values.emplace_back(std::int32_t{(i * 31) % n});
    }
    rows.rowCount = std::size_t(n);
    return rows;
}

template <class F> double seconds(F&& f)
{
    QElapsedTimer t;
    t.start();
    f();
    return double(t.nsecsElapsed()) / 1e9;
}

struct Times {
    double filter, order, lookup;
};

// Builds its datasets afresh on each call, so no filter, order or lookup state carries over from
// one round to the next.
Times measure(int n)
{
    ClientDataSet cdsTovar(QStringLiteral("cdsTovar"));
    cdsTovar.load(goods(n));
    Times t{};
    t.filter = seconds([&] {
        cdsTovar.setFilter(QString::fromUtf8("NAIMENOVANIE='Товар 1*' AND CENA>=100 OR KODNOMENLATURA<50"));
        cdsTovar.setFiltered(true);
    });
    // Filter off again, so that the ordering and the lookup work on all n rows.
    cdsTovar.setFiltered(false);
    t.order = seconds([&] { cdsTovar.setIndexFieldNames(QStringLiteral("NAIMENOVANIE")); });
    cdsTovar.setIndexFieldNames(QString());

    // Declared after cdsTovar and so destroyed before it: the lookup field is given that dataset's
    // address.
    ClientDataSet cdsProdaji(QStringLiteral("cdsProdaji"));
    cdsProdaji.addField(QStringLiteral("KODPRODAJI"), FieldKind::Integer);
    cdsProdaji.addField(QStringLiteral("KODNOMENLATURA"), FieldKind::Integer);
    cdsProdaji.addLookupField(QStringLiteral("Nomenklatura"), 150, QStringLiteral("KODNOMENLATURA"), &cdsTovar,
                              QStringLiteral("KODNOMENLATURA"), QStringLiteral("NAIMENOVANIE"));
    // Made outside the timed call, so that building the rows does not count as lookup time.
    const wire::FetchedRows rows = sales(n);
    t.lookup = seconds([&] { cdsProdaji.load(rows); });
    return t;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    measure(n / 10); // warm up
    // Medians of five rounds, n and 2n taken in turn so that the machine's state weighs on both alike.
    std::vector<Times> small, large;
    for (int round = 0; round < 5; ++round) {
        small.push_back(measure(n));
        large.push_back(measure(2 * n));
    }
    // Takes the vector by value because it sorts it. Each part is sorted on its own, so the three
    // medians may come from different rounds; of five values it picks index 2.
    const auto median = [](std::vector<Times> v, double Times::*part) {
        std::sort(v.begin(), v.end(), [part](const Times& x, const Times& y) { return x.*part < y.*part; });
        return v[v.size() / 2].*part;
    };
    const Times a{median(small, &Times::filter), median(small, &Times::order), median(small, &Times::lookup)};
    const Times b{median(large, &Times::filter), median(large, &Times::order), median(large, &Times::lookup)};
    // x is the time for n rows and y for 2n; the ratio shown is y / x, so 10 ms against 21 ms
    // gives 2.1.
    const auto row = [n](const char* what, double x, double y, const QString& expected) {
        return bench::shown(
            QStringLiteral("client dataset, %1: %2 rows / %3 rows").arg(QLatin1String(what)).arg(2 * n).arg(n),
            bench::secondsText(y), bench::secondsText(x), y / x, expected);
    };
    const QString linear = QStringLiteral("≈ 2, linear");
    bench::printResults({row("filter (a prefix text, AND, OR)", a.filter, b.filter, linear),
                         row("order by a text field, stable", a.order, b.order, QStringLiteral("≈ 2.1, n log n")),
                         row("lookup from a dataset of as many rows", a.lookup, b.lookup, linear)});
    return 0;
}
