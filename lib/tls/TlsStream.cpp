/*
 * Runs TLS over an already connected socket, with deadlines, and turns OpenSSL's failures into
 * messages that tell a user what to check. accept and connect build the stream, which makes the
 * socket non-blocking, and complete the handshake before returning it. Handshake, reads and writes
 * share one pattern: clear the error queue, call OpenSSL, and on anything but success go to
 * waitOrThrow, which either waits for the socket or hands over to fail. The verify callback leaves
 * the refused certificate's name in m_refusedName, where verifyFailure picks it up.
 */
#include "tls/TlsStream.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>

namespace tls {

namespace {

// The whole name, with its length: a NUL inside it must not cut the text that is logged short.
QString commonName(X509* certificate)
{
    // Takes the first common name in the subject. No certificate, or a subject without such a
    // name, gives an empty string.
    X509_NAME* subject = certificate ? X509_get_subject_name(certificate) : nullptr;
    const int at = subject ? X509_NAME_get_index_by_NID(subject, NID_commonName, -1) : -1;
    if (at < 0)
        return {};
    unsigned char* utf8 = nullptr;
    const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(X509_NAME_get_entry(subject, at)));
    if (length < 0)
        return {};
    // At most 256 bytes are kept, since the peer chooses this text and it ends up in messages.
    const QString name = QString::fromUtf8(reinterpret_cast<const char*>(utf8), std::min(length, 256));
    OPENSSL_free(utf8);
    return name;
}

// Keeps the name of the certificate that was refused, for the message. A revocation list was in date
// when it was read (Context checks it): once it runs out, it still says which workstations are
// revoked, and the server logs that a new one is due, where refusing every workstation would send
// each looking at its own certificate.
int rememberRefused(int ok, X509_STORE_CTX* store)
{
    // OpenSSL calls this during chain verification with ok = 0 for a problem found; returning 1
    // overrules that problem and verification goes on.
    if (ok)
        return ok;
    auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    // Forgives this one error and no other: a certificate that the outdated list names still comes
    // back as revoked and is refused.
    if (ssl && SSL_is_server(ssl) && X509_STORE_CTX_get_error(store) == X509_V_ERR_CRL_HAS_EXPIRED)
        return 1;
    // The app data is the stream's m_refusedName, set in the constructor. The first refused
    // certificate stays, as later calls find the name filled.
    if (auto* name = ssl ? static_cast<QString*>(SSL_get_app_data(ssl)) : nullptr; name && name->isEmpty())
        *name = commonName(X509_STORE_CTX_get_current_cert(store));
    return ok;
}

// OpenSSL's own socket BIO writes without MSG_NOSIGNAL: a client gone during an answer would end the
// whole server with SIGPIPE. This one is the same socket I/O with the flag.
int fdOf(BIO* bio) { return static_cast<int>(reinterpret_cast<std::intptr_t>(BIO_get_data(bio))); }

// Returns 1 with the count, or 0. With the retry flag set, SSL_get_error makes
// SSL_ERROR_WANT_WRITE of the 0 and the caller polls; without it the failure is final and errno
// tells why.
int bioWrite(BIO* bio, const char* data, std::size_t n, std::size_t* written)
{
    // A retry flag left from an earlier call would make a broken connection look like one worth
    // waiting for.
    BIO_clear_retry_flags(bio);
    const ssize_t r = ::send(fdOf(bio), data, n, MSG_NOSIGNAL);
    if (r >= 0) {
        *written = static_cast<std::size_t>(r);
        return 1;
    }
    if (errno == EAGAIN || errno == EINTR)
        BIO_set_retry_write(bio);
    return 0;
}

int bioRead(BIO* bio, char* data, std::size_t n, std::size_t* got)
{
    BIO_clear_retry_flags(bio);
    const ssize_t r = ::recv(fdOf(bio), data, n, 0);
    if (r > 0) {
        *got = static_cast<std::size_t>(r);
        return 1;
    }
    // recv gives 0 once the peer has closed. The flag lets bioCtrl answer OpenSSL's question
    // whether the input has ended, so an end is told apart from an error.
    if (r == 0)
        BIO_set_flags(bio, BIO_FLAGS_IN_EOF);
    else if (errno == EAGAIN || errno == EINTR)
        BIO_set_retry_read(bio);
    return 0;
}

// Flush must report success although nothing is buffered here: OpenSSL flushes during the
// handshake and takes 0 as a failure. Other commands get 0, for "not supported".
long bioCtrl(BIO* bio, int command, long, void*)
{
    if (command == BIO_CTRL_FLUSH)
        return 1;
    if (command == BIO_CTRL_EOF)
        return BIO_test_flags(bio, BIO_FLAGS_IN_EOF) ? 1 : 0;
    return 0;
}

// The method table is built once, on first use, and shared by all connections; C++ makes that
// initialisation thread-safe. The BIO merely borrows the descriptor: no destroy callback is set,
// so freeing the BIO does not close the socket.
BIO* socketBio(int fd)
{
    static BIO_METHOD* const method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "tarvik socket");
        BIO_meth_set_write_ex(m, bioWrite);
        BIO_meth_set_read_ex(m, bioRead);
        BIO_meth_set_ctrl(m, bioCtrl);
        return m;
    }();
    BIO* bio = BIO_new(method);
    if (bio) {
        // The descriptor itself is stored in the data pointer, not an address; fdOf casts it back.
        BIO_set_data(bio, reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)));
        BIO_set_init(bio, 1);
    }
    return bio;
}

