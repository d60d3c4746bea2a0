// Gathering the document numbers of a list (what the shipping and receiving buttons do), for n and 2n
// rows side by side: linear work shows a ratio near 2. Usage: bench_gather [n]

#include "ResultTable.h"
#include "StorekeeperLogic.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <vector>

using melnor::gatherDocuments;

namespace {

double gather(int n)
{
    clientdata::ClientDataSet ds(QStringLiteral("cdsProdaji"));
    wire::FetchedRows rows;
    rows.fields = {{QStringLiteral("DOCUMENTPRODAJI"), wire::FieldKind::String, 70, {}}};
    for (int i = 0; i < n; ++i) // documents of about four rows each, in no order
        rows.values.emplace_back(QStringLiteral("РН-%1").arg((i * 7919) % n / 4));
    rows.rowCount = std::size_t(n);
    ds.load(rows);
    QElapsedTimer t;
    t.start();
    const QStringList documents = gatherDocuments(ds, QStringLiteral("DOCUMENTPRODAJI"));
    const double s = double(t.nsecsElapsed()) / 1e9;
    if (documents.isEmpty())
        std::abort();
    return s;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
    gather(n / 10);
    std::vector<double> a, b;
    for (int round = 0; round < 5; ++round) {
        a.push_back(gather(n));
        b.push_back(gather(2 * n));
    }
    bench::printResults(
        {bench::shown(QStringLiteral("gathering distinct document numbers: %1 rows / %2 rows").arg(2 * n).arg(n),
                      bench::secondsText(median(b)), bench::secondsText(median(a)), median(b) / median(a),
                      QStringLiteral("≈ 2, linear"))});
    return 0;
}
