/*
 * Tests the CBOR messages of wire::Protocol in both directions. Values and calls go through
 * encodeRequest and decodeRequest; results and rows go through encodeResult or a RowMessageWriter
 * and then decodeResponse. Messages another sender might write are built with the helpers at the
 * top, partly byte by byte, and must either read as an expected request or throw ProtocolError.
 * Frames, which put a length before a message, are tested apart from the message content. The
 * tests share only constants and helpers without state, so their order does not matter.
 */
#include "TestValues.h"
#include "wire/Protocol.h"

#include <QCborArray>
#include <QCborMap>
#include <QTest>
#include <QTimeZone>
#include <limits>
#include <tuple>

using core::Variant;
using namespace wire;

Q_DECLARE_METATYPE(wire::Request)

namespace {

// Puts a four-byte length, highest byte first, before the message: "abc" becomes 00 00 00 03 61 62
// 63. The length counts the message alone, not these four bytes.
QByteArray framed(const QByteArray& message)
{
    QByteArray f;
    const auto n = static_cast<quint32>(message.size());
    f.append(char(n >> 24)).append(char(n >> 16)).append(char(n >> 8)).append(char(n));
    return f + message;
}

QByteArray cbor(const QCborValue& v) { return v.toCbor(); }

QString key(const char* k) { return QString::fromLatin1(k); }

// A call of M with the one argument 0.
QCborMap callOf(int id, const QString& name = QStringLiteral("M"))
{
    return QCborMap{{key("op"), key("call")}, {key("id"), id}, {key("name"), name}, {key("args"), QCborArray{0}}};
}

// The message with the encoded item `raw` in place of its last item, the integer 0.
QByteArray withLastItemAs(const QCborMap& message, const QByteArray& raw)
{
    // QCborMap keeps the order in which keys were inserted, so the pair written last is also last
    // in the bytes, and the integer 0 is the single byte 00. Replacing one item by one item leaves
    // the counts in the enclosing heads right.
    const QByteArray encoded = cbor(message);
    Q_ASSERT(encoded.endsWith('\0'));
    return encoded.chopped(1) + raw;
}

// A text of the given UTF-8 chunks, as an indefinite-length string.
QByteArray chunkedText(std::initializer_list<QByteArray> chunks)
{
    // 7f opens a text of unknown length and ff closes it; each chunk between has its own head, 60
    // plus its byte count. A byte-order mark and "A" are four bytes, so that chunk is 64 ef bb bf
    // 41.
    QByteArray out(1, char(0x7f));
    for (const QByteArray& c : chunks)
        out += char(0x60 + c.size()) + c; // chunks shorter than 24 bytes
    return out + char(0xff);
}

const QByteArray bom = QByteArrayLiteral("\xef\xbb\xbf");
const QString bomText(1, QChar(0xfeff)); // QString::fromUtf8 would drop a byte-order mark at the start

} // namespace

// Qt Test calls a slot's _data partner first, then runs the slot once for each row added there. A
// new data-driven test therefore needs both declared here under matching names.
class TestProtocol : public QObject {
    Q_OBJECT

private slots:
    void valuesSurviveTheWire_data();
    void valuesSurviveTheWire();
    void callKeepsByRefFlags();
    void rowsStreamInBoundedMessages();
    void cellsEncodeExactlyAsTheirValues();
    void frames();
    void wellFormedRequests_data();
    void wellFormedRequests();
    void malformedRequests_data();
    void malformedRequests();
    void unknownRequestIsAnsweredNotFatal();
};

void TestProtocol::valuesSurviveTheWire_data()
{
    QTest::addColumn<Variant>("value");
    QTest::newRow("empty") << Variant();
    QTest::newRow("null") << Variant::null();
    QTest::newRow("true") << Variant(true);
    QTest::newRow("integer") << Variant(std::int32_t{-2147483647 - 1});
    QTest::newRow("int64") << Variant(std::int64_t{1} << 40);
    QTest::newRow("double") << Variant(2.5);
    QTest::newRow("Cyrillic text") << Variant(QString::fromUtf8("Болт М8 «оцинк.»"));
    QTest::newRow("text beginning with a byte-order mark") << Variant(bomText + u'X');
    QTest::newRow("empty text") << Variant(QString());
    QTest::newRow("date") << Variant(QDate(2026, 12, 21));
    QTest::newRow("date and time to the millisecond") << Variant(QDateTime(QDate(2026, 12, 21), QTime(9, 5, 7, 123)));
    // A time of day travels on 1899-12-30, when many zones kept their local mean time, whose offset has
    // seconds that an RFC 3339 offset cannot carry.
    QTest::newRow("date and time whose offset has seconds")
        << Variant(QDateTime(QDate(1899, 12, 30), QTime(12, 45, 17), QTimeZone(2 * 3600 + 30 * 60 + 17)));
}