// What comes out when plain bytes are read as a TLS record header. An answer starting "HTTP/"
// would have type 'H', version 0x5454 and length 0x502F = 20527, more than a record may hold.
bool notTls(int reason)
{
    return reason == SSL_R_WRONG_VERSION_NUMBER || reason == SSL_R_PACKET_LENGTH_TOO_LONG ||
           reason == SSL_R_HTTP_REQUEST || reason == SSL_R_UNKNOWN_PROTOCOL;
}

// The two sides have no version in common, given the floor of TLS 1.2 that newContext sets.
bool tooOld(int reason)
{
    return reason == SSL_R_UNSUPPORTED_PROTOCOL || reason == SSL_R_NO_PROTOCOLS_AVAILABLE ||
           reason == SSL_R_VERSION_TOO_LOW;
}

// The verification results of a certificate that the trusted CA did not sign.
bool notSignedByTheCA(long result)
{
    switch (result) {
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_SIGNATURE_FAILURE: return true;
    // Expiry, revocation and a wrong host name are not questions of the signer; verifyFailure
    // words them itself.
    default: return false;
    }
}

} // namespace

TlsStream::TlsStream(const Context& context, net::Socket& socket)
    : m_context(context)
    , m_socket(socket)
    , m_ssl(SSL_new(context.native()))
{
    BIO* bio = m_ssl ? socketBio(socket.fd()) : nullptr;
    if (!bio) {
        // The destructor does not run for an object whose constructor throws, so the SSL is freed
        // here. Null is allowed, for when SSL_new failed.
        SSL_free(m_ssl);
        throw TlsError(QStringLiteral("Cannot set up TLS on the connection"));
    }
    // One BIO serves both directions; passed twice in the same call, it costs a single reference.
    SSL_set_bio(m_ssl, bio, bio); // the SSL owns it now
    // The SSL keeps the address of this member, so the stream must not move in memory while the
    // SSL lives. accept and connect hand it out by unique_ptr.
    SSL_set_app_data(m_ssl, &m_refusedName);
    // Setting the callback sets the mode too, so the context's mode is passed through. A fixed
    // value here would undo what forServer decided about client certificates.
    SSL_set_verify(m_ssl, SSL_CTX_get_verify_mode(context.native()), rememberRefused);
    ::fcntl(socket.fd(), F_SETFL, ::fcntl(socket.fd(), F_GETFL) | O_NONBLOCK);
}

// Frees the BIO with the SSL. No close_notify is sent.
TlsStream::~TlsStream() { SSL_free(m_ssl); }

std::unique_ptr<TlsStream> TlsStream::accept(const Context& context, net::Socket& socket, net::Deadline deadline)
{
    std::unique_ptr<TlsStream> s(new TlsStream(context, socket));
    // The role has to be set before SSL_do_handshake, which otherwise does not know which side to
    // play.
    SSL_set_accept_state(s->m_ssl);
    s->handshake(deadline);
    return s;
}

