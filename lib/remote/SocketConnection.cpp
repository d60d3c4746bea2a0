#include "remote/SocketConnection.h"

#include "tls/TlsStream.h"
#include "wire/Frame.h"

namespace remote {

using automation::ComError;
using core::Variant;

Variant AppServer::call(const QString& name, std::vector<Variant>& args)
{
    return m_connection->invoke(name, automation::InvokeKind::Method, args);
}

Variant AppServer::get(const QString& name)
{
    std::vector<Variant> none;
    return m_connection->invoke(name, automation::InvokeKind::PropertyGet, none);
}

void AppServer::put(const QString& name, const Variant& value)
{
    std::vector<Variant> args{value};
    m_connection->invoke(name, automation::InvokeKind::PropertyPut, args);
}

QString SocketConnection::where() const { return QStringLiteral("%1:%2").arg(address).arg(port); }

net::Stream& SocketConnection::stream()
{
    if (m_secure)
        return *m_secure;
    return m_socket;
}

void SocketConnection::broken(const QString& why)
{
    close();
    throw ConnectionError(
        QStringLiteral("The connection to the application server at %1 was lost: %2").arg(where(), why));
}

void SocketConnection::open()
{
    if (connected())
        return;
    std::optional<tls::Context> context;
    try {
        if (tls.enabled() || !tls.certificateFile.isEmpty() || !tls.keyFile.isEmpty())
            context = tls::Context::forClient(tls);
    } catch (const tls::ConfigError& e) {
        throw SecureConnectionError(e.message());
    }
    // In TLS 1.3 the server judges the client's certificate after the client's handshake is done: its
    // refusal arrives in place of the welcome.
    const auto refusedSecurely = [this](const tls::TlsError& e) {
        close();
        throw SecureConnectionError(
            QStringLiteral("No secure connection to the application server at %1: %2").arg(where(), e.message()));
    };
    try {
        m_socket = net::Socket::connectTo(address, port, connectTimeoutMs);
        if (context)
            m_secure = tls::TlsStream::connect(*context, m_socket, address, net::Deadline::in(connectTimeoutMs));
        else if (beforePlainHello)
            beforePlainHello(m_socket.peerAddress());
    } catch (const tls::TlsError& e) {
        refusedSecurely(e);
    } catch (const net::IoError& e) {
        close();
        throw ConnectionError(e.message());
    } catch (const core::Error& e) {
        close();
        throw ConnectionError(e.message());
    }
    try {
        wire::writeFrame(stream(), wire::encodeHello(wire::Hello{wire::protocolVersion, serverGuid, serverName}),
                         responseTimeoutMs);
        const wire::Response r = wire::decodeResponse(
            wire::readFrame(stream(), wire::maxResponseFrame, responseTimeoutMs, responseTimeoutMs));
        if (r.op == wire::Response::Op::Error) {
            close();
            throw ComError(r.status, r.error);
        }
        if (r.op != wire::Response::Op::Welcome || r.version != wire::protocolVersion)
            broken(QStringLiteral("the server does not speak this protocol"));
    } catch (const tls::TlsError& e) {
        refusedSecurely(e);
    } catch (const net::IoError& e) {
        broken(e.message());
    } catch (const wire::ProtocolError& e) {
        broken(e.message());
    }
    if (afterConnect)
        afterConnect();
}

void SocketConnection::close()
{
    m_secure.reset();
    m_socket.close();
}

void SocketConnection::send(const wire::Request& request)
{
    if (!connected())
        throw ConnectionError(QStringLiteral("Not connected to the application server"));
    try {
        wire::writeFrame(stream(), wire::encodeRequest(request), responseTimeoutMs);
    } catch (const net::IoError& e) {
        broken(e.message());
    }
}

wire::Response SocketConnection::receive(quint64 id, wire::RowsTarget* rows, std::size_t rowWidth)
{
    try {
        wire::Response r = wire::decodeResponse(
            wire::readFrame(stream(), wire::maxResponseFrame, responseTimeoutMs, responseTimeoutMs), rows, rowWidth);
        // An error of no id is the server's last word before it closes: its reason is the reason.
        if (!r.id && r.op == wire::Response::Op::Error)
            broken(r.error.description);
        if (r.id != id)
            broken(QStringLiteral("an answer to another request arrived"));
        return r;
    } catch (const net::IoError& e) {
        broken(e.message());
    } catch (const wire::ProtocolError& e) {
        broken(e.message());
    }
}

Variant SocketConnection::invoke(const QString& name, automation::InvokeKind kind, std::vector<Variant>& args)
{
    const quint64 id = m_nextId++;
    send(wire::CallRequest{id, name, kind, args});
    const wire::Response r = receive(id);
    if (r.op != wire::Response::Op::Result && r.op != wire::Response::Op::Error)
        broken(QStringLiteral("an unexpected answer to a call"));
    // A failed call hands its by-reference arguments back too (its out-parameters empty).
    for (const auto& [index, value] : r.byRef)
        if (index < args.size() && args[index].isByRef())
            args[index] = Variant(value).setByRef(true);
    if (r.op == wire::Response::Op::Error)
        throw ComError(r.status, r.error);
    return r.value;
}

void SocketConnection::fetchInto(const QString& provider, const wire::FetchParams& params, wire::RowsReceiver& receiver)
{
    const quint64 id = m_nextId++;
    send(wire::FetchRequest{id, provider, params});
    wire::Response r = receive(id);
    if (r.op == wire::Response::Op::Error)
        throw ComError(r.status, r.error);
    if (r.op != wire::Response::Op::Fields)
        broken(QStringLiteral("an unexpected answer to a fetch"));
    const std::size_t width = r.fields.size();
    receiver.fields(std::move(r.fields));
    struct Counted final : wire::RowsTarget {
        explicit Counted(wire::RowsTarget& target)
            : to(target)
        {
        }
        core::CellSink& beginRow() override
        {
            ++rows;
            return to.beginRow();
        }
        wire::RowsTarget& to;
        quint64 rows = 0;
    } counted(receiver);
    for (;;) {
        r = receive(id, &counted, width);
        if (r.op == wire::Response::Op::Rows)
            continue;
        if (r.op == wire::Response::Op::Error) // the server failed part way: nothing of the fetch is kept
            throw ComError(r.status, r.error);
        if (r.op != wire::Response::Op::End)
            broken(QStringLiteral("an unexpected answer to a fetch"));
        break;
    }
    if (counted.rows != r.count)
        broken(QStringLiteral("%1 rows arrived of %2").arg(counted.rows).arg(r.count));
}

wire::FetchedRows SocketConnection::fetch(const QString& provider, const wire::FetchParams& params)
{
    struct Whole final : wire::RowsReceiver {
        wire::FetchedRows all;
        wire::VariantRows values{all.values};
        void fields(std::vector<wire::FieldInfo> fields) override { all.fields = std::move(fields); }
        core::CellSink& beginRow() override
        {
            ++all.rowCount;
            return values.beginRow();
        }
    } whole;
    fetchInto(provider, params, whole);
    return std::move(whole.all);
}

QStringList SocketConnection::providerNames()
{
    const quint64 id = m_nextId++;
    send(wire::ProvidersRequest{id});
    const wire::Response r = receive(id);
    if (r.op == wire::Response::Op::Error)
        throw ComError(r.status, r.error);
    return r.names;
}

} // namespace remote
