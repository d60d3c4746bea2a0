#pragma once

// Internal: a status vector for one call sequence, turned into fb::Error when the library reports one.
// Used by one thread; cheap to create.

#include "firebird/ClientLibrary.h"

#include <firebird/Interface.h>

namespace fb {

class Status {
public:
    explicit Status(const ClientLibrary& library);
    ~Status();
    Status(const Status&) = delete;
    Status& operator=(const Status&) = delete;

    // What the object API's calls take; the vector stays this object's.
    Firebird::CheckStatusWrapper* get() { return &m_wrapper; }
    bool failed() const;
    // Throws the library's error, if any, and clears it.
    void check();
    [[noreturn]] void raise();

private:
    const ClientLibrary& m_library;
    Firebird::CheckStatusWrapper m_wrapper;
};

} // namespace fb
