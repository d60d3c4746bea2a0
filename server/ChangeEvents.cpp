/*
 * Makes a random id for this process, builds event names from it and stores it on a database
 * attachment, where SQL run on that attachment can read it.
 */
#include "ChangeEvents.h"

#include "firebird/Statement.h"

#include <QRandomGenerator>

namespace tarvik {

namespace ChangeEvents {

const QString& serverId()
{
    static const QString id = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    return id;
}

QString eventName(Kind kind, bool ownOnly)
{
    // A logon gives TARVIK_LOGON, or with ownOnly TARVIK_LOGON_ followed by the sixteen digits of
    // the id.
    const QString name = kind == Kind::Logon ? QStringLiteral("TARVIK_LOGON") : QStringLiteral("TARVIK_STOCK");
    return ownOnly ? name + u'_' + serverId() : name;
}

void markAttachment(fb::Statement& statement)
{
    statement.setSql(QStringLiteral("SELECT RDB$SET_CONTEXT('USER_SESSION', 'TARVIK_SERVER', "
                                    "CAST(:ID AS VARCHAR(32))) AS V FROM RDB$DATABASE"));
    statement.setParam(QStringLiteral("ID"), serverId());
    statement.execute();
    statement.close();
}

} // namespace ChangeEvents

} // namespace tarvik
