#pragma once

// The processor time another process of this machine has used, as the kernel counts it.

#include <QtGlobal>

namespace testing {

// User and system time of process `pid` and its threads, in seconds; throws std::runtime_error when
// there is no such process.
double cpuSecondsOf(qint64 pid);

} // namespace testing
