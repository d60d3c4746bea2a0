#pragma once

// The CBOR tags of the protocol's values, written and read alike. Constants only.

#include <QtGlobal>

namespace wire {

constexpr quint64 fullDateTag = 1004; // RFC 8943 full-date text

} // namespace wire
