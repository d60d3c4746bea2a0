#pragma once

// Everything the server reads from its settings file: the database ([Database]), where it listens
// ([Dispatcher]), its registration file ([Registry]) and what its notices tell ([Notices]). See
// docs/settings.md.

#include "firebird/Database.h"
#include "remote/SocketDispatcher.h"

#include <QString>

namespace tarvik {

struct NoticeSettings {
    bool stockChanges = false; // a committed stock operation notifies the other clients
};

struct ServerSettings {
    fb::ConnectionParams database;
    remote::DispatcherSettings dispatcher;
    NoticeSettings notices;

    static QString defaultPath(); // tarvik.ini in the user's configuration folder for Tarvik
    // Throws fb::Error (see fb::loadConnectionSettings) or core::Error for a bad value.
    static ServerSettings load(const QString& path);
    // Only what registering needs: the registration file. Never throws; a missing file gives defaults.
    static QString registryPath(const QString& path);
};

} // namespace tarvik
