#pragma once

// The session's login and logouts: a user checked against the users table (the password against its
// salted hash), the user's status, the logon-history row opened at login and closed at logout, the
// role, and the change notice to the other clients (from `session`, the sender the notices skip).
// Reads the session's own address and keeps its history row's id in the session's fields, which it is
// given. Owned by the session and used on its thread; the components and fields must outlive it.

#include "core/Variant.h"
#include "session/SessionDataModule.h"

#include <cstdint>

namespace tarvik {

class TTestServer;

class UserLogin {
public:
    UserLogin(SessionDataModule& components, const QString& address, std::int32_t& logId, const TTestServer* session);
    UserLogin(const UserLogin&) = delete;
    UserLogin& operator=(const UserLogin&) = delete;

    void LogIn(const core::Variant& ID, const core::Variant& Password, core::Variant& Res, core::Variant& TypeID);
    void StudenttLogOut(const core::Variant& ID);
    void TeacherLogOut(const core::Variant& UserID, core::Variant& Res);

private:
    // Steps 1 and 2 of both logouts: the user's status to 0, the end time on this session's history row.
    void logOut(const core::Variant& userId);

    SessionDataModule& m_components;
    const QString& m_address; // the session's FAddress
    std::int32_t& m_logId;    // the session's FLogID
    const TTestServer* m_session;
};

} // namespace tarvik
