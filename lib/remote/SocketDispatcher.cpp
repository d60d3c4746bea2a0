#include "remote/SocketDispatcher.h"

#include "automation/Registry.h"
#include "net/ThreadGuard.h"
#include "tls/TlsStream.h"
#include "wire/Frame.h"
#include "wire/Protocol.h"

#include <algorithm>
#include <sys/socket.h>
#include <system_error>

namespace remote {

using automation::ComError;
using automation::ErrorInfo;
using core::Variant;

namespace {

constexpr int acceptPollMs = 200;

// Sends the fields, then the rows in messages of bounded size, as the provider reads them.
class FrameSink final : public RowSink {
public:
    FrameSink(net::Stream& stream, quint64 id, int timeoutMs)
        : m_socket(stream)
        , m_id(id)
        , m_timeoutMs(timeoutMs)
        , m_rows(id, [this](const QByteArray& m) { wire::writeFrame(m_socket, m, m_timeoutMs); })
    {
    }
    void fields(const std::vector<wire::FieldInfo>& fields) override
    {
        wire::writeFrame(m_socket, wire::encodeFields(m_id, fields), m_timeoutMs);
    }
    core::CellSink& beginRow(std::size_t count) override { return m_rows.beginRow(count); }
    quint64 finish()
    {
        m_rows.finish();
        return m_rows.rowCount();
    }

private:
    net::Stream& m_socket;
    quint64 m_id;
    int m_timeoutMs;
    wire::RowMessageWriter m_rows;
};

ErrorInfo describe(const QString& description) { return ErrorInfo{description, {}, {}, 0}; }

// Sends the end and waits a little for the client's, so that what the client still sends does not
// reset the connection before it has read why it ends.
void closeGently(net::Socket& socket)
{
    ::shutdown(socket.fd(), SHUT_WR);
    const net::Deadline deadline = net::Deadline::in(2000);
    char scrap[4096];
    try {
        while (socket.waitReadable(deadline.remainingMs()) && ::recv(socket.fd(), scrap, sizeof scrap, 0) > 0) {}
    } catch (const net::IoError&) {
    }
}

bool isLoopback(const QString& address) { return address.startsWith(QLatin1String("127.")); }

using Refusal = ConnectionAdmission::Refusal;

// What the refused client reads.
QString refusalMessage(Refusal refusal, const ConnectionAdmission::Limits& limits)
{
    switch (refusal) {
    case Refusal::Sessions:
        return QStringLiteral("The server serves %1 connections at once, its limit; try again later")
            .arg(limits.sessions);
    case Refusal::Pending:
        return QStringLiteral("The server is opening %1 connections at once, its limit; try again later")
            .arg(limits.pending);
    case Refusal::PendingFromAddress:
        return QStringLiteral("The server is opening %1 connections from this address at once, its limit; try "
                              "again later")
            .arg(limits.pendingPerAddress);
    }
    return {};
}

// What the log says of it.
QString refusalReason(Refusal refusal, const ConnectionAdmission::Limits& limits)
{
    switch (refusal) {
    case Refusal::Sessions: return QStringLiteral("%1 sessions are served, the limit").arg(limits.sessions);
    case Refusal::Pending: return QStringLiteral("%1 connections are opening at once, the limit").arg(limits.pending);
    case Refusal::PendingFromAddress:
        return QStringLiteral("%1 connections from it are opening at once, the limit").arg(limits.pendingPerAddress);
    }
    return {};
}

QString seconds(int ms) { return QString::number(ms / 1000.0); }

} // namespace

SocketDispatcher::SocketDispatcher(DispatcherSettings settings)
    : m_settings(std::move(settings))
    , m_admission({m_settings.maxConnections, m_settings.maxPending, m_settings.maxPendingPerAddress})
    , m_refusals(m_settings.log)
{
}

SocketDispatcher::~SocketDispatcher() { stop(); }

void SocketDispatcher::registerClass(const QUuid& clsid, SessionFactory factory)
{
    m_factories.insert(clsid, std::move(factory));
}

void SocketDispatcher::start()
{
    if (m_settings.tls.enabled() || !m_settings.tls.caFile.isEmpty() || !m_settings.tls.keyFile.isEmpty())
        m_tls = std::make_unique<tls::ServerContextSource>(m_settings.tls, m_settings.log,
                                                           std::chrono::milliseconds(m_settings.tlsRecheckMs));
    if (!m_tls && !m_settings.plainTcp && !isLoopback(m_settings.address))
        throw core::Error(QStringLiteral("Listening on %1 without TLS would let anyone who reaches the port call "
                                         "the server unencrypted: set [Dispatcher] CertificateFile and KeyFile "
                                         "(%2 makes them), or PlainTCP=true if plain TCP "
                                         "is wanted there")
                              .arg(m_settings.address, tls::certificateScript()));
    m_listener = net::Socket::listenOn(m_settings.address, m_settings.port);
    m_port = m_listener.localPort();
    m_stopping = false;
    m_acceptThread = std::thread([this] { acceptLoop(); });
}

void SocketDispatcher::stop()
{
    if (!m_acceptThread.joinable())
        return;
    m_stopping = true;
    m_listener.shutdown();
    m_acceptThread.join();
    m_listener.close();
    m_connections.shutDownAndJoin();
    m_refusals.flush(RefusalLog::Clock::time_point::max());
}

std::size_t SocketDispatcher::connectionCount() const { return m_connections.running(); }

void SocketDispatcher::acceptLoop()
{
    while (!m_stopping)
        net::guardedThreadWork("Dispatcher: accepting a connection", [this] { acceptOne(); });
}

void SocketDispatcher::acceptOne()
{
    net::Socket client;
    QString peer;
    try {
        client = m_listener.accept(acceptPollMs, &peer);
    } catch (const net::IoError&) {
        // Out of descriptors or the like: keep serving the sessions there are, and try again.
        std::this_thread::sleep_for(std::chrono::milliseconds(acceptPollMs));
    }
    m_connections.joinFinished();
    m_refusals.flush();
    if (!client.valid())
        return;
    Refusal refusal{};
    std::optional<ConnectionAdmission::Ticket> admitted = m_admission.admit(peer, refusal);
    if (!admitted)
        return refuseAtOnce(client, refusal, peer);
    // std::function wants a callable it can copy.
    auto ticket = std::make_shared<ConnectionAdmission::Ticket>(std::move(*admitted));
    m_connections.start(std::move(client), "Dispatcher: a connection",
                        [this, peer, ticket](net::Socket& s) { serve(s, peer, *ticket); });
}

// Said at once, without a thread or a session; the hello that may be waiting is read off first, so
// that closing does not reset the connection before the client has read why.
void SocketDispatcher::refuseAtOnce(net::Socket& socket, Refusal refusal, const QString& peerAddress)
{
    m_refusals.note(peerAddress, QStringLiteral("Refused"), refusalReason(refusal, m_admission.limits()));
    const QByteArray answer =
        wire::encodeError(std::nullopt, automation::E_FAIL, describe(refusalMessage(refusal, m_admission.limits())));
    // A TLS client cannot read a plain frame: it hears the connection end during its handshake.
    try {
        if (!m_tls)
            wire::writeFrame(socket, answer, 0);
    } catch (const net::IoError&) {
    }
    char scrap[4096];
    while (::recv(socket.fd(), scrap, sizeof scrap, MSG_DONTWAIT) > 0) {}
    socket.shutdown();
}

std::unique_ptr<net::Stream> SocketDispatcher::secure(net::Socket& socket, net::Deadline deadline) const
{
    const std::optional<unsigned char> first = socket.peekByte(deadline);
    if (!first)
        throw net::IoError(net::IoError::Kind::Closed, QStringLiteral("The connection was closed by the peer"));
    if (!m_tls) {
        // No frame begins so: its length would be hundreds of megabytes.
        if (tls::beginsHandshake(*first))
            throw tls::TlsError(QStringLiteral("the client asked for TLS, but this port serves plain TCP"));
        return nullptr;
    }
    if (!tls::beginsHandshake(*first)) {
        try {
            wire::writeFrame(
                socket,
                wire::encodeError(std::nullopt, automation::E_FAIL,
                                  describe(QStringLiteral("The application server takes TLS connections only: set "
                                                          "[Server] CAFile to the CA that signs its certificate"))),
                m_settings.writeTimeoutMs);
        } catch (const net::IoError&) {
        }
        throw tls::TlsError(QStringLiteral("the client spoke plain TCP to this TLS port"));
    }
    return tls::TlsStream::accept(m_tls->current(), socket, deadline);
}

void SocketDispatcher::serve(net::Socket& socket, const QString& peerAddress, ConnectionAdmission::Ticket& ticket)
{
    std::unique_ptr<net::Stream> stream;
    // Without TLS the hello's time-out counts from the start, its first byte included; with TLS the
    // handshake has its own, and the hello's counts from its end.
    net::Deadline hello = net::Deadline::in(m_settings.helloTimeoutMs);
    try {
        stream = secure(socket, m_tls ? net::Deadline::in(m_settings.handshakeTimeoutMs) : hello);
        if (stream)
            hello = net::Deadline::in(m_settings.helloTimeoutMs);
    } catch (const tls::TlsError& e) {
        m_refusals.note(peerAddress, QStringLiteral("Refused"), e.message());
        closeGently(socket);
        return;
    } catch (const net::IoError& e) {
        if (m_stopping)
            return; // ended by the stop, not by the client
        const bool silent = e.kind() == net::IoError::Kind::TimedOut;
        m_refusals.note(peerAddress, QStringLiteral("Dropped"),
                        !silent ? QStringLiteral("the client closed the connection before a word")
                        : m_tls
                            ? QStringLiteral("no TLS handshake within %1 s").arg(seconds(m_settings.handshakeTimeoutMs))
                            : QStringLiteral("no hello within %1 s").arg(seconds(m_settings.helloTimeoutMs)));
        return;
    }
    serveSession(stream ? *stream : socket, hello, peerAddress, ticket);
}

void SocketDispatcher::serveSession(net::Stream& socket, net::Deadline helloDeadline, const QString& peerAddress,
                                    ConnectionAdmission::Ticket& ticket)
{
    const int timeout = m_settings.writeTimeoutMs;
    auto refuse = [&](automation::HResult status, const ErrorInfo& info) {
        if (!ticket.isSession())
            m_refusals.note(peerAddress, QStringLiteral("Refused"), info.description);
        try {
            wire::writeFrame(socket, wire::encodeError(std::nullopt, status, info), timeout);
        } catch (const net::IoError&) {
        }
    };
    try {
        QByteArray helloFrame;
        try {
            helloFrame = wire::readFrame(socket, wire::maxRequestFrame, helloDeadline);
        } catch (const net::IoError& e) {
            if (m_stopping)
                return;
            m_refusals.note(peerAddress, QStringLiteral("Dropped"),
                            e.kind() == net::IoError::Kind::TimedOut
                                ? QStringLiteral("no whole hello within %1 s").arg(seconds(m_settings.helloTimeoutMs))
                                : QStringLiteral("the client closed the connection before its hello"));
            return;
        }
        const wire::Hello hello = wire::decodeHello(helloFrame);
        if (hello.version != wire::protocolVersion)
            return refuse(automation::E_FAIL,
                          describe(QStringLiteral("This server speaks protocol version %1, the client version %2")
                                       .arg(wire::protocolVersion)
                                       .arg(hello.version)));
        const QUuid clsid = QUuid::fromString(hello.clsid);
        const automation::Registry registry(m_settings.registryPath);
        auto factory = m_factories.constFind(clsid);
        if (clsid.isNull() || !automation::creatableThroughSockets(registry, clsid) ||
            factory == m_factories.constEnd())
            return refuse(
                automation::REGDB_E_CLASSNOTREG,
                describe(
                    QStringLiteral("Class %1 is not registered for the socket transport").arg(hello.clsid.left(64))));

        if (!ticket.promote())
            return refuse(automation::E_FAIL, describe(refusalMessage(Refusal::Sessions, m_admission.limits())));
        std::unique_ptr<Session> session;
        try {
            session = (*factory)(peerAddress);
        } catch (const ComError& e) {
            return refuse(e.status(), e.info());
        } catch (const std::exception& e) {
            return refuse(automation::E_UNEXPECTED, describe(QString::fromUtf8(e.what())));
        }
        wire::writeFrame(socket, wire::encodeWelcome(), timeout);
        serveRequests(socket, *session);
    } catch (const wire::ProtocolError& e) {
        refuse(automation::E_FAIL, describe(e.message()));
    } catch (const net::IoError&) {
        // The client went away or fell silent: the connection ends here.
    }
}

void SocketDispatcher::serveRequests(net::Stream& socket, Session& session)
{
    const int timeout = m_settings.writeTimeoutMs;
    for (;;) {
        const wire::Request request = wire::decodeRequest(
            wire::readFrame(socket, wire::maxRequestFrame, net::Socket::noTimeout, m_settings.frameTimeoutMs));
        QByteArray reply;
        if (const auto* call = std::get_if<wire::CallRequest>(&request)) {
            std::vector<Variant> args = call->args;
            try {
                const Variant result = session.invoke(call->name, call->kind, args);
                reply = wire::encodeResult(call->id, result, args);
            } catch (const ComError& e) {
                reply = wire::encodeError(call->id, e.status(), e.info(), &args);
            } catch (const std::exception& e) {
                reply =
                    wire::encodeError(call->id, automation::E_UNEXPECTED, describe(QString::fromUtf8(e.what())), &args);
            }
        } else if (const auto* fetch = std::get_if<wire::FetchRequest>(&request)) {
            Provider* provider = session.provider(fetch->provider);
            if (!provider) {
                reply = wire::encodeError(fetch->id, automation::E_FAIL,
                                          describe(QStringLiteral("Provider not found: %1").arg(fetch->provider)));
            } else {
                FrameSink sink(socket, fetch->id, timeout);
                try {
                    provider->provide(sink, fetch->params);
                    reply = wire::encodeEnd(fetch->id, sink.finish());
                } catch (const net::IoError&) {
                    throw;
                } catch (const std::exception& e) {
                    reply = wire::encodeError(fetch->id, automation::E_FAIL, describe(QString::fromUtf8(e.what())));
                }
            }
        } else if (const auto* list = std::get_if<wire::ProvidersRequest>(&request)) {
            reply = wire::encodeProviders(list->id, session.providerNames());
        } else {
            const auto& unknown = std::get<wire::UnknownRequest>(request);
            reply = wire::encodeError(unknown.id, automation::E_NOTIMPL,
                                      describe(QStringLiteral("Unknown request \"%1\"").arg(unknown.op.left(64))));
        }
        wire::writeFrame(socket, reply, timeout);
    }
}

} // namespace remote
