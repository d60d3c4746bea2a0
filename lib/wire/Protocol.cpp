/*
 * Turns requests, replies and fetched rows into CBOR maps and back. The "op" key of a map names
 * the kind of message; the decoders take keys in whatever order they come, skip those they do not
 * know, and look for what is required once the map is closed. Most messages are built through Out
 * on a QCborStreamWriter, while rows go through RowMessageWriter and RowCells, which write with
 * CborWriter into one shared buffer and byte count. Both routes encode a Variant with
 * writeValueTo, so a value looks the same in an argument as in a row.
 */
#include "wire/Protocol.h"

#include "core/Utf8.h"
#include "wire/CborReader.h"
#include "wire/CborTags.h"
#include "wire/CborWriter.h"

#include <QSet>

namespace wire {

using core::Variant;

namespace {

QString kindName(automation::InvokeKind kind)
{
    switch (kind) {
    case automation::InvokeKind::Method: return QStringLiteral("method");
    case automation::InvokeKind::PropertyGet: return QStringLiteral("get");
    case automation::InvokeKind::PropertyPut: return QStringLiteral("put");
    }
    // Reached only by a value outside the enumerators. With no default above, a compiler can warn
    // when a new enumerator has no case.
    return {};
}

// The inverse of kindName, matching case exactly: "PUT" is refused. An empty name would be refused
// too, so decodeRequest handles that case before calling.
automation::InvokeKind kindOf(const QString& name)
{
    if (name == QLatin1String("method"))
        return automation::InvokeKind::Method;
    if (name == QLatin1String("get"))
        return automation::InvokeKind::PropertyGet;
    if (name == QLatin1String("put"))
        return automation::InvokeKind::PropertyPut;
    throw ProtocolError(QStringLiteral("Malformed message: the call kind \"%1\" is unknown").arg(name));
}

FieldKind fieldKindOf(const QString& name)
{
    // Tries the name of each kind in turn, so fieldKindName stays the one table of spellings. A
    // new FieldKind has to join this list as well, or its name is written by encodeFields but
    // refused here.
    for (FieldKind k : {FieldKind::SmallInt, FieldKind::Integer, FieldKind::BigInt, FieldKind::Double,
                        FieldKind::String, FieldKind::Date, FieldKind::Time, FieldKind::Timestamp, FieldKind::Boolean})
        if (fieldKindName(k) == name)
            return k;
    throw ProtocolError(QStringLiteral("Malformed message: the field type \"%1\" is unknown").arg(name));
}

quint64 readId(CborReader& in)
{
    // The reader hands over signed 64-bit numbers, so the ids that come through lie between 0 and
    // 2^63 - 1, although the type here is unsigned.
    const qint64 id = in.readInteger();
    if (id < 0)
        throw ProtocolError(QStringLiteral("Malformed message: a negative request id"));
    return static_cast<quint64>(id);
}

// A message: a map, written with a fixed set of keys.
class Out {
public:
    Out()
        : m_writer(&m_data)
    {
    }
    QCborStreamWriter& w() { return m_writer; }
    void key(const char* k) { m_writer.append(QLatin1String(k)); }
    template <class Value> void field(const char* k, const Value& value)
    {
        // The static type of the value picks the append overload, and with it the CBOR type on the
        // wire; hence the casts at the calls.
        key(k);
        m_writer.append(value);
    }
    // To be called once the map is closed, and last: it moves the bytes out from under the writer,
    // which still points at m_data.
    QByteArray take() { return std::move(m_data); }

private:
    // Declared ahead of the writer, so that it exists before the writer is given its address and
    // is destroyed after it.
    QByteArray m_data;
    QCborStreamWriter m_writer;
};

} // namespace

QString fieldKindName(FieldKind kind)
{
    // These spellings are part of the protocol: encodeFields sends them and fieldKindOf looks them
    // up, so changing one breaks peers that use the old name.
    switch (kind) {
    case FieldKind::SmallInt: return QStringLiteral("smallint");
    case FieldKind::Integer: return QStringLiteral("integer");
    case FieldKind::BigInt: return QStringLiteral("bigint");
    case FieldKind::Double: return QStringLiteral("double");
    case FieldKind::String: return QStringLiteral("string");
    case FieldKind::Date: return QStringLiteral("date");
    case FieldKind::Time: return QStringLiteral("time");
    case FieldKind::Timestamp: return QStringLiteral("timestamp");
    case FieldKind::Boolean: return QStringLiteral("boolean");
    }
    return {};
}

namespace {

// The same items through either writer.
template <class Writer> void writeValueTo(Writer& w, const Variant& value)
{
    // Empty and Null stay distinct, as undefined and null. The three whole-number types share one
    // encoding, so the message does not tell a Byte from an Int64. The by-reference flag is not
    // written here; the callers that need it send indexes beside the values.
    switch (value.type()) {
    case Variant::Type::Empty: w.append(QCborSimpleType::Undefined); return;
    case Variant::Type::Null: w.appendNull(); return;
    case Variant::Type::Boolean: w.append(value.toBool()); return;
    case Variant::Type::Byte:
    case Variant::Type::Integer:
    case Variant::Type::Int64: w.append(static_cast<qint64>(value.toInt64())); return;
    case Variant::Type::Double: w.append(value.toDouble()); return;
    case Variant::Type::String: w.append(value.toText()); return;
    case Variant::Type::Date:
        // A tag applies to the item right after it, so nothing may be written between this and the
        // text.
        w.append(static_cast<QCborTag>(fullDateTag));
        w.append(value.toDate().toString(Qt::ISODate));
        return;
    case Variant::Type::DateTime: {
        const QDateTime dt = value.toDateTime();
        w.append(QCborKnownTags::DateTimeString);
        // An offset with seconds (local mean time, as many zones kept before 1900) cannot be written
        // in RFC 3339; the moment then goes in UTC, which the reader turns into its local time alike.
        const int offset = dt.offsetFromUtc();
        // The conversion to a fixed offset makes toString write the offset out; a plain local time
        // would be printed without one. An offset of 3600 seconds leaves no remainder and ends in
        // +01:00, while 1172 seconds (19 min 32 s) leaves 32 and goes as UTC.
        w.append((offset % 60 == 0 ? dt.toOffsetFromUtc(offset) : dt.toUTC()).toString(Qt::ISODateWithMs));
        return;
    }
    }
}

} // namespace

void writeValue(QCborStreamWriter& w, const Variant& value) { writeValueTo(w, value); }

QByteArray encodeHello(const Hello& hello)
{
    Out out;
    // The count given to startMap is written ahead of the pairs and must equal the number of
    // fields that follow. Whoever adds a field to a counted map in these encoders must raise its
    // count.
    out.w().startMap(4);
    out.field("op", QLatin1String("hello"));
    out.field("version", static_cast<qint64>(hello.version));
    out.field("clsid", hello.clsid);
    out.field("progid", hello.progId);
    out.w().endMap();
    return out.take();
}

Hello decodeHello(const QByteArray& message)
{
    CborReader in(message);
    in.enterMap();
    Hello hello;
    // Replaces the default, protocolVersion, so that a hello without a version does not pass for
    // one of the current version.
    hello.version = 0;
    QString op;
    while (in.hasNext()) {
        const QString key = in.readText();
        if (key == QLatin1String("op"))
            op = in.readText();
        else if (key == QLatin1String("version"))
            hello.version = static_cast<int>(std::clamp<qint64>(in.readInteger(), 0, 1 << 20));
        else if (key == QLatin1String("clsid"))
            hello.clsid = in.readText();
        else if (key == QLatin1String("progid"))
            hello.progId = in.readText();
        else
            in.skip();
    }
    in.leave();
    in.finish();
    // Only the op is required. A missing clsid or progid stays empty for the caller to judge, as
    // does the version.
    if (op != QLatin1String("hello"))
        throw ProtocolError(QStringLiteral("Malformed message: the connection must begin with hello"));
    return hello;
}

QByteArray encodeRequest(const Request& request)
{
    Out out;
    QCborStreamWriter& w = out.w();
    if (const auto* fetch = std::get_if<FetchRequest>(&request)) {
        // The fourth pair is "params", left out altogether when there are none; this condition and
        // the one below must agree.
        w.startMap(fetch->params.empty() ? 3 : 4);
        out.field("op", QLatin1String("fetch"));
        out.field("id", fetch->id);
        out.field("provider", fetch->provider);
        if (!fetch->params.empty()) {
            out.key("params");
            w.startMap(static_cast<quint64>(fetch->params.size()));
            for (const auto& [name, value] : fetch->params) {
                w.append(name);
                writeValue(w, value);
            }
            w.endMap();
        }
    } else if (const auto* call = std::get_if<CallRequest>(&request)) {
        w.startMap(6);
        out.field("op", QLatin1String("call"));
        out.field("id", call->id);
        out.field("name", call->name);
        out.field("kind", kindName(call->kind));
        out.key("args");
        w.startArray(static_cast<quint64>(call->args.size()));
        for (const Variant& arg : call->args)
            writeValue(w, arg);
        w.endArray();
        // The flags travel as a list of indexes: if the first and third of three arguments are by
        // reference, "byref" is [0, 2]. The key is written even for an empty list, since the map
        // has promised six pairs.
        std::vector<quint64> byRef;
        for (std::size_t i = 0; i < call->args.size(); ++i)
            if (call->args[i].isByRef())
                byRef.push_back(i);
        out.key("byref");
        w.startArray(static_cast<quint64>(byRef.size()));
        for (quint64 i : byRef)
            w.append(i);
        w.endArray();
    } else if (const auto* providers = std::get_if<ProvidersRequest>(&request)) {
        w.startMap(2);
        out.field("op", QLatin1String("providers"));
        out.field("id", providers->id);
    } else {
        // Takes whatever the branches above did not. A new alternative of Request needs its own
        // branch, or std::get throws here.
        const auto& unknown = std::get<UnknownRequest>(request);
        w.startMap(2);
        out.field("op", unknown.op);
        out.field("id", unknown.id);
    }
    w.endMap();
    return out.take();
}

Request decodeRequest(const QByteArray& message)
{
    CborReader in(message);
    in.enterMap();
    QString op, kind;
    // A name that is there but empty finds nothing and is answered so; only a missing one is malformed.
    std::optional<QString> provider, name;
    // Optional, so that a missing id is told apart from the id 0.
    std::optional<quint64> id;
    // The parts of all kinds of request are gathered side by side, because the op that says which
    // of them matter may come last.
    std::vector<Variant> args;
    std::vector<qint64> byRef;
    FetchParams params;
    bool hasArgs = false;
    while (in.hasNext()) {
        const QString key = in.readText();
        if (key == QLatin1String("op")) {
            op = in.readText();
        } else if (key == QLatin1String("id")) {
            id = readId(in);
        } else if (key == QLatin1String("provider")) {
            provider = in.readText();
        } else if (key == QLatin1String("name")) {
            name = in.readText();
        } else if (key == QLatin1String("kind")) {
            kind = in.readText();
        } else if (key == QLatin1String("args")) {
            // Records that the key was there: a call with an empty argument list is accepted, one
            // without the key is not.
            hasArgs = true;
            in.enterArray();
            while (in.hasNext())
                args.push_back(in.readValue());
            in.leave();
        } else if (key == QLatin1String("params")) {
            QSet<QString> names; // a set: a message may hold very many
            in.enterMap();
            while (in.hasNext()) {
                QString param = in.readText();
                // Compared case-folded, so "Name" and "NAME" clash, while the list keeps the
                // spelling that was sent.
                if (names.contains(param.toCaseFolded()))
                    throw ProtocolError(
                        QStringLiteral("Malformed message: the parameter %1 is given twice").arg(param.left(64)));
                // Has to come before the next line, which moves the name away.
                names.insert(param.toCaseFolded());
                params.emplace_back(std::move(param), in.readValue());
            }
            in.leave();
        } else if (key == QLatin1String("byref")) {
            // Only collected here, since "byref" may come before "args"; the indexes are checked
            // and applied once the whole map is read.
            in.enterArray();
            while (in.hasNext())
                byRef.push_back(in.readInteger());
            in.leave();
        } else {
            in.skip();
        }
    }
    in.leave();
    in.finish();

    // Required for every op, unknown ones included, so each request returned has an id to answer
    // to.
    if (!id)
        throw ProtocolError(QStringLiteral("Malformed message: a request without an id"));
    if (op == QLatin1String("fetch")) {
        if (!provider)
            throw ProtocolError(QStringLiteral("Malformed message: a fetch names no provider"));
        return FetchRequest{*id, *provider, std::move(params)};
    }
    if (op == QLatin1String("call")) {
        if (!name || !hasArgs)
            throw ProtocolError(QStringLiteral("Malformed message: a call needs a name and its arguments"));
        for (qint64 i : byRef) {
            // With two arguments, 0 and 1 pass and 2 is refused. The sign is tested first, as the
            // cast would turn -1 into a huge number.
            if (i < 0 || static_cast<std::size_t>(i) >= args.size())
                throw ProtocolError(QStringLiteral("Malformed message: by-reference index %1 has no argument").arg(i));
            args[static_cast<std::size_t>(i)].setByRef(true);
        }
        // A missing or empty kind means a method call. The kind is looked up only here, so an
        // unknown one does no harm to a request that is not a call.
        return CallRequest{*id, *name, kind.isEmpty() ? automation::InvokeKind::Method : kindOf(kind), std::move(args)};
    }
    if (op == QLatin1String("providers"))
        return ProvidersRequest{*id};
    // A request without an op ends here too, with an empty name.
    return UnknownRequest{*id, op};
}

QByteArray encodeWelcome()
{
    Out out;
    out.w().startMap(2);
    out.field("op", QLatin1String("welcome"));
    out.field("version", static_cast<qint64>(protocolVersion));
    out.w().endMap();
    return out.take();
}

namespace {

void writeByRef(QCborStreamWriter& w, const std::vector<Variant>& args)
{
    // Of indefinite length, as the number of by-reference arguments is not known before the loop.
    // Each entry is a pair of index and value: for the arguments 1, 5 and "x" with the last two by
    // reference, it writes [[1, 5], [2, "x"]]. decodeResponse reads the pairs back into
    // Response::byRef.
    w.startArray();
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (!args[i].isByRef())
            continue;
        w.startArray(2);
        w.append(static_cast<quint64>(i));
        writeValue(w, args[i]);
        w.endArray();
    }
    w.endArray();
}

} // namespace

