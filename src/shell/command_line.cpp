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
        if (optionsEnded || !argument.startsWith(QLatin1Char('-'))) {
            line.logs.append(QDir::cleanPath(current.absoluteFilePath(argument)));
            continue;
        }
        if (argument == QLatin1String("--")) {
            optionsEnded = true;
        } else if (argument == QLatin1String("-h") || argument == QLatin1String("--help")) {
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
                value = arguments[++i];
            } else {
                return failure(QStringLiteral("--listen needs HOST:PORT"), true);
            }
            line.listen = TncEndpoint::parseTcp(value);
            if (!line.listen) {
                return failure(QLatin1Char('\'') + value + QStringLiteral("' is not HOST:PORT"),
                               false);
            }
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
