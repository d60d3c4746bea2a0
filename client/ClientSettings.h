#pragma once

// The client's settings, in its INI file: how to reach the application server ([Server]), the one
// login the client accepts ([Login]: LoginID, and LoginPassword kept only as a salted Argon2id hash),
// and how a document is shipped or received ([Documents]).

#include <QString>
#include <cstdint>

namespace melnor {

struct ClientSettings {
    QString address = QStringLiteral("127.0.0.1");
    std::uint16_t port = 211;
    QString serverName = QStringLiteral("Tarvik.TestServer");
    QString serverGuid = QStringLiteral("{F380F312-0B34-4B67-8B33-6F0B325D4B10}");
    // TLS: the CA that signs the server's certificate (set: the connection is TLS), and this
    // workstation's own certificate and key for a server that asks for one. Absolute paths.
    QString caFile;
    QString certificateFile;
    QString keyFile;
    // [Server] PlainTCP: plain TCP wanted to a server on another machine.
    bool plainTcp = false;
    QString loginId;
    QString loginPasswordHash;
    // [Documents] WholeDocument: one call for a whole document where the server has it; false keeps
    // one call per row.
    bool wholeDocument = true;

    static QString defaultPath(); // melnor.ini in the user's configuration folder for Melnor
    // A missing file gives the defaults and no login. Throws core::Error for a bad value, for a file
    // holding the login that group or others can read, and for such a key file.
    static ClientSettings load(const QString& path);

    // Whether the pair is the accepted login: the ID exactly, the password against the hash. With no
    // login set, nothing is accepted.
    bool acceptsLogin(const QString& id, const QString& password) const;
};

// Why a plain connection that reached `peerAddress` must not be used: a server on another machine,
// reached unencrypted, unless plain TCP is wanted there; empty when it may be used.
QString plainTcpRefusal(const QString& peerAddress, bool plainTcpWanted);

// What the storekeeper reads when the TLS connection to the server could not be made: whom to ask and
// the settings concerned, then `detail`, why, for the administrator.
QString secureConnectionFailure(const QString& detail);

// Sets the accepted login in the file (the password stored as a hash; the file made private to its
// owner). Throws core::Error, also for an ID or password that is not all digits.
void setClientLogin(const QString& path, const QString& id, const QString& password);

} // namespace melnor