QByteArray encodeError(std::optional<quint64> id, automation::HResult status, const automation::ErrorInfo& info,
                       const std::vector<Variant>* args)
{
    Out out;
    QCborStreamWriter& w = out.w();
    // Of indefinite length, because the optional fields below make the number of pairs vary.
    w.startMap();
    out.field("op", QLatin1String("error"));
    // An error that belongs to no particular request goes out without the key, and Response::id
    // then stays empty.
    if (id)
        out.field("id", *id);
    out.field("status", static_cast<qint64>(status));
    out.field("description", info.description);
    if (!info.source.isEmpty())
        out.field("source", info.source);
    if (!info.interfaceId.isEmpty())
        out.field("iid", info.interfaceId);
    if (info.helpContext != 0)
        out.field("helpcontext", static_cast<qint64>(info.helpContext));
    // A null pointer leaves the key out, whereas a call without by-reference arguments gives an
    // empty array.
    if (args) {
        out.key("byref");
        writeByRef(w, *args);
    }
    w.endMap();
    return out.take();
}

QByteArray encodeResult(quint64 id, const Variant& value, const std::vector<Variant>& args)
{
    Out out;
    QCborStreamWriter& w = out.w();
    w.startMap(4);
    out.field("op", QLatin1String("result"));
    out.field("id", id);
    out.key("value");
    writeValue(w, value);
    out.key("byref");
    // Written even when no argument is by reference, to make up the fourth pair.
    writeByRef(w, args);
    w.endMap();
    return out.take();
}

