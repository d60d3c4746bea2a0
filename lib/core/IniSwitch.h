#pragma once

// A switch of a settings file: "true" or "false" in any letter case, and nothing else, so that a
// mistyped value is refused rather than read as off. Pure; thread-safe on its own QSettings.

#include <QSettings>
#include <QString>

namespace core {

// The value of `key` ("Group/Key"), `byDefault` when it is not there. Throws core::Error saying
// "[Group] Key must be true or false" for any other value.
bool iniSwitch(const QSettings& ini, const QString& key, bool byDefault = false);

} // namespace core
