/*
 * Builds a font from a list of families in order of preference, so that Qt turns to the later one
 * only where the first is missing.
 */
#include "ui/Fonts.h"

#include <QStringList>

namespace ui {

QFont face(const QString& family)
{
    static const struct {
        const char* face;
        const char* metricCompatible;
    } fallbacks[] = {{"Arial", "Liberation Sans"}, {"Arial Narrow", "Liberation Sans Narrow"}};
    QStringList families{family};
    // "Arial" gives "Arial", "Liberation Sans"; a name not in the table, or written in another
    // case, stays alone.
    for (const auto& f : fallbacks)
        if (family == QLatin1String(f.face))
            families << QLatin1String(f.metricCompatible);
    QFont font;
    font.setFamilies(families);
    return font;
}

} // namespace ui
