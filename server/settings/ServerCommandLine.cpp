/*
 * Turns the server's start arguments into one ServerCommandLine value and supplies the texts that
 * go with it. The parser walks the list once from left to right: the long options are matched
 * exactly, and what is left is tried as a COM switch before it lands in unknown. Unusable input is
 * reported through error, not thrown, so a caller has to look at that field before acting on the
 * others.
 */
#include "settings/ServerCommandLine.h"

namespace tarvik {

ServerCommandLine ServerCommandLine::parse(const QStringList& arguments)
{
    ServerCommandLine line;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& arg = arguments.at(i);
        if (arg == QLatin1String("--config")) {
            if (i + 1 >= arguments.size()) {
                line.error = QStringLiteral("--config needs a file");
                return line;
            }
            // The next argument is taken as it stands, even if it looks like a switch: "--config
            // --help" names a file called --help.
            line.configPath = arguments.at(++i);
            continue;
        }
        if (arg.startsWith(QLatin1String("--config="))) {
            // "--config=" is 9 characters long; with nothing after it the path becomes empty,
            // which means the default file.
            line.configPath = arg.mid(9);
            continue;
        }
        if (arg == QLatin1String("--set-user")) {
            if (i + 1 >= arguments.size() || arguments.at(i + 1).isEmpty()) {
                line.error = QStringLiteral("--set-user needs a user ID");
                return line;
            }
            line.setUser = arguments.at(++i);
            continue;
        }
        if (arg == QLatin1String("--no-window")) {
            line.noWindow = true;
            continue;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            line.help = true;
            continue;
        }
        if (arg == QLatin1String("--teacher") || arg == QLatin1String("--not-teacher")) {
            line.teacher = arg == QLatin1String("--teacher");
            continue;
        }
        // /RegServer, -RegServer and --regserver alike, in any letter case.
        const qsizetype dashes = arg.startsWith(QLatin1String("--")) ? 2 : 1;
        // One leading "/" or "-" is dropped, or two dashes, so "--regserver" gives REGSERVER. An
        // argument without such a prefix gives an empty word, matches nothing below and is kept in
        // unknown.
        const QString word = (arg.startsWith(u'/') || arg.startsWith(u'-')) ? arg.mid(dashes).toUpper() : QString();
        if (word == QLatin1String("REGSERVER"))
            line.regServer = true;
        else if (word == QLatin1String("UNREGSERVER"))
            line.unregServer = true;
        else if (word == QLatin1String("EMBEDDING"))
            line.embedding = true;
        else if (word == QLatin1String("AUTOMATION"))
            line.automation = true;
        else
            line.unknown << arg;
    }
    // Checked after the loop because --teacher may stand before --set-user. The test is whether
    // teacher holds a value, not which one, so --not-teacher alone is refused too.
    if (line.teacher && line.setUser.isEmpty())
        line.error = QStringLiteral("--teacher and --not-teacher go with --set-user");
    return line;
}

QString ServerCommandLine::warning(const QString& argument)
{
    return QStringLiteral("the argument \"%1\" is not known and is ignored").arg(argument);
}

QString ServerCommandLine::usage()
{
    return QStringLiteral(
        "Usage: Tarvik [--config FILE] [--no-window] [/RegServer | /UnregServer | /Embedding | /Automation]\n"
        "  --config FILE   the settings file (default: ~/.config/tarvik/tarvik.ini)\n"
        "  --no-window     run as a service: no window, no display needed; the client count,\n"
        "                  the session log and the messages go to standard error\n"
        "  /RegServer      register the server class and end (also -RegServer, --regserver)\n"
        "  /UnregServer    remove the registration and end (also -UnregServer, --unregserver)\n"
        "  /Embedding      started for a client: end once the last session is released\n"
        "  --set-user ID [--teacher | --not-teacher]\n"
        "                  add the user or set its password, read from standard input, and end\n"
        "  --help          print this and end\n");
}

} // namespace tarvik
