/*
 * Splits a script and runs its statements in order, through one Statement on one Transaction.
 * Executing a statement starts the transaction if it is not active, so the same object serves
 * again after each commit. When a statement fails the error leaves the function, and the
 * transaction's destructor rolls back what was not yet committed.
 */
#include "firebird/Script.h"

#include "firebird/Database.h"
#include "firebird/Error.h"
#include "firebird/SqlText.h"
#include "firebird/Statement.h"
#include "firebird/Transaction.h"

#include <QRegularExpression>

namespace fb {

void runScript(Database& database, const QString& script, ScriptCommits commits)
{
    // splitScript() has trimmed each statement and dropped the comments before it, so ^ meets the
    // first keyword.
    static const QRegularExpression ignored(QStringLiteral("^SET\\s+(SQL\\s+DIALECT|NAMES|AUTODDL)\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression schema(
        QStringLiteral("^(CREATE|ALTER|DROP|RECREATE|DECLARE|GRANT|REVOKE|COMMENT)\\b"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression commit(QStringLiteral("^COMMIT(\\s+WORK)?$"),
                                           QRegularExpression::CaseInsensitiveOption);

    Transaction transaction(database);
    Statement statement(transaction);
    for (const QString& sql : splitScript(script)) {
        if (ignored.match(sql).hasMatch())
            continue;
        if (commit.match(sql).hasMatch()) {
            // A COMMIT with nothing started is passed over, because commit() throws on an inactive
            // transaction.
            if (transaction.active())
                transaction.commit();
            continue;
        }
        try {
            statement.setSql(sql);
            statement.execute();
            statement.close();
            // This also commits data statements still pending, as they share the transaction:
            // INSERT followed by CREATE TABLE commits both.
            if (commits == ScriptCommits::EachSchemaStatement && schema.match(sql).hasMatch())
                transaction.commit();
        } catch (const Error& e) {
            throw Error(QStringLiteral("%1\nin the statement: %2").arg(e.message(), sql.left(200)), e.codes(),
                        e.sqlState());
        }
    }
    if (transaction.active())
        transaction.commit();
}

} // namespace fb
