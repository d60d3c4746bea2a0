/*
 * Holds the process's one session list, built on first use.
 */
#include "session/SessionList.h"

namespace tarvik {

TSessionList& SessionList()
{
    static TSessionList list;
    return list;
}

} // namespace tarvik
