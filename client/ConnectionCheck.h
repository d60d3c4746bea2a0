#pragma once

// What the login window's Connect does, without a window, for an administrator setting up a
// workstation (Melnor --check): the connection of [Server], with the same TLS and plain-TCP rules, and
// the five lists fetched. Used on one thread.

#include "ClientSettings.h"

#include <QString>

namespace melnor {

// One line saying where it connected, how, and what the lists hold. Throws core::Error with what went
// wrong, as Connect's box would show it.
QString checkConnection(const ClientSettings& settings);

} // namespace melnor
