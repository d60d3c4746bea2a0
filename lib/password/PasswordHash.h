#pragma once

// Salted Argon2id password hashes (libsodium), in its self-describing text form ("$argon2id$...").
// Thread-safe. Each hash or check takes 64 MiB while it runs; at most `concurrentChecks` run at once
// and the others wait their turn, so that a flood of logins has a known bound in memory.

#include <QString>

namespace password {

// Throws core::Error when hashing fails (out of memory).
QString hash(const QString& password);
// False for a wrong password and for anything that is not such a hash (a NULL or a plain text).
bool verify(const QString& hash, const QString& password);
bool looksLikeHash(const QString& text);
// A hash of a password nobody knows, made once: checked against when there is no user to check, so
// that an unknown ID costs as much as a wrong password.
const QString& unknownUserHash();

constexpr int concurrentChecks = 4;

// One line from standard input, for the programs' switches that set passwords: never from the
// command line, and not echoed when standard input is a terminal.
QString readFromStandardInput();

} // namespace password