std::unique_ptr<TlsStream> TlsStream::connect(const Context& context, net::Socket& socket, const QString& serverName,
                                              net::Deadline deadline)
{
    std::unique_ptr<TlsStream> s(new TlsStream(context, socket));
    // Kept for the message of verifyFailure when the certificate is made out for another host.
    s->m_serverName = serverName;
    const QByteArray name = serverName.toUtf8();
    // Sized for the larger IPv6 form. The bytes are not used; what matters is whether the text
    // parses as an address.
    unsigned char raw[sizeof(in6_addr)];
    const bool isAddress =
        ::inet_pton(AF_INET, name.constData(), raw) == 1 || ::inet_pton(AF_INET6, name.constData(), raw) == 1;
    // A name is sent to the server (SNI) and compared with the names in its certificate. SNI does
    // not carry addresses, so an address is compared with the certificate's IP entries alone.
    // Without this step a certificate of the right CA would pass for any host. Both settings must
    // be in place before the handshake.
    if (!isAddress) {
        // SSL_set_tlsext_host_name() without its C cast
        SSL_ctrl(s->m_ssl, SSL_CTRL_SET_TLSEXT_HOSTNAME, TLSEXT_NAMETYPE_host_name,
                 const_cast<char*>(name.constData()));
        SSL_set1_host(s->m_ssl, name.constData());
    } else {
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(s->m_ssl), name.constData());
    }
    SSL_set_connect_state(s->m_ssl);
    s->handshake(deadline);
    return s;
}

void TlsStream::handshake(net::Deadline deadline)
{
    for (;;) {
        // SSL_get_error also looks at this thread's queue: an old entry, perhaps from another
        // connection, would turn a harmless "want read" into a fatal error.
        ERR_clear_error();
        const int r = SSL_do_handshake(m_ssl);
        if (r == 1)
            return;
        waitOrThrow(r, deadline, true);
    }
}

// Returns when the socket is ready for the call to be repeated; otherwise it throws. r must be the
// result of the last OpenSSL call on m_ssl, with no other in between.
void TlsStream::waitOrThrow(int r, net::Deadline deadline, bool handshaking)
{
    const int e = SSL_get_error(m_ssl, r);
    if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE)
        fail(e, handshaking);
    // The direction comes from OpenSSL, not from the operation: a read may have to send first, and
    // a write may have to receive. The time left is asked for anew in each round, so many short
    // waits still count against the one deadline.
    if (!net::waitFor(m_socket.fd(), e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT, deadline.remainingMs()))
        throw net::IoError(net::IoError::Kind::TimedOut,
                           handshaking                ? QStringLiteral("The TLS handshake was not done in time")
                           : e == SSL_ERROR_WANT_READ ? QStringLiteral("The peer did not send what it began in time")
                                                      : QStringLiteral("The peer did not take the data in time"));
}

// Never returns normally. The order of the tests counts: a closed connection first, then alerts
// sent by the peer, then what this side found wrong, and last OpenSSL's own text.
void TlsStream::fail(int sslError, bool handshaking)
{
    const bool server = m_context.isServer();
    const QString peer = server ? QStringLiteral("the client") : QStringLiteral("the server");
    // Saved before the calls below can change errno. The queued code is a plain number and stays
    // usable after the queue is cleared.
    const int systemError = errno;
    const unsigned long queued = ERR_peek_error();
    const int reason = ERR_GET_REASON(queued);
    ERR_clear_error();
    // An orderly close_notify and a bare end of the connection count alike. Depending on the
    // OpenSSL version, the bare end shows as a system error with an empty queue or as an error
    // code of its own.
    const bool eof = (sslError == SSL_ERROR_SYSCALL && queued == 0) || sslError == SSL_ERROR_ZERO_RETURN ||
                     (sslError == SSL_ERROR_SSL && reason == SSL_R_UNEXPECTED_EOF_WHILE_READING);
    if (eof || (sslError == SSL_ERROR_SYSCALL && (systemError == ECONNRESET || systemError == EPIPE))) {
        // Once data flows, a close is an ordinary event and gets Kind::Closed. During the
        // handshake it usually points to a mismatch between the two sides, so it is explained.
        if (!handshaking)
            throw net::IoError(net::IoError::Kind::Closed, QStringLiteral("The connection was closed by the peer"));
        throw TlsError(server ? QStringLiteral("the client closed the connection during the TLS handshake")
                              : QStringLiteral("the server ended the connection during the TLS handshake: on this "
                                               "port it serves plain TCP (or serves its limit of connections)"));
    }
    if (sslError == SSL_ERROR_SYSCALL)
        throw net::IoError(
            net::IoError::Kind::Failed,
            QStringLiteral("The connection failed: %1").arg(QString::fromLocal8Bit(std::strerror(systemError))));
    // OpenSSL reports an alert from the peer as the offset plus the alert's number: with the
    // offset of 1000, reason 1048 is alert 48, unknown CA.
    if (reason >= SSL_AD_REASON_OFFSET)
        throw TlsError(alertFromPeer(reason - SSL_AD_REASON_OFFSET));
    if (reason == SSL_R_PEER_DID_NOT_RETURN_A_CERTIFICATE)
        throw TlsError(QStringLiteral("the client presented no certificate; this server takes only clients with a "
                                      "certificate signed by its CA"));
    // This reason just says that verification failed; the verify result holds the cause.
    if (reason == SSL_R_CERTIFICATE_VERIFY_FAILED)
        throw TlsError(verifyFailure(SSL_get_verify_result(m_ssl)));
    if (notTls(reason))
        throw TlsError(server ? QStringLiteral("the client does not speak TLS")
                              : QStringLiteral("the server does not answer in TLS on this port: it serves plain TCP"));
    if (tooOld(reason))
        throw TlsError(QStringLiteral("%1 offers no TLS version of 1.2 or newer").arg(peer));
    const char* text = ERR_reason_error_string(queued);
    throw TlsError(QStringLiteral("TLS failed: %1").arg(text ? QString::fromLatin1(text) : QStringLiteral("unknown")));
}

