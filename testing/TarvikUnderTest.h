#pragma once

// The application server's sessions served for a test or benchmark: the class registered in a
// registration file of its own, a dispatcher on a free port of 127.0.0.1 making real sessions over a
// database, and clients connecting to it as the storekeeper client does; over mutual TLS when given
// certificates.

#include "Certificates.h"
#include "core/Variant.h"
#include "firebird/Database.h"
#include "remote/SocketConnection.h"
#include "remote/SocketDispatcher.h"
#include "session/SessionOptions.h"

#include <QList>
#include <QTemporaryDir>

class TarvikUnderTest {
public:
    // The port and the registration file of `settings` are the fixture's own; its time limits hold.
    explicit TarvikUnderTest(const fb::ConnectionParams& database, remote::DispatcherSettings settings = {},
                             tarvik::SessionOptions options = {});
    // Every connection mutual TLS with the server's and the workstation's certificates.
    TarvikUnderTest(const fb::ConnectionParams& database, const testing::Certificates& tls);
    ~TarvikUnderTest();
    TarvikUnderTest(const TarvikUnderTest&) = delete;
    TarvikUnderTest& operator=(const TarvikUnderTest&) = delete;

    std::uint16_t port() const { return m_dispatcher->port(); }
    remote::SocketDispatcher& dispatcher() { return *m_dispatcher; }

    std::unique_ptr<remote::SocketConnection> connect() const;
    // A client of the server class at that port of 127.0.0.1, in this process or another; over TLS
    // when `tls` names a CA.
    static std::unique_ptr<remote::SocketConnection> connectTo(std::uint16_t port, const tls::ClientConfig& tls = {});
    // A late-bound call with every argument passed by reference, as the client passes them; `out`
    // receives the arguments as written back.
    static core::Variant call(remote::SocketConnection& c, const QString& name, const QList<core::Variant>& args,
                              std::vector<core::Variant>* out = nullptr);

private:
    QTemporaryDir m_dir;
    tls::ClientConfig m_tls;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};
