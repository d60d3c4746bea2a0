#pragma once

// A connection to a port of 127.0.0.1 from a loopback address of the test's choosing, so that a test
// can play several machines at once.

#include "net/Socket.h"

namespace testing {

// Connects from `source` (127.x.x.x); throws net::IoError when it cannot.
net::Socket connectFrom(const QString& source, std::uint16_t port);

} // namespace testing
