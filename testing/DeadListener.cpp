#include "DeadListener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>

namespace testing {

DeadListener::DeadListener(const QString& address, std::uint16_t port)
    : m_listener(net::Socket::listenOn(address, port, 0))
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    ::inet_pton(AF_INET, address.toLatin1().constData(), &to.sin_addr);
    // A backlog of 0 still queues a connection or two; more than that, and the next SYN is dropped.
    for (int i = 0; i < 3; ++i) {
        net::Socket s(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(s.fd(), reinterpret_cast<sockaddr*>(&to), sizeof to); // in progress, or queued
        m_queued.push_back(std::move(s));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // their handshakes done
}

} // namespace testing
