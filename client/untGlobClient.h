#pragma once

// The logged-in user and the lock state of the storekeeper window, for the whole run of the program.
// UI thread only.

#include "core/Variant.h"

#include <QString>

namespace melnor {

struct TCurrentUser {
    QString ID;
    QString Password; // kept in memory only, for the unlock dialog
    core::Variant Role;
    core::Variant Status;
    bool Locked = false;
};

extern TCurrentUser CurrentUser;

} // namespace melnor