QString TlsStream::verifyFailure(long result) const
{
    // The leading space belongs to the name, so the texts read well either way: 'certificate "pc7"
    // has expired' or 'certificate has expired'.
    const QString name = m_refusedName.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(m_refusedName);
    if (m_context.isServer()) {
        switch (result) {
        case X509_V_ERR_CERT_HAS_EXPIRED: return QStringLiteral("the client's certificate%1 has expired").arg(name);
        case X509_V_ERR_CERT_NOT_YET_VALID:
            return QStringLiteral("the client's certificate%1 is not valid yet").arg(name);
        case X509_V_ERR_CERT_REVOKED:
            return QStringLiteral("the client's certificate%1 has been revoked ([Dispatcher] CRLFile)").arg(name);
        // The fault lies with the list, not with this client, so the client's name is left out.
        case X509_V_ERR_UNABLE_TO_GET_CRL:
        case X509_V_ERR_CRL_HAS_EXPIRED:
        case X509_V_ERR_CRL_NOT_YET_VALID:
        case X509_V_ERR_CRL_SIGNATURE_FAILURE:
            return QStringLiteral("the revocation list ([Dispatcher] CRLFile) cannot be used: %1")
                .arg(QString::fromLatin1(X509_verify_cert_error_string(result)));
        default:
            if (notSignedByTheCA(result))
                return QStringLiteral(
                           "the client's certificate%1 is not signed by this server's CA ([Dispatcher] CAFile)")
                    .arg(name);
            // Both values go into one arg() call, which replaces them in a single pass: a "%2"
            // inside a certificate's name stays as it is.
            return QStringLiteral("the client's certificate%1 was not accepted: %2")
                .arg(name, QString::fromLatin1(X509_verify_cert_error_string(result)));
        }
    }
    switch (result) {
    // The outcome of the host or address check that connect() set up. The signer may well be the
    // right one.
    case X509_V_ERR_HOSTNAME_MISMATCH:
    case X509_V_ERR_IP_ADDRESS_MISMATCH:
        return QStringLiteral("the server's certificate%1 is not made out for \"%2\": check [Server] Address")
            .arg(name, m_serverName);
    case X509_V_ERR_CERT_HAS_EXPIRED: return QStringLiteral("the server's certificate%1 has expired").arg(name);
    case X509_V_ERR_CERT_NOT_YET_VALID: return QStringLiteral("the server's certificate%1 is not valid yet").arg(name);
    default:
        if (notSignedByTheCA(result))
            return QStringLiteral("the server's certificate%1 is not signed by the CA in [Server] CAFile").arg(name);
        return QStringLiteral("the server's certificate%1 was not accepted: %2")
            .arg(name, QString::fromLatin1(X509_verify_cert_error_string(result)));
    }
}

