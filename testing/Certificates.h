#pragma once

// Certificates for tests and benchmarks, made by scripts/make-certificates in a folder: the one place
// that runs the script. With make() any of its commands; small() makes what a small warehouse has: a
// CA, the server's certificate for 127.0.0.1 and one workstation's. Used on one thread.

#include "tls/TlsContext.h"

#include <QStringList>
#include <QTemporaryDir>

namespace testing {

class Certificates {
public:
    // The folder: a temporary one of its own when none is given.
    Certificates();
    explicit Certificates(QString folder);
    Certificates(const Certificates&) = delete;
    Certificates& operator=(const Certificates&) = delete;

    // scripts/make-certificates [OPTIONS] FOLDER ARGUMENTS...; throws std::runtime_error with what
    // the script said when it fails.
    void make(const QStringList& arguments, const QStringList& options = {}) const;
    // ca; server tarvik 127.0.0.1; client WORKSTATION.
    void small(const QString& workstation = QStringLiteral("store1")) const;

    QString folder() const { return m_folder; }
    QString file(const QString& name) const { return m_folder + u'/' + name; }
    // server.pem, server.key, the CA and its revocation list.
    tls::ServerConfig server() const;
    // The CA and the workstation's certificate and key.
    tls::ClientConfig client(const QString& workstation = QStringLiteral("store1")) const;

private:
    QTemporaryDir m_dir;
    QString m_folder;
};

} // namespace testing
