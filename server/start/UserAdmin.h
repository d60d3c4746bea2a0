#pragma once

// Adding users and setting their passwords, for the server's command line: nothing else in the
// system writes users. The password is stored only as a salted Argon2id hash. One thread at a time.

#include "firebird/Database.h"

#include <QString>
#include <optional>

namespace tarvik {

namespace UserAdmin {

// Adds the user, or sets the password of the one there is; marks or unmarks the user as a teacher
// when `teacher` says so. Throws fb::Error or core::Error (an empty password is refused).
void setUser(const fb::ConnectionParams& database, const QString& userId, const QString& password,
             std::optional<bool> teacher);

} // namespace UserAdmin

} // namespace tarvik
