#pragma once

// The top of a thread of ours that serves peers: whatever escapes the work is logged and ends only
// that piece of work, never the process. Thread-safe.

#include <QtGlobal>
#include <exception>

namespace net {

template <typename Work> void guardedThreadWork(const char* what, Work&& work)
{
    try {
        work();
    } catch (const std::exception& e) {
        qWarning("%s ended on an unexpected failure: %s", what, e.what());
    } catch (...) {
        qWarning("%s ended on an unexpected failure", what);
    }
}

} // namespace net
