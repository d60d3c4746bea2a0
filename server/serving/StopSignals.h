#pragma once

// SIGTERM, SIGINT and SIGHUP end the server, with its window or as a service, as closing the window
// does. They are blocked in every thread (block() runs before any thread is started, so that the
// database engine's threads and handlers never see them) and read on the main thread through a signal
// descriptor. Main thread only.

#include <QObject>
#include <memory>

class QSocketNotifier;

namespace tarvik {

class StopSignals : public QObject {
    Q_OBJECT

public:
    // Blocks the signals in the calling thread and in every thread it starts from now on.
    static void block();

    explicit StopSignals(QObject* parent = nullptr);
    ~StopSignals() override;

signals:
    void stopRequested(int signalNumber);

private:
    int m_fd = -1;
    std::unique_ptr<QSocketNotifier> m_notifier;
};

} // namespace tarvik
