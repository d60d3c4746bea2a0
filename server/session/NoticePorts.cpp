/*
 * Picks a notice port from what the live sessions hold, and refuses implausible addresses.
 */
#include "session/NoticePorts.h"

#include "core/Error.h"
#include "notice/NoticeLine.h"
#include "session/untDRMServer.h"

namespace tarvik {

QString freeNoticePort(const TSessionList::Items& sessions, const TTestServer* self, const QString& address)
{
    QList<int> held;
    for (const TTestServer* other : sessions)
        if (other != self && other->FAddress == address && !other->FPort.isEmpty())
            held << other->FPort.toInt();
    // With 5001 and 5003 held, 5002 is given. The caller must store it in FPort before the lock
    // goes, or another session could be given the same one.
    int port = notice::firstAssignedPort;
    while (held.contains(port))
        ++port;
    if (port > 65535)
        throw core::Error(QStringLiteral("No notification port is free for the address %1").arg(address));
    return QString::number(port);
}

void requirePlausibleAddress(const QString& address)
{
    if (notice::isPlausibleAddress(address))
        return;
    // Cut to 64 characters, which bounds the message's length.
    QString shown = address.left(64);
    for (QChar& c : shown)
        if (!c.isPrint())
            c = u'?';
    throw core::Error(QStringLiteral("The address \"%1\" is neither a host name nor a dotted IPv4 address").arg(shown));
}

} // namespace tarvik
