/*
 * Checks how a Dispatcher calls members of a declared interface by name: argument count and
 * conversion, outputs, errors and properties. Before a test, init() makes a new dispatcher for the
 * sample interface and binds small lambdas to its members, except "Unbound". The tests then call
 * invoke() with a vector of Variants and look at the vector afterwards, the returned value or the
 * ComError thrown. The property bodies share m_flag, which lives as long as the test object.
 */
#include "TestValues.h"
#include "automation/Dispatch.h"

#include <QTest>

using namespace automation;
using namespace core;

namespace {

// The error information is expected to carry this same text, braces included, as its interfaceId.
const QUuid iid = QUuid::fromString(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));

// "Flag" is declared twice under one number, once to get and once to put, so a name alone does not
// pick a member: the kind of call counts too. "Unbound" is there to be declared without a body.
InterfaceInfo sampleInterface()
{
    InterfaceInfo i;
    i.name = QStringLiteral("ISample");
    i.iid = iid;
    i.members = {
        {QStringLiteral("Add"),
         1,
         InvokeKind::Method,
         {{QStringLiteral("A"), ParamType::Int32, ParamDirection::In},
          {QStringLiteral("B"), ParamType::Int32, ParamDirection::In},
          {QStringLiteral("Sum"), ParamType::Variant, ParamDirection::Out}}},
        {QStringLiteral("Name"), 2, InvokeKind::Method, {{QStringLiteral("S"), ParamType::String, ParamDirection::In}}},
        {QStringLiteral("Twice"),
         3,
         InvokeKind::Method,
         {{QStringLiteral("V"), ParamType::Variant, ParamDirection::InOut}}},
        {QStringLiteral("Fail"),
         4,
         InvokeKind::Method,
         {{QStringLiteral("Out"), ParamType::Variant, ParamDirection::Out}}},
        {QStringLiteral("Flag"),
         5,
         InvokeKind::PropertyGet,
         {{QStringLiteral("Value"), ParamType::Variant, ParamDirection::Retval}}},
        {QStringLiteral("Flag"), 5, InvokeKind::PropertyPut, {{QStringLiteral("Value"), ParamType::Variant}}},
        {QStringLiteral("Unbound"), 6, InvokeKind::Method, {}},
    };
    return i;
}

} // namespace

class TestDispatch : public QObject {
    Q_OBJECT

private slots:
    void init();
    void lookupAndArguments_data();
    void lookupAndArguments();
    void outputsAreWrittenBackToByRefArgumentsOnly();
    void failingBodyBecomesUnexpectedWithErrorInfo();
    void ownNegativeStatusIsKept();
    void propertyGetAndPut();
    void bindingAnUndeclaredMemberIsAProgramFault();

private:
    // Made once and used for the dispatcher of each test; declared before m_dispatcher, it is also
    // destroyed after it.
    InterfaceInfo m_interface = sampleInterface();
    std::unique_ptr<Dispatcher> m_dispatcher;
    // Not reset by init(). propertyGetAndPut() expects 0 at its start, which holds as long as no
    // earlier test puts "Flag".
    int m_flag = 0;
    QString m_lastName;
};

// Qt Test runs this before each test function and each data row, so a binding added inside one
// test is gone in the next.
void TestDispatch::init()
{
    m_dispatcher = std::make_unique<Dispatcher>(m_interface, QStringLiteral("Sample.Server"));
    // The indexes follow the declared order A, B, Sum: a body gets its output places in the same
    // vector and writes the result there.
    m_dispatcher->bind(QStringLiteral("Add"), InvokeKind::Method,
                       [](std::vector<Variant>& a) { a[2] = a[0].toInt32() + a[1].toInt32(); });
    m_dispatcher->bind(QStringLiteral("Name"), InvokeKind::Method, [this](std::vector<Variant>& a) {
        // Shows that the integer 7 was made a text before the body saw it. A failure here leaves
        // the lambda alone, but is still recorded against the test.
        QCOMPARE(a[0].type(), Variant::Type::String);
        m_lastName = a[0].toText();
    });
    m_dispatcher->bind(QStringLiteral("Twice"), InvokeKind::Method,
                       [](std::vector<Variant>& a) { a[0] = a[0].toInt32() * 2; });
    m_dispatcher->bind(QStringLiteral("Fail"), InvokeKind::Method, [](std::vector<Variant>& a) {
        QVERIFY(a[0].isEmpty()); // outputs start empty
        // Written just before the throw, so that the test can tell whether a failed call lets a
        // half-made output through.
        a[0] = std::int32_t{5};
        throw std::runtime_error("Нет такого товара");
    });
    m_dispatcher->bind(QStringLiteral("Flag"), InvokeKind::PropertyGet,
                       [this](std::vector<Variant>& a) { a[0] = std::int32_t{m_flag}; });
    m_dispatcher->bind(QStringLiteral("Flag"), InvokeKind::PropertyPut,
                       [this](std::vector<Variant>& a) { m_flag = a[0].toInt32(); });
}