QByteArray encodeProviders(quint64 id, const QStringList& names)
{
    Out out;
    QCborStreamWriter& w = out.w();
    w.startMap(3);
    out.field("op", QLatin1String("providers"));
    out.field("id", id);
    out.key("names");
    w.startArray(static_cast<quint64>(names.size()));
    for (const QString& n : names)
        w.append(n);
    w.endArray();
    w.endMap();
    return out.take();
}

QByteArray encodeFields(quint64 id, const std::vector<FieldInfo>& fields)
{
    Out out;
    QCborStreamWriter& w = out.w();
    w.startMap(3);
    out.field("op", QLatin1String("fields"));
    out.field("id", id);
    out.key("fields");
    w.startArray(static_cast<quint64>(fields.size()));
    for (const FieldInfo& f : fields) {
        w.startMap(4);
        out.field("name", f.name);
        out.field("type", fieldKindName(f.kind));
        // decodeResponse clamps the size to between 0 and 1048576, so a larger one would not come
        // back unchanged.
        out.field("size", static_cast<qint64>(f.size));
        out.field("origin", f.origin);
        w.endMap();
    }
    w.endArray();
    w.endMap();
    return out.take();
}

QByteArray encodeEnd(quint64 id, quint64 rowCount)
{
    Out out;
    out.w().startMap(3);
    out.field("op", QLatin1String("end"));
    out.field("id", id);
    out.field("count", rowCount);
    out.w().endMap();
    return out.take();
}

