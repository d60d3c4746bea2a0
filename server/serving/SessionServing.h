#pragma once

// Serving Tarvik's sessions in this process, as the program, the tests and the benchmarks all do it:
// a socket dispatcher with the server class registered, making a TTestServer over the database for
// every connection. The returned dispatcher is started, stopped and destroyed on the owner's thread.

#include "firebird/Database.h"
#include "remote/SocketDispatcher.h"
#include "session/SessionOptions.h"
#include "settings/ServerSettings.h"

#include <QString>
#include <memory>

namespace tarvik {

namespace SessionServing {

// Listens as `settings` say (refused connections logged on standard error unless settings.log is
// set); throws net::IoError when the address cannot be listened on, core::Error for TLS settings
// that cannot be used or plain TCP on an address other than loopback that was not asked for.
std::unique_ptr<remote::SocketDispatcher> start(remote::DispatcherSettings settings,
                                                const fb::ConnectionParams& database, SessionOptions options = {});

// The same on a free port of `settings.address`, the class registered first in the registration file
// at `registryPath` (one of the caller's own, for tests and benchmarks).
std::unique_ptr<remote::SocketDispatcher> startPrivate(const QString& registryPath,
                                                       const fb::ConnectionParams& database,
                                                       remote::DispatcherSettings settings = {},
                                                       SessionOptions options = {});

} // namespace SessionServing

} // namespace tarvik
