/*
 * Builds a line byte by byte and ignores whatever comes once it is complete.
 */
#include "notice/LineReader.h"

namespace notice {

bool LineReader::add(char c)
{
    if (m_complete)
        return true;
    // A bare LF is kept as data.
    if (c == '\n' && m_line.endsWith('\r')) {
        m_line.chop(1);
        m_complete = true;
    } else {
        m_line.append(c);
        m_complete = m_line.size() >= m_maxBytes;
    }
    return m_complete;
}

} // namespace notice
