#pragma once

// Salted Argon2id password hashes (libsodium), in its self-describing text form ("$argon2id$...").
// Thread-safe.

#include <QString>

namespace password {

// Throws core::Error when hashing fails (out of memory).
QString hash(const QString& password);
// False for a wrong password and for anything that is not such a hash (a NULL or a plain text).
bool verify(const QString& hash, const QString& password);
bool looksLikeHash(const QString& text);

// One line from standard input, for the programs' switches that set passwords: never from the
// command line, and not echoed when standard input is a terminal.
QString readFromStandardInput();

} // namespace password
