/*
 * Turns the [Database] group of an INI file into connection parameters, and throws if the file
 * cannot be read, is malformed, exposes a password or names no database.
 */
#include "firebird/ConnectionSettings.h"

#include "core/PrivateFile.h"
#include "firebird/Error.h"

#include <QFileInfo>
#include <QSettings>

namespace fb {

ConnectionParams loadConnectionSettings(const QString& iniPath)
{
    // Checked first because QSettings takes a missing file for an empty one and reports no error.
    const QFileInfo file(iniPath);
    if (!file.isFile() || !file.isReadable())
        throw Error(QStringLiteral("Cannot read the settings file \"%1\"").arg(iniPath));
    QSettings ini(iniPath, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw Error(QStringLiteral("The settings file \"%1\" is not a valid INI file").arg(iniPath));

    ConnectionParams params;
    ini.beginGroup(QStringLiteral("Database"));
    params.databaseName = ini.value(QStringLiteral("Name")).toString();
    // A missing UserName or LibraryName keeps the default that ConnectionParams starts with; a
    // missing Name or Password becomes empty text.
    params.userName = ini.value(QStringLiteral("UserName"), params.userName).toString();
    params.password = ini.value(QStringLiteral("Password")).toString();
    params.libraryName = ini.value(QStringLiteral("LibraryName"), params.libraryName).toString();
    ini.endGroup();

    // Permissions matter only when there is a password to protect: a file without one is accepted
    // however widely it can be read.
    if (const QString problem = params.password.isEmpty() ? QString() : core::privateFileProblem(iniPath);
        !problem.isEmpty())
        throw Error(QStringLiteral("The settings file \"%1\" holds a password and %2").arg(iniPath, problem));
    if (params.databaseName.isEmpty())
        throw Error(QStringLiteral("The settings file \"%1\" sets no database: [Database] Name is empty").arg(iniPath));
    return params;
}

} // namespace fb