void RowCells::value(const Variant& value)
{
    // A CborWriter holds just two references, so making one for every cell costs little. The
    // position is kept in *m_used, which RowMessageWriter shares, so each cell continues where the
    // row's head or the cell before it stopped.
    CborWriter w(*m_message, *m_used);
    writeValueTo(w, value);
}

void RowCells::null() { CborWriter(*m_message, *m_used).appendNull(); }
void RowCells::integer(qint64 value) { CborWriter(*m_message, *m_used).append(value); }
void RowCells::real(double value) { CborWriter(*m_message, *m_used).append(value); }
void RowCells::boolean(bool value) { CborWriter(*m_message, *m_used).append(value); }
// The bytes are copied behind their length without being decoded, so the caller answers for their
// being valid UTF-8.
void RowCells::text(QByteArrayView utf8) { CborWriter(*m_message, *m_used).appendUtf8(utf8); }

// Opens no message yet, so a fetch without rows sends none. m_cells keeps the addresses of
// m_buffer and m_used, and in a copied writer it would still write into the first one.
RowMessageWriter::RowMessageWriter(quint64 id, std::function<void(const QByteArray&)> send, qsizetype targetBytes)
    : m_id(id)
    , m_send(std::move(send))
    , m_target(targetBytes)
{
}

void RowMessageWriter::begin()
{
    m_used = 0;
    // An eighth more than the target, 294912 bytes for the default 262144, so that the row which
    // crosses the target often fits without growing the buffer.
    m_buffer.resize(m_target + m_target / 8); // the room of the message before is used again
    CborWriter w(m_buffer, m_used);
    // The three pairs are op, id and rows. The inner array is of indefinite length, as the number
    // of rows that will fit is not known yet.
    w.startMap(3);
    w.append(QLatin1String("op"));
    w.append(QLatin1String("rows"));
    w.append(QLatin1String("id"));
    w.append(m_id);
    w.append(QLatin1String("rows"));
    w.startArray();
    m_open = true;
}

