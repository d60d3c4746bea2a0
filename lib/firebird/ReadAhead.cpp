/*
 * Fetches rows on a second thread and passes them to one reader in blocks. A block goes round:
 * run() takes a free one or makes one, fill() loads it from the cursor, m_full queues it, and
 * next() hands out its rows and then puts it back in m_free. Both threads wait on the same
 * condition variable. The end of data and a failed fetch travel as m_done and m_error, which the
 * reader looks at once the queue is empty.
 */
#include "firebird/ReadAhead.h"

#include "firebird/PreparedStatement.h"

#include <algorithm>

namespace fb {

namespace {

// Small blocks first, so that the reader starts soon; then larger ones, so that handing a block over
// costs little a row.
constexpr std::size_t firstBlockRows = 32;
constexpr std::size_t blockBytes = 128 * 1024;
constexpr std::size_t maxBlockRows = 1024;
// The reader's block, the one being filled and those waiting: what a fetch may hold at most.
constexpr std::size_t maxBlocks = 4;

} // namespace

// Rows of 100 bytes would give 1310 to a block and are held to 1024; rows of 1000 bytes give 131;
// a row longer than 128 KB still gets a block of one. The length is taken as at least 1 so that
// the division is defined.
ReadAhead::ReadAhead(PreparedStatement& select)
    : m_select(select)
    , m_rowLength(std::max<std::size_t>(1, select.output()->length()))
    , m_maxRows(std::clamp<std::size_t>(blockBytes / m_rowLength, 1, maxBlockRows))
    , m_thread([this] { run(); })
{
}

ReadAhead::~ReadAhead()
{
    {
        // Set under the lock, although m_stop is atomic: otherwise run() could test it, miss the
        // notification and then wait for good, and join() would hang.
        const core::MutexLock lock(m_mutex);
        m_stop = true;
    }
    m_changed.notifyAll();
    m_thread.join();
}

bool ReadAhead::fill(Block& block, std::size_t rows)
{
    block.count = 0;
    // A reused block only grows, and may hold old rows past count, so readers must go by count and
    // not by the size of rows.
    if (block.rows.size() < rows * m_rowLength)
        block.rows.resize(rows * m_rowLength);
    while (block.count < rows) {
        if (m_stop.load(std::memory_order_relaxed))
            return false;
        if (!m_select.fetchInto(block.rows.data() + block.count * m_rowLength))
            return false;
        ++block.count;
    }
    return true;
}

void ReadAhead::run()
{
    try {
        // With m_maxRows at 131 the blocks ask for 32, 64, 128 and then 131 rows each.
        for (std::size_t rows = std::min(firstBlockRows, m_maxRows);; rows = std::min(rows * 2, m_maxRows)) {
            Block block;
            {
                const core::MutexLock lock(m_mutex);
                while (!m_stop && m_free.empty() && m_blocks >= maxBlocks)
                    m_changed.wait(m_mutex);
                if (m_stop)
                    return;
                if (m_free.empty()) {
                    ++m_blocks;
                } else {
                    block = std::move(m_free.back());
                    m_free.pop_back();
                }
            }
            // The rows fetched before a failure are read before it.
            bool more = false;
            std::exception_ptr error;
            try {
                more = fill(block, rows);
            } catch (...) {
                error = std::current_exception();
            }
            {
                const core::MutexLock lock(m_mutex);
                // The last block, even an empty one, is queued under the same lock that sets
                // m_done, so the reader cannot see the end without the rows before it.
                m_full.push_back(std::move(block));
                m_done = !more;
                m_error = error;
            }
            m_changed.notifyAll();
            if (!more)
                return;
        }
    } catch (...) {
        {
            // An exception leaving the thread's function would end the program, so failures
            // outside fill(), such as running out of memory for the queue, also go to the reader.
            const core::MutexLock lock(m_mutex);
            m_error = std::current_exception();
            m_done = true;
        }
        m_changed.notifyAll();
    }
}

const unsigned char* ReadAhead::next()
{
    // No lock is needed within a block, as m_reading belongs to the reader alone.
    if (m_next < m_reading.count)
        return m_reading.rows.data() + m_next++ * m_rowLength;
    {
        const core::MutexLock lock(m_mutex);
        for (;;) {
            if (!m_reading.rows.empty())
                m_free.push_back(std::move(m_reading));
            // Moving the block away leaves its count behind. The reset makes it 0, so that a call
            // after the end comes back here and gets nullptr or the error again.
            m_reading = Block();
            while (m_full.empty() && !m_done)
                m_changed.wait(m_mutex);
            if (m_full.empty()) {
                if (m_error)
                    std::rethrow_exception(m_error);
                return nullptr;
            }
            m_reading = std::move(m_full.front());
            m_full.pop_front();
            if (m_reading.count > 0)
                break;
        }
    }
    m_changed.notifyAll(); // a block is free again
    // Row 0 is returned now, so the next call starts at row 1.
    m_next = 1;
    return m_reading.rows.data();
}

} // namespace fb
