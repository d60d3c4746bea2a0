#pragma once

// Refused and dropped connections as log lines, by the address they came from: the first from an
// address is written at once; those after it within the gathering time are counted and told in one
// line once that time has passed, so that a flood writes a line every few seconds, not one for each
// connection. Thread-safe: one lock guards the addresses' counts; lines are written outside it.

#include "core/Mutex.h"

#include <QHash>
#include <QString>
#include <chrono>
#include <functional>

namespace remote {

class RefusalLog {
public:
    using Clock = std::chrono::steady_clock;
    using Writer = std::function<void(const QString&)>;

    explicit RefusalLog(Writer write, std::chrono::milliseconds gathering = std::chrono::seconds(5),
                        int mostAddresses = 1024);

    // `what` is "Refused" or "Dropped"; `reason` says why, for the line "Refused a connection from
    // ADDRESS: REASON".
    void note(const QString& address, const QString& what, const QString& reason, Clock::time_point now = Clock::now())
        EXCLUDES(m_mutex);
    // Writes the counts whose gathering time has passed; all of them with Clock::time_point::max().
    void flush(Clock::time_point now = Clock::now()) EXCLUDES(m_mutex);

private:
    struct Gathered {
        Clock::time_point lastLine;
        int more = 0; // since lastLine
        QString lastWhat;
        QString lastReason;
    };
    static QString summary(const QString& address, const Gathered& g);

    const Writer m_write;
    const std::chrono::milliseconds m_gathering;
    const int m_mostAddresses;
    core::Mutex m_mutex;
    // By address; past mostAddresses, new addresses are gathered under the empty one. An address goes
    // once its time has passed with nothing more from it.
    QHash<QString, Gathered> m_byAddress GUARDED_BY(m_mutex);
};

} // namespace remote
