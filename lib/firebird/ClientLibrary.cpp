/*
 * Loads a Firebird client library by path and keeps one object for each path text. A request is
 * answered from the map in load() if it can be; otherwise the lock folder is settled, the library
 * opened, its entry point found and the util and provider interfaces taken from the master. One
 * mutex is held throughout, so two threads asking for the same path cannot both load it.
 */
#include "firebird/ClientLibrary.h"

#include "core/Mutex.h"
#include "firebird/Error.h"

#include <firebird/Interface.h>

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <dlfcn.h>
#include <unistd.h>

namespace fb {

namespace {

// The embedded engine keeps its lock files in /tmp/firebird. When another user made that folder,
// the engine cannot start for us; a folder of our own avoids that.
void ensureWritableLockFolder()
{
    if (qEnvironmentVariableIsSet("FIREBIRD_LOCK"))
        return;
    const QFileInfo shared(QStringLiteral("/tmp/firebird"));
    // Nothing to do while nobody has made the folder. An existing one needs both write and search
    // permission, since files are created in it.
    if (!shared.exists() || (shared.isDir() && access("/tmp/firebird", W_OK | X_OK) == 0))
        return;
    const QString own = QDir::tempPath() + QStringLiteral("/firebird-%1").arg(getuid());
    QDir().mkpath(own);
    qputenv("FIREBIRD_LOCK", QFile::encodeName(own));
}

} // namespace

ClientLibrary::ClientLibrary(QString path, Firebird::IMaster* master, SqlStateFunction sqlState)
    : m_path(std::move(path))
    , m_master(master)
    , m_util(master->getUtilInterface())
    , m_provider(master->getDispatcher())
    , m_sqlState(sqlState)
{
}

std::shared_ptr<ClientLibrary> ClientLibrary::load(const QString& path)
{
    static core::Mutex mutex;
    static QHash<QString, std::shared_ptr<ClientLibrary>> loaded GUARDED_BY(mutex);

    const core::MutexLock lock(mutex);
    if (auto found = loaded.value(path))
        return found;

    // Comes before dlopen so that the variable is set before any code of the library runs.
    ensureWritableLockFolder();
    void* handle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        throw Error(QStringLiteral("Cannot load the Firebird client library \"%1\": %2")
                        .arg(path, QString::fromLocal8Bit(dlerror())));
    using MasterFunction = Firebird::IMaster* (*)();
    auto getMaster = reinterpret_cast<MasterFunction>(dlsym(handle, "fb_get_master_interface"));
    if (!getMaster) {
        dlclose(handle);
        throw Error(
            QStringLiteral("\"%1\" is not a Firebird 3 client library: it has no fb_get_master_interface").arg(path));
    }
    // May be null: a library without fb_sqlstate is accepted, so users of sqlStateFunction() must
    // check.
    auto sqlState = reinterpret_cast<SqlStateFunction>(dlsym(handle, "fb_sqlstate"));
    auto library = std::make_shared<ClientLibrary>(path, getMaster(), sqlState);
    // Stored only when complete, so after a failure the next call for that path tries afresh.
    loaded.insert(path, library);
    return library;
}

} // namespace fb
