/*
 * Loads the client's INI file into a ClientSettings, checks a typed login against it, stores a new
 * login and words the connection refusals. load() starts from the struct's default values and
 * replaces those the file sets, throwing at the first bad one. setClientLogin() writes the two
 * [Login] keys that load() reads and acceptsLogin() compares. A loaded ClientSettings is a
 * snapshot, so a login stored later counts only after another load().
 */
#include "ClientSettings.h"

#include "core/Error.h"
#include "core/IniSwitch.h"
#include "core/PrivateFile.h"
#include "password/PasswordHash.h"
#include "tls/TlsError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QScopeGuard>
#include <QSettings>
#include <QStandardPaths>
#include <algorithm>
#include <sys/stat.h>

namespace melnor {

QString ClientSettings::defaultPath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/melnor/melnor.ini");
}

ClientSettings ClientSettings::load(const QString& path)
{
    ClientSettings s;
    const QSettings ini(path, QSettings::IniFormat);
    s.address = ini.value(QStringLiteral("Server/Address"), s.address).toString();
    // The range given here is what makes the cast to 16 bits below lossless: 65535 still fits, and
    // a larger number has thrown before it.
    const auto port = core::iniWholeNumber(ini, QStringLiteral("Server/Port"), s.port, 1, 65535);
    if (!port)
        throw core::Error(QStringLiteral("[Server] Port must be a number from 1 to 65535"));
    s.port = static_cast<std::uint16_t>(*port);
    s.serverName = ini.value(QStringLiteral("Server/ServerName"), s.serverName).toString();
    s.serverGuid = ini.value(QStringLiteral("Server/ServerGUID"), s.serverGuid).toString();
    // Relative to the settings file's folder, so that a file and its certificates move together.
    const QDir folder = QFileInfo(path).absoluteDir();
    // An empty name stays empty, because absoluteFilePath() would turn it into the folder itself
    // and an unset key would look set. With the settings in /home/u/melnor/melnor.ini,
    // CAFile=../ca.pem gives /home/u/ca.pem; an absolute name keeps its place.
    const auto file = [&](const char* key) {
        const QString name = ini.value(QStringLiteral("Server/") + QLatin1String(key)).toString();
        return name.isEmpty() ? name : QDir::cleanPath(folder.absoluteFilePath(name));
    };
    s.caFile = file("CAFile");
    s.certificateFile = file("CertificateFile");
    s.keyFile = file("KeyFile");
    if (!s.keyFile.isEmpty())
        tls::checkPrivateKeyFile(s.keyFile, QStringLiteral("[Server] KeyFile"));
    s.plainTcp = core::iniSwitch(ini, QStringLiteral("Server/PlainTCP"));
    s.wholeDocument = core::iniSwitch(ini, QStringLiteral("Documents/WholeDocument"), s.wholeDocument);
    s.loginId = ini.value(QStringLiteral("Login/LoginID")).toString();
    // The permissions matter only when a hash is stored: a file without one loads even if others
    // can read it.
    s.loginPasswordHash = ini.value(QStringLiteral("Login/LoginPassword")).toString();
    // A hash of a digits-only password is cheap to guess offline: as private as a password.
    if (const QString problem = s.loginPasswordHash.isEmpty() ? QString() : core::privateFileProblem(path);
        !problem.isEmpty())
        throw core::Error(
            QStringLiteral("The settings file \"%1\" holds the login's password hash and %2").arg(path, problem));
    return s;
}

QString plainTcpRefusal(const QString& peerAddress, bool plainTcpWanted)
{
    // Text that is not an IP address, such as a host name, gives a null QHostAddress, which is not
    // loopback, so it is refused unless plain TCP is wanted.
    const QHostAddress peer(peerAddress);
    if (plainTcpWanted || peer.isLoopback())
        return {};
    // Anyone on the way could read the passwords and the stock, or answer in the server's place.
    return QString::fromUtf8("Соединение с сервером на другом компьютере не было бы защищено. Обратитесь к "
                             "администратору (настройки Melnor: [Server] CAFile или PlainTCP).\n") +
           QStringLiteral("The application server at %1 is on another machine, and the connection to it would not "
                          "be encrypted: set [Server] CAFile to the CA that signs the server's certificate (TLS), "
                          "or PlainTCP=true in [Server] if plain TCP is wanted there")
               .arg(peerAddress);
}

QString secureConnectionFailure(const QString& detail)
{
    return QString::fromUtf8("Не удалось установить защищённое соединение с сервером. Обратитесь к администратору "
                             "(настройки Melnor: [Server] CAFile, CertificateFile, KeyFile).\n") +
           detail;
}

bool ClientSettings::acceptsLogin(const QString& id, const QString& password) const
{
    // Without this test an empty typed ID would equal an unset loginId and the decision would rest
    // on the hash alone.
    if (loginId.isEmpty() || loginPasswordHash.isEmpty())
        return false;
    return id == loginId && password::verify(loginPasswordHash, password);
}

void setClientLogin(const QString& path, const QString& id, const QString& password)
{
    // Emptiness needs its own test, since all_of() is true for an empty text and digitsOnly would
    // let it through. Both checks come before anything is written, so a refused login leaves the
    // file as it was.
    if (id.isEmpty() || password.isEmpty())
        throw core::Error(QStringLiteral("The login needs an ID and a password"));
    // The login window's fields take digits only: any other login could never be typed there.
    const auto digitsOnly = [](const QString& text) {
        // Compared with 0 to 9 directly, because QChar::isDigit() would also take the digits of
        // other scripts.
        return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
    };
    if (!digitsOnly(id) || !digitsOnly(password))
        throw core::Error(QStringLiteral("The login ID and the password may hold only the digits 0 to 9, "
                                         "since the login window takes nothing else"));
    // The result is not tested here: if the folder cannot be made, writing the file fails and the
    // status check after sync() reports it.
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        // Private from its first byte: the file, and the one it is written through, are made so.
        const mode_t before = ::umask(077);
        // The umask belongs to the whole process, so it must be put back even when the block
        // throws. The guard is declared before ini and therefore runs after its destructor,
        // keeping any late write by QSettings under the mask.
        const auto restore = qScopeGuard([before] { ::umask(before); });
        QSettings ini(path, QSettings::IniFormat);
        ini.setValue(QStringLiteral("Login/LoginID"), id);
        ini.setValue(QStringLiteral("Login/LoginPassword"), password::hash(password));
        // Writes now, so that status() tells whether the file was saved; left to the destructor, a
        // failure could not be reported.
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw core::Error(QStringLiteral("Cannot write the settings file \"%1\"").arg(path));
    }
    // The umask affects only newly created files. A settings file that already existed with wider
    // permissions is narrowed here; otherwise load() would refuse it now that it holds a hash.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
}

} // namespace melnor
