#pragma once

// The address the client reports to the server for its notices: the machine's host name resolved to
// its first IPv4 address as a dotted text; "0.0.0.0" when there is no host name; empty when the name
// does not resolve; a host name that begins with a digit is used as it is when it is a dotted
// address, and gives an empty address otherwise. Thread-safe.

#include <QString>

namespace melnor {

QString ownAddress();
QString ownAddressOf(const QString& hostName); // the same rule for a given name

// What is reported to a server: the host name's address, unless a server would reach nothing there
// (none, an unspecified one, or a loopback one while the server is on another machine); then this
// machine's address on the connection to the server. Debian maps the host name to 127.0.1.1, and
// containers often cannot resolve it at all.
QString reportedAddress(const QString& hostAddress, bool serverIsLocal, const QString& connectionAddress);

// True for a loopback address or one of this machine's own: such a peer is on this machine.
bool isThisMachine(const QString& address);

} // namespace melnor
