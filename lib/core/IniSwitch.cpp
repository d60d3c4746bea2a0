/*
 * Reads settings from their text and takes only exact forms: a bad switch throws, a bad number
 * gives nullopt.
 */
#include "core/IniSwitch.h"

#include "core/Error.h"

namespace core {

bool iniSwitch(const QSettings& ini, const QString& key, bool byDefault)
{
    const QString value = ini.value(key, byDefault ? QStringLiteral("true") : QStringLiteral("false")).toString();
    if (value.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (value.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
        return false;
    // Without a slash the index is -1, and left(-1) and mid(0) both give the whole key.
    const int slash = static_cast<int>(key.indexOf(u'/'));
    throw Error(QStringLiteral("[%1] %2 must be true or false").arg(key.left(slash), key.mid(slash + 1)));
}

std::optional<qint64> iniWholeNumber(const QSettings& ini, const QString& key, qint64 byDefault, qint64 lowest,
                                     qint64 highest)
{
    // The default comes back without a range check, so it may lie outside lowest to highest.
    if (!ini.contains(key))
        return byDefault;
    bool ok = false;
    const qint64 value = ini.value(key).toString().toLongLong(&ok);
    if (!ok || value < lowest || value > highest)
        return std::nullopt;
    return value;
}

} // namespace core
