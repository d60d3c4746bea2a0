#pragma once

// Internal: fetches an open cursor's rows on a thread of its own, blocks of them ahead of the reader,
// so that the engine's work on the next rows goes on while the reader hands the last ones on. While it
// lives nothing else may use the statement. The reader is one thread; m_mutex guards what the two
// threads hand each other.

#include "core/Mutex.h"

#include <atomic>
#include <cstddef>
#include <deque>
#include <exception>
#include <thread>
#include <vector>

namespace fb {

class PreparedStatement;

class ReadAhead {
public:
    explicit ReadAhead(PreparedStatement& select);
    // Stops fetching (at most the row being fetched is still read) and waits for the thread.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next row in the statement's output layout, valid until the next call; nullptr at the end of
    // data. Throws what the fetch threw, once the rows before it have been read.
    const unsigned char* next() EXCLUDES(m_mutex);

private:
    struct Block {
        std::vector<unsigned char> rows;
        std::size_t count = 0;
    };
    void run() EXCLUDES(m_mutex);
    // False at the end of data or when stopped.
    bool fill(Block& block, std::size_t rows) EXCLUDES(m_mutex);

    PreparedStatement& m_select;
    const std::size_t m_rowLength;
    const std::size_t m_maxRows; // in a block
    Block m_reading;             // the reader's alone
    std::size_t m_next = 0;

    core::Mutex m_mutex;
    core::ConditionVariable m_changed;
    std::deque<Block> m_full GUARDED_BY(m_mutex);  // fetched, in order
    std::vector<Block> m_free GUARDED_BY(m_mutex); // read, for the fetch to fill again
    std::size_t m_blocks GUARDED_BY(m_mutex) = 0;  // made, wherever they are
    bool m_done GUARDED_BY(m_mutex) = false;       // the fetch has put its last block
    std::atomic<bool> m_stop{false};               // read between rows, without the lock
    std::exception_ptr m_error GUARDED_BY(m_mutex);
    std::thread m_thread; // last: it runs on the members above
};

} // namespace fb
