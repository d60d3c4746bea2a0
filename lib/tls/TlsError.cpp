/*
 * Finds out whether a private key file may be used and where the certificate script lies, for the
 * messages of ConfigError.
 */
#include "tls/TlsError.h"

#include "core/PrivateFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tls {

void checkPrivateKeyFile(const QString& path, const QString& setting)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        throw ConfigError(QStringLiteral("%1: cannot read the key file \"%2\"").arg(setting, path));
    // An empty answer means no objection; otherwise it completes the sentence.
    if (const QString problem = core::privateFileProblem(path); !problem.isEmpty())
        throw ConfigError(QStringLiteral("%1: the key file \"%2\" %3").arg(setting, path, problem));
}

QString certificateScript()
{
    // applicationDirPath() needs the application object. A program in /usr/bin yields
    // /usr/share/tarvik/make-certificates.
    if (QCoreApplication::instance()) {
        const QString installed = QDir::cleanPath(QCoreApplication::applicationDirPath() +
                                                  QStringLiteral("/../share/tarvik/make-certificates"));
        if (QFileInfo(installed).isExecutable())
            return installed;
    }
    return QStringLiteral("scripts/make-certificates");
}

} // namespace tls
