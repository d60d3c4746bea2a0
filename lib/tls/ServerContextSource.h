#pragma once

// The server's TLS context, made anew from its files when one of them changes, so that a new
// revocation list (or a renewed certificate) takes effect on a running server. The files are looked
// at, at most once a check interval, when a connection asks for the context. Files that cannot be
// used are reported once and the last good context stays in use; so is a revocation list that runs
// out, with one line saying so. Thread-safe: one lock guards the current context and what was seen.

#include "core/Mutex.h"
#include "tls/TlsContext.h"

#include <QString>
#include <chrono>
#include <functional>

namespace tls {

class ServerContextSource {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const QString&)>;

    // Throws ConfigError as Context::forServer does: the files must be good to start with. `write`
    // (may be empty) gets the lines, outside the lock, on the thread that asked for the context.
    ServerContextSource(ServerConfig config, Writer write, std::chrono::milliseconds checkInterval);

    Context current(Clock::time_point now = Clock::now()) EXCLUDES(m_mutex);

private:
    // What tells a changed file: its inode, size and modification time, for every file named.
    QString filesStamp() const;

    const ServerConfig m_config;
    const Writer m_write;
    const std::chrono::milliseconds m_checkInterval;
    core::Mutex m_mutex;
    Context m_context GUARDED_BY(m_mutex);
    QString m_seenStamp GUARDED_BY(m_mutex); // of the files last loaded or found unusable
    Clock::time_point m_nextCheck GUARDED_BY(m_mutex);
    bool m_expiryWritten GUARDED_BY(m_mutex) = false;
};

} // namespace tls
