#pragma once

// The width a label or button of a fixed-size window needs to show each text it may be given whole,
// in its own font as it is now, and never less than the width the window was laid out with: where
// the desktop's font leaves the texts room the layout stays, where it does not the widget widens.
// UI thread only.

#include <QStringList>
#include <QWidget>

namespace ui {

// `widget` is a QLabel or a QAbstractButton; its text is given back as it was.
int widthForTexts(QWidget* widget, const QStringList& texts, int laidOut);

} // namespace ui
