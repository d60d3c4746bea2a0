// Feeds arbitrary bytes to the notice listener, as a hostile peer on the notice port could: the first
// byte chooses whether they go to the line reader and the decision alone, or through a real socket to
// a real listener, which must hand on only true notices and keep listening. The end of the input
// stands for the peer closing.

#include "net/Socket.h"
#include "notice/LineReader.h"
#include "notice/NoticeListener.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <thread>

namespace {

void checkNotice(const notice::Notice& n)
{
    if (n.kind != notice::Notice::Kind::PortAssignment)
        return;
    bool ok = false;
    const uint port = n.port.toUInt(&ok);
    if (!ok || port == 0 || port > 65535 || n.port.size() > 5)
        std::abort();
}

struct Listening {
    notice::NoticeListener listener{checkNotice, {}, limits()};
    std::uint16_t port = 0;

    Listening()
    {
        for (std::uint16_t p = 45000; p < 45100 && !port; ++p)
            if (listener.open(p))
                port = p;
        if (!port)
            std::abort();
    }
    static notice::ListenerLimits limits()
    {
        notice::ListenerLimits l;
        l.lineTimeoutMs = 200;
        return l;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    constexpr int maxLineBytes = 64;
    if (size == 0)
        return 0;
    if ((data[0] & 1) == 0) {
        notice::LineReader reader(maxLineBytes);
        for (std::size_t i = 1; i < size && !reader.add(static_cast<char>(data[i])); ++i) {}
        if (reader.line().size() > maxLineBytes)
            std::abort();
        if (const auto n = notice::parseLine(reader.line()))
            checkNotice(*n);
        return 0;
    }
    static Listening listening;
    try {
        net::Socket s = net::Socket::connectTo(QStringLiteral("127.0.0.1"), listening.port, 1000);
        s.writeAll(data + 1, size - 1, 1000);
    } catch (const net::IoError&) {
        // closed by the listener before all was sent: allowed
    }
    // One peer at a time, so that the run stays within its readers.
    for (int i = 0; i < 100 && listening.listener.workerCount() > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (!listening.listener.isOpen())
        std::abort();
    return 0;
}
