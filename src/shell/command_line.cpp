/*
 * Turns the program's argument list into a CommandLine. Each argument that is not an option, and
 * every argument after "--", becomes an absolute log path. Help, version, or a malformed or
 * unknown option ends the scan at once, with the text to print. --listen takes HOST:PORT either
 * after "=" or from the next argument. The window system's own options are skipped together with
 * their values, so that Qt can read them itself. Logs and --listen together are refused only once
 * the scan is over.
 */
#include "shell/command_line.h"

#include <QDir>

#include "model/program_identity.h"

namespace orvel2 {

namespace {

const char* const kUsageText =
    "Usage: orvel2 [LOG]...\n"
    "  or:  orvel2 --listen HOST:PORT\n"
    "Shows the telemetry records of the Orvel-2 satellite in a window: those of the KISS\n"
    "LOGs, opened at start in the order given as File > Open would, or those a TNC sends.\n"
    "\n"
    "      --listen HOST:PORT  listen to a TNC's KISS TCP port (e.g. 127.0.0.1:8001) from\n"
    "                       the start\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "\n"
    "Exit status: 0 when the window was closed, 2 on wrong usage.\n";

// The window system's own options, left to it: how many values each takes, 0 or 1. A session
// manager restarts programs with -session, and users pick a style or platform this way.
int windowSystemOption(const QString& argument) {
    // Names are stored without their dashes. A count of 1 means the following argument belongs to
    // the option.
    static const struct {
        const char* name;
        int values;
    } kOptions[] = {
        {"platform", 1},
        {"platformpluginpath", 1},
        {"platformtheme", 1},
        {"plugin", 1},
        {"qwindowgeometry", 1},
        {"qwindowicon", 1},
        {"qwindowtitle", 1},
        {"session", 1},
        {"display", 1},
        {"geometry", 1},
        {"style", 1},
        {"stylesheet", 1},
        {"name", 1},
        {"title", 1},
        {"visual", 1},
        {"reverse", 0},
        {"widgetcount", 0},
        {"nograb", 0},
        {"dograb", 0},
        {"sync", 0},
    };
    // Qt takes them with one dash or two, and a value also after "=".
    QString name = argument.mid(argument.startsWith(QLatin1String("--")) ? 2 : 1);
    // "--style=fusion" becomes "style" and returns 0, because its value sits in the same argument.
    // "-style fusion" returns 1, so the caller skips "fusion". A name not in the table returns -1.
    const qsizetype equals = name.indexOf(QLatin1Char('='));
    if (equals >= 0) name.truncate(equals);
    for (const auto& option : kOptions) {
        if (name == QLatin1String(option.name)) return equals >= 0 ? 0 : option.values;
    }
    return -1;
}

// Every failure starts with "orvel2: " and ends with a newline, and the hint line is added only
// when asked for.
CommandLine failure(const QString& message, bool suggestHelp) {
    CommandLine line;
    line.action = CommandLine::Action::Fail;
    line.output = QStringLiteral("orvel2: ") + message + QLatin1Char('\n');
    if (suggestHelp) line.output += QStringLiteral("Try 'orvel2 --help' for more information.\n");
    return line;
}

}  // namespace

CommandLine parseCommandLine(const QStringList& arguments, const QString& currentFolder) {
    CommandLine line;
    const QDir current(currentFolder);
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        // A bare "-" starts with a dash but matches no option, so it fails as an unknown option
        // rather than being taken as a path.
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            // Relative names are resolved against currentFolder, and "." and ".." segments are
            // removed. The same log given twice is kept twice.
            line.logs.append(QDir::cleanPath(current.absoluteFilePath(argument)));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
            // The scan returns here, so no later argument is looked at, not even a wrong one.
            line.action = CommandLine::Action::Help;
            line.output = QString::fromUtf8(kUsageText);
            return line;
        } else if (argument == QLatin1String("-V") || argument == QLatin1String("--version")) {
            line.action = CommandLine::Action::Version;
            line.output =
                QStringLiteral("orvel2 ") + QString::fromUtf8(kProgramVersion) + QLatin1Char('\n');
            return line;
        } else if (argument == QLatin1String("--listen") ||
                   argument.startsWith(QLatin1String("--listen="))) {
            QString value;
            if (argument.size() > 8) {
                value = argument.mid(9);
            } else if (i + 1 < arguments.size()) {
                // The next argument is consumed even when it starts with a dash.
                value = arguments[++i];
            } else {
                return failure(QStringLiteral("--listen needs HOST:PORT"), true);
            }
            // A later --listen replaces the endpoint of an earlier one.
            line.listen = TncEndpoint::parseTcp(value);
            if (!line.listen) {
                return failure(QLatin1Char('\'') + value + QStringLiteral("' is not HOST:PORT"),
                               false);
            }
        } else if (const int values = windowSystemOption(argument); values >= 0) {
            // If the option is the last argument, its missing value just ends the loop.
            i += values;
        } else {
            return failure(QStringLiteral("unknown option '") + argument + QLatin1Char('\''), true);
        }
    }
    // Either starts a fresh set: one would end the other.
    if (line.listen && !line.logs.isEmpty()) {
        return failure(QStringLiteral("give logs or --listen, not both"), true);
    }
    return line;
}

}  // namespace orvel2
