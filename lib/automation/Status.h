#pragma once

// Automation status codes and error information, and the exception that carries them.

#include "core/Error.h"

#include <cstdint>

namespace automation {

using HResult = std::int32_t;

constexpr HResult toHResult(std::uint32_t code) { return static_cast<HResult>(code); }

constexpr HResult S_OK = 0;
constexpr HResult E_NOTIMPL = toHResult(0x80004001);
constexpr HResult E_FAIL = toHResult(0x80004005);
constexpr HResult E_UNEXPECTED = toHResult(0x8000FFFF);
constexpr HResult DISP_E_MEMBERNOTFOUND = toHResult(0x80020003);
constexpr HResult DISP_E_TYPEMISMATCH = toHResult(0x80020005);
constexpr HResult DISP_E_UNKNOWNNAME = toHResult(0x80020006);
constexpr HResult DISP_E_BADPARAMCOUNT = toHResult(0x8002000E);
constexpr HResult REGDB_E_CLASSNOTREG = toHResult(0x80040154);
constexpr HResult CO_E_SERVER_EXEC_FAILURE = toHResult(0x80080005);

inline bool failed(HResult status) { return status < 0; }
QString statusText(HResult status); // "$8000FFFF" style, for messages

struct ErrorInfo {
    QString description;
    QString source;
    QString interfaceId; // "{...}", empty when none
    std::uint32_t helpContext = 0;
};

// A failure with an automation status: thrown by invoke, carried to the caller, raised there again.
class ComError : public core::Error {
public:
    ComError(HResult status, ErrorInfo info);
    ComError(HResult status, const QString& description)
        : ComError(status, ErrorInfo{description, {}, {}, 0})
    {
    }
    HResult status() const { return m_status; }
    const ErrorInfo& info() const { return m_info; }

private:
    HResult m_status;
    ErrorInfo m_info;
};

} // namespace automation
