#pragma once

// Late binding over one interface of a type library: members are found by their exact name, the
// arguments converted to the declared parameter types, the member's body run under a guard, and
// out-parameters and by-reference arguments written back. A failing body becomes a ComError with
// E_UNEXPECTED (or its own negative status) and error information naming the configured source and
// the interface. Bind every member once, then invoke from the owner's thread only.

#include "automation/Status.h"
#include "automation/TypeLibrary.h"
#include "core/Variant.h"

#include <QHash>
#include <functional>
#include <vector>

namespace automation {

// The body of a member: args holds one value per declared parameter (return value included), in
// declaration order, already converted; out-parameters start empty. The body writes its results there.
using MemberBody = std::function<void(std::vector<core::Variant>& args)>;

class Dispatcher {
public:
    Dispatcher(const InterfaceInfo& interfaceInfo, QString source);

    // Throws std::logic_error when the interface has no such member: a wiring fault of the program.
    void bind(const QString& name, InvokeKind kind, MemberBody body);

    // Calls a member. `args` are the caller's arguments in order; on return the by-reference ones
    // hold the values written back (when the body fails, its by-reference out-parameters are empty). Throws ComError
    // with the standard dispatch statuses for an unknown name, a missing kind, a wrong argument count or an argument
    // that does not convert, and with E_UNEXPECTED or the failure's own status when the body fails.
    core::Variant invoke(const QString& name, InvokeKind kind, std::vector<core::Variant>& args) const;

    const InterfaceInfo& interfaceInfo() const { return m_interface; }

private:
    const InterfaceInfo& m_interface;
    QString m_source;
    QHash<const MemberInfo*, MemberBody> m_bodies;
};

// Converts an argument to a declared parameter type; throws core::ConversionError.
core::Variant convertArgument(const core::Variant& value, ParamType type);

} // namespace automation
