#pragma once

// The socket dispatcher: listens on TCP and gives every connection a thread of its own, on which the
// registered factory creates one session for the class the client names (registered with
// "Sockets" = "1"), serves that connection's requests one at a time, and releases the session when the
// connection ends, however it ends. A broken or hostile connection only ever ends itself.
// start(), stop() and registerClass() are for the owning thread; the rest is thread-safe.

#include "net/ConnectionThreads.h"
#include "net/Socket.h"
#include "remote/ConnectionAdmission.h"
#include "remote/RefusalLog.h"
#include "remote/Session.h"
#include "tls/ServerContextSource.h"

#include <QHash>
#include <QString>
#include <QUuid>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

namespace remote {

struct DispatcherSettings {
    QString address = QStringLiteral("127.0.0.1"); // "0.0.0.0" listens on every address
    std::uint16_t port = 211;
    QString registryPath;          // the class registration file
    int helloTimeoutMs = 10000;    // for the whole first message of a connection, from its start
    int frameTimeoutMs = 30000;    // for the whole of a later message once it has begun
    int writeTimeoutMs = 60000;    // for a client that takes no data
    int maxConnections = 200;      // sessions served at once (connections whose hello is done)
    int maxPending = 64;           // connections at once still in their handshake or hello
    int maxPendingPerAddress = 8;  // of those, from one address
    tls::ServerConfig tls;         // a certificate set: every connection is TLS
    int handshakeTimeoutMs = 5000; // for the whole TLS handshake, from the connection's start
    int tlsRecheckMs = 2000;       // how often at most a new connection looks for changed TLS files
    bool plainTcp = false;         // plain TCP wanted on an address other than loopback
    // Told of every refused or dropped connection, gathered by address (RefusalLog), and of TLS files
    // read anew; called from the accepting thread and connections' threads.
    std::function<void(const QString&)> log;
};

class SocketDispatcher {
public:
    explicit SocketDispatcher(DispatcherSettings settings);
    ~SocketDispatcher();
    SocketDispatcher(const SocketDispatcher&) = delete;
    SocketDispatcher& operator=(const SocketDispatcher&) = delete;

    void registerClass(const QUuid& clsid, SessionFactory factory);
    // Throws IoError when the address cannot be listened on, core::Error (tls::ConfigError) for TLS
    // files that cannot be used, and for plain TCP on an address other than loopback unless asked for.
    void start();
    // Ends every connection and waits until their sessions are released.
    void stop();
    std::uint16_t port() const { return m_port; }
    // Connection threads running, sessions and pending connections alike.
    std::size_t connectionCount() const;
    int sessionCount() const { return m_admission.sessions(); }
    int pendingCount() const { return m_admission.pending(); }

private:
    void acceptLoop();
    void acceptOne();
    void refuseAtOnce(net::Socket& socket, ConnectionAdmission::Refusal refusal, const QString& peerAddress);
    void serve(net::Socket& socket, const QString& peerAddress, ConnectionAdmission::Ticket& ticket);
    // The TLS handshake, or the check that a plain port gets no TLS; nullptr for a plain connection.
    // Throws tls::TlsError for a connection to refuse, net::IoError for one that ended.
    std::unique_ptr<net::Stream> secure(net::Socket& socket, net::Deadline deadline) const;
    void serveSession(net::Stream& stream, net::Deadline helloDeadline, const QString& peerAddress,
                      ConnectionAdmission::Ticket& ticket);
    void serveRequests(net::Stream& stream, Session& session);

    DispatcherSettings m_settings;
    QHash<QUuid, SessionFactory> m_factories;
    std::unique_ptr<tls::ServerContextSource> m_tls; // set: every connection is TLS
    net::Socket m_listener;
    std::uint16_t m_port = 0;
    std::thread m_acceptThread;
    std::atomic<bool> m_stopping{false};
    ConnectionAdmission m_admission;
    RefusalLog m_refusals;
    net::ConnectionThreads m_connections; // last: its threads use the members above
};

} // namespace remote
