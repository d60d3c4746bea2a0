#pragma once

// The Firebird client library, loaded with dlopen and reached through its master interface.
// Loaded once per path and kept until the process ends (it does not support unloading).
// Thread-safe: load() may be called from any thread (its lock guards the list of loaded libraries,
// and the loading); the interfaces it hands out are the library's own.

#include <QString>
#include <memory>

namespace Firebird {
class IMaster;
class IUtil;
class IProvider;
} // namespace Firebird

namespace fb {

class ClientLibrary {
public:
    // Throws fb::Error with the loader's message when the library or its entry point is missing.
    static std::shared_ptr<ClientLibrary> load(const QString& path);

    const QString& path() const { return m_path; }
    Firebird::IMaster* master() const { return m_master; }
    Firebird::IUtil* util() const { return m_util; }
    Firebird::IProvider* provider() const { return m_provider; }

    using SqlStateFunction = void (*)(char*, const std::intptr_t*);
    SqlStateFunction sqlStateFunction() const { return m_sqlState; }

    ClientLibrary(QString path, Firebird::IMaster* master, SqlStateFunction sqlState);
    ClientLibrary(const ClientLibrary&) = delete;
    ClientLibrary& operator=(const ClientLibrary&) = delete;

private:
    QString m_path;
    Firebird::IMaster* m_master;
    Firebird::IUtil* m_util;
    Firebird::IProvider* m_provider;
    SqlStateFunction m_sqlState;
};

} // namespace fb
