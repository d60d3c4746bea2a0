#pragma once

// The application server's sessions served for a test: the class registered in a registration file of
// the test's own, a dispatcher on a free port of 127.0.0.1 making real sessions over a database, and
// clients connecting to it as the storekeeper client does.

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
    ~TarvikUnderTest();
    std::uint16_t port() const { return m_dispatcher->port(); }
    remote::SocketDispatcher& dispatcher() { return *m_dispatcher; }

    std::unique_ptr<remote::SocketConnection> connect() const;
    // A client of the server class at that port of 127.0.0.1, in this process or another.
    static std::unique_ptr<remote::SocketConnection> connectTo(std::uint16_t port);
    // A late-bound call with every argument passed by reference, as the client passes them; `out`
    // receives the arguments as written back.
    static core::Variant call(remote::SocketConnection& c, const QString& name, const QList<core::Variant>& args,
                              std::vector<core::Variant>* out = nullptr);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};
