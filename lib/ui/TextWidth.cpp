/*
 * Measures by trial: puts each text into the widget's "text" property, which labels and buttons
 * both have, and keeps the widest size hint.
 */
#include "ui/TextWidth.h"

#include <QVariant>

namespace ui {

int widthForTexts(QWidget* widget, const QStringList& texts, int laidOut)
{
    const QVariant kept = widget->property("text");
    // The starting value is the lower bound, and the result when there are no texts.
    int width = laidOut;
    for (const QString& text : texts) {
        widget->setProperty("text", text);
        width = std::max(width, widget->sizeHint().width());
    }
    widget->setProperty("text", kept);
    return width;
}

} // namespace ui
