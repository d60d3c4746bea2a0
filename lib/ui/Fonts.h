#pragma once

// The type faces the windows name, each followed by its metric-compatible Liberation face (Debian's
// fonts-liberation, which the set-up scripts install), so that the windows' sizes hold where neither
// the face nor a fontconfig alias for it is there. Pure; any thread.

#include <QFont>

namespace ui {

QFont face(const QString& family);

} // namespace ui
