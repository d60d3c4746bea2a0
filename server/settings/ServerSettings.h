#pragma once

// Everything the server reads from its settings file: the database ([Database]), where it listens
// ([Dispatcher]), its registration file ([Registry]), what its notices tell ([Notices]) and what it
// does after an unclean stop ([Recovery]). See docs/settings.md.

#include "firebird/Database.h"
#include "remote/SocketDispatcher.h"

#include <QString>

namespace tarvik {

struct NoticeSettings {
    bool stockChanges = false; // a committed stock operation notifies the other clients
};

struct RecoverySettings {
    QString markFile;    // there while the server runs; left behind, it tells of an unclean stop
    bool repair = false; // the stock is repaired after an unclean stop, not only checked
};

struct ServerSettings {
    fb::ConnectionParams database;
    remote::DispatcherSettings dispatcher;
    NoticeSettings notices;
    RecoverySettings recovery;

    static QString defaultPath();         // tarvik.ini in the user's configuration folder for Tarvik
    static QString defaultRegistryPath(); // registry.ini beside it
    // Throws fb::Error (see fb::loadConnectionSettings) or core::Error for a bad value.
    static ServerSettings load(const QString& path);
    // Only what registering needs: the registration file. Never throws; a missing file gives defaults.
    static QString registryPath(const QString& path);
};

} // namespace tarvik
