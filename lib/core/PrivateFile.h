#pragma once

// Files that hold a secret (a private key, a password or its hash), checked as OpenSSH and PostgreSQL
// check theirs: a regular file, owned by the user the program runs as or by root, readable and
// writable by nobody else, in a folder that others cannot write (unless it is sticky, as /tmp is).
// Thread-safe.

#include <QByteArray>
#include <QString>

namespace core {

// What is wrong with the file, as the end of a sentence that names it ("can be read by group or
// others; make it private with: chmod 600 "FILE""), or empty when nothing is.
QString privateFileProblem(const QString& path);

// The file's bytes, read from the descriptor that was checked, so that a file put in its place after
// the check is never read. Throws core::Error: `subject` followed by the problem ("the key file
// "FILE" can be read by ..."), or saying that it cannot be read.
QByteArray readPrivateFile(const QString& path, const QString& subject);

} // namespace core
