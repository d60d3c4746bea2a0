#pragma once

// What a side of a TLS connection brings to every handshake: its certificate and key, the CA it
// trusts and, on the server, the revocation list. Loaded from files; TLS 1.2 or newer only
// (ServerContextSource loads the server's again when they change).
// A value that shares one immutable OpenSSL context; thread-safe to copy and use from any thread.

#include <QDateTime>
#include <QString>
#include <memory>

struct ssl_ctx_st;

namespace tls {

struct ServerConfig {
    QString certificateFile; // PEM: the server's certificate (and the chain above it, if any)
    QString keyFile;         // PEM: its private key, readable by its owner only
    QString caFile;          // set: clients must present a certificate signed by this CA
    QString crlFile;         // set (with caFile): certificates revoked by the CA are refused
    bool enabled() const { return !certificateFile.isEmpty(); }
};

struct ClientConfig {
    QString caFile;          // the CA that signs the server's certificate; set: the connection is TLS
    QString certificateFile; // this workstation's certificate, for a server that asks for one
    QString keyFile;
    bool enabled() const { return !caFile.isEmpty(); }
};

// A time in messages about certificates and lists: "2026-12-25 14:05:00 UTC".
QString utcText(const QDateTime& time);

class Context {
public:
    // Throw ConfigError for a file that is missing, unreadable, not PEM, a key that is not private
    // or not the certificate's, or settings that do not fit together.
    static Context forServer(const ServerConfig& config);
    static Context forClient(const ClientConfig& config);

    bool isServer() const { return m_server; }
    // When the server's revocation list runs out (its next update); null without one, or without an end.
    QDateTime revocationListExpires() const { return m_revocationListExpires; }
    ssl_ctx_st* native() const { return m_ctx.get(); }

private:
    Context(ssl_ctx_st* ctx, bool server);
    std::shared_ptr<ssl_ctx_st> m_ctx;
    bool m_server = false;
    QDateTime m_revocationListExpires;
};

} // namespace tls
