#include "LineCatcher.h"

#include <sys/socket.h>

LineCatcher::LineCatcher(const QString& address, std::uint16_t port)
    : m_listener(net::Socket::listenOn(address, port))
    , m_thread([this] {
        while (!m_stop) {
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
            const std::lock_guard lock(m_mutex);
            m_lines << bytes;
        }
    })
{
}

LineCatcher::~LineCatcher()
{
    m_stop = true;
    m_thread.join();
}

QByteArrayList LineCatcher::lines() const
{
    const std::lock_guard lock(m_mutex);
    QByteArrayList copy; // a copy of its own: nothing shared with the catching thread
    for (const QByteArray& line : m_lines)
        copy << QByteArray(line.constData(), line.size());
    return copy;
}
