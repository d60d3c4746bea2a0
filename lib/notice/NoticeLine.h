#pragma once

// The notice line protocol: one line per TCP connection, from the server to a client's listener.
// "1" + port + CR LF assigns the client's notification port; "2" + CR LF says the data may have
// changed. Pure functions and a blocking sender; thread-safe.

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace notice {

constexpr std::uint16_t firstListenPort = 5000; // where a client listens until it has its port
constexpr std::uint16_t firstAssignedPort = 5001;

QByteArray portAssignmentLine(const QString& port); // "1" + port + CR LF
QByteArray changeNoticeLine();                      // "2" CR LF

// Connects to host over IPv4 (a dotted address, or a host name resolved to its IPv4 addresses), sends
// the line in one send, shuts the connection down both ways and closes it. False when no connection
// could be made within connectTimeoutMs, resolving and every address tried included; a failed send
// goes unnoticed, as the protocol has no acknowledgement.
bool sendLine(const QString& host, std::uint16_t port, const QByteArray& line, int connectTimeoutMs);

// Whether a reported address can be a host name or a dotted IPv4 address: at most 255 characters of
// letters, digits, '-', '_' and '.'. The empty address (a client that has not said) is allowed.
bool isPlausibleAddress(const QString& address);

} // namespace notice
