/*
 * Opens a TCP connection whose source address is chosen by the caller, by binding the socket
 * before connecting it to the loopback port.
 */
#include "SocketFrom.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>

namespace testing {

net::Socket connectFrom(const QString& source, std::uint16_t port)
{
    // Close-on-exec keeps programs started meanwhile from inheriting the connection and holding it
    // open.
    net::Socket socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // The port stays 0, so the system picks the source port.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    ::inet_pton(AF_INET, source.toLatin1().constData(), &from.sin_addr);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Without the bind first, connect() would let the kernel choose the source address.
    if (!socket.valid() || ::bind(socket.fd(), reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        ::connect(socket.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
        throw net::IoError(
            net::IoError::Kind::Failed,
            QStringLiteral("Connecting from %1 failed: %2").arg(source, QString::fromLocal8Bit(std::strerror(errno))));
    return socket;
}

} // namespace testing
