/*
 * Reads the server's INI file into one ServerSettings value, checking as it goes, so that a bad
 * address, port or limit ends the start with a message naming the key. Missing dispatcher keys
 * fall back to the defaults already in the struct. Order matters in one place: the default mark
 * file is derived from the registration file's path, which therefore has to be settled first.
 */
#include "settings/ServerSettings.h"

#include "core/Error.h"
#include "core/IniSwitch.h"
#include "firebird/ConnectionSettings.h"
#include "tls/TlsError.h"

#include <QDir>
#include <QFileInfo>
#include <QHostAddress>
#include <QSettings>
#include <QStandardPaths>
#include <limits>

namespace tarvik {

QString ServerSettings::defaultPath()
{
    // GenericConfigLocation does not include the application's name, so the tarvik folder is
    // spelled out here.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarvik/tarvik.ini");
}

QString ServerSettings::defaultRegistryPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/tarvik/registry.ini");
}

QString ServerSettings::registryPath(const QString& path)
{
    // Opens the file by itself and looks at this one key, so registering works even when other
    // sections would make load throw. load calls it too, which keeps both on the same path.
    const QSettings ini(path, QSettings::IniFormat);
    return ini.value(QStringLiteral("Registry/File"), defaultRegistryPath()).toString();
}

ServerSettings ServerSettings::load(const QString& path)
{
    ServerSettings s;
    s.database = fb::loadConnectionSettings(path);
    const QSettings ini(path, QSettings::IniFormat);
    s.dispatcher.address = ini.value(QStringLiteral("Dispatcher/Address"), s.dispatcher.address).toString();
    QHostAddress address;
    // setAddress fails for a host name such as "localhost"; the protocol test then refuses IPv6
    // text such as "::1", which setAddress accepts.
    if (!address.setAddress(s.dispatcher.address) || address.protocol() != QAbstractSocket::IPv4Protocol)
        throw core::Error(
            QStringLiteral("[Dispatcher] Address \"%1\" is not a dotted IPv4 address").arg(s.dispatcher.address));
    const auto port = core::iniWholeNumber(ini, QStringLiteral("Dispatcher/Port"), s.dispatcher.port, 1, 65535);
    if (!port)
        throw core::Error(QStringLiteral("[Dispatcher] Port must be a number from 1 to 65535"));
    s.dispatcher.port = static_cast<std::uint16_t>(*port);
    // Reads one limit from [Dispatcher], with the struct's own default as the fallback; 0 and
    // negative numbers are refused, and the message names the key.
    const auto limit = [&](const char* key, int fallback) {
        const auto most = core::iniWholeNumber(ini, QStringLiteral("Dispatcher/") + QLatin1String(key), fallback, 1,
                                               std::numeric_limits<int>::max());
        if (!most)
            throw core::Error(
                QStringLiteral("[Dispatcher] %1 must be a whole number from 1 up").arg(QLatin1String(key)));
        return static_cast<int>(*most);
    };
    s.dispatcher.maxConnections = limit("MaxConnections", s.dispatcher.maxConnections);
    s.dispatcher.maxPending = limit("MaxPending", s.dispatcher.maxPending);
    s.dispatcher.maxPendingPerAddress = limit("MaxPendingPerAddress", s.dispatcher.maxPendingPerAddress);
    s.dispatcher.registryPath = registryPath(path);
    s.notices.stockChanges = core::iniSwitch(ini, QStringLiteral("Notices/StockChanges"));
    // Relative to the settings file's folder, so that a file and its certificates move together.
    const QDir folder = QFileInfo(path).absoluteDir();
    const auto file = [&](const char* key) {
        const QString name = ini.value(QStringLiteral("Dispatcher/") + QLatin1String(key)).toString();
        // An empty name has to stay empty, meaning not set: absoluteFilePath would turn it into
        // the folder itself. With /etc/tarvik/tarvik.ini, "certs/a.pem" becomes
        // /etc/tarvik/certs/a.pem, while an absolute path keeps its place.
        return name.isEmpty() ? name : QDir::cleanPath(folder.absoluteFilePath(name));
    };
    s.dispatcher.tls.certificateFile = file("CertificateFile");
    s.dispatcher.tls.keyFile = file("KeyFile");
    s.dispatcher.tls.caFile = file("CAFile");
    s.dispatcher.tls.crlFile = file("CRLFile");
    if (!s.dispatcher.tls.keyFile.isEmpty())
        tls::checkPrivateKeyFile(s.dispatcher.tls.keyFile, QStringLiteral("[Dispatcher] KeyFile"));
    s.dispatcher.plainTcp = core::iniSwitch(ini, QStringLiteral("Dispatcher/PlainTCP"));
    // Beside the registration file, which the server may write, and named after the settings file, so
    // that servers with settings of their own keep marks of their own.
    const QString mark = ini.value(QStringLiteral("Recovery/MarkFile")).toString();
    // With settings in /etc/tarvik/shop.ini and the registration file in /var/lib/tarvik, the
    // default is /var/lib/tarvik/shop.running. completeBaseName drops only the last suffix, so
    // shop.test.ini gives shop.test.running.
    s.recovery.markFile = mark.isEmpty()
                              ? QFileInfo(s.dispatcher.registryPath)
                                    .absoluteDir()
                                    .filePath(QFileInfo(path).completeBaseName() + QStringLiteral(".running"))
                              : QDir::cleanPath(folder.absoluteFilePath(mark));
    s.recovery.repair = core::iniSwitch(ini, QStringLiteral("Recovery/Repair"));
    return s;
}

} // namespace tarvik
