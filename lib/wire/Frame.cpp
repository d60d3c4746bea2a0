/*
 * Sends and receives messages that carry their length in front, over a stream or out of a memory
 * buffer. Both ways in decode the header with lengthOf and pass the result through checkLength
 * before they reserve room for the message, so a length over the caller's limit never sizes an
 * allocation. The writer chooses between one send and two by the size of the message.
 */
#include "wire/Frame.h"

namespace wire {

namespace {

std::uint32_t lengthOf(const unsigned char* h)
{
    // Each byte is widened before its shift; as a promoted int, a first byte of 0x80 or more would
    // reach the sign bit. Bytes 00 01 00 02 give 65538.
    return std::uint32_t{h[0]} << 24 | std::uint32_t{h[1]} << 16 | std::uint32_t{h[2]} << 8 | std::uint32_t{h[3]};
}

void checkLength(std::uint32_t length, qsizetype maxSize)
{
    if (length == 0)
        throw ProtocolError(QStringLiteral("An empty frame"));
    // A length equal to maxSize still passes.
    if (length > static_cast<std::uint64_t>(maxSize))
        throw ProtocolError(QStringLiteral("A frame of %1 bytes is over the limit of %2").arg(length).arg(maxSize));
}

} // namespace

QByteArray readFrame(net::Stream& stream, qsizetype maxSize, net::Deadline deadline)
{
    unsigned char header[frameHeaderSize];
    // Header and body share one deadline, so a slow header leaves less time for the body.
    stream.readExact(header, sizeof header, deadline);
    const std::uint32_t length = lengthOf(header);
    checkLength(length, maxSize);
    QByteArray message(static_cast<qsizetype>(length), Qt::Uninitialized);
    stream.readExact(message.data(), length, deadline);
    return message;
}

QByteArray readFrame(net::Stream& stream, qsizetype maxSize, int idleTimeoutMs, int frameTimeoutMs)
{
    if (!stream.waitReadable(idleTimeoutMs))
        throw net::IoError(net::IoError::Kind::TimedOut,
                           QStringLiteral("The peer sent nothing for %1 ms").arg(idleTimeoutMs));
    // The frame's time starts here, so the idle wait is not charged to it.
    return readFrame(stream, maxSize, net::Deadline::in(frameTimeoutMs));
}

void writeFrame(net::Stream& stream, const QByteArray& message, int timeoutMs)
{
    const net::Deadline deadline = net::Deadline::in(timeoutMs);
    const auto n = static_cast<std::uint32_t>(message.size());
    const char header[frameHeaderSize] = {static_cast<char>(n >> 24), static_cast<char>(n >> 16),
                                          static_cast<char>(n >> 8), static_cast<char>(n)};
    // Small messages go out in one piece; copying a large one would cost more than a second send.
    constexpr qsizetype copyLimit = 64 * 1024;
    if (message.size() <= copyLimit) {
        QByteArray frame;
        frame.reserve(message.size() + static_cast<qsizetype>(frameHeaderSize));
        frame.append(header, frameHeaderSize).append(message);
        stream.writeAll(frame.constData(), static_cast<std::size_t>(frame.size()), deadline);
        return;
    }
    stream.writeAll(header, sizeof header, deadline, true);
    stream.writeAll(message.constData(), static_cast<std::size_t>(message.size()), deadline);
}

std::optional<QByteArray> takeFrame(QByteArray& buffer, qsizetype maxSize)
{
    if (buffer.size() < static_cast<qsizetype>(frameHeaderSize))
        return std::nullopt;
    // Checked before the body is complete, so a bad length is refused as soon as four bytes are
    // in.
    const std::uint32_t length = lengthOf(reinterpret_cast<const unsigned char*>(buffer.constData()));
    checkLength(length, maxSize);
    const qsizetype total = static_cast<qsizetype>(frameHeaderSize) + static_cast<qsizetype>(length);
    // The buffer is left as it was, to be filled further: a length of 10 needs 14 bytes, and 13
    // give nothing yet.
    if (buffer.size() < total)
        return std::nullopt;
    QByteArray message = buffer.mid(static_cast<qsizetype>(frameHeaderSize), static_cast<qsizetype>(length));
    buffer.remove(0, total);
    return message;
}

} // namespace wire
