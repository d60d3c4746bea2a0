#pragma once

// What the server window and the service share: the receiver of the events that session threads post
// (ServerEvents), the client count, the connection log, the port assignments and the change notices.
// No widgets: what is to be shown leaves through its signals, to the window or to standard error.
// Lives on the main thread, which alone touches it; the notices go out on the sender's workers, so
// that a client whose listener does not answer holds up nobody else's notice nor the stop.

#include "notice/NoticeSender.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>

namespace tarvik {

class TTestServer;

class ServerCore : public QObject {
    Q_OBJECT

public:
    // What a box on the server's screen says: a message (receiving, a client not reached) or a failure
    // (a session that could not be made).
    enum class Box { Message, Failure };

    explicit ServerCore(QObject* parent = nullptr);
    ~ServerCore() override;

    int clientCount() const { return FCount; }
    // Whether a change notice is being gathered; it goes out when the short gathering ends.
    bool gatheringChanges() const { return m_changeTimer.isActive(); }
    // Ends the program once the count falls back to 0 (a start on behalf of a client).
    void setEndWithLastSession(bool end) { m_endWithLastSession = end; }
    // The notices' sending, off this thread: for a stop that drops what is not sent (the number
    // dropped), and for tests that wait until everything given has gone out.
    notice::NoticeSender& notices() { return *m_notices; }
    // Sends with these times from now on (before any notice is sent: what is queued is dropped).
    void setNoticeTiming(notice::NoticeSender::Timing timing);

    // Adds the delta to the client count (the sessions' CountEvent).
    void UpdateCount(int delta);
    // The widest line a session's coming or going logs (the longest IPv4 address, the widest time), for
    // the room the log gives its lines.
    static QString widestSessionLine();

signals:
    void countChanged(int count);
    void logLine(const QString& line);
    void boxRequested(tarvik::ServerCore::Box box, const QString& text);
    void lastSessionReleased();

protected:
    void customEvent(QEvent* event) override;

private:
    void sendPort(const QString& address, const QString& port);
    // A box for a notice that failed, from a sender's worker.
    void showLater(const QString& text);
    void broadcastChange(const void* sender);
    // The changes gathered for a short while, as one notice to each client that did not make them all.
    void gatherChange(const void* sender);
    void broadcastGathered();
    void sendChangeNotices(const std::function<bool(const TTestServer*)>& notified);

    // Made and stopped with the core; its failures come back to this thread queued.
    std::unique_ptr<notice::NoticeSender> m_notices;
    int FCount = 0;
    bool m_endWithLastSession = false;
    QTimer m_changeTimer;
    QSet<const void*> m_changeSenders; // nullptr: a session of another server
};

} // namespace tarvik
