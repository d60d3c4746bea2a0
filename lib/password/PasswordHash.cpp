#include "password/PasswordHash.h"

#include "core/Error.h"

#include <QTextStream>
#include <cstdio>
#include <sodium.h>
#include <termios.h>
#include <unistd.h>

namespace password {

namespace {

void initialise()
{
    static const int ready = sodium_init();
    if (ready < 0)
        throw core::Error(QStringLiteral("The password library cannot start"));
}

} // namespace

QString hash(const QString& password)
{
    initialise();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str(out, plain.constData(), static_cast<unsigned long long>(plain.size()),
                          crypto_pwhash_OPSLIMIT_INTERACTIVE, crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0)
        throw core::Error(QStringLiteral("Not enough memory to hash the password"));
    return QString::fromLatin1(out);
}

bool verify(const QString& hash, const QString& password)
{
    if (!looksLikeHash(hash))
        return false;
    initialise();
    const QByteArray stored = hash.toLatin1();
    const QByteArray plain = password.toUtf8();
    return crypto_pwhash_str_verify(stored.constData(), plain.constData(),
                                    static_cast<unsigned long long>(plain.size())) == 0;
}

bool looksLikeHash(const QString& text)
{
    return text.startsWith(QLatin1String("$argon2id$")) && text.size() < crypto_pwhash_STRBYTES;
}

QString readFromStandardInput()
{
    const bool terminal = isatty(STDIN_FILENO);
    termios saved{};
    if (terminal) {
        std::fputs("Password: ", stderr);
        tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    QTextStream in(stdin);
    const QString password = in.readLine();
    if (terminal) {
        tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::fputs("\n", stderr);
    }
    return password;
}

} // namespace password
