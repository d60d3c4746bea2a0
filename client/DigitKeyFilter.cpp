/*
 * Decides which key presses reach the fields this filter is installed on: returning true swallows
 * a key, returning false passes it on. The filter keeps no state and takes the field from the
 * watched object, so one instance can serve several fields.
 */
#include "DigitKeyFilter.h"

#include "ui/MessageBoxes.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace melnor {

bool DigitKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    auto* field = qobject_cast<QWidget*>(watched);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
        // The next enabled control in tab order, round to the first after the last.
        if (field) {
            QWidget* next = field->nextInFocusChain();
            // The focus chain is a ring that also holds labels and containers, hence the
            // Qt::TabFocus test. Coming back to the field ends the loop when no other control
            // qualifies, and the focus then stays put.
            while (next != field && !(next->isEnabled() && next->isVisible() && (next->focusPolicy() & Qt::TabFocus)))
                next = next->nextInFocusChain();
            next->setFocus(Qt::TabFocusReason);
        }
        return true;
    }
    const QString text = key->text();
    // Backspace is tested by key because it carries a control character as its text and would
    // otherwise be refused below.
    if (key->key() == Qt::Key_Backspace || text.isEmpty() || text == QLatin1String("\t"))
        return false;
    if (text.size() == 1 && text.front() >= u'0' && text.front() <= u'9')
        return false;
    ui::messageBoxes().show(field ? field->window() : nullptr, ui::MessageBoxes::Icon::None,
                            field ? field->window()->windowTitle() : QString(),
                            QString::fromUtf8("Недопустимый символ!"));
    return true;
}

void maskWithAsterisks(QLineEdit* field)
{
    field->setEchoMode(QLineEdit::Password);
    // 42 is the character code of '*'.
    field->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
}

} // namespace melnor
