#pragma once

// Timing for the benchmarks: wall-clock seconds of a piece of work, and the median of several rounds.

#include <QElapsedTimer>
#include <algorithm>
#include <vector>

namespace bench {

template <class F> double seconds(F&& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return static_cast<double>(t.nsecsElapsed()) / 1e9;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

} // namespace bench
