/*
 * Runs a member of a described interface from its name, its invoke kind and the caller's
 * arguments. Binding stores a body under the address of the member's description, and a call looks
 * up the same address, so the description must outlive the dispatcher and its member list must
 * stay unchanged once bodies are bound. A call converts the arguments into one value per declared
 * parameter, lets the body work on those values, then copies results to the caller's by-reference
 * arguments and returns the return value.
 */
#include "automation/Dispatch.h"

#include <stdexcept>

namespace automation {

core::Variant convertArgument(const core::Variant& value, ParamType type)
{
    switch (type) {
    // The mark is cleared on a copy, so the caller's own argument keeps it for the write-back
    // after the call.
    case ParamType::Variant: return core::Variant(value).setByRef(false);
    case ParamType::Int32: return value.toInt32();
    case ParamType::String: return value.toText();
    case ParamType::Bool: return value.toBool();
    }
    return value;
}

Dispatcher::Dispatcher(const InterfaceInfo& interfaceInfo, QString source)
    : m_interface(interfaceInfo)
    , m_source(std::move(source))
{
}

void Dispatcher::bind(const QString& name, InvokeKind kind, MemberBody body)
{
    const MemberInfo* member = m_interface.find(name, kind);
    if (!member)
        throw std::logic_error("binding a member the interface does not declare: " + name.toStdString());
    // A second binding of the same member replaces the first.
    m_bodies.insert(member, std::move(body));
}

core::Variant Dispatcher::invoke(const QString& name, InvokeKind kind, std::vector<core::Variant>& args) const
{
    const MemberInfo* member = m_interface.find(name, kind);
    if (!member) {
        // A name declared under another kind gets its own status: putting a property declared only
        // as PropertyGet is "member not found", not "unknown name".
        if (m_interface.hasName(name))
            throw ComError(DISP_E_MEMBERNOTFOUND, QStringLiteral("Member not found: %1").arg(name));
        throw ComError(DISP_E_UNKNOWNNAME, QStringLiteral("Unknown name: %1").arg(name));
    }
    if (args.size() != member->argumentCount())
        throw ComError(
            DISP_E_BADPARAMCOUNT,
            QStringLiteral("%1 takes %2 arguments, not %3").arg(name).arg(member->argumentCount()).arg(args.size()));

    std::vector<core::Variant> values;
    values.reserve(member->params.size());
    // Counts the caller's arguments, while values grows by one per parameter. For In, Out, Retval
    // the caller passes two arguments and values gets three entries; Out steps over its argument
    // unread, Retval has none to step over.
    std::size_t next = 0;
    for (const ParamInfo& param : member->params) {
        if (param.direction == ParamDirection::Retval || param.direction == ParamDirection::Out) {
            if (param.direction == ParamDirection::Out)
                ++next;
            values.emplace_back(); // outputs start empty, so a failing call hands back nothing
            continue;
        }
        try {
            values.push_back(convertArgument(args[next++], param.type));
        } catch (const core::ConversionError& e) {
            // next was advanced before the conversion threw, so the number in the message counts
            // from 1.
            throw ComError(DISP_E_TYPEMISMATCH, QStringLiteral("Type mismatch in argument %1 (%2) of %3: %4")
                                                    .arg(next)
                                                    .arg(param.name, name, e.message()));
        }
    }

    auto body = m_bodies.constFind(member);
    if (body == m_bodies.constEnd())
        throw ComError(E_NOTIMPL, ErrorInfo{QStringLiteral("%1 is not implemented").arg(name), m_source,
                                            guidText(m_interface.iid), 0});
    // A failing body hands its out-parameters back empty, whatever it had written into them.
    const auto emptyOutputs = [&] {
        std::size_t arg = 0;
        for (const ParamInfo& param : member->params) {
            if (param.direction == ParamDirection::Retval)
                continue;
            core::Variant& given = args[arg++];
            // InOut arguments keep what the caller passed, since results are copied back only
            // after the body succeeds.
            if (given.isByRef() && param.direction == ParamDirection::Out)
                given = core::Variant().setByRef(true);
        }
    };
    try {
        (*body)(values);
    } catch (const ComError& e) {
        emptyOutputs();
        ErrorInfo info = e.info();
        info.source = m_source;
        info.interfaceId = guidText(m_interface.iid);
        // A zero or positive status would read as success to the caller, so it is replaced.
        throw ComError(failed(e.status()) ? e.status() : E_UNEXPECTED, info);
    } catch (const std::exception& e) {
        emptyOutputs();
        throw ComError(E_UNEXPECTED, ErrorInfo{QString::fromUtf8(e.what()), m_source, guidText(m_interface.iid), 0});
    }

    core::Variant result;
    next = 0;
    for (std::size_t i = 0; i < member->params.size(); ++i) {
        const ParamInfo& param = member->params[i];
        if (param.direction == ParamDirection::Retval) {
            result = values[i];
            continue;
        }
        // The index advances for In parameters too, to stay in step with the declaration.
        core::Variant& arg = args[next++];
        if (arg.isByRef() && param.direction != ParamDirection::In)
            arg = core::Variant(values[i]).setByRef(true);
    }
    return result;
}

} // namespace automation
