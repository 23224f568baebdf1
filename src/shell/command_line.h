#pragma once

#include <QString>
#include <QStringList>

#include <optional>

#include "link/tnc_endpoint.h"

namespace orvel2 {

// What the window's command line asks for. Read before the window system is, so that the help,
// the version and a wrong argument need no display.
struct CommandLine {
    enum class Action {
        Start,    // the window, with `logs` or `listen`, if any
        Help,     // `output` on standard output, exit 0
        Version,  // `output` on standard output, exit 0
        Fail,     // `output` on standard error, exit 2
    };

    Action action = Action::Start;
    QStringList logs;  // absolute, in the order given
    std::optional<TncEndpoint> listen;
    QString output;
};

// `arguments` without the program's name; relative log paths are taken from `currentFolder`.
// The first of --help, --version or a wrong argument decides.
CommandLine parseCommandLine(const QStringList& arguments, const QString& currentFolder);

}  // namespace orvel2