// An alert is a bare number, so the likely cause is worded from this side's role. In TLS 1.3 the
// client completes its handshake before the server has judged its certificate, so a refusal may
// arrive with the first read; fail() therefore comes here whether or not it is still handshaking.
QString TlsStream::alertFromPeer(int alert) const
{
    if (m_context.isServer()) {
        switch (alert) {
        case SSL_AD_UNKNOWN_CA:
            return QStringLiteral("the client does not trust this server's certificate: it is not signed by the CA "
                                  "in the client's [Server] CAFile");
        case SSL_AD_BAD_CERTIFICATE:
            return QStringLiteral("the client refused this server's certificate (is it made out for the name or "
                                  "address the client uses?)");
        case SSL_AD_CERTIFICATE_EXPIRED:
            return QStringLiteral("the client refused this server's certificate: it has expired");
        default:
            return QStringLiteral("the client ended the TLS handshake: %1")
                .arg(QString::fromLatin1(SSL_alert_desc_string_long(alert)));
        }
    }
    switch (alert) {
    // A missing client certificate is answered with the first alert in TLS 1.3 and with the
    // general second one in TLS 1.2.
    case SSL_AD_CERTIFICATE_REQUIRED:
    case SSL_AD_HANDSHAKE_FAILURE:
        return QStringLiteral("the server takes only workstations with a certificate signed by its CA: set "
                              "[Server] CertificateFile and KeyFile");
    case SSL_AD_CERTIFICATE_EXPIRED:
        return QStringLiteral("the server refused this workstation's certificate: it has expired");
    case SSL_AD_CERTIFICATE_REVOKED:
        return QStringLiteral("the server refused this workstation's certificate: it has been revoked");
    case SSL_AD_UNKNOWN_CA:
        return QStringLiteral("the server refused this workstation's certificate: it is not signed by the "
                              "server's CA");
    case SSL_AD_BAD_CERTIFICATE:
    case SSL_AD_UNSUPPORTED_CERTIFICATE:
    case SSL_AD_CERTIFICATE_UNKNOWN: return QStringLiteral("the server refused this workstation's certificate");
    case SSL_AD_PROTOCOL_VERSION: return QStringLiteral("the server offers no TLS version of 1.2 or newer");
    default:
        return QStringLiteral("the server ended the TLS connection: %1")
            .arg(QString::fromLatin1(SSL_alert_desc_string_long(alert)));
    }
}

// Repeats the transfer until all n bytes are through; n = 0 returns without calling OpenSSL. A
// record holds at most 16384 bytes, so a write of 40000 may go as 16384, 16384 and 7232. If it
// throws, some of the bytes may already have been transferred, and the caller is not told how
// many.
template <class Bytes, class Transfer>
void TlsStream::transferAll(Bytes* p, std::size_t n, net::Deadline deadline, Transfer transfer)
{
    while (n > 0) {
        ERR_clear_error();
        std::size_t done = 0;
        const int r = transfer(m_ssl, p, n, &done);
        if (r == 1) {
            p += done;
            n -= done;
            continue;
        }
        // p and n stay unchanged here, as OpenSSL wants an unfinished write repeated with the same
        // data.
        waitOrThrow(r, deadline, false);
    }
}

void TlsStream::readExact(void* buffer, std::size_t n, net::Deadline deadline)
{
    transferAll(static_cast<char*>(buffer), n, deadline, SSL_read_ex);
}

bool TlsStream::waitReadable(int timeoutMs)
{
    // Read-ahead may have taken bytes off the socket already, and poll() would not see them: the
    // wait could run out with data at hand. True can also mean part of a record, so the read that
    // follows may still have to wait.
    if (SSL_has_pending(m_ssl))
        return true;
    return net::waitFor(m_socket.fd(), POLLIN, timeoutMs);
}

// The unnamed flag has no effect: nothing is held back here, and data goes to the socket as it is
// encrypted.
void TlsStream::writeAll(const void* buffer, std::size_t n, net::Deadline deadline, bool)
{
    transferAll(static_cast<const char*>(buffer), n, deadline, SSL_write_ex);
}

// Ends the connection below TLS, without a close_notify. A peer that uses this class sees
// Kind::Closed, as fail() accepts a bare end.
void TlsStream::shutdown() { m_socket.shutdown(); }

QString TlsStream::peerName() const
{
    // Adds a reference, which X509_free gives back. Null when the peer presented no certificate;
    // the name is then empty.
    X509* peer = SSL_get1_peer_certificate(m_ssl);
    const QString name = commonName(peer);
    X509_free(peer);
    return name;
}

} // namespace tls
