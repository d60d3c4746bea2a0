#pragma once

// The class registration, kept in an INI file where the original platform kept it in the system
// registry. Keys are paths with backslashes ("CLSID\{...}"); a key holds named text values, the empty
// name being its default value. Each instance reads the file when it is made and writes on sync();
// use one instance per thread.

#include <QSettings>
#include <QString>
#include <QUuid>
#include <optional>

namespace automation {

class Registry {
public:
    explicit Registry(const QString& path);

    void setValue(const QString& key, const QString& name, const QString& value);
    std::optional<QString> value(const QString& key, const QString& name) const;
    void removeValue(const QString& key, const QString& name);
    void removeKey(const QString& key); // with everything below it
    bool hasKey(const QString& key) const;
    // Writes the changes; throws ComError when the file cannot be written.
    void sync();

private:
    mutable QSettings m_settings;
};

// Whether the class is registered and marked creatable through the socket transport ("Sockets" = "1").
bool creatableThroughSockets(const Registry& registry, const QUuid& clsid);

} // namespace automation
