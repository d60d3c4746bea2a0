#include "notice/NoticeListener.h"

#include "net/ThreadGuard.h"
#include "notice/LineReader.h"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>

namespace notice {

std::optional<Notice> parseLine(const QByteArray& line)
{
    if (line.startsWith('1'))
        return Notice{Notice::Kind::PortAssignment, QString::fromLatin1(line.mid(1, 5))};
    if (line.startsWith('2'))
        return Notice{Notice::Kind::Change, {}};
    return std::nullopt;
}

NoticeListener::NoticeListener(Handler handler, PeerCheck acceptPeer, ListenerLimits limits)
    : m_handler(std::move(handler))
    , m_acceptPeer(std::move(acceptPeer))
    , m_limits(limits)
{
}

NoticeListener::~NoticeListener()
{
    close();
    reap(true);
}

bool NoticeListener::open(std::uint16_t port)
{
    if (m_open && m_port == port)
        return true;
    close();
    try {
        m_socket = net::Socket::listenOn(QStringLiteral("0.0.0.0"), port, 5);
    } catch (const net::IoError&) {
        return false;
    }
    m_port = port;
    m_open = true;
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void NoticeListener::close()
{
    if (!m_open)
        return;
    m_stopping = true;
    m_acceptThread.join();
    m_socket.close();
    m_open = false;
    reap(false);
}

std::size_t NoticeListener::workerCount()
{
    const std::lock_guard lock(m_mutex);
    return static_cast<std::size_t>(
        std::count_if(m_workers.begin(), m_workers.end(), [](const Worker& w) { return !w.done; }));
}

void NoticeListener::reap(bool all)
{
    std::list<Worker> finished;
    {
        const std::lock_guard lock(m_mutex);
        for (auto it = m_workers.begin(); it != m_workers.end();) {
            auto next = std::next(it);
            if (all || it->done)
                finished.splice(finished.end(), m_workers, it);
            it = next;
        }
    }
    for (Worker& w : finished)
        w.thread.join();
}

void NoticeListener::acceptLoop()
{
    while (!m_stopping)
        net::guardedThreadWork("Notice listener: accepting a connection", [this] { acceptOne(); });
}

void NoticeListener::acceptOne()
{
    net::Socket peer;
    try {
        peer = m_socket.accept(100);
    } catch (const net::IoError&) {
        return;
    }
    reap(false);
    if (!peer.valid())
        return;
    if (m_acceptPeer && !m_acceptPeer(peer.peerAddress()))
        return; // not the server: closed unread
    const std::lock_guard lock(m_mutex);
    if (static_cast<int>(m_workers.size()) >= m_limits.maxWorkers)
        return; // too many at once: this one is closed unread
    Worker& w = m_workers.emplace_back();
    try {
        w.thread = std::thread([this, &w, s = std::move(peer)]() mutable {
            net::guardedThreadWork("Notice listener: reading a notice", [&] { serve(s); });
            w.done = true;
        });
    } catch (const std::system_error&) {
        m_workers.pop_back(); // no thread to be had: closed unread
        throw;
    }
}

void NoticeListener::serve(net::Socket& peer)
{
    LineReader reader(m_limits.maxLineBytes);
    const net::Deadline deadline = net::Deadline::in(m_limits.lineTimeoutMs); // for the whole line
    char c = 0;
    try {
        do
            peer.readExact(&c, 1, deadline);
        while (!reader.add(c));
    } catch (const net::IoError& e) {
        if (e.kind() != net::IoError::Kind::Closed)
            return; // silent or broken: nothing is handed on
    }
    if (const auto notice = parseLine(reader.line()); notice && m_handler)
        m_handler(*notice);
}

} // namespace notice
