/*
 * Turns a failed open, write or commit of a QSaveFile into one core::Error with the file's path
 * and the reason.
 */
#include "SavedFile.h"

#include "core/Error.h"

#include <QDir>

namespace melnor {

SavedFile::SavedFile(const QString& path)
    : m_file(path)
{
    if (!m_file.open(QIODevice::WriteOnly))
        fail();
}

void SavedFile::write(const QByteArray& bytes)
{
    // A short write counts as a failure, not only the -1 of an error.
    if (m_file.write(bytes) != bytes.size())
        fail();
}

void SavedFile::commit()
{
    if (!m_file.commit())
        fail();
}

void SavedFile::fail() const
{
    throw core::Error(QString::fromUtf8("Не удалось записать файл «%1»: %2")
                          .arg(QDir::toNativeSeparators(m_file.fileName()), m_file.errorString()));
}

} // namespace melnor
