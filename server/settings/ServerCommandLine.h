#pragma once

// The server's command line: the COM-server switches ("REGSERVER", "UNREGSERVER", "EMBEDDING",
// "AUTOMATION", after "/" or "-", in any letter case) and our own "--config FILE", "--set-user",
// "--no-window" and "--help".
// Other arguments are collected, not refused. Pure.

#include <QString>
#include <QStringList>
#include <optional>

namespace tarvik {

struct ServerCommandLine {
    bool regServer = false;
    bool unregServer = false;
    bool embedding = false;      // started on behalf of a client: ends with its last session
    bool automation = false;     // likewise
    bool noWindow = false;       // run as a service: no display, the log on standard error
    bool help = false;           // print the usage and end
    QString configPath;          // empty: the default
    QString setUser;             // --set-user ID: add the user or set its password (read from standard input)
    std::optional<bool> teacher; // --teacher / --not-teacher, with --set-user
    QString error;               // set when the line cannot be used
    QStringList unknown;         // arguments that are none of the above: a start by hand all the same

    static ServerCommandLine parse(const QStringList& arguments);
    static QString warning(const QString& argument); // what to say about an unknown argument
    static QString usage();
};

} // namespace tarvik
