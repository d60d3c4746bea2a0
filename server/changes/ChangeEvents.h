#pragma once

// The database events by which the servers that share one database hear of each other's changes
// (posted by the triggers of db/schema.sql), and this server's own name in them. Thread-safe.

#include <QString>

namespace fb {
class Statement;
}

namespace tarvik {

namespace ChangeEvents {

enum class Kind { Logon, Stock };

// This process's own id, made once at random: sixteen hexadecimal digits.
const QString& serverId();
// The event every server's change of that kind posts, or the one only this server's changes post.
QString eventName(Kind kind, bool ownOnly);
// Names this server (its id and host) and the client the attachment serves, when there is one, on
// the statement's attachment: its triggers post this server's own events too, and the stock journal
// records who made a change.
void markAttachment(fb::Statement& statement, const QString& clientAddress = {});

} // namespace ChangeEvents

} // namespace tarvik
