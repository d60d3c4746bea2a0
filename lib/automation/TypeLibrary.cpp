/*
 * Searches the type description linearly and hands out pointers into its vectors, which stay valid
 * only while those vectors are not changed.
 */
#include "automation/TypeLibrary.h"

#include <algorithm>

namespace automation {

std::size_t MemberInfo::argumentCount() const
{
    return static_cast<std::size_t>(std::count_if(
        params.begin(), params.end(), [](const ParamInfo& p) { return p.direction != ParamDirection::Retval; }));
}

const MemberInfo* InterfaceInfo::find(const QString& memberName, InvokeKind kind) const
{
    // Name and kind must both match, so a property's getter and setter can be separate entries
    // under one name.
    for (const MemberInfo& m : members)
        if (m.kind == kind && m.name == memberName)
            return &m;
    return nullptr;
}

bool InterfaceInfo::hasName(const QString& memberName) const
{
    // Ignores the kind, which lets a caller tell a wrong kind from an unknown name.
    return std::any_of(members.begin(), members.end(), [&](const MemberInfo& m) { return m.name == memberName; });
}

const InterfaceInfo* TypeLibrary::findInterface(const QString& interfaceName) const
{
    for (const InterfaceInfo& i : interfaces)
        if (i.name == interfaceName)
            return &i;
    return nullptr;
}

QString guidText(const QUuid& id) { return id.toString(QUuid::WithBraces).toUpper(); }

} // namespace automation
