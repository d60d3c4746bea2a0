/*
 * Checks who owns a secret file and who can reach it, and reads it only when nothing is wrong.
 * Both entry points share problemOf, which judges a stat result: privateFileProblem takes it from
 * the path, readPrivateFile from the descriptor it then reads. Problems come back as the end of a
 * sentence, and the caller puts the file's name before it.
 */
#include "core/PrivateFile.h"

#include "core/Error.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace core {

namespace {

// Falls back to the number when the user has no entry or the entry does not fit the buffer, so a
// message always has something to show.
QString userName(uid_t uid)
{
    passwd entry{};
    passwd* found = nullptr;
    char buffer[1024];
    if (::getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found)
        return QString::fromLocal8Bit(found->pw_name);
    return QString::number(uid);
}

// Gives the first problem found, so a file with several shows the next one only after the first is
// cured. The mode and owner come from the caller's stat result; the path serves for the messages
// and for finding the folder.
QString problemOf(const struct stat& file, const QString& path)
{
    const QString quoted = QStringLiteral("\"%1\"").arg(path);
    if (!S_ISREG(file.st_mode))
        return QStringLiteral("is not a regular file");
    const uid_t self = ::geteuid();
    if (file.st_uid != self && file.st_uid != 0)
        return QStringLiteral("belongs to the user %1, not to %2 (who runs this program) or root; give it to %2 with: "
                              "chown %2 %3")
            .arg(userName(file.st_uid), userName(self), quoted);
    if (file.st_mode & (S_IRGRP | S_IROTH))
        return QStringLiteral("can be read by group or others; make it private with: chmod 600 %1").arg(quoted);
    if (file.st_mode & (S_IWGRP | S_IWOTH))
        return QStringLiteral("can be written by group or others; make it private with: chmod 600 %1").arg(quoted);
    const QString folder = QFileInfo(path).absolutePath();
    struct stat dir {};
    // In a sticky folder others cannot rename or delete a file they do not own, so being writable
    // by all is accepted there.
    if (::stat(QFile::encodeName(folder).constData(), &dir) == 0 && (dir.st_mode & S_IWOTH) && !(dir.st_mode & S_ISVTX))
        return QStringLiteral("lies in the folder \"%1\", which others can write (and so put another file in its "
                              "place); close it with: chmod o-w \"%1\"")
            .arg(folder);
    return {};
}

} // namespace

QString privateFileProblem(const QString& path)
{
    struct stat file {};
    if (::stat(QFile::encodeName(path).constData(), &file) != 0)
        return QStringLiteral("cannot be read: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
    return problemOf(file, path);
}

QByteArray readPrivateFile(const QString& path, const QString& subject)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK); // a FIFO must not hold it up
    if (fd < 0)
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(subject, QString::fromLocal8Bit(std::strerror(errno))));
    // Closes the descriptor on every way out, the throws below included.
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat file {};
    if (::fstat(fd, &file) != 0)
        throw Error(QStringLiteral("%1 cannot be read: %2").arg(subject, QString::fromLocal8Bit(std::strerror(errno))));
    if (const QString problem = problemOf(file, path); !problem.isEmpty())
        throw Error(subject + u' ' + problem);
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal cut the read short before any byte came; nothing is lost by reading again.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw Error(
                QStringLiteral("%1 cannot be read: %2").arg(subject, QString::fromLocal8Bit(std::strerror(errno))));
        if (n == 0)
            return bytes;
        bytes.append(buffer, n);
        // Tested after each piece is added, so at most 4096 bytes beyond the limit are ever held;
        // a file of exactly 1048576 bytes still passes.
        if (bytes.size() > 1024 * 1024)
            throw Error(QStringLiteral("%1 is larger than a secret file can be").arg(subject));
    }
}

} // namespace core
