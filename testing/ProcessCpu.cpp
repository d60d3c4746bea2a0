#include "ProcessCpu.h"

#include <QFile>
#include <stdexcept>
#include <unistd.h>

namespace testing {

double cpuSecondsOf(qint64 pid)
{
    QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("no process " + std::to_string(pid));
    const QByteArray stat = f.readAll();
    // The name in parentheses may hold spaces: count the fields from after its end. utime and stime
    // are the 14th and 15th fields, the 12th and 13th after the state.
    const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13)
        throw std::runtime_error("unreadable /proc/" + std::to_string(pid) + "/stat");
    const double ticks = static_cast<double>(fields[11].toLongLong() + fields[12].toLongLong());
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

} // namespace testing
