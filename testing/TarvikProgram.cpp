/*
 * Starts a Tarvik program as a child process and follows it until it ends. The constructor writes
 * a settings file with a free port, starts the program and reads its output until the listening
 * line names the port. The destructor asks it to stop and forces it if it does not.
 */
#include "TarvikProgram.h"

#include <QElapsedTimer>
#include <QRegularExpression>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <unistd.h>

namespace testing {

namespace {

// A port of 127.0.0.1 that was free a moment ago.
std::uint16_t freePort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // The port is left at 0, so bind() picks a free one and getsockname() reads back which.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        if (fd >= 0)
            ::close(fd);
        throw std::runtime_error("no free port on 127.0.0.1");
    }
    ::close(fd);
    return ntohs(address.sin_port);
}

} // namespace

void TarvikProgram::startProcess(QProcess& process, const QString& program, const QStringList& arguments, Start how)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only WithWindow keeps the test's own display settings; the other two start without any.
    if (how != Start::WithWindow)
        for (const char* display : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(display));
    // A window or a box would end it in Qt's abort, or wait for nobody.
    if (how == Start::WithoutDisplay)
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    process.setProcessEnvironment(env);
    process.start(program,
                  how == Start::AsService ? QStringList{QStringLiteral("--no-window")} + arguments : arguments);
}

std::uint16_t TarvikProgram::listeningPort(const QByteArray& output)
{
    static const QRegularExpression listening(QStringLiteral("Tarvik listens on [0-9.]+:([0-9]+)"));
    const QRegularExpressionMatch m = listening.match(QString::fromUtf8(output));
    return m.hasMatch() ? static_cast<std::uint16_t>(m.captured(1).toUInt()) : 0;
}

TarvikProgram::TarvikProgram(const QString& program, const fb::ConnectionParams& database, const QString& moreSettings)
{
    const QString config = m_dir.filePath(QStringLiteral("tarvik.ini"));
    TarvikSettings{database, freePort(), m_dir.filePath(QStringLiteral("registry.ini")), moreSettings + u'\n'}.writeTo(
        config);

    startProcess(m_process, program, {QStringLiteral("--config"), config});
    QByteArray out;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 30000) {
        m_process.waitForReadyRead(100);
        // Gathers the output across rounds, since the line may arrive in pieces.
        out += m_process.readAllStandardOutput();
        m_port = listeningPort(out);
        if (m_port != 0)
            return;
        // Looked at only after reading, so a program that has ended is given up at once instead of
        // after the full 30 s.
        if (m_process.state() == QProcess::NotRunning)
            break;
    }
    const QByteArray errors = m_process.readAllStandardError();
    // The destructor does not run when a constructor throws, so the process is ended here.
    m_process.kill();
    m_process.waitForFinished();
    throw std::runtime_error("Tarvik did not start: " + errors.toStdString());
}

void TarvikProgram::kill()
{
    m_process.kill();
    // Once this returns, the destructor finds the process not running and sends it no signal.
    m_process.waitForFinished();
}

TarvikProgram::~TarvikProgram()
{
    // A process that is not running has the number 0, and ::kill() with 0 would signal the test's
    // whole process group.
    if (m_process.state() == QProcess::NotRunning)
        return;
    ::kill(static_cast<pid_t>(m_process.processId()), SIGTERM);
    // Gives it 10 s to end in order after SIGTERM, then uses SIGKILL.
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

} // namespace testing
