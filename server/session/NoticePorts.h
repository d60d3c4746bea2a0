#pragma once

// The choice of a client's notice port: the lowest from 5001 up that no other session of the same
// address holds. Runs only inside SessionList().withLocked, with the items it gives, which guard the
// sessions' FAddress and FPort.

#include "session/SessionList.h"

#include <QString>

namespace tarvik {

// Throws core::Error when every port is held.
QString freeNoticePort(const TSessionList::Items& sessions, const TTestServer* self, const QString& address);

// Throws core::Error, naming it (cut and made printable), when the address is neither a host name nor a
// dotted IPv4 address.
void requirePlausibleAddress(const QString& address);

} // namespace tarvik
