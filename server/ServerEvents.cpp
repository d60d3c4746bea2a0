#include "ServerEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <mutex>

namespace tarvik {

namespace ServerEvents {

namespace {

// Guards window: it is set, cleared and posted to under the lock, so that no post reaches a window
// being destroyed. Held only for the post itself.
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

void postUpdateCount(int delta) { post(new CountEvent(delta)); }

void postCreationFailure(const QString& message) { post(new TextsEvent(CreationFailed, message)); }

} // namespace ServerEvents

} // namespace tarvik
