/*
 * Takes a snapshot of this process's memory from /proc/self/status and malloc's own counters.
 */
#include "ProcessMemory.h"

#include <QFile>
#include <malloc.h>

namespace bench {

namespace {

// A "Name:   1234 kB" line of /proc/self/status, in bytes.
std::int64_t statusField(const QByteArray& status, const QByteArray& name)
{
    // The leading newline ties the name to a line's start. "VmRSS:   1234 kB" gives 1234 * 1024 =
    // 1263616; a missing field gives 0.
    const qsizetype at = status.indexOf('\n' + name + ':');
    if (at < 0)
        return 0;
    const qsizetype end = status.indexOf('\n', at + 1);
    const QByteArray value = status.mid(at + name.size() + 2, end - at - name.size() - 2).trimmed();
    return value.split(' ').value(0).toLongLong() * 1024;
}

} // namespace

ProcessMemory ProcessMemory::now()
{
    QFile f(QStringLiteral("/proc/self/status"));
    // The newline put in front lets the first line match too.
    const QByteArray status = f.open(QIODevice::ReadOnly) ? '\n' + f.readAll() : QByteArray();
    ProcessMemory m;
    m.residentBytes = statusField(status, "VmRSS");
    m.peakBytes = statusField(status, "VmHWM");
    // Blocks in use in the heap, plus those malloc mapped separately.
    m.heapBytes = static_cast<std::int64_t>(mallinfo2().uordblks + mallinfo2().hblkhd);
    return m;
}

} // namespace bench
