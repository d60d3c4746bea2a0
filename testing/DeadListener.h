#pragma once

// A listener that never accepts, with its queue full: a connection to it waits until the connecting
// side gives up, as with a workstation whose listener hangs or a filter that drops packets. For
// tests; used on one thread.

#include "net/Socket.h"

#include <vector>

namespace testing {

class DeadListener {
public:
    // On `address` (127.x.x.x) and `port`; throws net::IoError when it cannot be had.
    DeadListener(const QString& address, std::uint16_t port);

private:
    net::Socket m_listener;
    std::vector<net::Socket> m_queued; // the connections that fill its queue
};

} // namespace testing
