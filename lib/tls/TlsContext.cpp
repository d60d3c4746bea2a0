/*
 * Turns the file names of a server or client configuration into a ready SSL_CTX, or throws
 * ConfigError with text that names the setting at fault. forServer and forClient check first that
 * the settings fit together, then let newContext set protocol and ciphers, and pass the same
 * SSL_CTX through the loaders. The order matters on the server: loadCa fills the certificate store
 * that loadCrl searches for the signer of a revocation list. The loaders report OpenSSL's reason
 * through lastOpenSslError, which also empties the thread's error queue.
 */
#include "tls/TlsContext.h"

#include "core/PrivateFile.h"
#include "tls/TlsError.h"

#include <QFile>
#include <QFileInfo>
#include <ctime>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <vector>

namespace tls {

namespace {

// Takes the earliest queued error, usually the root cause, and drops the rest, so that a later
// failure on this thread is not explained with leftovers of this one.
QString lastOpenSslError()
{
    const unsigned long e = ERR_get_error();
    ERR_clear_error();
    if (e == 0)
        return QStringLiteral("unknown error");
    // Null for a code that has no text of its own; the bare number is shown then.
    const char* reason = ERR_reason_error_string(e);
    return reason ? QString::fromLatin1(reason) : QStringLiteral("error %1").arg(e);
}

// Run before OpenSSL opens the file, so that a wrong path gets a plain message with the setting's
// name. A directory fails too, since isFile() is false for it.
void checkReadable(const QString& path, const QString& setting)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        throw ConfigError(QStringLiteral("%1: cannot read the file \"%2\"").arg(setting, path));
}

// The caller owns the result. Both callers wrap it in a Context at once, so a loader that throws
// later does not leak it.
SSL_CTX* newContext(bool server)
{
    SSL_CTX* ctx = SSL_CTX_new(server ? TLS_server_method() : TLS_client_method());
    if (!ctx)
        throw ConfigError(QStringLiteral("Cannot set up TLS: %1").arg(lastOpenSslError()));
    // The floor for both sides. A peer that offers less fails the handshake, which TlsStream words
    // through tooOld().
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // AEAD with forward secrecy only; AES-128-GCM first, the cheapest on processors with AES
    // instructions, as a list of 100 000 rows shows.
    SSL_CTX_set_ciphersuites(ctx, "TLS_AES_128_GCM_SHA256:TLS_AES_256_GCM_SHA384:TLS_CHACHA20_POLY1305_SHA256");
    // The TLS 1.2 ciphers; the call above governs TLS 1.3 alone, so a change of policy has to be
    // made in both lists.
    SSL_CTX_set_cipher_list(ctx, "ECDHE+AESGCM:ECDHE+CHACHA20");
    // With partial writes a large SSL_write_ex may succeed after one record and report fewer bytes
    // than asked: callers must advance and call again, as TlsStream::transferAll does.
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // Frames are read a few bytes at a time: read whole records off the socket instead.
    SSL_CTX_set_read_ahead(ctx, 1);
    return ctx;
}

// Both names empty means no certificate, as for a client whose server asks for none. With one of
// them set and the other empty it throws before any file is touched.
void loadCertificateAndKey(SSL_CTX* ctx, const QString& certificate, const QString& key, const QString& section)
{
    const QString certificateSetting = QStringLiteral("[%1] CertificateFile").arg(section);
    const QString keySetting = QStringLiteral("[%1] KeyFile").arg(section);
    if (certificate.isEmpty() != key.isEmpty())
        throw ConfigError(
            QStringLiteral("%1 and %2 are set together or not at all").arg(certificateSetting, keySetting));
    if (certificate.isEmpty())
        return;
    checkReadable(certificate, certificateSetting);
    // Checked and read at once, from the same descriptor: a file put in the key's place meanwhile is
    // not loaded.
    QByteArray pem;
    try {
        pem = core::readPrivateFile(key, QStringLiteral("%1: the key file \"%2\"").arg(keySetting, key));
    } catch (const core::Error& e) {
        // Given the type that callers of forServer and forClient are told to expect; the text is
        // kept.
        throw ConfigError(e.message());
    }
    // The file starts with the side's own certificate, followed by the intermediate ones, which
    // are sent along in the handshake.
    if (SSL_CTX_use_certificate_chain_file(ctx, QFile::encodeName(certificate).constData()) != 1)
        throw ConfigError(QStringLiteral("%1: \"%2\" holds no usable certificate: %3")
                              .arg(certificateSetting, certificate, lastOpenSslError()));
    // The BIO reads straight from pem without copying it, so pem must stay untouched until
    // BIO_free. That is why the wipe comes after it.
    BIO* in = BIO_new_mem_buf(pem.constData(), static_cast<int>(pem.size()));
    EVP_PKEY* privateKey = in ? PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr) : nullptr;
    BIO_free(in);
    // Wiped before the result is looked at, so that the key's text is overwritten on the failing
    // path as well. OPENSSL_cleanse is not optimised away as a plain memset could be.
    OPENSSL_cleanse(pem.data(), static_cast<std::size_t>(pem.size()));
    const bool used = privateKey && SSL_CTX_use_PrivateKey(ctx, privateKey) == 1;
    // The SSL_CTX holds a reference of its own, so this one is dropped on success and failure
    // alike; null is allowed.
    EVP_PKEY_free(privateKey);
    if (!used)
        throw ConfigError(
            QStringLiteral("%1: \"%2\" holds no usable private key: %3").arg(keySetting, key, lastOpenSslError()));
    if (SSL_CTX_check_private_key(ctx) != 1)
        throw ConfigError(
            QStringLiteral("%1: \"%2\" is not the key of the certificate in \"%3\"").arg(keySetting, key, certificate));
}

