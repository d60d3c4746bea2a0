#pragma once

// A Tarvik of an older version served for a test: real sessions over the database, on a free port of
// 127.0.0.1 with a registration file of their own, except that the members and lists named are unknown
// to them, answered as a server without them answers (DISP_E_UNKNOWNNAME, "Provider not found").

#include "firebird/Database.h"
#include "remote/SocketDispatcher.h"

#include <QStringList>
#include <QTemporaryDir>
#include <memory>

class OlderTarvik {
public:
    OlderTarvik(const fb::ConnectionParams& database, QStringList unknownMembers, QStringList unknownProviders = {});
    ~OlderTarvik();
    std::uint16_t port() const { return m_dispatcher->port(); }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<remote::SocketDispatcher> m_dispatcher;
};
