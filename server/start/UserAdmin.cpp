/*
 * Writes one user's password hash, and on request the teacher mark, over a database connection
 * opened just for this call. Empty IDs and passwords are refused before the database is touched.
 */
#include "start/UserAdmin.h"

#include "core/Error.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"
#include "password/PasswordHash.h"

namespace tarvik {

namespace UserAdmin {

void setUser(const fb::ConnectionParams& database, const QString& userId, const QString& password,
             std::optional<bool> teacher)
{
    if (userId.isEmpty())
        throw core::Error(QStringLiteral("A user needs an ID"));
    if (password.isEmpty())
        throw core::Error(QStringLiteral("A user's password may not be empty"));
    fb::Database db(database);
    db.open();
    fb::Transaction transaction(db);
    fb::Statement s(transaction);
    // MATCHING makes the statement update the row with this UserID or insert one if there is none,
    // so a repeated call replaces the hash.
    s.setSql(QStringLiteral("UPDATE OR INSERT INTO TabUser (UserID, UserPassword) VALUES (:ID, :HASH) "
                            "MATCHING (UserID)"));
    s.setParam(QStringLiteral("ID"), userId);
    s.setParam(QStringLiteral("HASH"), password::hash(password));
    s.execute();
    // Without a value the teacher mark is left as it is. Both statements can be repeated: marking
    // twice keeps one row, and unmarking a user who has no row deletes nothing.
    if (teacher) {
        s.setSql(*teacher
                     ? QStringLiteral("UPDATE OR INSERT INTO TABTEACHER (TECHERID) VALUES (:ID) MATCHING (TECHERID)")
                     : QStringLiteral("DELETE FROM TABTEACHER WHERE TECHERID = :ID"));
        s.setParam(QStringLiteral("ID"), userId);
        s.execute();
    }
    // One commit for both tables, so the password and the teacher mark take effect together.
    transaction.commit();
}

} // namespace UserAdmin

} // namespace tarvik
