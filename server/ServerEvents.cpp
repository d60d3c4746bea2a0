#include "ServerEvents.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>
#include <mutex>

namespace ServerEvents {

namespace {

std::mutex windowMutex;
QPointer<QObject> window;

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

void postCreationFailure(const QString& message) { post(new TextsEvent(CreationFailed, message)); }

} // namespace ServerEvents
