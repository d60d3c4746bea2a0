/*
 * Runs a handler and turns whatever it throws into one modal message box.
 */
#include "ui/ErrorHandler.h"

#include "ui/MessageBoxes.h"

#include <QCoreApplication>

namespace ui {

void handle(QWidget* window, const std::function<void()>& handler)
{
    QString message;
    try {
        handler();
        return;
    } catch (const std::exception& e) {
        message = QString::fromUtf8(e.what());
    } catch (...) {
        message = QStringLiteral("An unknown error occurred");
    }
    // Shown outside the catch blocks: the text was copied, so the exception is gone before the box
    // runs its event loop.
    messageBoxes().show(window, MessageBoxes::Icon::Stop, QCoreApplication::applicationName(), message);
}

} // namespace ui
