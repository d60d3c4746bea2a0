#pragma once

// Gathers the one line a notice connection carries, a byte at a time as it arrives: it ends at CR LF,
// at the length limit (what came first counts), or where the peer closed. A value type, used by one
// thread.

#include <QByteArray>

namespace notice {

class LineReader {
public:
    explicit LineReader(int maxBytes)
        : m_maxBytes(maxBytes)
    {
    }
    // Takes the next byte; true once the line is whole and no more bytes are wanted.
    bool add(char c);
    bool complete() const { return m_complete; }
    // The line without its CR LF: whole, or as far as it came when the peer closed.
    const QByteArray& line() const { return m_line; }

private:
    int m_maxBytes;
    bool m_complete = false;
    QByteArray m_line;
};

} // namespace notice
