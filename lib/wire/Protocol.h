#pragma once

// The messages of the wire protocol (docs/protocol.md) and the encoding of automation values in CBOR.
// Pure functions; thread-safe.

#include "automation/Status.h"
#include "automation/TypeLibrary.h"
#include "core/CellSink.h"
#include "core/Variant.h"
#include "wire/Frame.h"

#include <QByteArray>
#include <QCborStreamWriter>
#include <QStringList>
#include <functional>
#include <variant>
#include <vector>

namespace wire {

constexpr int protocolVersion = 1;

enum class FieldKind { SmallInt, Integer, BigInt, Double, String, Date, Time, Timestamp, Boolean };
QString fieldKindName(FieldKind kind);

struct FieldInfo {
    QString name;
    FieldKind kind = FieldKind::String;
    int size = 0; // characters, for strings
    QString origin;
};

// The rows of one fetch: row-major, fields.size() values a row.
struct FetchedRows {
    std::vector<FieldInfo> fields;
    std::vector<core::Variant> values;
    std::size_t rowCount = 0;
};

// The first message of a connection, from the client.
struct Hello {
    int version = protocolVersion;
    QString clsid;
    QString progId;
};

// The values a fetch gives the provider's parameters, by name (without regard to case), each once.
using FetchParams = std::vector<std::pair<QString, core::Variant>>;

struct FetchRequest {
    quint64 id = 0;
    QString provider;
    FetchParams params;
};
struct CallRequest {
    quint64 id = 0;
    QString name;
    automation::InvokeKind kind = automation::InvokeKind::Method;
    std::vector<core::Variant> args; // each keeps its by-reference flag
};
struct ProvidersRequest {
    quint64 id = 0;
};
// A well-formed request of a kind this side does not know: answered with an error, nothing else.
struct UnknownRequest {
    quint64 id = 0;
    QString op;
};
using Request = std::variant<FetchRequest, CallRequest, ProvidersRequest, UnknownRequest>;

// Client side.
QByteArray encodeHello(const Hello& hello);
QByteArray encodeRequest(const Request& request);

// Server side. The decoders throw ProtocolError for anything malformed.
Hello decodeHello(const QByteArray& message);
Request decodeRequest(const QByteArray& message);
QByteArray encodeWelcome();
// With `args`, the error answers a call and carries its by-reference arguments as they came back.
QByteArray encodeError(std::optional<quint64> id, automation::HResult status, const automation::ErrorInfo& info,
                       const std::vector<core::Variant>* args = nullptr);
// The result of a call: the return value and the by-reference arguments as written back.
QByteArray encodeResult(quint64 id, const core::Variant& value, const std::vector<core::Variant>& args);
QByteArray encodeProviders(quint64 id, const QStringList& names);
QByteArray encodeFields(quint64 id, const std::vector<FieldInfo>& fields);
QByteArray encodeEnd(quint64 id, quint64 rowCount);

// The cells of one row of a "rows" message in CBOR, written in field order. A cell is a value, or for
// the common kinds the same thing written without making a value first: null, whole and floating-point
// numbers, booleans, and texts given as valid UTF-8.
class RowCells final : public core::CellSink {
public:
    // Writes into `message` from `used` on, as CborWriter does.
    RowCells(QByteArray& message, qsizetype& used)
        : m_message(&message)
        , m_used(&used)
    {
    }
    void value(const core::Variant& value) override;
    void null() override;
    void integer(qint64 value) override;
    void real(double value) override;
    void boolean(bool value) override;
    void text(QByteArrayView utf8) override;

private:
    QByteArray* m_message;
    qsizetype* m_used;
};

// Streams the rows of a fetch into "rows" messages of about `targetBytes` each, handing every full one
// to `send`.
class RowMessageWriter {
public:
    RowMessageWriter(quint64 id, std::function<void(const QByteArray&)> send, qsizetype targetBytes = 256 * 1024);
    RowMessageWriter(const RowMessageWriter&) = delete;
    RowMessageWriter& operator=(const RowMessageWriter&) = delete;
    void row(const core::Variant* values, std::size_t count);
    // A row written cell by cell: exactly `count` cells, before the next row begins or finish().
    RowCells& beginRow(std::size_t count);
    void finish();
    quint64 rowCount() const { return m_rows; }

private:
    void begin();

    quint64 m_id;
    std::function<void(const QByteArray&)> m_send;
    qsizetype m_target;
    QByteArray m_buffer; // while a message is open, its size is the room to write in
    qsizetype m_used = 0;
    RowCells m_cells{m_buffer, m_used};
    quint64 m_rows = 0;
    bool m_open = false;
};

// A server message as the client reads it.
struct Response {
    enum class Op { Welcome, Error, Result, Providers, Fields, Rows, End };
    Op op = Op::Error;
    std::optional<quint64> id;
    automation::HResult status = automation::S_OK;
    automation::ErrorInfo error;
    int version = 0;
    core::Variant value;
    std::vector<std::pair<std::size_t, core::Variant>> byRef;
    QStringList names;
    std::vector<FieldInfo> fields;
    quint64 count = 0;
};
// Where a decoder puts the rows of a "rows" message: each row's cells, in field order, into the sink
// beginRow gives for it. A row may hand over more or fewer cells than its fields before it is found
// malformed: sinks take what comes and stay in bounds.
class RowsTarget {
public:
    virtual core::CellSink& beginRow() = 0;

protected:
    ~RowsTarget() = default;
};

// Rows as values, appended to a vector row after row.
class VariantRows final : public RowsTarget, public core::CellSink {
public:
    explicit VariantRows(std::vector<core::Variant>& values)
        : m_values(&values)
    {
    }
    core::CellSink& beginRow() override { return *this; }
    void value(const core::Variant& value) override { m_values->push_back(value); }
    void null() override { m_values->push_back(core::Variant::null()); }
    void integer(qint64 value) override { m_values->push_back(core::integerValue(value)); }
    void real(double value) override { m_values->push_back(core::Variant(value)); }
    void boolean(bool value) override { m_values->push_back(core::Variant(value)); }
    void text(QByteArrayView utf8) override;

private:
    std::vector<core::Variant>* m_values;
};

// Decodes a server message; the cells of a "rows" message go to `rows` (each row must have rowWidth
// cells) rather than into the response. Throws ProtocolError.
Response decodeResponse(const QByteArray& message, RowsTarget* rows, std::size_t rowWidth);
// The same, the rows' values appended to `rows`.
Response decodeResponse(const QByteArray& message, std::vector<core::Variant>* rows = nullptr,
                        std::size_t rowWidth = 0);

void writeValue(QCborStreamWriter& writer, const core::Variant& value);

} // namespace wire
