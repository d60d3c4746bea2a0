/*
 * Builds the two kinds of notice line, delivers a line over a fresh connection that is closed
 * right after, and checks the characters of a reported address. sendLine() blocks its thread while
 * it resolves, connects and writes.
 */
#include "notice/NoticeLine.h"

#include "net/Socket.h"

namespace notice {

QByteArray portAssignmentLine(const QString& port) { return "1" + port.toLatin1() + "\r\n"; }

QByteArray changeNoticeLine() { return QByteArrayLiteral("2\r\n"); }

bool sendLine(const QString& host, std::uint16_t port, const QByteArray& line, int connectTimeoutMs)
{
    net::Socket socket;
    try {
        socket = net::Socket::connectTo(host, port, connectTimeoutMs, net::Socket::Family::IPv4);
    } catch (const net::IoError&) {
        return false;
    }
    try {
        // The write gets the whole limit anew, so with 2000 ms the call can take about 4000 ms in
        // all.
        socket.writeAll(line.constData(), static_cast<std::size_t>(line.size()), connectTimeoutMs);
    } catch (const net::IoError&) {
    }
    socket.shutdown();
    socket.close();
    return true;
}

bool isPlausibleAddress(const QString& address)
{
    if (address.size() > 255)
        return false;
    for (QChar c : address) {
        const char16_t u = c.unicode();
        const bool ok = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') || u == u'-' ||
                        u == u'_' || u == u'.';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace notice
