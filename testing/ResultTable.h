#pragma once

// The figures a benchmark prints: one Markdown table row per measure (measure | ours | baseline |
// ratio | target | met), so that a person reads them as they are and scripts/bench gathers the rows
// of every benchmark into one table. Targets are reported, never enforced.

#include <QString>
#include <optional>
#include <vector>

namespace bench {

struct Target {
    enum class Kind { None, AtMost, AtLeast };
    Kind kind = Kind::None;
    double value = 0;

    static Target atMost(double v) { return {Kind::AtMost, v}; }
    static Target atLeast(double v) { return {Kind::AtLeast, v}; }
};

struct Result {
    QString measure;
    QString ours;
    QString baseline;
    double ratio = 0;
    Target target;
    QString check;              // a check or what to expect, in the target column, when there is no target
    std::optional<bool> passed; // the check's outcome
};

// A row with a target; a row shown without one, perhaps with what to expect; a row with a check.
Result targeted(QString measure, QString ours, QString baseline, double ratio, Target target);
Result shown(QString measure, QString ours, QString baseline, double ratio, QString expected = {});
Result checked(QString measure, QString ours, QString baseline, double ratio, QString check, bool passed);

// The ratios of paired rounds: the median stands for them, the lowest and highest show their spread.
struct RoundRatios {
    explicit RoundRatios(std::vector<double> ratios);
    std::size_t rounds = 0;
    double min = 0, median = 0, max = 0;
    QString text() const; // "5 paired rounds: min 0.91, median 0.96, max 1.02"
};

// Prints the header and the rows to standard output.
void printResults(const std::vector<Result>& results);

// Texts of figures with their units.
QString microseconds(double seconds);
QString secondsText(double seconds);
QString perSecond(double rate);
QString mebibytes(double bytes);

} // namespace bench
