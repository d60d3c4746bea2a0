#pragma once

// A TLS connection over a connected net::Socket, read and written whole by deadlines like the socket
// itself. The handshake has a deadline of its own. The socket must outlive the stream; the stream
// sets it non-blocking. One thread uses the stream; shutdown() may come from another.

#include "net/Socket.h"
#include "tls/TlsContext.h"
#include "tls/TlsError.h"

#include <memory>

struct ssl_st;

namespace tls {

class TlsStream final : public net::Stream {
public:
    // The server's and the client's handshake. The client checks the server's certificate against
    // serverName (a host name or a dotted address). Both throw TlsError with why the other side or
    // its certificate was not accepted, or net::IoError when the connection broke or timed out.
    static std::unique_ptr<TlsStream> accept(const Context& context, net::Socket& socket, net::Deadline deadline);
    static std::unique_ptr<TlsStream> connect(const Context& context, net::Socket& socket, const QString& serverName,
                                              net::Deadline deadline);
    ~TlsStream() override;
    TlsStream(const TlsStream&) = delete;
    TlsStream& operator=(const TlsStream&) = delete;

    void readExact(void* buffer, std::size_t n, net::Deadline deadline) override;
    using Stream::readExact;
    bool waitReadable(int timeoutMs) override;
    void writeAll(const void* buffer, std::size_t n, net::Deadline deadline, bool more = false) override;
    using Stream::writeAll;
    void shutdown() override;

    // The common name of the peer's certificate; empty when it sent none.
    QString peerName() const;

private:
    TlsStream(const Context& context, net::Socket& socket);
    void handshake(net::Deadline deadline);
    // Waits as OpenSSL asks after result r; throws for anything but "wait and try again".
    void waitOrThrow(int r, net::Deadline deadline, bool handshaking);
    // Reads or writes all n bytes with SSL_read_ex or SSL_write_ex, waiting as OpenSSL asks.
    template <class Bytes, class Transfer>
    void transferAll(Bytes* p, std::size_t n, net::Deadline deadline, Transfer transfer);
    [[noreturn]] void fail(int sslError, bool handshaking);
    QString verifyFailure(long result) const;
    QString alertFromPeer(int alert) const;

    Context m_context;
    net::Socket& m_socket;
    ssl_st* m_ssl = nullptr;
    QString m_serverName;  // the client's: the name the server's certificate must carry
    QString m_refusedName; // the common name of the certificate the handshake refused
};

} // namespace tls
