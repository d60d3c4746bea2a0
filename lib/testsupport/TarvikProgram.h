#pragma once

// A Tarvik program of its own, for tests and benchmarks: its settings file (the database, a free port
// of 127.0.0.1, a registration file, and any further lines) in a folder of its own, started the way
// every such start is made (startProcess), stopped with SIGTERM when destroyed. Used on one thread.

#include "firebird/Database.h"

#include <QProcess>
#include <QTemporaryDir>

namespace testsupport {

class TarvikProgram {
public:
    // Waits until it listens; throws std::runtime_error with what it said on standard error if it
    // does not within 30 s.
    TarvikProgram(const QString& program, const fb::ConnectionParams& database, const QString& moreSettings = {});
    ~TarvikProgram();
    TarvikProgram(const TarvikProgram&) = delete;
    TarvikProgram& operator=(const TarvikProgram&) = delete;

    std::uint16_t port() const { return m_port; }
    QByteArray standardError() { return m_process.readAllStandardError(); }
    // Ends it at once with SIGKILL, as a crash or a power cut would, and waits until it has gone.
    void kill();

    // How Tarvik is started without a display: `Tarvik --no-window`.
    static void startProcess(QProcess& process, const QString& program, const QStringList& arguments);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::uint16_t m_port = 0;
};

} // namespace testsupport
