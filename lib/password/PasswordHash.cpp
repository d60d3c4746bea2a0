#include "password/PasswordHash.h"

#include "core/Error.h"
#include "core/Mutex.h"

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

// A turn among the hashes and checks running at once.
class Turn {
public:
    Turn()
    {
        const core::MutexLock lock(s_mutex);
        while (s_running >= concurrentChecks)
            s_free.waitUntil(s_mutex, std::chrono::steady_clock::now() + std::chrono::seconds(1));
        ++s_running;
    }
    ~Turn()
    {
        const core::MutexLock lock(s_mutex);
        --s_running;
        s_free.notifyOne();
    }
    Turn(const Turn&) = delete;
    Turn& operator=(const Turn&) = delete;

private:
    static inline core::Mutex s_mutex; // guards s_running
    static inline core::ConditionVariable s_free;
    static inline int s_running GUARDED_BY(s_mutex) = 0;
};

} // namespace

QString hash(const QString& password)
{
    initialise();
    const QByteArray plain = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const Turn turn;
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
    const Turn turn;
    return crypto_pwhash_str_verify(stored.constData(), plain.constData(),
                                    static_cast<unsigned long long>(plain.size())) == 0;
}

const QString& unknownUserHash()
{
    static const QString unknown = [] {
        initialise();
        unsigned char random[32];
        randombytes_buf(random, sizeof random);
        return hash(QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(random), sizeof random).toHex()));
    }();
    return unknown;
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
