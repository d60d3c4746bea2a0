#pragma once

// Registering the server class in the registration file, as the platform's COM server start-up did
// in the system registry (UpdateRegistry): the class, its program, ProgID, type library, the
// application-server category, and "Sockets" = "1" and "Web" = "1". One thread at a time.

#include "automation/Registry.h"

#include <QString>

namespace tarvik {

namespace ServerRegistration {

// The component category of application servers, under which clients' tools look for them.
extern const QString appServerCategory;

// Throws automation::ComError when the file cannot be written.
void registerServer(automation::Registry& registry, const QString& programPath);
void unregisterServer(automation::Registry& registry);

} // namespace ServerRegistration

} // namespace tarvik
