#pragma once

// Filter expressions of client datasets, with the default filter options: comparisons (=, <>, <, >,
// <=, >=) of fields and literals, AND, OR, NOT and parentheses. Text compares exactly and with case;
// a text literal of two or more characters ending in '*' matches every value that begins with the part
// before it; a text compared with a date field is read as a date in the short date format; a text
// compared with a number field must be a whole number. A comparison with a field that holds nothing
// is false, except that <> is true (two-valued: NOT of such a comparison is true). Parsed once, bound to a dataset's
// fields once, then evaluated per row. Plain values; thread-safe to evaluate concurrently.

#include "core/Error.h"
#include "core/Variant.h"
#include "wire/Protocol.h"

#include <QString>
#include <memory>
#include <vector>

namespace clientdata {

class FilterError : public core::Error {
public:
    using core::Error::Error;
};

class FilterExpression {
public:
    // Throws FilterError naming what is wrong. An empty or blank text gives a filter that takes every row.
    static FilterExpression parse(const QString& text);

    // Resolves field names and converts literals to their fields' types; throws FilterError. Copies
    // share the parsed tree, so bind each one to a single set of fields.
    void bind(const std::vector<wire::FieldInfo>& fields);
    // The row's values in field order; bind() must have succeeded.
    bool matches(const core::Variant* row) const;
    bool acceptsAll() const { return !m_root; }
    // The fields matches() reads, by index, each once; bind() must have succeeded.
    std::vector<int> fieldsRead() const;

    struct Node;

private:
    std::shared_ptr<Node> m_root;
};

} // namespace clientdata
