/*
 * Builds benchmark rows and prints them as a Markdown table. targeted(), shown() and checked()
 * each fill a Result differently, and the target and check in it decide what the last columns say.
 * printResults() turns each row into text through the helpers above it, which judge the ratio as
 * measured, not as rounded.
 */
#include "ResultTable.h"

#include "BenchTiming.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

QString targetText(const Result& r)
{
    switch (r.target.kind) {
    case Target::Kind::AtMost: return QStringLiteral("≤ %1").arg(r.target.value, 0, 'f', 2);
    case Target::Kind::AtLeast: return QStringLiteral("≥ %1").arg(r.target.value, 0, 'f', 2);
    case Target::Kind::None: break;
    }
    // Without a target the column holds the check or expectation, or a dash when there is neither.
    return r.check.isEmpty() ? QStringLiteral("–") : r.check;
}

// Callers rule out Kind::None first; here it would be judged as AtLeast.
bool meets(double ratio, const Target& t)
{
    return t.kind == Target::Kind::AtMost ? ratio <= t.value : ratio >= t.value;
}

// Two decimals, or three where two would round a miss into the target or a hit out of it.
QString ratioText(const Result& r)
{
    const QString two = QString::number(r.ratio, 'f', 2);
    // For a target of at most 1.00, a ratio of 1.004 rounds to 1.00, which would look like a hit,
    // so it is shown as 1.004.
    if (r.target.kind != Target::Kind::None && meets(two.toDouble(), r.target) != meets(r.ratio, r.target))
        return QString::number(r.ratio, 'f', 3);
    return two;
}

QString metText(const Result& r)
{
    if (r.target.kind != Target::Kind::None)
        return meets(r.ratio, r.target) ? QStringLiteral("yes") : QStringLiteral("no");
    // Tests whether an outcome was given, not what it was: a failed check says "no", and a row
    // without a check gets the dash.
    if (r.passed)
        return *r.passed ? QStringLiteral("yes") : QStringLiteral("no");
    return QStringLiteral("–");
}

} // namespace

Result targeted(QString measure, QString ours, QString baseline, double ratio, Target target)
{
    // The values follow the order of Result's fields; the two empty ones are check and passed.
    return {std::move(measure), std::move(ours), std::move(baseline), ratio, target, {}, {}};
}

Result shown(QString measure, QString ours, QString baseline, double ratio, QString expected)
{
    return {std::move(measure), std::move(ours), std::move(baseline), ratio, {}, std::move(expected), {}};
}

Result checked(QString measure, QString ours, QString baseline, double ratio, QString check, bool passed)
{
    return {std::move(measure), std::move(ours), std::move(baseline), ratio, {}, std::move(check), passed};
}

RoundRatios::RoundRatios(std::vector<double> ratios)
    : rounds(ratios.size())
{
    // No rounds leaves every figure at 0, as there is no lowest or highest element to read.
    if (ratios.empty())
        return;
    const auto [low, high] = std::minmax_element(ratios.begin(), ratios.end());
    min = *low;
    max = *high;
    // Comes last because it gives the vector away, and low and high point into it. The qualifier
    // is needed since the member median hides the function.
    median = bench::median(std::move(ratios));
}

QString RoundRatios::text() const
{
    return QStringLiteral("%1 paired rounds: min %2, median %3, max %4")
        .arg(rounds)
        .arg(min, 0, 'f', 2)
        .arg(median, 0, 'f', 2)
        .arg(max, 0, 'f', 2);
}

void printResults(const std::vector<Result>& results)
{
    std::printf("| measure | ours | baseline | ratio | target | met |\n|---|---|---|---|---|---|\n");
    for (const Result& r : results)
        std::printf("| %s | %s | %s | %s | %s | %s |\n", qPrintable(r.measure), qPrintable(r.ours),
                    qPrintable(r.baseline), qPrintable(ratioText(r)), qPrintable(targetText(r)),
                    qPrintable(metText(r)));
    std::fflush(stdout);
}

// 0.0000125 s reads "12.5 µs".
QString microseconds(double seconds) { return QStringLiteral("%1 µs").arg(seconds * 1e6, 0, 'f', 1); }
QString secondsText(double seconds) { return QStringLiteral("%1 s").arg(seconds, 0, 'f', 3); }
QString perSecond(double rate) { return QStringLiteral("%1/s").arg(rate, 0, 'f', 0); }
QString mebibytes(double bytes) { return QStringLiteral("%1 MiB").arg(bytes / (1024.0 * 1024.0), 0, 'f', 1); }

} // namespace bench