void TestProtocol::valuesSurviveTheWire()
{
    QFETCH(Variant, value);
    std::vector<Variant> args{value};
    const Request r =
        decodeRequest(encodeRequest(CallRequest{7, QStringLiteral("M"), automation::InvokeKind::Method, args}));
    const auto& call = std::get<CallRequest>(r);
    QCOMPARE(call.args.size(), std::size_t{1});
    QCOMPARE(call.args[0].type(), value.type());
    QVERIFY2(call.args[0] == value, qPrintable(call.args[0].debugText()));
}

void TestProtocol::callKeepsByRefFlags()
{
    std::vector<Variant> args{Variant(std::int32_t{1}), Variant().setByRef(), Variant(QStringLiteral("x")).setByRef()};
    const auto call = std::get<CallRequest>(
        decodeRequest(encodeRequest(CallRequest{3, QStringLiteral("LogIn"), automation::InvokeKind::Method, args})));
    QCOMPARE(call.id, quint64{3});
    QCOMPARE(call.name, QStringLiteral("LogIn"));
    QVERIFY(!call.args[0].isByRef());
    QVERIFY(call.args[1].isByRef() && call.args[2].isByRef());

    // The result carries back exactly the by-reference arguments.
    args[1] = Variant(std::int32_t{2}).setByRef();
    // encodeResult gets the whole argument list, marked and unmarked. Each marked one comes back
    // as a pair of its index in the call and its value, so the first pair is {1, 2} and argument 0
    // does not appear.
    const Response r = decodeResponse(encodeResult(3, Variant(), args));
    QCOMPARE(r.op, Response::Op::Result);
    QCOMPARE(r.byRef.size(), std::size_t{2});
    QCOMPARE(r.byRef[0].first, std::size_t{1});
    QCOMPARE(r.byRef[0].second.toInt32(), 2);
}

void TestProtocol::rowsStreamInBoundedMessages()
{
    std::vector<QByteArray> sent;
    RowMessageWriter writer(
        9, [&](const QByteArray& m) { sent.push_back(m); }, 1024);
    // One row takes at least 83 bytes: one for the integer 1, two for the head of the text and 80
    // for 40 letters of two UTF-8 bytes each. A hundred rows are at least 8300 bytes, which at
    // under 1224 bytes a message need seven messages or more.
    const Variant row[2] = {Variant(std::int32_t{1}), Variant(QString(40, u'ж'))};
    for (int i = 0; i < 100; ++i)
        writer.row(row, 2);
    writer.finish();
    QVERIFY(sent.size() > 5);
    std::vector<Variant> values;
    for (const QByteArray& m : sent) {
        QVERIFY(m.size() < 1024 + 200);
        // The cells of each message are appended to one flat list, so 100 rows of 2 make 200
        // values and values[199] is the text of the last row.
        const Response r = decodeResponse(m, &values, 2);
        QCOMPARE(r.op, Response::Op::Rows);
        QCOMPARE(r.id, std::optional<quint64>(9));
    }
    QCOMPARE(values.size(), std::size_t{200});
    QCOMPARE(values[199].toText(), QString(40, u'ж'));
    QVERIFY_THROWS_EXCEPTION(ProtocolError, decodeResponse(sent[0], &values, 3)); // rows of the wrong width
}

