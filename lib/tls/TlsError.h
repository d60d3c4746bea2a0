#pragma once

// The failures of TLS: a handshake that could not be made, a certificate one side would not accept,
// an unusable certificate or key file. Their messages say which, for the user and the server's log.

#include "core/Error.h"
#include "net/Stream.h"

#include <QString>

namespace tls {

// A connection that failed for TLS reasons (it cannot go on). Kind Failed.
class TlsError : public net::IoError {
public:
    explicit TlsError(const QString& message)
        : net::IoError(Kind::Failed, message)
    {
    }
};

// A certificate, key, CA or CRL file that cannot be used, or settings that do not fit together.
class ConfigError : public core::Error {
public:
    using core::Error::Error;
};

// Refuses a key file that group or others can read (it is as secret as a password), or one that
// cannot be read at all. Throws ConfigError naming the file and the setting.
void checkPrivateKeyFile(const QString& path, const QString& setting);

// The script that makes the certificates and the revocation list, for messages: where the package
// put it beside the program (PREFIX/share/tarvik), else its place in the source tree.
QString certificateScript();

// Whether a first byte begins a TLS handshake record (ClientHello), so that a port for TLS can tell a
// plain client from a TLS one.
constexpr bool beginsHandshake(unsigned char firstByte) { return firstByte == 0x16; }

} // namespace tls
