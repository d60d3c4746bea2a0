#pragma once

// A type-library description: interfaces with their members, dispatch ids, parameter types and
// directions, and the creatable classes. Plain data, built once and then only read; thread-safe to
// read.

#include <QString>
#include <QUuid>
#include <vector>

namespace automation {

using DispId = std::int32_t;

// The declared type of a parameter: what an argument is converted to before the member runs.
enum class ParamType { Variant, Int32, String, Bool };
enum class ParamDirection { In, Out, InOut, Retval };
enum class InvokeKind { Method, PropertyGet, PropertyPut };

struct ParamInfo {
    QString name;
    ParamType type = ParamType::Variant;
    ParamDirection direction = ParamDirection::In;
};

struct MemberInfo {
    QString name;
    DispId dispId = 0;
    InvokeKind kind = InvokeKind::Method;
    std::vector<ParamInfo> params;

    // The arguments a caller passes: every parameter but the return value.
    std::size_t argumentCount() const;
};

struct InterfaceInfo {
    QString name;
    QUuid iid;
    QString helpString;
    QString parent; // the interface it derives from
    bool dual = true;
    bool oleAutomation = true;
    bool dispatchable = true;
    std::vector<MemberInfo> members; // in vtable order

    // Exact, case-sensitive lookup; nullptr when the interface has no member of that name and kind.
    const MemberInfo* find(const QString& memberName, InvokeKind kind) const;
    bool hasName(const QString& memberName) const;
};

struct CoClassInfo {
    QString name;
    QUuid clsid;
    QString helpString;
    QString defaultInterface;
    bool creatable = true;
};

struct TypeLibrary {
    QString name;
    QString helpString;
    QUuid libid;
    int majorVersion = 1;
    int minorVersion = 0;
    int lcid = 0;
    std::vector<InterfaceInfo> interfaces;
    std::vector<CoClassInfo> classes;

    const InterfaceInfo* findInterface(const QString& interfaceName) const;
};

QString guidText(const QUuid& id); // upper case, in braces, as the registry writes it

} // namespace automation
