#include "tls/ServerContextSource.h"

#include "tls/TlsError.h"

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <sys/stat.h>

namespace tls {

ServerContextSource::ServerContextSource(ServerConfig config, Writer write, std::chrono::milliseconds checkInterval)
    : m_config(std::move(config))
    , m_write(std::move(write))
    , m_checkInterval(checkInterval)
    , m_context(Context::forServer(m_config))
    , m_seenStamp(filesStamp())
    , m_nextCheck(Clock::now() + checkInterval)
{
}

QString ServerContextSource::filesStamp() const
{
    QStringList parts;
    for (const QString& path : {m_config.certificateFile, m_config.keyFile, m_config.caFile, m_config.crlFile}) {
        struct stat st {};
        if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0) {
            parts << QStringLiteral("-");
            continue;
        }
        parts << QStringLiteral("%1:%2:%3.%4")
                     .arg(st.st_ino)
                     .arg(st.st_size)
                     .arg(st.st_mtim.tv_sec)
                     .arg(st.st_mtim.tv_nsec);
    }
    return parts.join(u'/');
}

Context ServerContextSource::current(Clock::time_point now)
{
    QString line;
    Context context = [&] {
        const core::MutexLock lock(m_mutex);
        if (now < m_nextCheck)
            return m_context;
        m_nextCheck = now + m_checkInterval;
        if (const QString stamp = filesStamp(); stamp != m_seenStamp) {
            m_seenStamp = stamp;
            try {
                m_context = Context::forServer(m_config);
                m_expiryWritten = false;
                line = QStringLiteral("TLS: read the certificate, key, CA and revocation list files anew");
            } catch (const ConfigError& e) {
                line = QStringLiteral("TLS: %1; the files read before stay in use").arg(e.message());
            }
        }
        const QDateTime expires = m_context.revocationListExpires();
        if (line.isEmpty() && !m_expiryWritten && expires.isValid() && expires < QDateTime::currentDateTimeUtc()) {
            m_expiryWritten = true;
            line = QStringLiteral("TLS: the revocation list in \"%1\" ran out on %2; it is still used, as it was "
                                  "read, until a new one is written (%3 DIR crl)")
                       .arg(m_config.crlFile, utcText(expires), certificateScript());
        }
        return m_context;
    }();
    if (!line.isEmpty() && m_write)
        m_write(line);
    return context;
}

} // namespace tls
