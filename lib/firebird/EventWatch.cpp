#include "firebird/EventWatch.h"

#include "core/Mutex.h"
#include "firebird/ClientLibrary.h"
#include "firebird/Database.h"
#include "firebird/Error.h"
#include "firebird/Status.h"

namespace fb {

namespace {

constexpr char eventBlockVersion = 1; // EPB_version1

std::uint32_t countAt(const QByteArray& block, int offset)
{
    // Counts are four bytes, least significant first.
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(block[offset + i]);
    return v;
}

} // namespace

// The library's callback: keeps the delivered block for the watching thread.
struct EventWatch::Delivery final : Firebird::IEventCallbackImpl<Delivery, Firebird::CheckStatusWrapper> {
    // The watch, then its database until the detach, keeps it: the library's counting is not needed.
    void addRef() override {}
    int release() override { return 1; }
    void eventCallbackFunction(unsigned length, const unsigned char* events) override
    {
        // Releasing a fired queue to queue again cancels it, and a cancellation calls back with no
        // block: taken for a delivery, it would queue again at once, without end, on both sides of
        // the wire. A lost attachment also calls back empty; the watcher's ping finds that instead.
        if (length == 0)
            return;
        const core::MutexLock lock(mutex);
        delivered = QByteArray(reinterpret_cast<const char*>(events), static_cast<qsizetype>(length));
        arrived = true;
        cv.notifyAll();
    }

    core::Mutex mutex; // guards the delivered block until the watching thread takes it
    core::ConditionVariable cv;
    bool arrived GUARDED_BY(mutex) = false;
    QByteArray delivered GUARDED_BY(mutex);
    Firebird::IEvents* queued = nullptr; // the watching thread's alone
};

EventWatch::EventWatch(Database& database, const QStringList& names)
    : m_database(database)
    , m_delivery(std::make_shared<Delivery>())
{
    m_block.append(eventBlockVersion);
    for (const QString& name : names) {
        const QByteArray bytes = name.toUtf8();
        if (bytes.isEmpty() || bytes.size() > 255)
            throw Error(QStringLiteral("An event name must have 1 to 255 bytes: \"%1\"").arg(name));
        m_block.append(static_cast<char>(bytes.size()));
        m_block.append(bytes);
        m_countOffsets.push_back(static_cast<int>(m_block.size()));
        m_block.append(4, '\0');
    }
    queue();
}

EventWatch::~EventWatch()
{
    if (Firebird::IEvents* queued = m_delivery->queued) {
        Status status(m_database.client());
        queued->cancel(status.get());
        if (status.failed())
            queued->release(); // the attachment is gone; so is the queue
    }
    {
        const core::MutexLock lock(m_delivery->mutex); // a delivery under way ends first
    }
    // The remote client may call back for a queue released or cancelled here until its attachment is
    // detached (once seen as a crash inside detach): the callback stays until then.
    m_database.keepUntilDetached(std::move(m_delivery));
}

void EventWatch::queue()
{
    if (Firebird::IEvents* old = m_delivery->queued) {
        m_delivery->queued = nullptr;
        old->release();
    }
    Status status(m_database.client());
    Firebird::IEvents* queued =
        m_database.attachment()->queEvents(status.get(), m_delivery.get(), static_cast<unsigned>(m_block.size()),
                                           reinterpret_cast<const unsigned char*>(m_block.constData()));
    status.check();
    m_delivery->queued = queued;
}

std::optional<std::vector<std::uint32_t>> EventWatch::wait(int timeoutMs)
{
    QByteArray delivered;
    {
        const core::MutexLock lock(m_delivery->mutex);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (!m_delivery->arrived)
            if (m_delivery->cv.waitUntil(m_delivery->mutex, deadline) == std::cv_status::timeout &&
                !m_delivery->arrived)
                return std::nullopt;
        m_delivery->arrived = false;
        delivered = std::move(m_delivery->delivered);
    }
    std::vector<std::uint32_t> counts;
    // A short block is what a lost connection may deliver: no counts, and queueing again fails.
    const bool whole = delivered.size() == m_block.size();
    for (const int offset : m_countOffsets) {
        counts.push_back(whole ? countAt(delivered, offset) - countAt(m_block, offset) : 0);
        if (whole)
            m_block.replace(offset, 4, delivered.constData() + offset, 4);
    }
    queue();
    return counts;
}

} // namespace fb