// A provider may write a row cell by cell from the fetched message instead of making values: the
// bytes must be the same, at every boundary of CBOR's length and number encodings.
void TestProtocol::cellsEncodeExactlyAsTheirValues()
{
    std::vector<Variant> values{Variant::null(), Variant(true), Variant(false), Variant(2.5), Variant(-0.0)};
    // CBOR puts 0 to 23 into the head byte, then needs one, two, four or eight more bytes from 24,
    // 256, 65536 and 4294967296 on. A negative n is stored as -1 - n, so -24 becomes 23 and still
    // fits the head, -25 becomes 24 and needs one more byte, and -257 becomes 256 and needs two.
    for (const qint64 n : {qint64{0}, qint64{23}, qint64{24}, qint64{255}, qint64{256}, qint64{65535}, qint64{65536},
                           qint64{4294967295}, qint64{4294967296}, qint64{-1}, qint64{-24}, qint64{-25}, qint64{-257},
                           std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}) {
        // Built in place: GCC 12 at -O3 reads a temporary of either kind as maybe uninitialized.
        if (n >= std::numeric_limits<std::int32_t>::min() && n <= std::numeric_limits<std::int32_t>::max())
            values.emplace_back(static_cast<std::int32_t>(n));
        else
            values.emplace_back(std::int64_t{n});
    }
    // The letter a is one byte in UTF-8, so these lengths are also the byte counts in the text
    // heads. The longest are far beyond the 4096 given to the writers below, so a single cell can
    // exceed it.
    for (const qsizetype length : {0, 1, 23, 24, 255, 256, 65535, 65536})
        values.push_back(Variant(QString(length, u'a')));
    values.push_back(Variant(QString::fromUtf8("Болт М8 «оцинк.» 😀")));

    std::vector<QByteArray> byValue, byCell;
    RowMessageWriter a(
        4, [&](const QByteArray& m) { byValue.push_back(m); }, 4096);
    RowMessageWriter b(
        4, [&](const QByteArray& m) { byCell.push_back(m); }, 4096);
    for (int round = 0; round < 3; ++round) { // several rows, so that messages fill and split alike
        a.row(values.data(), values.size());
        // beginRow is told the number of cells before the first one is written; no call closes the
        // row, the next beginRow or finish() simply follows.
        core::CellSink& cells = b.beginRow(values.size()); // as a provider writes them
        for (const Variant& v : values) {
            switch (v.type()) {
            case Variant::Type::Null: cells.null(); break;
            case Variant::Type::Boolean: cells.boolean(v.toBool()); break;
            case Variant::Type::Double: cells.real(v.toDouble()); break;
            case Variant::Type::Integer:
            case Variant::Type::Int64: cells.integer(v.toInt64()); break;
            default: cells.text(v.toText().toUtf8()); break;
            }
        }
    }
    a.finish();
    b.finish();
    QCOMPARE(byCell.size(), byValue.size());
    // More than one message shows that the limit was really reached, so the loop below compares
    // the split points too and not just the cells.
    QVERIFY(byValue.size() > 1);
    for (std::size_t i = 0; i < byValue.size(); ++i)
        QCOMPARE(byCell[i].toHex(), byValue[i].toHex());

    std::vector<Variant> decoded;
    for (const QByteArray& m : byCell)
        decodeResponse(m, &decoded, values.size());
    QCOMPARE(decoded.size(), 3 * values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        QVERIFY2(decoded[i] == values[i] || (values[i].isNull() && decoded[i].isNull()),
                 qPrintable(values[i].debugText()));
}

void TestProtocol::frames()
{
    // The buffer holds the whole frame of "abc" but only the four length bytes of the next.
    // takeFrame removes a complete frame and returns its message; an incomplete one has to stay in
    // the buffer, so that appending "de" completes it.
    QByteArray buffer = framed("abc") + framed("de").left(4);
    QCOMPARE(takeFrame(buffer, 10), std::optional<QByteArray>("abc"));
    QCOMPARE(takeFrame(buffer, 10), std::nullopt); // only part of the next one is there
    buffer += "de";
    QCOMPARE(takeFrame(buffer, 10), std::optional<QByteArray>("de"));
    QVERIFY(buffer.isEmpty());

    // The limit of 10 applies to the length of the message: 11 is refused although all its bytes
    // are there, and so is a length of 0.
    QByteArray oversized = framed(QByteArray(11, 'x'));
    QVERIFY_THROWS_EXCEPTION(ProtocolError, takeFrame(oversized, 10));
    QByteArray empty = framed(QByteArray());
    QVERIFY_THROWS_EXCEPTION(ProtocolError, takeFrame(empty, 10));
}

// Messages another sender may write: each reads as the request given, compared by its encoding.
void TestProtocol::wellFormedRequests_data()
{
    QTest::addColumn<QByteArray>("message");
    QTest::addColumn<Request>("request");
    const auto method = automation::InvokeKind::Method;

    // The unknown key stands between op and id, so the decoder must step over its whole value to
    // reach the id. A tag and the item it marks count as one value.
    QTest::newRow("unknown key holding a date")
        << cbor(QCborMap{{key("op"), key("providers")},
                         {key("when"), QCborValue(QCborTag(1004), key("2026-12-21"))},
                         {key("id"), 1}})
        << Request(ProvidersRequest{1});
    // Two tags stand before one number here, so a reader that skipped a tag and took the next tag
    // for the whole item would go on at the wrong place.
    const QCborValue tagged(QCborTag(55799), QCborValue(QCborTag(1), 1700000000)); // a tag of a tag
    const QCborValue dateTime(QCborKnownTags::DateTimeString, key("2026-12-21T09:00:00Z"));
    const QCborValue taggedMap(QCborTag(55799), QCborMap{{key("z"), QCborValue(QCborTag(2), QByteArray("\x01"))}});
    QTest::newRow("unknown keys holding tags of tags and tagged items in containers")
        << cbor(QCborMap{{key("op"), key("providers")},
                         {key("x"), QCborArray{tagged, dateTime}},
                         {key("y"), taggedMap},
                         {key("id"), 2}})
        << Request(ProvidersRequest{2});
    // An empty name counts as given, unlike a missing one. callOf writes no kind and the expected
    // request has Method, so that is how a call without a kind must read.
    QTest::newRow("empty member name") << cbor(callOf(3, QString()))
                                       << Request(CallRequest{3, QString(), method, {Variant(std::int32_t{0})}});
    QTest::newRow("empty provider name") << cbor(QCborMap{{key("op"), key("fetch")},
                                                          {key("id"), 4},
                                                          {key("provider"), QString()}})
                                         << Request(FetchRequest{4, QString(), {}});
    QTest::newRow("fetch with parameters, as given")
        << cbor(QCborMap{{key("op"), key("fetch")},
                         {key("id"), 7},
                         {key("provider"), key("fibDSPJournal")},
                         {key("params"), QCborMap{{key("KODNOMENLATURA"), 12}, {key("kind"), key("NEW")}}}})
        << Request(
               FetchRequest{7,
                            key("fibDSPJournal"),
                            {{key("KODNOMENLATURA"), Variant(std::int32_t{12})}, {key("kind"), Variant(key("NEW"))}}});
    QTest::newRow("text of chunks that each begin with a byte-order mark")
        << withLastItemAs(callOf(5), chunkedText({bom + "A", bom + "B"}))
        << Request(CallRequest{5, key("M"), method, {Variant(bomText + u'A' + bomText + u'B')}});
    // Half-precision floats, as encoders that write the shortest exact form write them.
    for (const auto& [name, raw, value] : {std::tuple{"2.0", "f94000", 2.0}, std::tuple{"-2.5", "f9c100", -2.5},
                                           std::tuple{"65504, the largest", "f97bff", 65504.0},
                                           std::tuple{"2^-24, the smallest", "f90001", 5.9604644775390625e-08}})
        QTest::addRow("half-precision %s", name) << withLastItemAs(callOf(8), QByteArray::fromHex(raw))
                                                 << Request(CallRequest{8, key("M"), method, {Variant(value)}});
    QTest::newRow("the smallest 64-bit integer")
        << withLastItemAs(callOf(6), QByteArray::fromHex("3b7fffffffffffffff"))
        << Request(CallRequest{6, key("M"), method, {Variant(std::numeric_limits<std::int64_t>::min())}});
}

void TestProtocol::wellFormedRequests()
{
    QFETCH(QByteArray, message);
    QFETCH(Request, request);
    try {
        QCOMPARE(encodeRequest(decodeRequest(message)).toHex(), encodeRequest(request).toHex());
    } catch (const ProtocolError& e) {
        QFAIL(qPrintable(e.message()));
    }
}

void TestProtocol::malformedRequests_data()
{
    QTest::addColumn<QByteArray>("message");
    QByteArray deep;
    for (int i = 0; i < 100000; ++i)
        deep += char(0x81); // arrays of one array of one array ...
    deep += char(0x00);

    QTest::newRow("garbage") << QByteArray("\xff\xfe\xfd garbage", 12);
    QTest::newRow("not a map") << cbor(QCborArray{1, 2});
    // Two bytes short, the text "call" announces four letters and has only two.
    QTest::newRow("truncated map") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("call")}}).chopped(2);
    QTest::newRow("trailing data") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("providers")},
                                                    {QStringLiteral("id"), 1}}) +
                                          "x";
    QTest::newRow("no id") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("providers")}});
    QTest::newRow("negative id") << cbor(
        QCborMap{{QStringLiteral("op"), QStringLiteral("providers")}, {QStringLiteral("id"), -1}});
    QTest::newRow("text where an id goes") << cbor(
        QCborMap{{QStringLiteral("op"), QStringLiteral("providers")}, {QStringLiteral("id"), QStringLiteral("1")}});
    QTest::newRow("call without arguments") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                             {QStringLiteral("id"), 1},
                                                             {QStringLiteral("name"), QStringLiteral("M")}});
    QTest::newRow("container as argument") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                            {QStringLiteral("id"), 1},
                                                            {QStringLiteral("name"), QStringLiteral("M")},
                                                            {QStringLiteral("args"), QCborArray{QCborArray{1}}}});
    QTest::newRow("by-reference index out of range") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                                      {QStringLiteral("id"), 1},
                                                                      {QStringLiteral("name"), QStringLiteral("M")},
                                                                      {QStringLiteral("args"), QCborArray{1}},
                                                                      {QStringLiteral("byref"), QCborArray{5}}});
    QTest::newRow("unknown call kind") << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("call")},
                                                        {QStringLiteral("id"), 1},
                                                        {QStringLiteral("name"), QStringLiteral("M")},
                                                        {QStringLiteral("kind"), QStringLiteral("x")},
                                                        {QStringLiteral("args"), QCborArray{}}});
    QTest::newRow("fetch without provider")
        << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("fetch")}, {QStringLiteral("id"), 1}});
    // Builds a fetch that is right in all but its parameters, so the rows below can fail only for
    // what params holds.
    const auto fetchWith = [](const QCborValue& params) {
        return cbor(
            QCborMap{{key("op"), key("fetch")}, {key("id"), 1}, {key("provider"), key("P")}, {key("params"), params}});
    };
    QTest::newRow("fetch parameters that are no map") << fetchWith(QCborArray{1});
    // Parameter names that differ only in case count as the same one, so A and a clash.
    QTest::newRow("a fetch parameter given twice") << fetchWith(QCborMap{{key("A"), 1}, {key("a"), 2}});
    QTest::newRow("a fetch parameter that is a container") << fetchWith(QCborMap{{key("A"), QCborArray{1}}});
    QTest::newRow("a fetch parameter's name that is no text") << fetchWith(QCborMap{{1, 1}});
    // Integers past the 64-bit range, as an argument and as a request id.
    const QCborMap providers{{key("op"), key("providers")}, {key("id"), 0}};
    for (const auto& [name, raw] :
         {std::pair{"2^64 - 1", "1bffffffffffffffff"}, std::pair{"2^63", "1b8000000000000000"},
          std::pair{"-2^63 - 1", "3b8000000000000000"}, std::pair{"-2^64", "3bffffffffffffffff"}}) {
        // Eight bytes after 1b or 3b reach 2^64 - 1 and -2^64, while an int64 ends at 2^63 - 1 and
        // -2^63. A number between these ends must be refused, not wrapped around.
        QTest::addRow("%s as an argument", name) << withLastItemAs(callOf(1), QByteArray::fromHex(raw));
        // A decoded id is a quint64, yet 2^63 and 2^64 - 1 are refused here too, so request ids
        // end at the int64 maximum.
        QTest::addRow("%s as a request id", name) << withLastItemAs(providers, QByteArray::fromHex(raw));
    }
    // The first byte of the map goes from a2, two pairs, to a3, three, and the key x and the
    // nested arrays are appended as the third pair. The result is complete CBOR, and unknown keys
    // are otherwise skipped, so the depth alone is the reason to refuse it.
    QTest::newRow("deeply nested unknown key")
        << cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("providers")}, {QStringLiteral("id"), 1}})
               .chopped(0)
               .replace(0, 1, QByteArray(1, char(0xa3)))
               .append(cbor(QStringLiteral("x")))
               .append(deep);
}

void TestProtocol::malformedRequests()
{
    QFETCH(QByteArray, message);
    QVERIFY_THROWS_EXCEPTION(ProtocolError, decodeRequest(message));
}

void TestProtocol::unknownRequestIsAnsweredNotFatal()
{
    // Unlike the malformed messages, this one has a readable op and a valid id. Decoding keeps
    // both in an UnknownRequest instead of throwing, so a receiver knows which id to answer;
    // std::get would throw if another kind of request came back.
    const Request r =
        decodeRequest(cbor(QCborMap{{QStringLiteral("op"), QStringLiteral("shutdown")}, {QStringLiteral("id"), 4}}));
    const auto& unknown = std::get<UnknownRequest>(r);
    QCOMPARE(unknown.op, QStringLiteral("shutdown"));
    QCOMPARE(unknown.id, quint64{4});
}

// No test here uses a window, so a QCoreApplication is enough and no display is needed.
QTEST_GUILESS_MAIN(TestProtocol)
#include "tst_protocol.moc"
