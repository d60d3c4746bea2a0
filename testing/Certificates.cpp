/*
 * Runs the certificate script on one folder and names the resulting files in TLS configurations.
 * server() and client() only put paths together, so make() or small() must have run before those
 * paths are used.
 */
#include "Certificates.h"

#include <QProcess>
#include <stdexcept>

namespace testing {

// m_dir is declared before m_folder, so its path exists when it is read here. The temporary folder
// is removed with this object.
Certificates::Certificates()
    : m_folder(m_dir.path())
{
}

Certificates::Certificates(QString folder)
    : m_folder(std::move(folder))
{
}

void Certificates::make(const QStringList& arguments, const QStringList& options) const
{
    QProcess p;
    p.start(QStringLiteral(MAKE_CERTIFICATES), options + QStringList{m_folder} + arguments);
    // A script that can't start, takes over 60 s, crashes or returns a non-zero code ends in the
    // exception.
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        throw std::runtime_error("scripts/make-certificates " + arguments.join(u' ').toStdString() +
                                 " failed: " + p.readAllStandardError().toStdString() + p.errorString().toStdString());
}

void Certificates::small(const QString& workstation) const
{
    // The CA comes first, because the other two certificates are issued by it.
    make({QStringLiteral("ca")});
    make({QStringLiteral("server"), QStringLiteral("tarvik"), QStringLiteral("127.0.0.1")});
    make({QStringLiteral("client"), workstation});
}

tls::ServerConfig Certificates::server() const
{
    return {file(QStringLiteral("server.pem")), file(QStringLiteral("server.key")), file(QStringLiteral("ca.pem")),
            file(QStringLiteral("crl.pem"))};
}

tls::ClientConfig Certificates::client(const QString& workstation) const
{
    return {file(QStringLiteral("ca.pem")),
            file(QStringLiteral("workstations/") + workstation + QStringLiteral(".pem")),
            file(QStringLiteral("workstations/") + workstation + QStringLiteral(".key"))};
}

} // namespace testing
