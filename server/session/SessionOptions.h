#pragma once

// What every session of a server is made with, besides its database: what its notices tell, and how
// long a stock call waits for its goods rows' turns and tries again after conflicts with other programs
// (10 s in a running server; a test passes its own, so as not to wait it out). A value type.

#include "settings/ServerSettings.h"

#include <chrono>

namespace tarvik {

struct SessionOptions {
    static constexpr std::chrono::milliseconds defaultConflictWait{10000};

    // Not explicit: the notice settings alone make the options of a running server.
    SessionOptions(NoticeSettings withNotices = {}, std::chrono::milliseconds wait = defaultConflictWait)
        : notices(withNotices)
        , conflictWait(wait)
    {
    }

    NoticeSettings notices;
    std::chrono::milliseconds conflictWait;
};

} // namespace tarvik
