/*
 * Keeps a thread attached to the database and turns event counts into change notices for this
 * server's clients. run() calls listenOnce() until told to stop, pausing longer after each failed
 * attempt; listenOnce() attaches, waits for the first delivery, then compares own and general
 * counts. Errors leave listenOnce() as exceptions, which run() takes as the end of that
 * attachment.
 */
#include "changes/ChangeListener.h"

#include "changes/ChangeEvents.h"
#include "events/ServerEvents.h"
#include "events/ServiceLog.h"
#include "firebird/EventWatch.h"

#include <utility>

namespace tarvik {

namespace {

constexpr int waitSliceMs = 250;
constexpr auto pingEvery = std::chrono::seconds(1);

// The other servers' changes of one kind: every change counts in the general event, this server's own
// also in its own one, which its triggers post first. A delivery can fall between the two posts of a
// commit; counting against the highest balance seen, such a split never looks like another's change.
struct Balance {
    std::int64_t balance = 0;
    std::int64_t highest = 0;
    bool othersChanged(std::uint32_t own, std::uint32_t general)
    {
        balance += std::int64_t{general} - std::int64_t{own};
        // A split own commit arrives as own 1, general 0 (balance -1), then own 0, general 1
        // (balance 0): never above 0, so false both times. Another server's commit adds 1 to
        // general alone, giving balance 1 and true.
        if (balance <= highest)
            return false;
        highest = balance;
        return true;
    }
};

void postChange() { ServerEvents::post(new ServerEvents::BroadcastEvent(nullptr, ServerEvents::ChangeMade)); }

} // namespace

// The thread starts here, so m_thread must stay the last member: run() uses the lock and both
// flags at once.
ChangeListener::ChangeListener(fb::ConnectionParams database, NoticeSettings notices)
    : m_database(std::move(database))
    , m_notices(notices)
    , m_thread([this] { run(); })
{
}

ChangeListener::~ChangeListener()
{
    {
        // Set under the lock, so that pause() cannot miss it between its test and its wait. A
        // running watch.wait() is not woken; it notices after its slice of at most 250 ms.
        const core::MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_cv.notifyAll();
    m_thread.join();
}

bool ChangeListener::waitListening(int timeoutMs)
{
    const core::MutexLock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!m_listening)
        if (m_cv.waitUntil(m_mutex, deadline) == std::cv_status::timeout)
            return m_listening;
    return true;
}

bool ChangeListener::pause(std::chrono::milliseconds time)
{
    const core::MutexLock lock(m_mutex);
    const auto deadline = std::chrono::steady_clock::now() + time;
    while (!m_stop)
        if (m_cv.waitUntil(m_mutex, deadline) == std::cv_status::timeout)
            return !m_stop;
    return false;
}

void ChangeListener::run()
{
    auto retry = std::chrono::milliseconds(200);
    bool again = false;
    for (;;) {
        try {
            listenOnce(again);
            return; // stopped
        } catch (const std::exception& e) {
            bool wasListening = false;
            {
                const core::MutexLock lock(m_mutex);
                wasListening = std::exchange(m_listening, false);
            }
            // True for a lost attachment or the very first failure; further failed attempts stay
            // silent.
            if (wasListening || !again) // once for each outage
                ServiceLog::write(QStringLiteral("Tarvik: the other servers' changes are not heard: %1")
                                      .arg(QString::fromUtf8(e.what())));
            if (wasListening)
                retry = std::chrono::milliseconds(200);
        }
        again = true;
        if (!pause(retry))
            return;
        // Pauses run 200, 400, 800, 1600, 3200, then 5000 ms, and start over once listening had
        // succeeded.
        retry = std::min(retry * 2, std::chrono::milliseconds(5000));
    }
}

void ChangeListener::listenOnce(bool again)
{
    using ChangeEvents::Kind;
    std::vector<Kind> kinds{Kind::Logon};
    if (m_notices.stockChanges)
        kinds.push_back(Kind::Stock);
    // Each kind adds its own name, then the general one; the counts are read below as 2k and 2k +
    // 1.
    QStringList names;
    for (const Kind kind : kinds)
        names << ChangeEvents::eventName(kind, true) << ChangeEvents::eventName(kind, false);

    fb::Database db(m_database);
    db.open();
    fb::EventWatch watch(db, names);
    auto stopped = [this] {
        const core::MutexLock lock(m_mutex);
        return m_stop;
    };
    while (!watch.wait(waitSliceMs)) { // the first delivery comes at once: it only sets the counts
        if (stopped())
            return;
        db.ping();
    }
    {
        const core::MutexLock lock(m_mutex);
        m_listening = true;
    }
    m_cv.notifyAll();
    if (again) {
        ServiceLog::write(QStringLiteral("Tarvik: the other servers' changes are heard again"));
        postChange(); // what changed meanwhile went unheard
    }

    // Made anew for each attachment, since the counts start afresh with its watch.
    std::vector<Balance> balances(kinds.size());
    auto lastPing = std::chrono::steady_clock::now();
    while (!stopped()) {
        const auto counts = watch.wait(waitSliceMs);
        if (!counts) {
            if (std::chrono::steady_clock::now() - lastPing >= pingEvery) {
                db.ping();
                lastPing = std::chrono::steady_clock::now();
            }
            continue;
        }
        // The |= calls othersChanged() for each kind even after a true; a skipped balance would
        // lose its counts.
        bool others = false;
        for (std::size_t k = 0; k < kinds.size(); ++k)
            others |= balances[k].othersChanged((*counts)[2 * k], (*counts)[2 * k + 1]);
        if (others)
            postChange();
    }
}

} // namespace tarvik
