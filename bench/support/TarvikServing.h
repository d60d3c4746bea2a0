#pragma once

// The application server's real sessions served for a benchmark, as Tarvik serves them: the class
// registered in a registration file of the benchmark's own, a socket dispatcher on a free port of
// 127.0.0.1 making a TTestServer session over the database for every connection, and clients that
// connect and call as the storekeeper client does.

#include "core/Variant.h"
#include "firebird/Database.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"

#include <QTemporaryDir>
#include <memory>

namespace bench {

class TarvikServing {
public:
    explicit TarvikServing(const fb::ConnectionParams& database);
    ~TarvikServing();
    TarvikServing(const TarvikServing&) = delete;
    TarvikServing& operator=(const TarvikServing&) = delete;

    std::uint16_t port() const { return m_dispatcher->port(); }
    std::unique_ptr<remote::SocketConnection> connect() const;

private:
    QTemporaryDir m_dir;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};

// Connects to sessions served on 127.0.0.1:port.
std::unique_ptr<remote::SocketConnection> connectToTarvik(std::uint16_t port);

// A late-bound call with every argument passed by reference, as the client passes them.
core::Variant callByReference(remote::SocketConnection& connection, const QString& name,
                              std::initializer_list<core::Variant> args);

} // namespace bench
