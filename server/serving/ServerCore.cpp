/*
 * Turns the events that session threads post into signals for whoever shows them, and into notices
 * handed to the sender. customEvent is the way in: by the event's type it logs, counts, assigns a
 * port or announces a change, at once or after a short gathering. Both ways of announcing end in
 * sendChangeNotices, which copies its recipients under the session list's lock and sends
 * afterwards. A failed send is logged and comes back through showLater, queued to this object's
 * thread.
 */
#include "serving/ServerCore.h"

#include "core/Variant.h"
#include "events/ServerEvents.h"
#include "events/ServiceLog.h"
#include "notice/NoticeLine.h"
#include "session/untDRMServer.h"

#include <utility>

namespace tarvik {

namespace {
// Changes that come this close after one another reach each client as one notice.
constexpr int changeGatherMs = 20;

// What a broadcast needs of a session, copied under the list's lock.
struct Recipient {
    QString address;
    QString port;
};

QString sessionLine(const QString& address, const char* inOrOut, const QString& time)
{
    return address + QStringLiteral(" - ") + QLatin1String(inOrOut) + QStringLiteral(": ") + time;
}
} // namespace

QString ServerCore::widestSessionLine()
{
    // "TimeOUT" is one letter longer than "TimeIN", and going through sessionLine keeps the
    // measure in step with the real lines.
    return sessionLine(QStringLiteral("255.255.255.255"), "TimeOUT", core::dateTimeText(core::widestDateTime()));
}

ServerCore::ServerCore(QObject* parent)
    : QObject(parent)
    , m_notices(std::make_unique<notice::NoticeSender>())
{
    m_changeTimer.setSingleShot(true);
    m_changeTimer.setInterval(changeGatherMs);
    connect(&m_changeTimer, &QTimer::timeout, this, &ServerCore::broadcastGathered);
    ServerEvents::setReceiver(this);
}

ServerCore::~ServerCore()
{
    // Before the sender stops, so that no new event is directed here; the failure callbacks hold
    // `this` and must not outlive it.
    ServerEvents::setReceiver(nullptr);
    m_notices->stop(); // no failure comes back to a core that is going
}

void ServerCore::setNoticeTiming(notice::NoticeSender::Timing timing)
{
    // Replaces the sender, so a reference taken earlier from notices() is dangling afterwards.
    m_notices->stop();
    m_notices = std::make_unique<notice::NoticeSender>(timing);
}

void ServerCore::showLater(const QString& text)
{
    // Having `this` as context runs the lambda on the core's thread, and Qt discards the call if
    // the core is destroyed first.
    QMetaObject::invokeMethod(
        this, [this, text] { emit boxRequested(Box::Message, text); }, Qt::QueuedConnection);
}

void ServerCore::UpdateCount(int delta)
{
    FCount += delta;
    emit countChanged(FCount);
    // Only a fall to 0 counts: deltas +1, +1, -1, -1 give 1, 2, 1, 0 and the signal comes once,
    // after the last.
    if (FCount == 0 && delta < 0 && m_endWithLastSession)
        emit lastSessionReleased();
}

void ServerCore::customEvent(QEvent* event)
{
    using namespace ServerEvents;
    // The casts below are unchecked: whoever posts an event must pair its type with the class read
    // here.
    switch (static_cast<int>(event->type())) {
    case WM_SESSION_TIMEIN: {
        const auto* e = static_cast<TextsEvent*>(event);
        emit logLine(sessionLine(e->first, "TimeIN", e->second));
        break;
    }
    case WM_SESSION_TIMEOUT: {
        const auto* e = static_cast<TextsEvent*>(event);
        emit logLine(sessionLine(e->first, "TimeOUT", e->second));
        break;
    }
    case WM_SEND_PORT: {
        const auto* e = static_cast<TextsEvent*>(event);
        sendPort(e->first, e->second);
        break;
    }
    case WM_BROADCAST_CHANGE: broadcastChange(static_cast<BroadcastEvent*>(event)->sender); break;
    case ShowReceiving: emit boxRequested(Box::Message, static_cast<TextsEvent*>(event)->first); break;
    case CreationFailed: emit boxRequested(Box::Failure, static_cast<TextsEvent*>(event)->first); break;
    case LogLine: emit logLine(static_cast<TextsEvent*>(event)->first); break;
    case CountChanged: UpdateCount(static_cast<CountEvent*>(event)->delta); break;
    case ChangeMade: gatherChange(static_cast<BroadcastEvent*>(event)->sender); break;
    default: QObject::customEvent(event);
    }
}

void ServerCore::sendPort(const QString& address, const QString& port)
{
    // The line goes to the fixed first listening port, since the client learns its own port only
    // from it. The callback runs on a sender's worker, hence the copied address and showLater.
    m_notices->send(
        {address, notice::firstListenPort, notice::portAssignmentLine(port), 1, [this, address] {
             ServiceLog::write(
                 QStringLiteral("Tarvik: the port line did not reach %1:%2").arg(address).arg(notice::firstListenPort));
             showLater(QStringLiteral("нет связи - передача порта!!"));
         }});
}

void ServerCore::broadcastChange(const void* sender)
{
    // The sender is only compared, never dereferenced; nullptr equals no session, so then everyone
    // is notified.
    sendChangeNotices([sender](const TTestServer* session) { return session != sender; });
}

void ServerCore::gatherChange(const void* sender)
{
    // A running timer is not restarted, so a steady stream of changes cannot put the notice off:
    // with changes at 0, 15 and 30 ms, the first two go out at about 20 and the third opens a new
    // gathering.
    m_changeSenders.insert(sender);
    if (!m_changeTimer.isActive())
        m_changeTimer.start();
}

void ServerCore::broadcastGathered()
{
    const QSet<const void*> senders = std::exchange(m_changeSenders, {});
    // With {A} everyone but A is told; with {A, B} A and B are told too, as each missed the
    // other's change; with {nullptr} everyone is.
    sendChangeNotices(
        [&senders](const TTestServer* session) { return senders.size() > 1 || !senders.contains(session); });
}

void ServerCore::sendChangeNotices(const std::function<bool(const TTestServer*)>& notified)
{
    // Only the copying is done under the lock: sessions come and go, and report their addresses,
    // while the clients are being reached.
    const QList<Recipient> recipients = SessionList().withLocked([&notified](const TSessionList::Items& sessions) {
        QList<Recipient> copied;
        for (const TTestServer* session : sessions)
            if (notified(session))
                copied.append({session->FAddress, session->FPort});
        return copied;
    });
    const QByteArray line = notice::changeNoticeLine();
    for (const Recipient& r : recipients) {
        // A session without an address costs one box and does not keep the remaining clients from
        // their notices.
        if (r.address.isEmpty()) {
            emit boxRequested(Box::Message, QStringLiteral("нет адреса!!"));
            continue;
        }
        // The callback takes copies of address and port because `r` and its list may be gone when
        // a send fails.
        m_notices->send({r.address, static_cast<std::uint16_t>(r.port.toUInt()), line, 2,
                         [this, address = r.address, port = r.port] {
                             ServiceLog::write(
                                 QStringLiteral("Tarvik: the change notice did not reach %1:%2").arg(address, port));
                             showLater(QStringLiteral("нет связи при передачи сигнала на порт ") + port);
                         }});
    }
}

} // namespace tarvik
