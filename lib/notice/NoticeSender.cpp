#include "notice/NoticeSender.h"

#include "net/ThreadGuard.h"
#include "notice/NoticeLine.h"

namespace notice {

NoticeSender::NoticeSender()
    : NoticeSender(Timing())
{
}

NoticeSender::NoticeSender(Timing timing)
    : m_timing(timing)
{
}

NoticeSender::~NoticeSender() { stop(); }

void NoticeSender::send(Line line)
{
    const core::MutexLock lock(m_mutex);
    if (m_stopping)
        return;
    auto queue = m_queues.find(line.host);
    if (queue == m_queues.end()) {
        // A host not being served: it waits for a worker.
        m_ready.push_back(line.host);
        queue = m_queues.insert(line.host, {});
        if (static_cast<int>(m_ready.size()) > m_idle && static_cast<int>(m_workers.size()) < m_timing.maxWorkers)
            m_workers.emplace_back([this] { net::guardedThreadWork("Notices: sending", [this] { work(); }); });
    }
    queue->push_back(std::move(line));
    m_changed.notifyAll();
}

void NoticeSender::work()
{
    core::MutexLock lock(m_mutex);
    for (;;) {
        ++m_idle;
        while (m_ready.empty() && !m_stopping)
            m_changed.waitUntil(m_mutex, std::chrono::steady_clock::now() + std::chrono::seconds(60));
        --m_idle;
        if (m_stopping)
            return;
        const QString host = m_ready.front();
        m_ready.pop_front();
        // Only this worker takes lines of the host until its queue is empty and gone.
        while (!m_stopping && !m_queues[host].empty()) {
            const Line line = std::move(m_queues[host].front());
            m_queues[host].pop_front();
            lock.unlock();
            sendOne(line);
            lock.lock();
        }
        m_queues.remove(host);
        m_changed.notifyAll();
    }
}

void NoticeSender::sendOne(const Line& line)
{
    for (int attempt = 1; attempt <= line.tries; ++attempt) {
        if (attempt > 1 && !pause(m_timing.retryAfterMs))
            return;
        if (sendLine(line.host, line.port, line.bytes, m_timing.connectTimeoutMs))
            return;
    }
    if (line.failed)
        line.failed();
}

bool NoticeSender::pause(int ms)
{
    const core::MutexLock lock(m_mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!m_stopping)
        if (m_changed.waitUntil(m_mutex, until) == std::cv_status::timeout)
            return !m_stopping;
    return false;
}

int NoticeSender::stop()
{
    std::list<std::thread> workers;
    int dropped = 0;
    {
        const core::MutexLock lock(m_mutex);
        m_stopping = true;
        for (const std::deque<Line>& queue : std::as_const(m_queues))
            dropped += static_cast<int>(queue.size());
        m_workers.swap(workers);
        m_changed.notifyAll();
    }
    for (std::thread& worker : workers)
        worker.join();
    const core::MutexLock lock(m_mutex);
    m_queues.clear();
    m_ready.clear();
    return dropped;
}

bool NoticeSender::waitIdle(int timeoutMs)
{
    const core::MutexLock lock(m_mutex);
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_queues.isEmpty())
        if (m_changed.waitUntil(m_mutex, until) == std::cv_status::timeout)
            return m_queues.isEmpty();
    return true;
}

} // namespace notice
