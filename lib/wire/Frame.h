#pragma once

// Frames on the wire: a 4-byte big-endian length, then that many bytes of one CBOR message.

#include "net/Socket.h"
#include "net/Stream.h"

#include <QByteArray>
#include <optional>

namespace wire {

// Thrown for a message that breaks the protocol: the connection cannot go on after it.
class ProtocolError : public core::Error {
public:
    using core::Error::Error;
};

constexpr std::size_t frameHeaderSize = 4;
constexpr qsizetype maxRequestFrame = 1 << 20;   // client to server
constexpr qsizetype maxResponseFrame = 16 << 20; // server to client

// Reads one whole frame by the deadline. Throws ProtocolError for a length of 0 or over maxSize,
// IoError for the socket (TimedOut when the frame is not whole in time, however it trickles).
QByteArray readFrame(net::Stream& stream, qsizetype maxSize, net::Deadline deadline);
// The first byte may take idleTimeoutMs (Socket::noTimeout: wait for ever); once it has come, the
// whole frame must be there within frameTimeoutMs.
QByteArray readFrame(net::Stream& stream, qsizetype maxSize, int idleTimeoutMs, int frameTimeoutMs);
void writeFrame(net::Stream& stream, const QByteArray& message, int timeoutMs);

// For data already in memory: takes the first whole frame off the front of the buffer, or nothing
// when the buffer holds only part of one. Throws ProtocolError like readFrame.
std::optional<QByteArray> takeFrame(QByteArray& buffer, qsizetype maxSize);

} // namespace wire