void TestDispatch::lookupAndArguments_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QList<Variant>>("args");
    QTest::addColumn<int>("status"); // 0: success

    const auto i = [](int v) { return Variant(std::int32_t{v}); };
    const auto t = [](const char* s) { return Variant(QString::fromUtf8(s)); };
    // The third argument is the place of the out-parameter Sum. It counts like the others, so a
    // call of "Add" needs three arguments.
    QTest::newRow("exact name") << QStringLiteral("Add") << QList<Variant>{i(1), i(2), Variant()} << 0;
    QTest::newRow("text converts to integer") << QStringLiteral("Add") << QList<Variant>{t("12"), i(2), Variant()} << 0;
    QTest::newRow("integer converts to text") << QStringLiteral("Name") << QList<Variant>{i(7)} << 0;
    // Empty and Null part ways here: Empty becomes 0 for an integer, while Null is a type mismatch
    // for an integer and for a text, as the rows below have it.
    QTest::newRow("empty converts to zero") << QStringLiteral("Add") << QList<Variant>{Variant(), i(2), Variant()} << 0;
    QTest::newRow("other letter case") << QStringLiteral("add") << QList<Variant>{i(1), i(2), Variant()}
                                       << int(DISP_E_UNKNOWNNAME);
    QTest::newRow("unknown name") << QStringLiteral("Subtract") << QList<Variant>{} << int(DISP_E_UNKNOWNNAME);
    QTest::newRow("too few arguments") << QStringLiteral("Add") << QList<Variant>{i(1)} << int(DISP_E_BADPARAMCOUNT);
    QTest::newRow("too many arguments") << QStringLiteral("Name") << QList<Variant>{t("a"), t("b")}
                                        << int(DISP_E_BADPARAMCOUNT);
    QTest::newRow("word for an integer") << QStringLiteral("Add") << QList<Variant>{t("abc"), i(2), Variant()}
                                         << int(DISP_E_TYPEMISMATCH);
    QTest::newRow("null for an integer") << QStringLiteral("Add") << QList<Variant>{Variant::null(), i(2), Variant()}
                                         << int(DISP_E_TYPEMISMATCH);
    QTest::newRow("null for a text") << QStringLiteral("Name") << QList<Variant>{Variant::null()}
                                     << int(DISP_E_TYPEMISMATCH);
    // A declared name without a body gives E_NOTIMPL, which a caller can tell from the unknown
    // name of "Subtract".
    QTest::newRow("declared but not built") << QStringLiteral("Unbound") << QList<Variant>{} << int(E_NOTIMPL);
}

void TestDispatch::lookupAndArguments()
{
    QFETCH(QString, name);
    QFETCH(QList<Variant>, args);
    QFETCH(int, status);
    std::vector<Variant> v(args.begin(), args.end());
    // Both outcomes are checked: a call that succeeds against expectation fails at comparing its
    // status with 0, and an unexpected error fails at comparing its status in the handler.
    try {
        m_dispatcher->invoke(name, InvokeKind::Method, v);
        QCOMPARE(status, 0);
    } catch (const ComError& e) {
        QCOMPARE(int(e.status()), status);
        QVERIFY(!e.message().isEmpty());
    }
}

