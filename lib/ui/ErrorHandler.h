#pragma once

// The application-wide error handler: every event handler of the windows runs inside it, so an error
// ends the handler at the failing step (what it did before stays done), its message is shown in a
// modal message box, and the program goes on. UI thread only.

#include <QObject>
#include <functional>

class QWidget;

namespace ui {

// Runs the handler; an exception it throws is shown through the message-box seam.
void handle(QWidget* window, const std::function<void()>& handler);

// Connects a signal to a handler that runs inside handle().
template <class Sender, class Signal>
QMetaObject::Connection connectHandler(const Sender* sender, Signal signal, QWidget* window,
                                       std::function<void()> handler)
{
    return QObject::connect(sender, signal, window, [window, h = std::move(handler)] { handle(window, h); });
}

} // namespace ui
