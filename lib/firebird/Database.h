#pragma once

// fibDB: one attachment to a Firebird database. A local path opens the file with the embedded engine;
// "host[/port]:path" reaches a Firebird server. Texts travel as UTF-8 (connection character set UTF8).
// Owned by its user; used by one thread at a time (not thread-safe). Transactions, datasets and
// statements on it must be destroyed before it.

#include <QString>
#include <memory>
#include <vector>

namespace Firebird {
class IAttachment;
}

namespace fb {

class ClientLibrary;

struct ConnectionParams {
    QString databaseName;
    QString userName = QStringLiteral("SYSDBA");
    QString password; // never logged or shown
    QString libraryName = QStringLiteral("libfbclient.so.2");
    int sqlDialect = 3;
    // Lines of firebird.conf for this connection alone (for example "WireCrypt = Disabled"); none when empty.
    QString clientConfig;

    // "host[/port]:path" reaches a Firebird server; anything else is a file for the embedded engine.
    bool throughServer() const { return databaseName.contains(u':'); }
};

class Database {
public:
    explicit Database(ConnectionParams params);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Throws fb::Error with the loader's or the database's message.
    void open();
    void close();
    // Lets a lost attachment go without waiting for the server, and attaches anew; throws fb::Error
    // when that fails. Whatever was prepared on the old one must be dropped first
    // (Transaction::abandon).
    void reattach();
    bool connected() const { return m_attachment != nullptr; }
    // Asks the server whether the attachment still works; throws fb::Error when it is lost.
    void ping();
    const ConnectionParams& params() const { return m_params; }

    // Creates a new, empty database (UTF8 default character set, dialect 3) and leaves it closed.
    static void create(const ConnectionParams& params);
    // Sets how many transactions may pass before the engine sweeps by itself (0: never), on an
    // attachment of its own; the user must own the database or be SYSDBA. Throws fb::Error.
    static void setSweepInterval(const ConnectionParams& params, unsigned interval);

    // For the other classes of this layer.
    ClientLibrary& client() const;
    Firebird::IAttachment* attachment() const;
    // Keeps `object` until the attachment is detached: the client library may still call an event
    // callback of a cancelled queue then.
    void keepUntilDetached(std::shared_ptr<void> object);

private:
    ConnectionParams m_params;
    std::shared_ptr<ClientLibrary> m_client;
    Firebird::IAttachment* m_attachment = nullptr;
    std::vector<std::shared_ptr<void>> m_untilDetached; // last: goes after the detach, before the library
};

} // namespace fb
