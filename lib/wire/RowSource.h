#pragma once

// Where a client dataset fetches its rows from: the rows of a provider, by name and with the values of
// its parameters, fetched whole. The client connection is one; a dataset does not know which it has.
// Implementations state their threads.

#include "wire/Protocol.h"

#include <QString>

namespace wire {

class RowSource {
public:
    // Throws when the rows cannot be had (the source's own errors); nothing is fetched then.
    virtual FetchedRows fetch(const QString& provider, const FetchParams& params) = 0;

protected:
    ~RowSource() = default;
};

} // namespace wire
