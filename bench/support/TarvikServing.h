#pragma once

// The application server's real sessions served for a benchmark, as Tarvik serves them: the class
// registered in a registration file of the benchmark's own, a socket dispatcher on a free port of
// 127.0.0.1 making a TTestServer session over the database for every connection, and clients that
// connect and call as the storekeeper client does. With certificates, over mutual TLS.

#include "core/Variant.h"
#include "firebird/Database.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"

#include <QTemporaryDir>
#include <memory>

namespace bench {

// What a small warehouse has for TLS, made by scripts/make-certificates in a folder of its own: a CA,
// the server's certificate for 127.0.0.1 and one workstation's. Exits the benchmark if it cannot.
class Certificates {
public:
    Certificates();
    tls::ServerConfig server() const;
    tls::ClientConfig client() const;

private:
    QString file(const char* name) const { return m_dir.filePath(QLatin1String(name)); }
    QTemporaryDir m_dir;
};

class TarvikServing {
public:
    // tls: the connections are mutual TLS with these certificates; nullptr: plain TCP.
    explicit TarvikServing(const fb::ConnectionParams& database, const Certificates* tls = nullptr);
    ~TarvikServing();
    TarvikServing(const TarvikServing&) = delete;
    TarvikServing& operator=(const TarvikServing&) = delete;

    std::uint16_t port() const { return m_dispatcher->port(); }
    std::unique_ptr<remote::SocketConnection> connect() const;

private:
    QTemporaryDir m_dir;
    const Certificates* m_tls;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};

// Connects to sessions served on 127.0.0.1:port, over TLS when tls is given.
std::unique_ptr<remote::SocketConnection> connectToTarvik(std::uint16_t port, const Certificates* tls = nullptr);

// A late-bound call with every argument passed by reference, as the client passes them.
core::Variant callByReference(remote::SocketConnection& connection, const QString& name,
                              std::initializer_list<core::Variant> args);

} // namespace bench