void loadCa(SSL_CTX* ctx, const QString& ca, const QString& setting)
{
    checkReadable(ca, setting);
    if (SSL_CTX_load_verify_file(ctx, QFile::encodeName(ca).constData()) != 1)
        throw ConfigError(
            QStringLiteral("%1: \"%2\" holds no usable CA certificate: %3").arg(setting, ca, lastOpenSslError()));
}

// A missing or malformed time gives a null QDateTime, which loadCrl takes as "no end".
QDateTime asDateTime(const ASN1_TIME* time)
{
    std::tm t{};
    if (!time || ASN1_TIME_to_tm(time, &t) != 1)
        return {};
    // std::tm counts years from 1900 and months from 0: tm_year 126 and tm_mon 11 become December
    // 2026.
    return QDateTime(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday), QTime(t.tm_hour, t.tm_min, t.tm_sec), Qt::UTC);
}

// A list that OpenSSL would take and then hold against every workstation ("certificate expired",
// "unknown CA") is refused here, with what is wrong with it.
void checkRevocationList(X509_STORE* store, X509_CRL* list, const QString& what)
{
    // Looks in the store for a CA whose name is the list's issuer and whose key verifies the
    // signature. The name alone would not do, as another CA can bear the same one.
    bool signedByTheCa = false;
    STACK_OF(X509_OBJECT)* objects = X509_STORE_get0_objects(store);
    for (int i = 0; i < sk_X509_OBJECT_num(objects) && !signedByTheCa; ++i) {
        // Null when the store's object is a revocation list rather than a certificate; such an
        // entry is skipped.
        X509* ca = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(objects, i));
        signedByTheCa = ca && X509_NAME_cmp(X509_get_subject_name(ca), X509_CRL_get_issuer(list)) == 0 &&
                        X509_CRL_verify(list, X509_get0_pubkey(ca)) == 1;
    }
    // A signature that did not verify leaves an entry in the queue even if a later CA matched.
    ERR_clear_error();
    if (!signedByTheCa)
        throw ConfigError(
            QStringLiteral("%1 is not signed by the CA in [Dispatcher] CAFile: write it anew with that CA's key "
                           "(%2 DIR crl)")
                .arg(what, certificateScript()));
    // Positive means the time lies in the future, negative that it has passed. The next update is
    // optional in a list, hence the null test below.
    if (X509_cmp_current_time(X509_CRL_get0_lastUpdate(list)) > 0)
        throw ConfigError(QStringLiteral("%1 is not valid until %2: check this computer's clock, or the CA's")
                              .arg(what, utcText(asDateTime(X509_CRL_get0_lastUpdate(list)))));
    if (const ASN1_TIME* next = X509_CRL_get0_nextUpdate(list); next && X509_cmp_current_time(next) < 0)
        throw ConfigError(QStringLiteral("%1 expired on %2: write it anew (%3 DIR crl)")
                              .arg(what, utcText(asDateTime(next)), certificateScript()));
}

