#pragma once

// The events that session threads post to the server's main thread (its ServerCore, which the window
// shows), and where they go. Each event carries its own copies of its texts; the receiver takes them.
// Posting is thread-safe and never waits: a lock of this file's own guards the receiver, held for the
// post alone, and nothing is taken under it.

#include <QEvent>
#include <QString>

class QObject;

namespace tarvik {

class TTestServer;

namespace ServerEvents {

// The server's events, numbered as the platform numbered its window messages (its first user message,
// $0400, being QEvent::User here).
constexpr auto WM_BROADCAST_CHANGE = static_cast<QEvent::Type>(QEvent::User + 100);
constexpr auto WM_SESSION_TIMEOUT = static_cast<QEvent::Type>(QEvent::User + 200);
constexpr auto WM_SESSION_TIMEIN = static_cast<QEvent::Type>(QEvent::User + 300);
constexpr auto WM_SEND_PORT = static_cast<QEvent::Type>(QEvent::User + 400);
// Ours: the receiving message, a session that could not be created, and a change of the client count.
constexpr auto ShowReceiving = static_cast<QEvent::Type>(QEvent::User + 500);
constexpr auto CreationFailed = static_cast<QEvent::Type>(QEvent::User + 501);
constexpr auto CountChanged = static_cast<QEvent::Type>(QEvent::User + 502);
// A committed change of the stock (a sender) or one of another server's sessions (no sender): the
// receiver gathers those of a short while into one change notice for each client.
constexpr auto ChangeMade = static_cast<QEvent::Type>(QEvent::User + 503);
// A line for the server's log (TextsEvent, its first text).
constexpr auto LogLine = static_cast<QEvent::Type>(QEvent::User + 504);

// Two texts: an address and a date-and-time text, or an address and a port.
class TextsEvent final : public QEvent {
public:
    TextsEvent(Type type, QString firstText, QString secondText = {})
        : QEvent(type)
        , first(std::move(firstText))
        , second(std::move(secondText))
    {
    }
    const QString first;
    const QString second;
};

class BroadcastEvent final : public QEvent {
public:
    explicit BroadcastEvent(const TTestServer* sendingSession, Type type = WM_BROADCAST_CHANGE)
        : QEvent(type)
        , sender(sendingSession)
    {
    }
    const TTestServer* const sender; // compared with the sessions of the list, never dereferenced unlocked
};

// What the server adds to its client count: 1 for a session made, -1 for one released.
class CountEvent final : public QEvent {
public:
    explicit CountEvent(int countDelta)
        : QEvent(CountChanged)
        , delta(countDelta)
    {
    }
    const int delta;
};

// The object that receives the events; set by the ServerCore when it is made, cleared when it goes.
void setReceiver(QObject* receiver);
// Posts to the receiver; without one the event is dropped.
void post(QEvent* event);
// Has the server add the delta to its client count, without waiting.
void postUpdateCount(int delta);
// Has the server show (or log) the error of a failed session creation, without waiting for it.
void postCreationFailure(const QString& message);
// Has the server log the line, without waiting.
void postLogLine(const QString& text);

} // namespace ServerEvents

} // namespace tarvik
