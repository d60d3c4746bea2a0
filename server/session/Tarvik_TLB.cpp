/*
 * Describes the server's automation interface as data: a library with one interface, whose members
 * carry a name, dispatch number, kind and parameters, and one class. build() assembles it,
 * typeLibrary() keeps the single result, and ITestServer() hands out the interface, which each
 * session gives to its dispatcher. The parameter lists fix the argument positions that the
 * session's member bodies read by index, so the two have to change together.
 */
#include "session/Tarvik_TLB.h"

namespace tarvik {

namespace Tarvik_TLB {

using namespace automation;

// COM clients find the library, interface and class by these identifiers, so they must stay the
// same from build to build. build() copies them on the first typeLibrary() call, which therefore
// has to come after these globals are initialised.
const QUuid LIBID_Tarvik = QUuid::fromString(QStringLiteral("{BF964084-8819-44D8-9C55-071B2176873E}"));
const QUuid IID_ITestServer = QUuid::fromString(QStringLiteral("{4426027E-FF1B-4C3F-AC51-991DD5B419EA}"));
const QUuid CLASS_TestServer = QUuid::fromString(QStringLiteral("{F380F312-0B34-4B67-8B33-6F0B325D4B10}"));
const QString ProgID_TestServer = QStringLiteral("Tarvik.TestServer");

namespace {

ParamInfo in(const char* name, ParamType type) { return {QLatin1String(name), type, ParamDirection::In}; }
// The called body fills the slot of an out parameter, as LogIn does with Res and TypeID.
ParamInfo out(const char* name) { return {QLatin1String(name), ParamType::Variant, ParamDirection::Out}; }

TypeLibrary build()
{
    InterfaceInfo i;
    i.name = QStringLiteral("ITestServer");
    i.iid = IID_ITestServer;
    i.helpString = QStringLiteral("Dispatch interface for AppServer Object");
    i.parent = QStringLiteral("IAppServer");
    const ParamType V = ParamType::Variant, I4 = ParamType::Int32, BSTR = ParamType::String;
    const ParamInfo count{QStringLiteral("Count"), I4, ParamDirection::Retval}; // the rows processed
    // The order is the vtable's, not that of the dispatch numbers (LogIn, 301, follows
    // TeacherLogOut, 309), so the list must not be sorted. FlagCommit appears twice under one
    // number, and the invoke kind tells reading from writing.
    i.members = {
        {QStringLiteral("StudenttLogOut"), DISPID_StudenttLogOut, InvokeKind::Method, {in("ID", V)}},
        {QStringLiteral("IPAddress"), DISPID_IPAddress, InvokeKind::Method, {in("Adress", BSTR)}},
        {QStringLiteral("TrRollBack"), DISPID_TrRollBack, InvokeKind::Method, {}},
        {QStringLiteral("FlagCommit"),
         DISPID_FlagCommit,
         InvokeKind::PropertyGet,
         {{QStringLiteral("Value"), V, ParamDirection::Retval}}},
        {QStringLiteral("FlagCommit"), DISPID_FlagCommit, InvokeKind::PropertyPut, {in("Value", V)}},
        {QStringLiteral("TeacherLogOut"), DISPID_TeacherLogOut, InvokeKind::Method, {in("UserID", V), out("Res")}},
        {QStringLiteral("LogIn"),
         DISPID_LogIn,
         InvokeKind::Method,
         {in("ID", V), in("Password", V), out("Res"), out("TypeID")}},
        {QStringLiteral("UpdateAnswer1"), DISPID_UpdateAnswer1, InvokeKind::Method, {in("Answer", I4)}},
        {QStringLiteral("InsertTovar"),
         DISPID_InsertTovar,
         InvokeKind::Method,
         {in("KodTovar", V), in("Naimenovanie", V), in("EdIzm", V), in("Cena", V), in("Kolvo", V)}},
        {QStringLiteral("EditTovar"),
         DISPID_EditTovar,
         InvokeKind::Method,
         {in("KodTovar", I4), in("Naimenovanie", V), in("EdIzm", V), in("Cena", I4), in("Kolvo", I4)}},
        {QStringLiteral("OtdatTovar"),
         DISPID_OtdatTovar,
         InvokeKind::Method,
         {in("KodProdaji", I4), in("KodNomen", I4), in("Kolvo", I4)}},
        {QStringLiteral("PrinyatTovar"),
         DISPID_PrinyatTovar,
         InvokeKind::Method,
         {in("KodZakupki", I4), in("KodNomen", I4), in("Kolvo", I4)}},
        {QStringLiteral("UdalitTovar"), DISPID_UdalitTovar, InvokeKind::Method, {in("KodTovar", I4)}},
        {QStringLiteral("PrinyatDokument"), DISPID_PrinyatDokument, InvokeKind::Method, {in("Document", BSTR), count}},
        {QStringLiteral("OtdatDokument"), DISPID_OtdatDokument, InvokeKind::Method, {in("Document", BSTR), count}},
    };

    TypeLibrary lib;
    lib.name = QStringLiteral("Tarvik");
    lib.helpString = QStringLiteral("Tarvik Library");
    lib.libid = LIBID_Tarvik;
    lib.majorVersion = 1;
    lib.minorVersion = 0;
    lib.lcid = 1033;
    lib.interfaces = {i};
    // The class refers to its interface by name, so the text has to match i.name above.
    lib.classes = {{QStringLiteral("TestServer"), CLASS_TestServer, QStringLiteral("AppServer Object"),
                    QStringLiteral("ITestServer"), true}};
    return lib;
}

} // namespace

const TypeLibrary& typeLibrary()
{
    // A local static is built on the first call, once even if several threads arrive together, and
    // the reference stays valid until the program ends.
    static const TypeLibrary lib = build();
    return lib;
}

// Relies on the library's one interface being first in the list.
const InterfaceInfo& ITestServer() { return typeLibrary().interfaces.front(); }

} // namespace Tarvik_TLB

} // namespace tarvik