void RowMessageWriter::row(const Variant* values, std::size_t count)
{
    core::writeCells(beginRow(count), values, count);
}

RowCells& RowMessageWriter::beginRow(std::size_t count)
{
    // A message that has grown full with the rows before goes out first.
    if (m_open && m_used >= m_target)
        finish();
    if (!m_open)
        begin();
    // The count is fixed in the array's head before any cell exists and is not checked against the
    // cells written later; a wrong number would spoil the structure of the message.
    CborWriter(m_buffer, m_used).startArray(static_cast<quint64>(count));
    // Counts rows as they begin and across all messages; begin() does not reset it.
    ++m_rows;
    return m_cells;
}

void RowMessageWriter::finish()
{
    // Nothing is open before the first row or after an earlier finish, so a second call sends
    // nothing. The call after the last row is needed, or the rows of the last message stay in the
    // buffer.
    if (!m_open)
        return;
    // Ends the rows array alone: the map around it has a fixed count and takes no end byte.
    CborWriter(m_buffer, m_used).endArray();
    // Until here the size of the buffer was the room in it; the unused rest must not be sent.
    m_buffer.truncate(m_used);
    // Cleared before the send, so that if it throws, a later finish() does not close and send the
    // same message again.
    m_open = false;
    // The buffer is written over by the next message; a receiver that wants the bytes for longer
    // has to keep its own QByteArray of them.
    m_send(m_buffer);
}

void VariantRows::text(QByteArrayView utf8) { m_values->push_back(core::Variant(core::textOfValidUtf8(utf8))); }

Response decodeResponse(const QByteArray& message, std::vector<Variant>* rows, std::size_t rowWidth)
{
    // The null is passed on, so that a "rows" key is refused. The cast picks the overload, as a
    // bare nullptr would fit both.
    if (!rows)
        return decodeResponse(message, static_cast<RowsTarget*>(nullptr), rowWidth);
    VariantRows target(*rows);
    return decodeResponse(message, &target, rowWidth);
}

