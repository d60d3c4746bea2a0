#include "events/ServerEvents.h"

#include "core/Mutex.h"

#include <QCoreApplication>
#include <QPointer>

namespace tarvik {

namespace ServerEvents {

namespace {

// Guards receiver: it is set, cleared and posted to under the lock, so that no post reaches a
// receiver being destroyed. Held only for the post itself.
core::Mutex receiverMutex;
QPointer<QObject> receiver GUARDED_BY(receiverMutex);

} // namespace

void setReceiver(QObject* r)
{
    const core::MutexLock lock(receiverMutex);
    receiver = r;
}

void post(QEvent* event)
{
    const core::MutexLock lock(receiverMutex);
    if (receiver)
        QCoreApplication::postEvent(receiver, event);
    else
        delete event;
}

void postUpdateCount(int delta) { post(new CountEvent(delta)); }

void postCreationFailure(const QString& message) { post(new TextsEvent(CreationFailed, message)); }

void postLogLine(const QString& text) { post(new TextsEvent(LogLine, text)); }

} // namespace ServerEvents

} // namespace tarvik
