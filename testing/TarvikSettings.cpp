/*
 * Puts the given settings together as INI text and writes them to a file.
 */
#include "TarvikSettings.h"

#include <QFile>
#include <stdexcept>

namespace testing {

void TarvikSettings::writeTo(const QString& path) const
{
    QString text;
    // One arg() call with all four values: a "%1" inside a password is not taken for a place to
    // fill.
    if (database)
        text += QStringLiteral("[Database]\nName=%1\nUserName=%2\nPassword=%3\nLibraryName=%4\n")
                    .arg(database->databaseName, database->userName, database->password, database->libraryName);
    if (port)
        text += QStringLiteral("[Dispatcher]\nPort=%1\n").arg(*port);
    if (!registryFile.isEmpty())
        text += QStringLiteral("[Registry]\nFile=%1\n").arg(registryFile);
    // Comes last, so lines without a section header of their own fall into the last section
    // written.
    text += more;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write " + path.toStdString());
    // Private before anything is in it: it may hold the database password.
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    const QByteArray bytes = text.toUtf8();
    // The flush brings out errors that buffering would hide, such as a full disk.
    if (file.write(bytes) != bytes.size() || !file.flush())
        throw std::runtime_error("cannot write " + path.toStdString());
}

} // namespace testing
