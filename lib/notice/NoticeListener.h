#pragma once

// The client's listener for notice lines: an accepting thread, and a worker thread per accepted
// connection that reads one line and hands the notice on. Only peers the owner accepts are read (the
// server's host); a line is short and must come within a time limit; the number of workers at once is
// bounded. So silent or hostile peers cannot pile up threads. open() and close() are for the owning
// thread; the handler is called on worker threads and must only pass the notice on.

#include "net/ConnectionThreads.h"
#include "net/Socket.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

namespace notice {

struct Notice {
    enum class Kind { PortAssignment, Change };
    Kind kind = Kind::Change;
    QString port; // for a port assignment: characters 2 to 6 of the line
};

// Decides a line (without its CR LF): "1" + port (characters 2 to 6, digits only, 1 to 65535), "2", or
// nothing: a line that is neither is ignored.
std::optional<Notice> parseLine(const QByteArray& line);

struct ListenerLimits {
    int lineTimeoutMs = 5000; // a peer whose line is not whole this long after it connected is dropped
    int maxLineBytes = 64;    // no line is longer; what comes first counts
    int maxWorkers = 10;      // connections beyond this wait, unaccepted, for a reader to be free
};

class NoticeListener {
public:
    using Handler = std::function<void(const Notice&)>;
    using PeerCheck = std::function<bool(const QString& peerAddress)>;

    NoticeListener(Handler handler, PeerCheck acceptPeer, ListenerLimits limits = {});
    ~NoticeListener();
    NoticeListener(const NoticeListener&) = delete;
    NoticeListener& operator=(const NoticeListener&) = delete;

    // Listens on every local IPv4 address. False when the port cannot be had; the listener then stays
    // closed, as the protocol wants it, without an error.
    bool open(std::uint16_t port);
    // Stops accepting and frees the port; a worker still reading finishes its line.
    void close();
    bool isOpen() const { return m_open; }
    std::size_t workerCount(); // connections being read now
    std::uint16_t port() const { return m_port; }

private:
    void acceptLoop();
    void acceptOne();
    void serve(net::Socket& peer);

    Handler m_handler;
    PeerCheck m_acceptPeer;
    ListenerLimits m_limits;
    net::Socket m_socket;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    bool m_open = false;
    std::uint16_t m_port = 0;
    net::ConnectionThreads m_workers;
};

} // namespace notice
