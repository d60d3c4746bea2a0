#pragma once

// The identifiers and the type library of the server: library Tarvik, interface ITestServer with its
// members in vtable order, class TestServer. Built once; thread-safe to read.

#include "automation/TypeLibrary.h"

namespace tarvik {

namespace Tarvik_TLB {

extern const QUuid LIBID_Tarvik;
extern const QUuid IID_ITestServer;
extern const QUuid CLASS_TestServer;
extern const QString ProgID_TestServer; // "Tarvik.TestServer"

constexpr automation::DispId DISPID_StudenttLogOut = 302;
constexpr automation::DispId DISPID_IPAddress = 305;
constexpr automation::DispId DISPID_TrRollBack = 306;
constexpr automation::DispId DISPID_FlagCommit = 307;
constexpr automation::DispId DISPID_TeacherLogOut = 309;
constexpr automation::DispId DISPID_LogIn = 301;
constexpr automation::DispId DISPID_UpdateAnswer1 = 303;
constexpr automation::DispId DISPID_InsertTovar = 317;
constexpr automation::DispId DISPID_EditTovar = 318;
constexpr automation::DispId DISPID_OtdatTovar = 304;
constexpr automation::DispId DISPID_PrinyatTovar = 308;
constexpr automation::DispId DISPID_UdalitTovar = 319;
constexpr automation::DispId DISPID_PrinyatDokument = 320;
constexpr automation::DispId DISPID_OtdatDokument = 321;

const automation::TypeLibrary& typeLibrary();
const automation::InterfaceInfo& ITestServer();

} // namespace Tarvik_TLB

} // namespace tarvik
