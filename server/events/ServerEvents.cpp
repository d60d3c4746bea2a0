#include "events/ServerEvents.h"

#include <QCoreApplication>
#include <QPointer>
#include <mutex>

namespace tarvik {

namespace ServerEvents {

namespace {

// Guards receiver: it is set, cleared and posted to under the lock, so that no post reaches a
// receiver being destroyed. Held only for the post itself.
std::mutex receiverMutex;
QPointer<QObject> receiver;

} // namespace

void setReceiver(QObject* r)
{
    const std::lock_guard lock(receiverMutex);
    receiver = r;
}

void post(QEvent* event)
{
    const std::lock_guard lock(receiverMutex);
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

void postUpdateCount(int delta) { post(new CountEvent(delta)); }

void postCreationFailure(const QString& message) { post(new TextsEvent(CreationFailed, message)); }

} // namespace ServerEvents

} // namespace tarvik
