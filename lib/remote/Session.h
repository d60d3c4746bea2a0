#pragma once

// What the dispatcher serves on one connection: a session created for it, on its thread, and released
// there when the connection ends. A session is used by that one thread only.

#include "automation/TypeLibrary.h"
#include "core/CellSink.h"
#include "core/Variant.h"
#include "wire/Protocol.h"

#include <QStringList>
#include <functional>
#include <memory>

namespace remote {

// Receives the rows of a provider as they are read: the field metadata first, then each row, given
// whole as values or written cell by cell into what beginRow() returns (in whatever encoding the sink
// has; the dispatcher's writes CBOR).
class RowSink {
public:
    virtual void fields(const std::vector<wire::FieldInfo>& fields) = 0;
    // Exactly `count` cells follow, before the next row begins or the provider returns.
    virtual core::CellSink& beginRow(std::size_t count) = 0;
    void row(const core::Variant* values, std::size_t count) { core::writeCells(beginRow(count), values, count); }

protected:
    ~RowSink() = default;
};

// Hands a list to clients: every row, with the field metadata first. Throws on failure, also for
// parameters it does not take or lacks.
class Provider {
public:
    virtual ~Provider() = default;
    virtual void provide(RowSink& sink, const wire::FetchParams& params) = 0;
};

class Session {
public:
    virtual ~Session() = default;
    // Calls a member of the session's remote interface by name (see automation::Dispatcher).
    virtual core::Variant invoke(const QString& name, automation::InvokeKind kind,
                                 std::vector<core::Variant>& args) = 0;
    // The provider of that name, found without regard to case; nullptr when there is none.
    virtual Provider* provider(const QString& name) = 0;
    virtual QStringList providerNames() const = 0;
};

// Creates a session on the calling thread for a client at `peerAddress` (the connection's other end).
// Throws automation::ComError (or any std::exception, reported as E_UNEXPECTED) when the session cannot
// be created.
using SessionFactory = std::function<std::unique_ptr<Session>(const QString& peerAddress)>;

} // namespace remote
