/*
 * Names the events by which servers sharing a database hear of changes, and marks an attachment
 * with this server and its client. Event name and mark use the same serverId(), so the two match.
 */
#include "changes/ChangeEvents.h"

#include "firebird/Statement.h"

#include <QRandomGenerator>
#include <QSysInfo>

namespace tarvik {

namespace ChangeEvents {

const QString& serverId()
{
    static const QString id = QStringLiteral("%1").arg(QRandomGenerator::system()->generate64(), 16, 16, QChar(u'0'));
    return id;
}

QString eventName(Kind kind, bool ownOnly)
{
    const QString name = kind == Kind::Logon ? QStringLiteral("TARVIK_LOGON") : QStringLiteral("TARVIK_STOCK");
    return ownOnly ? name + u'_' + serverId() : name;
}

void markAttachment(fb::Statement& statement, const QString& clientAddress)
{
    // Adding the three results lets one SELECT make all the calls; the sum V is not read here.
    statement.setSql(QStringLiteral(
        "SELECT RDB$SET_CONTEXT('USER_SESSION', 'TARVIK_SERVER', CAST(:ID AS VARCHAR(32))) + "
        "RDB$SET_CONTEXT('USER_SESSION', 'TARVIK_HOST', CAST(:HOST AS VARCHAR(255))) + "
        "RDB$SET_CONTEXT('USER_SESSION', 'TARVIK_CLIENT', CAST(:CLIENT AS VARCHAR(255))) AS V FROM RDB$DATABASE"));
    statement.setParam(QStringLiteral("ID"), serverId());
    statement.setParam(QStringLiteral("HOST"), QSysInfo::machineHostName().left(255));
    // An empty address is passed as null rather than as an empty text; longer ones are cut to fit
    // the cast.
    statement.setParam(QStringLiteral("CLIENT"),
                       clientAddress.isEmpty() ? core::Variant::null() : core::Variant(clientAddress.left(255)));
    statement.execute();
    statement.close();
}

} // namespace ChangeEvents

} // namespace tarvik
