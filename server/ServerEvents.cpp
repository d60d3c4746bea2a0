#include "ServerEvents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <condition_variable>
#include <mutex>

namespace ServerEvents {

namespace {

std::mutex windowMutex;
QPointer<QObject> window;

// Released when the last shared pointer to it goes.
class Gate {
public:
    void open()
    {
        const std::lock_guard lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    void wait()
    {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return m_open; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_open = false;
};

} // namespace

void setMainWindow(QObject* w)
{
    const std::lock_guard lock(windowMutex);
    window = w;
}

void post(QEvent* event)
{
    const std::lock_guard lock(windowMutex);
    if (window)
        QCoreApplication::postEvent(window, event);
    else
        delete event;
}

void postUpdateCount(int delta)
{
    const std::lock_guard lock(windowMutex);
    if (window)
        QMetaObject::invokeMethod(window, "UpdateCount", Qt::QueuedConnection, Q_ARG(int, delta));
}

void showCreationFailureAndWait(const QString& message)
{
    auto gate = std::make_shared<Gate>();
    {
        // The holder opens the gate when the window lets go of it, or when the event is dropped.
        std::shared_ptr<void> holder(nullptr, [gate](void*) { gate->open(); });
        post(new CreationFailedEvent(message, std::move(holder)));
    }
    gate->wait();
}

} // namespace ServerEvents