// Returns when the earliest of the lists expires; null when none does.
QDateTime loadCrl(SSL_CTX* ctx, const QString& crl)
{
    const QString setting = QStringLiteral("[Dispatcher] CRLFile");
    checkReadable(crl, setting);
    BIO* in = BIO_new_file(QFile::encodeName(crl).constData(), "r");
    if (!in)
        throw ConfigError(QStringLiteral("%1: cannot open \"%2\"").arg(setting, crl));
    X509_STORE* store = SSL_CTX_get_cert_store(ctx);
    const QString what = QStringLiteral("%1: the revocation list in \"%2\"").arg(setting, crl);
    std::vector<std::unique_ptr<X509_CRL, decltype(&X509_CRL_free)>> lists;
    // One file may hold several lists one after the other, for example one for each CA in CAFile.
    // Reading goes on until no further list is found.
    while (X509_CRL* list = PEM_read_bio_X509_CRL(in, nullptr, nullptr, nullptr))
        lists.emplace_back(list, X509_CRL_free);
    BIO_free(in);
    ERR_clear_error(); // the end of the file reads as an error
    if (lists.empty())
        throw ConfigError(QStringLiteral("%1: \"%2\" holds no revocation list (PEM)").arg(setting, crl));
    // Every list checked before any is taken: the store gets all of them or none.
    QDateTime expires;
    // Keeps the earliest end: lists due on 10 May and 3 May give 3 May. One without a next update
    // has an invalid date and does not count.
    for (const auto& list : lists) {
        checkRevocationList(store, list.get(), what);
        const QDateTime next = asDateTime(X509_CRL_get0_nextUpdate(list.get()));
        if (next.isValid() && (!expires.isValid() || next < expires))
            expires = next;
    }
    for (const auto& list : lists)
        X509_STORE_add_crl(store, list.get()); // the store takes a reference of its own
    // Checks the client's own certificate, not the CAs above it. From here on a client whose
    // issuer has no list in the store is refused, so CAFile and CRLFile have to cover the same
    // issuers.
    X509_STORE_set_flags(store, X509_V_FLAG_CRL_CHECK);
    return expires;
}

} // namespace

// Prints the fields as they are and appends the letters UTC; nothing is converted, so the time
// passed must already be in UTC.
QString utcText(const QDateTime& time) { return time.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss 'UTC'")); }

// Takes ownership of ctx; SSL_CTX_free runs when the last copy of the Context is gone.
Context::Context(ssl_ctx_st* ctx, bool server)
    : m_ctx(ctx, SSL_CTX_free)
    , m_server(server)
{
}

Context Context::forServer(const ServerConfig& config)
{
    if (!config.enabled() && (!config.keyFile.isEmpty() || !config.caFile.isEmpty() || !config.crlFile.isEmpty()))
        throw ConfigError(QStringLiteral("[Dispatcher] KeyFile, CAFile and CRLFile need CertificateFile"));
    if (!config.crlFile.isEmpty() && config.caFile.isEmpty())
        throw ConfigError(QStringLiteral("[Dispatcher] CRLFile needs CAFile: it revokes client certificates"));
    Context c(newContext(true), true);
    SSL_CTX* ctx = c.native();
    loadCertificateAndKey(ctx, config.certificateFile, config.keyFile, QStringLiteral("Dispatcher"));
    // One handshake per connection; resuming would only save time on reconnecting.
    SSL_CTX_set_num_tickets(ctx, 0);
    SSL_CTX_set_session_cache_mode(ctx, SSL_SESS_CACHE_OFF);
    if (!config.caFile.isEmpty()) {
        const QString setting = QStringLiteral("[Dispatcher] CAFile");
        loadCa(ctx, config.caFile, setting);
        // These names go to the client in the certificate request, to help it choose a
        // certificate. They give no trust: that comes from loadCa. The SSL_CTX takes ownership of
        // the list.
        if (STACK_OF(X509_NAME)* names = SSL_load_client_CA_file(QFile::encodeName(config.caFile).constData()))
            SSL_CTX_set_client_CA_list(ctx, names);
        // SSL_VERIFY_PEER alone would let in a client that presents no certificate at all; the
        // second flag ends its handshake.
        SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, nullptr);
        if (!config.crlFile.isEmpty())
            c.m_revocationListExpires = loadCrl(ctx, config.crlFile);
    }
    return c;
}

Context Context::forClient(const ClientConfig& config)
{
    if (!config.enabled() && (!config.certificateFile.isEmpty() || !config.keyFile.isEmpty()))
        throw ConfigError(QStringLiteral("[Server] CertificateFile and KeyFile need CAFile"));
    Context c(newContext(false), false);
    SSL_CTX* ctx = c.native();
    // CAFile is required here: with an empty path checkReadable throws, so no client context
    // exists that cannot verify its server.
    loadCa(ctx, config.caFile, QStringLiteral("[Server] CAFile"));
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    loadCertificateAndKey(ctx, config.certificateFile, config.keyFile, QStringLiteral("Server"));
    return c;
}

} // namespace tls
