/*
 * Holds the status that Firebird calls report into and turns a failure into an Error with its
 * text, codes and SQLSTATE.
 */
#include "firebird/Status.h"

#include "firebird/Error.h"

#include <vector>

namespace fb {

Status::Status(const ClientLibrary& library)
    : m_library(library)
    , m_wrapper(library.master()->getStatus())
{
}

Status::~Status() { m_wrapper.dispose(); }

bool Status::failed() const
{
    return (const_cast<Firebird::CheckStatusWrapper&>(m_wrapper).getState() & Firebird::IStatus::STATE_ERRORS) != 0;
}

void Status::check()
{
    if (failed())
        raise();
}

void Status::raise()
{
    char text[2048] = {};
    // One byte less than the buffer, which starts zeroed, so the text stays terminated.
    m_library.util()->formatStatus(text, sizeof text - 1, &m_wrapper);

    std::vector<std::intptr_t> codes;
    const std::intptr_t* errors = m_wrapper.getErrors();
    // The vector is a run of tags with their values. Most tags have one value, but isc_arg_cstring
    // has two, a length and a pointer; stepping by one there would take the pointer for a tag.
    for (const std::intptr_t* p = errors; *p != isc_arg_end;) {
        const std::intptr_t kind = *p++;
        if (kind == isc_arg_gds)
            codes.push_back(*p);
        p += kind == isc_arg_cstring ? 2 : 1;
    }
    QString sqlState;
    if (auto function = m_library.sqlStateFunction()) {
        char state[6] = {};
        function(state, errors);
        sqlState = QString::fromLatin1(state, 5);
    }
    // Cleared last, since errors points into the vector, and before throwing, so that the object
    // can be used again.
    m_wrapper.init();
    throw Error(QString::fromUtf8(text).trimmed(), std::move(codes), sqlState);
}

} // namespace fb
