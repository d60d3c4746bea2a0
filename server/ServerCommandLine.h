#pragma once

// The server's command line: the COM-server switches ("REGSERVER", "UNREGSERVER", "EMBEDDING",
// "AUTOMATION", after "/" or "-", in any letter case) and our own "--config FILE". Pure.

#include <QString>
#include <QStringList>
#include <optional>

struct ServerCommandLine {
    bool regServer = false;
    bool unregServer = false;
    bool embedding = false;  // started on behalf of a client: ends with its last session
    bool automation = false; // likewise
    QString configPath;      // empty: the default
    QString setUser;         // --set-user ID: add the user or set its password (read from standard input)
    std::optional<bool> teacher; // --teacher / --not-teacher, with --set-user
    QString error;           // set when the line cannot be used

    static ServerCommandLine parse(const QStringList& arguments);
    static QString usage();
};
