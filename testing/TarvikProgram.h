#pragma once

// A Tarvik program of its own, for tests and benchmarks: its settings file (the database, a free port
// of 127.0.0.1, a registration file, and any further lines) in a folder of its own, started the way
// every start of a Tarvik program is made (startProcess), stopped with SIGTERM when destroyed. It knows
// the line Tarvik prints once it listens. Used on one thread.

#include "TarvikSettings.h"
#include "firebird/Database.h"

#include <QProcess>
#include <QTemporaryDir>

namespace testing {

class TarvikProgram {
public:
    // Waits until it listens; throws std::runtime_error with what it said on standard error if it
    // does not within 30 s.
    TarvikProgram(const QString& program, const fb::ConnectionParams& database, const QString& moreSettings = {});
    ~TarvikProgram();
    TarvikProgram(const TarvikProgram&) = delete;
    TarvikProgram& operator=(const TarvikProgram&) = delete;

    std::uint16_t port() const { return m_port; }
    qint64 processId() const { return m_process.processId(); }
    QByteArray standardError() { return m_process.readAllStandardError(); }
    QProcess& process() { return m_process; }
    // Ends it at once with SIGKILL, as a crash or a power cut would, and waits until it has gone.
    void kill();

    enum class Start {
        AsService,      // `--no-window`, with no display and no platform named: every box's text on standard error
        WithWindow,     // the window on the platform the test runs on (Qt's offscreen one)
        WithoutDisplay, // a window wanted, but no display to open it on
    };
    // How every test and benchmark starts a Tarvik program.
    static void startProcess(QProcess& process, const QString& program, const QStringList& arguments,
                             Start how = Start::AsService);
    // The port of Tarvik's "listens on" line in `output`, or 0 when it has not said it yet.
    static std::uint16_t listeningPort(const QByteArray& output);

private:
    QTemporaryDir m_dir;
    QProcess m_process;
    std::uint16_t m_port = 0;
};

} // namespace testing
