/*
 * Writes and removes the registration entries of the server class. Both directions build their
 * paths with the same key helpers, so that unregisterServer finds what registerServer wrote. The
 * identifiers, names and version come from the type library's description; only the program path
 * is the caller's. Each function ends with a sync of the registry it was given.
 */
#include "serving/ServerRegistration.h"

#include "session/Tarvik_TLB.h"

namespace tarvik {

namespace ServerRegistration {

using automation::guidText;

const QString appServerCategory = QStringLiteral("{13E85B3C-9508-11D2-AB63-00C04FA35CB1}");

namespace {

QString classKey() { return QStringLiteral("CLSID\\") + guidText(Tarvik_TLB::CLASS_TestServer); }
QString typeLibKey() { return QStringLiteral("TypeLib\\") + guidText(Tarvik_TLB::LIBID_Tarvik); }
QString interfaceKey() { return QStringLiteral("Interface\\") + guidText(Tarvik_TLB::IID_ITestServer); }
// The application's key carries the class's own GUID; the class's "AppID" value, set to the same
// clsid, leads to it.
QString appIdKey() { return QStringLiteral("AppID\\") + guidText(Tarvik_TLB::CLASS_TestServer); }

} // namespace

// An ordinary start of the program calls this too, so it must bear being repeated: the same keys
// are set again, with the path of the program now running.
void registerServer(automation::Registry& r, const QString& programPath)
{
    const auto& lib = Tarvik_TLB::typeLibrary();
    // Takes the first class the library lists, which must therefore have at least one.
    const auto& coClass = lib.classes.front();
    const QString clsid = guidText(coClass.clsid);
    const QString libid = guidText(lib.libid);
    // Major 1 and minor 0 would give "1.0", which serves both as the class's "Version" and as the
    // subkey under the type library.
    const QString version = QStringLiteral("%1.%2").arg(lib.majorVersion).arg(lib.minorVersion);
    const QString key = classKey();

    // What the platform registers for a remote data module.
    r.setValue(key, QString(), coClass.helpString);
    r.setValue(key, QStringLiteral("AppID"), clsid);
    r.setValue(key + QStringLiteral("\\LocalServer32"), QString(), programPath);
    r.setValue(key + QStringLiteral("\\ProgID"), QString(), Tarvik_TLB::ProgID_TestServer);
    r.setValue(key + QStringLiteral("\\TypeLib"), QString(), libid);
    r.setValue(key + QStringLiteral("\\Version"), QString(), version);
    r.setValue(key + QStringLiteral("\\Implemented Categories\\") + appServerCategory, QString(), QString());
    r.setValue(Tarvik_TLB::ProgID_TestServer, QString(), coClass.helpString);
    r.setValue(Tarvik_TLB::ProgID_TestServer + QStringLiteral("\\CLSID"), QString(), clsid);
    r.setValue(appIdKey(), QString(), lib.name);
    r.setValue(typeLibKey() + u'\\' + version, QString(), lib.helpString);
    r.setValue(typeLibKey() + u'\\' + version, QStringLiteral("Path"), programPath);
    r.setValue(typeLibKey() + u'\\' + version, QStringLiteral("LCID"), QString::number(lib.lcid));
    r.setValue(interfaceKey(), QString(), Tarvik_TLB::ITestServer().name);
    r.setValue(interfaceKey() + QStringLiteral("\\TypeLib"), QString(), libid);

    // The server's own addition: creatable through the socket and the web transports.
    r.setValue(key, QStringLiteral("Sockets"), QStringLiteral("1"));
    r.setValue(key, QStringLiteral("Web"), QStringLiteral("1"));
    r.sync();
}

// Covers the five top keys that registerServer writes under: class, ProgID, AppID, type library
// and interface.
void unregisterServer(automation::Registry& r)
{
    r.removeValue(classKey(), QStringLiteral("Sockets"));
    r.removeValue(classKey(), QStringLiteral("Web"));
    r.removeKey(classKey());
    r.removeKey(Tarvik_TLB::ProgID_TestServer);
    r.removeKey(appIdKey());
    r.removeKey(typeLibKey());
    r.removeKey(interfaceKey());
    r.sync();
}

} // namespace ServerRegistration

} // namespace tarvik