void TestDispatch::outputsAreWrittenBackToByRefArgumentsOnly()
{
    std::vector<Variant> args{Variant(std::int32_t{2}), Variant(QStringLiteral("3")), Variant().setByRef()};
    m_dispatcher->invoke(QStringLiteral("Add"), InvokeKind::Method, args);
    QCOMPARE(args[2].toInt32(), 5);
    QVERIFY(args[2].isByRef());
    QCOMPARE(args[1].toText(), QStringLiteral("3")); // in-parameters stay as the caller had them

    // The same call without the by-reference mark succeeds too, but its sum is dropped: the
    // caller's third argument stays empty.
    std::vector<Variant> notByRef{Variant(std::int32_t{2}), Variant(std::int32_t{3}), Variant()};
    m_dispatcher->invoke(QStringLiteral("Add"), InvokeKind::Method, notByRef);
    QVERIFY(notByRef[2].isEmpty());

    std::vector<Variant> inOut{Variant(std::int32_t{21}).setByRef()};
    m_dispatcher->invoke(QStringLiteral("Twice"), InvokeKind::Method, inOut);
    QCOMPARE(inOut[0].toInt32(), 42);
}

void TestDispatch::failingBodyBecomesUnexpectedWithErrorInfo()
{
    // Passed in as 5, the value the body also writes, so neither the caller's old value nor the
    // body's could go unnoticed in the check for empty.
    std::vector<Variant> args{Variant(std::int32_t{5}).setByRef()};
    try {
        m_dispatcher->invoke(QStringLiteral("Fail"), InvokeKind::Method, args);
        QFAIL("the call should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_UNEXPECTED);
        QCOMPARE(e.info().description, QString::fromUtf8("Нет такого товара"));
        QCOMPARE(e.info().source, QStringLiteral("Sample.Server"));
        QCOMPARE(e.info().interfaceId, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    }
    QVERIFY(args[0].isEmpty()); // a failed call hands its out-parameter back empty, not as it was passed
    QVERIFY(args[0].isByRef());
}

void TestDispatch::ownNegativeStatusIsKept()
{
    // Gives "Unbound" a body for this test. The body's own E_FAIL must come through rather than
    // E_UNEXPECTED, with the source filled in by the dispatcher, since the body names none.
    m_dispatcher->bind(QStringLiteral("Unbound"), InvokeKind::Method,
                       [](std::vector<Variant>&) { throw ComError(E_FAIL, QStringLiteral("own")); });
    std::vector<Variant> none;
    try {
        m_dispatcher->invoke(QStringLiteral("Unbound"), InvokeKind::Method, none);
        QFAIL("the call should fail");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), E_FAIL);
        QCOMPARE(e.info().source, QStringLiteral("Sample.Server"));
    }
}

// The get is called with no arguments: its Retval parameter is not counted and comes back as the
// result of invoke(). The text "17" that is put is read back as the integer 17.
void TestDispatch::propertyGetAndPut()
{
    std::vector<Variant> none;
    QCOMPARE(m_dispatcher->invoke(QStringLiteral("Flag"), InvokeKind::PropertyGet, none).toInt32(), 0);
    std::vector<Variant> value{Variant(QStringLiteral("17"))};
    m_dispatcher->invoke(QStringLiteral("Flag"), InvokeKind::PropertyPut, value);
    QCOMPARE(m_dispatcher->invoke(QStringLiteral("Flag"), InvokeKind::PropertyGet, none).toInt32(), 17);
    try {
        // The name is known but has no member of this kind, hence DISP_E_MEMBERNOTFOUND and not
        // DISP_E_UNKNOWNNAME.
        m_dispatcher->invoke(QStringLiteral("Flag"), InvokeKind::Method, none);
        QFAIL("a property is not a method");
    } catch (const ComError& e) {
        QCOMPARE(e.status(), DISP_E_MEMBERNOTFOUND);
    }
}

// The mistake shows when binding, as a std::logic_error, and not as a status handed to some later
// caller.
void TestDispatch::bindingAnUndeclaredMemberIsAProgramFault()
{
    QVERIFY_THROWS_EXCEPTION(
        std::logic_error, m_dispatcher->bind(QStringLiteral("Nope"), InvokeKind::Method, [](std::vector<Variant>&) {}));
}

// Runs with a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestDispatch)
#include "tst_dispatch.moc"
