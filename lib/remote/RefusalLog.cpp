#include "remote/RefusalLog.h"

#include <QStringList>
#include <utility>

namespace remote {

RefusalLog::RefusalLog(Writer write, std::chrono::milliseconds gathering, int mostAddresses)
    : m_write(std::move(write))
    , m_gathering(gathering)
    , m_mostAddresses(mostAddresses)
{
}

QString RefusalLog::summary(const QString& address, const Gathered& g)
{
    const QString from = address.isEmpty() ? QStringLiteral("other addresses") : address;
    const QString more =
        g.more == 1 ? QStringLiteral("1 more connection") : QStringLiteral("%1 more connections").arg(g.more);
    return QStringLiteral("%1 from %2 since: the last %3: %4").arg(more, from, g.lastWhat.toLower(), g.lastReason);
}

void RefusalLog::note(const QString& address, const QString& what, const QString& reason, Clock::time_point now)
{
    if (!m_write)
        return;
    QString line;
    {
        const core::MutexLock lock(m_mutex);
        QString key = address;
        if (!m_byAddress.contains(key) && m_byAddress.size() >= m_mostAddresses)
            key.clear();
        auto it = m_byAddress.find(key);
        if (it == m_byAddress.end() || (it->more == 0 && now - it->lastLine >= m_gathering)) {
            m_byAddress.insert(key, Gathered{now, 0, {}, {}});
            line = QStringLiteral("%1 a connection from %2: %3").arg(what, address, reason);
        } else {
            ++it->more;
            it->lastWhat = what;
            it->lastReason = reason;
        }
    }
    if (!line.isEmpty())
        m_write(line);
}

void RefusalLog::flush(Clock::time_point now)
{
    QStringList lines;
    {
        const core::MutexLock lock(m_mutex);
        for (auto it = m_byAddress.begin(); it != m_byAddress.end();) {
            if (now - it->lastLine < m_gathering) {
                ++it;
                continue;
            }
            if (it->more == 0) {
                it = m_byAddress.erase(it);
                continue;
            }
            lines << summary(it.key(), *it);
            it->more = 0;
            it->lastLine = now;
            ++it;
        }
    }
    for (const QString& line : lines)
        m_write(line);
}

} // namespace remote
