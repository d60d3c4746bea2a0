#pragma once

// Waits for named database events (POST_EVENT) on an attachment: queued with IAttachment::queEvents,
// and queued again after each delivery. The first delivery comes at once and only sets the counts to
// start from. Owned by one thread, which makes it, waits on it and destroys it before the Database;
// the client library delivers on a thread of its own, which only hands the counts over, under the
// delivery's lock: it guards the counts of the last delivery and nothing else.

#include <QStringList>
#include <memory>
#include <optional>
#include <vector>

namespace fb {

class Database;

class EventWatch {
public:
    // Queues the names (each at most 255 bytes in UTF-8); throws fb::Error with the database's message.
    EventWatch(Database& database, const QStringList& names);
    ~EventWatch();
    EventWatch(const EventWatch&) = delete;
    EventWatch& operator=(const EventWatch&) = delete;

    // Waits at most timeoutMs for a delivery and queues again. The counts, name by name, that were
    // posted since the previous delivery; none after a time-out. Throws fb::Error when it cannot
    // queue again (the attachment is lost). A lost attachment may show as time-outs only: whoever
    // waits pings the database now and then.
    std::optional<std::vector<std::uint32_t>> wait(int timeoutMs);

private:
    struct Delivery;
    void queue();

    Database& m_database;
    QByteArray m_block; // the event parameter block with the counts of the last delivery
    std::vector<int> m_countOffsets;
    std::shared_ptr<Delivery> m_delivery; // handed to the database at the end, to outlive the attachment
};

} // namespace fb
