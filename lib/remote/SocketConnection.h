#pragma once

// The client's connection to a session on the application server: connect, name the server class,
// then fetch lists through providers and call the session's members late-bound, by name. Blocking;
// owned and used by one thread (the client's UI thread).

#include "automation/Dispatch.h"
#include "core/Variant.h"
#include "net/Socket.h"
#include "tls/TlsContext.h"
#include "wire/Protocol.h"
#include "wire/RowSource.h"

#include <functional>
#include <memory>

namespace remote {

// Not connected, or the connection broke; the message says which and why.
class ConnectionError : public core::Error {
public:
    using core::Error::Error;
};

// The TLS connection could not be made: a TLS setting that cannot be used, or a handshake that failed.
class SecureConnectionError : public ConnectionError {
public:
    using ConnectionError::ConnectionError;
};

class SocketConnection;

// The session's remote interface, reached by member name at every call.
class AppServer {
public:
    explicit AppServer(SocketConnection& connection)
        : m_connection(&connection)
    {
    }
    // By-reference arguments receive the values the member wrote back. A failed call throws
    // automation::ComError whose message is the server's description.
    core::Variant call(const QString& name, std::vector<core::Variant>& args);
    core::Variant get(const QString& name);
    void put(const QString& name, const core::Variant& value);

private:
    SocketConnection* m_connection;
};

class SocketConnection final : public wire::RowSource {
public:
    SocketConnection() = default;
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 211;
    QString serverName;
    QString serverGuid;
    // CA set: the connection is TLS, and the server's certificate must carry `address`.
    tls::ClientConfig tls;
    int connectTimeoutMs = 10000;   // for connecting, and again for the TLS handshake
    int responseTimeoutMs = 120000; // the longest wait for the next part of an answer
    // Runs after every successful opening; an error it throws reaches open()'s caller, and the
    // connection stays open.
    std::function<void()> afterConnect;
    // Runs on a plain (not TLS) connection once it is made, before anything is sent, with the address
    // it reached; an error it throws closes the connection and reaches open()'s caller as a
    // ConnectionError with its message.
    std::function<void(const QString& peerAddress)> beforePlainHello;

    // Throws ConnectionError (SecureConnectionError for a TLS connection that could not be made, saying
    // why), or
    // automation::ComError when the server refuses the session.
    void open();
    void close();
    bool connected() const { return m_socket.valid(); }
    // The server's address as this connection reached it; empty while closed.
    QString peerAddress() const { return m_socket.valid() ? m_socket.peerAddress() : QString(); }
    // This machine's address on the way to the server; empty while closed.
    QString localAddress() const { return m_socket.valid() ? m_socket.localAddress() : QString(); }

    AppServer appServer() { return AppServer(*this); }
    void fetchInto(const QString& provider, const wire::FetchParams& params, wire::RowsReceiver& receiver) override;
    // The same rows, whole.
    wire::FetchedRows fetch(const QString& provider, const wire::FetchParams& params = {});
    QStringList providerNames();

    // For AppServer.
    core::Variant invoke(const QString& name, automation::InvokeKind kind, std::vector<core::Variant>& args);

private:
    void send(const wire::Request& request);
    wire::Response receive(quint64 id, wire::RowsTarget* rows = nullptr, std::size_t rowWidth = 0);
    [[noreturn]] void broken(const QString& why);
    QString where() const;
    net::Stream& stream();

    net::Socket m_socket;
    std::unique_ptr<net::Stream> m_secure; // over m_socket, when TLS
    quint64 m_nextId = 1;
};

} // namespace remote
