/*
 * Catches what each connection sends, on a thread of its own, and shares the results through
 * m_lines under m_mutex. Connections are read to their end one at a time, which is why finding the
 * marker proves the earlier ones are complete.
 */
#include "LineCatcher.h"

#include "notice/NoticeLine.h"

#include <QElapsedTimer>
#include <QThread>

#include <sys/socket.h>

// m_thread is the last member, so the rest is ready when the thread starts.
LineCatcher::LineCatcher(const QString& address, std::uint16_t port)
    : m_address(address)
    , m_port(port)
    , m_listener(net::Socket::listenOn(address, port))
    , m_thread([this] {
        while (!m_stop) {
            // The short wait lets the loop notice m_stop even when nobody connects.
            net::Socket peer = m_listener.accept(50);
            if (!peer.valid())
                continue;
            QByteArray bytes;
            char buffer[64];
            for (;;) {
                if (!peer.waitReadable(2000))
                    break;
                const ssize_t n = ::recv(peer.fd(), buffer, sizeof buffer, 0);
                if (n <= 0)
                    break;
                bytes.append(buffer, n);
            }
            const core::MutexLock lock(m_mutex);
            // A connection that sent nothing still adds an empty entry.
            m_lines << bytes;
        }
    })
{
}

LineCatcher::~LineCatcher()
{
    // Set before the shutdown, so that the loop ends once accept returns.
    m_stop = true;
    m_listener.shutdown();
    m_thread.join();
}

QByteArrayList LineCatcher::lines() const
{
    const core::MutexLock lock(m_mutex);
    QByteArrayList copy; // a copy of its own: nothing shared with the catching thread
    for (const QByteArray& line : m_lines)
        copy << QByteArray(line.constData(), line.size());
    return copy;
}

QByteArrayList LineCatcher::linesBeforeMarker()
{
    static const QByteArray marker("marker\r\n");
    if (!notice::sendLine(m_address, m_port, marker, 5000))
        return {};
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 20000) {
        {
            const core::MutexLock lock(m_mutex);
            const qsizetype at = m_lines.indexOf(marker);
            if (at >= 0) {
                QByteArrayList before;
                for (qsizetype i = 0; i < at; ++i)
                    before << QByteArray(m_lines[i].constData(), m_lines[i].size());
                // Only the marker goes; the lines before it stay and are returned again by a later
                // call.
                m_lines.removeAt(at);
                return before;
            }
        }
        QThread::msleep(5);
    }
    return {};
}
