#pragma once

// Reads comma-separated values as RFC 4180 defines them (quoted fields with doubled quotes, line breaks
// inside quotes, CR LF or LF between records), for tests that read back what was exported. Pure.

#include <QByteArray>
#include <QStringList>
#include <vector>

namespace testing {

// The records of UTF-8 text (a byte-order mark at its start is not part of the first field). Throws
// std::runtime_error for a quote left open or a quote in the middle of a field.
std::vector<QStringList> readCsv(const QByteArray& utf8);

} // namespace testing