Response decodeResponse(const QByteArray& message, RowsTarget* rows, std::size_t rowWidth)
{
    // Keys are stored whatever the op is, and only the op is required, so the caller must check
    // that the id and the other parts it needs are there. Cells go to the target as they are read:
    // when this throws, the target may already hold some from the broken message.
    CborReader in(message);
    in.enterMap();
    Response r;
    QString op;
    while (in.hasNext()) {
        const QString key = in.readText();
        if (key == QLatin1String("op")) {
            op = in.readText();
        } else if (key == QLatin1String("id")) {
            r.id = readId(in);
        } else if (key == QLatin1String("version")) {
            r.version = static_cast<int>(std::clamp<qint64>(in.readInteger(), 0, 1 << 20));
        } else if (key == QLatin1String("status")) {
            r.status = static_cast<automation::HResult>(in.readInteger());
        } else if (key == QLatin1String("description")) {
            r.error.description = in.readText();
        } else if (key == QLatin1String("source")) {
            r.error.source = in.readText();
        } else if (key == QLatin1String("iid")) {
            r.error.interfaceId = in.readText();
        } else if (key == QLatin1String("helpcontext")) {
            r.error.helpContext = static_cast<std::uint32_t>(in.readInteger());
        } else if (key == QLatin1String("value")) {
            r.value = in.readValue();
        } else if (key == QLatin1String("count")) {
            // A negative count becomes 0; the cast alone would make it enormous.
            r.count = static_cast<quint64>(std::max<qint64>(0, in.readInteger()));
        } else if (key == QLatin1String("byref")) {
            in.enterArray();
            while (in.hasNext()) {
                in.enterArray();
                const qint64 index = in.readInteger();
                Variant v = in.readValue();
                in.leave();
                // The number of arguments of the call is not known here, so an index that is too
                // high is left for the caller to catch.
                if (index < 0)
                    throw ProtocolError(QStringLiteral("Malformed message: a negative argument index"));
                r.byRef.emplace_back(static_cast<std::size_t>(index), std::move(v));
            }
            in.leave();
        } else if (key == QLatin1String("names")) {
            in.enterArray();
            while (in.hasNext())
                r.names << in.readText();
            in.leave();
        } else if (key == QLatin1String("fields")) {
            in.enterArray();
            while (in.hasNext()) {
                // Keys that are absent leave the defaults of FieldInfo: a string of size 0. An
                // unknown key is skipped, but an unknown type name throws.
                FieldInfo f;
                in.enterMap();
                while (in.hasNext()) {
                    const QString k = in.readText();
                    if (k == QLatin1String("name"))
                        f.name = in.readText();
                    else if (k == QLatin1String("type"))
                        f.kind = fieldKindOf(in.readText());
                    else if (k == QLatin1String("size"))
                        f.size = static_cast<int>(std::clamp<qint64>(in.readInteger(), 0, 1 << 20));
                    else if (k == QLatin1String("origin"))
                        f.origin = in.readText();
                    else
                        in.skip();
                }
                in.leave();
                r.fields.push_back(std::move(f));
            }
            in.leave();
        } else if (key == QLatin1String("rows")) {
            if (!rows)
                throw ProtocolError(QStringLiteral("Malformed message: rows that nothing asked for"));
            in.enterArray();
            while (in.hasNext()) {
                in.enterArray();
                // Asked for once per row, before its first cell, and so also for a row that turns
                // out to be empty.
                core::CellSink& cells = rows->beginRow();
                std::size_t width = 0;
                for (; in.hasNext(); ++width)
                    in.readCell(cells);
                in.leave();
                // The width is known only after the cells are handed over: with a rowWidth of 3, a
                // row of 2 or 4 has reached the sink in full by the time it is refused.
                if (width != rowWidth)
                    throw ProtocolError(
                        QStringLiteral("Malformed message: a row of %1 values for %2 fields").arg(width).arg(rowWidth));
            }
            in.leave();
        } else {
            in.skip();
        }
    }
    in.leave();
    in.finish();

    static const std::pair<const char*, Response::Op> ops[] = {
        {"welcome", Response::Op::Welcome}, {"error", Response::Op::Error},
        {"result", Response::Op::Result},   {"providers", Response::Op::Providers},
        {"fields", Response::Op::Fields},   {"rows", Response::Op::Rows},
        {"end", Response::Op::End}};
    // Response::op starts as Error, so a response is returned only when a name matches exactly. A
    // missing op matches none and is refused below as an empty name.
    for (const auto& [text, value] : ops) {
        if (op == QLatin1String(text)) {
            r.op = value;
            return r;
        }
    }
    throw ProtocolError(QStringLiteral("Malformed message: the server sent \"%1\"").arg(op));
}

} // namespace wire
