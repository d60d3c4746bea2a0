#include "tls/TlsError.h"

#include "core/PrivateFile.h"

#include <QFileInfo>

namespace tls {

void checkPrivateKeyFile(const QString& path, const QString& setting)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        throw ConfigError(QStringLiteral("%1: cannot read the key file \"%2\"").arg(setting, path));
    if (const QString problem = core::privateFileProblem(path); !problem.isEmpty())
        throw ConfigError(QStringLiteral("%1: the key file \"%2\" %3").arg(setting, path, problem));
}

} // namespace tls
