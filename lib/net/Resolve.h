#pragma once

// Name resolution within a deadline. A dotted or IPv6 address is read as it is, without the
// resolver; a host name is looked up on a thread of its own, which is waited for only until the
// deadline: a lookup past it is left to end on its own (the resolver's own time-outs bound it) and
// its answer thrown away. Thread-safe.

#include "net/Stream.h"

#include <QString>
#include <memory>
#include <netdb.h>

namespace net {

using AddressList = std::unique_ptr<addrinfo, void (*)(addrinfo*)>;

// The addresses of `host` for a stream connection to `port` (IPv4 only when `ipv4Only`). Throws
// IoError: Failed when the name does not resolve, TimedOut when no answer came by the deadline.
AddressList resolve(const QString& host, std::uint16_t port, bool ipv4Only, Deadline deadline);

} // namespace net
