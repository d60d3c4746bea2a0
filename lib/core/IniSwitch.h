#pragma once

// A switch of a settings file: "true" or "false" in any letter case, and nothing else, so that a
// mistyped value is refused rather than read as off. Pure; thread-safe on its own QSettings.

#include <QSettings>
#include <QString>
#include <optional>

namespace core {

// The value of `key` ("Group/Key"), `byDefault` when it is not there. Throws core::Error saying
// "[Group] Key must be true or false" for any other value.
bool iniSwitch(const QSettings& ini, const QString& key, bool byDefault = false);

// A whole number of a settings file, read from its text exactly (a value past the range never wraps
// into it); `byDefault` when the key is not there, nothing for a value that is not a whole number
// from `lowest` to `highest`.
std::optional<qint64> iniWholeNumber(const QSettings& ini, const QString& key, qint64 byDefault, qint64 lowest,
                                     qint64 highest);

} // namespace core
