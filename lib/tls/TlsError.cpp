#include "tls/TlsError.h"

#include <QFileInfo>

namespace tls {

void checkPrivateKeyFile(const QString& path, const QString& setting)
{
    const QFileInfo file(path);
    if (!file.isFile() || !file.isReadable())
        throw ConfigError(QStringLiteral("%1: cannot read the key file \"%2\"").arg(setting, path));
    const auto shared = QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (file.permissions() & shared)
        throw ConfigError(QStringLiteral("%1: the key file \"%2\" can be read by group or others; make it private "
                                         "with: chmod 600 \"%2\"")
                              .arg(setting, path));
}

} // namespace tls
