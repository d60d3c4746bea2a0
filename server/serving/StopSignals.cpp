/*
 * Turns blocked stop signals into a Qt signal: block() masks them, and an object made later reads
 * them from a descriptor in the event loop.
 */
#include "serving/StopSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/signalfd.h>
#include <unistd.h>

namespace tarvik {

namespace {

sigset_t stopSet()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGHUP);
    return set;
}

} // namespace

void StopSignals::block()
{
    const sigset_t set = stopSet();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject* parent)
    : QObject(parent)
{
    const sigset_t set = stopSet();
    // Non-blocking, so that the read loop below ends once no signal is pending instead of holding
    // up the event loop.
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
    if (m_fd < 0)
        return; // then the signals stay blocked and only closing the window ends the program
    m_notifier = std::make_unique<QSocketNotifier>(m_fd, QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, [this] {
        signalfd_siginfo info{};
        while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
            emit stopRequested(static_cast<int>(info.ssi_signo));
    });
}

StopSignals::~StopSignals()
{
    // The notifier goes before its descriptor is closed, so that it never watches a closed one.
    m_notifier.reset();
    if (m_fd >= 0)
        ::close(m_fd);
}

} // namespace tarvik
