/*
 * Maps registry-style keys and value names onto the groups and keys of an INI settings object.
 * Reads and removals go through the same path translation as writes, so a value is found under the
 * key it was set with.
 */
#include "automation/Registry.h"

#include "automation/Status.h"
#include "automation/TypeLibrary.h"

namespace automation {

namespace {

// A registry key's backslashes are the settings file's group separators.
QString settingsGroup(const QString& key)
{
    QString path = key;
    return path.replace(u'\\', u'/');
}

QString settingsKey(const QString& key, const QString& name)
{
    return settingsGroup(key) + u'/' + (name.isEmpty() ? QStringLiteral("(Default)") : name);
}

} // namespace

Registry::Registry(const QString& path)
    : m_settings(path, QSettings::IniFormat)
{
}

void Registry::setValue(const QString& key, const QString& name, const QString& value)
{
    m_settings.setValue(settingsKey(key, name), value);
}

std::optional<QString> Registry::value(const QString& key, const QString& name) const
{
    const QVariant v = m_settings.value(settingsKey(key, name));
    // An invalid variant means the entry is absent, which keeps it apart from an entry holding
    // empty text.
    if (!v.isValid())
        return std::nullopt;
    return v.toString();
}

void Registry::removeValue(const QString& key, const QString& name) { m_settings.remove(settingsKey(key, name)); }

void Registry::removeKey(const QString& key) { m_settings.remove(settingsGroup(key)); }

bool Registry::hasKey(const QString& key) const
{
    // The group is state of the settings object and must be ended again, or later paths would
    // resolve below it. Keys of nested groups count too, so a key with nothing but subkeys exists.
    m_settings.beginGroup(settingsGroup(key));
    const bool any = !m_settings.allKeys().isEmpty();
    m_settings.endGroup();
    return any;
}

void Registry::sync()
{
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError)
        throw ComError(E_FAIL, QStringLiteral("Cannot write the registration file \"%1\"").arg(m_settings.fileName()));
}

bool creatableThroughSockets(const Registry& registry, const QUuid& clsid)
{
    // An absent value compares unequal to "1", so an unregistered class gives false.
    return registry.value(QStringLiteral("CLSID\\") + guidText(clsid), QStringLiteral("Sockets")) ==
           QStringLiteral("1");
}

} // namespace automation
