#pragma once

// What Tarvik makes sure of before it serves: the database has the schema version this build serves,
// and, after an unclean stop, its stock agrees with the stock journal. An unclean stop is told by the
// mark file ([Recovery] MarkFile): made at the start, removed at a clean stop, so that one left by a
// process that is gone means the server (and with the embedded engine, the database) ended without
// finishing. Then the stock is checked, and repaired when [Recovery] Repair says so. Main thread, at
// the start and the stop.

#include "settings/ServerSettings.h"

#include <QString>
#include <functional>

namespace tarvik {

namespace StartCheck {

// Tells `say` what it found and did. Returns why the start must end (a database of another version,
// the mark of a Tarvik that is running), or empty; a database that cannot be reached is served all
// the same (its sessions fail until it is back), unchecked, and `say` is told.
QString prepare(const ServerSettings& settings, const QString& configPath,
                const std::function<void(const QString&)>& say);
// After a clean stop: the mark goes.
void markStopped(const ServerSettings& settings);

} // namespace StartCheck

} // namespace tarvik
