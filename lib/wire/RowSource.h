#pragma once

// Where a client dataset fetches its rows from: the rows of a provider, by name and with the values of
// its parameters, handed over cell by cell as they arrive, so that the receiver can keep them in its
// own form without the whole list in another first. The client connection is one; a
// dataset does not know which it has. Implementations state their threads.

#include "wire/Protocol.h"

#include <QString>

namespace wire {

// What a fetch hands its rows to: the fields, then each row's cells through the sink beginRow gives.
// No call may throw: a receiver that cannot use the rows notes why and drops the rest, so that the
// fetch still reads its answer to the end.
class RowsReceiver : public RowsTarget {
public:
    virtual void fields(std::vector<FieldInfo> fields) = 0;

protected:
    ~RowsReceiver() = default;
};

class RowSource {
public:
    // Throws when the rows cannot be had (the source's own errors, one part way included): the rows
    // handed over until then are to be dropped.
    virtual void fetchInto(const QString& provider, const FetchParams& params, RowsReceiver& receiver) = 0;

protected:
    ~RowSource() = default;
};

} // namespace wire
