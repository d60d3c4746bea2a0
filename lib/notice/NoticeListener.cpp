#include "notice/NoticeListener.h"

#include "net/ThreadGuard.h"
#include "notice/LineReader.h"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>

namespace notice {

std::optional<Notice> parseLine(const QByteArray& line)
{
    if (line.startsWith('1')) {
        // A port that is no port is no notice: acted on, it would close the listener for good.
        const QByteArray port = line.mid(1, 5);
        bool ok = false;
        const uint number = port.toUInt(&ok);
        const bool digits = std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (!ok || !digits || number == 0 || number > 65535)
            return std::nullopt;
        return Notice{Notice::Kind::PortAssignment, QString::fromLatin1(port)};
    }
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
    m_workers.joinAll(); // each within its line's time limit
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
    m_socket.shutdown();
    m_acceptThread.join();
    m_socket.close();
    m_open = false;
    m_workers.joinFinished();
}

std::size_t NoticeListener::workerCount() { return m_workers.running(); }

void NoticeListener::acceptLoop()
{
    while (!m_stopping)
        net::guardedThreadWork("Notice listener: accepting a connection", [this] { acceptOne(); });
}

void NoticeListener::acceptOne()
{
    m_workers.joinFinished();
    if (static_cast<int>(m_workers.running()) >= m_limits.maxWorkers) {
        // Every reader is taken: what comes now waits in the kernel's queue, its line with it, until
        // one is free (each within its line's time limit), rather than being closed unread.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        return;
    }
    net::Socket peer;
    QString address;
    try {
        peer = m_socket.accept(100, &address);
    } catch (const net::IoError&) {
        return;
    }
    if (!peer.valid())
        return;
    if (m_acceptPeer && !m_acceptPeer(address))
        return; // not the server: closed unread
    m_workers.start(std::move(peer), "Notice listener: reading a notice", [this](net::Socket& s) { serve(s); });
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
