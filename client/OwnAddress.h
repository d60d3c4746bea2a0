#pragma once

// The address the client reports to the server for its notices: the machine's host name resolved to
// its first IPv4 address as a dotted text; "0.0.0.0" when there is no host name; empty when the name
// does not resolve; a host name that begins with a digit is used as it is when it is a dotted
// address, and gives an empty address otherwise. Thread-safe.

#include <QString>

QString ownAddress();
QString ownAddressOf(const QString& hostName); // the same rule for a given name
