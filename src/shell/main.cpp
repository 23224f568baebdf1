// orvel2: the telemetry decoder's window.

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

#include "model/program_identity.h"
#include "shell/command_line.h"
#include "shell/form1.h"
#include "shell/services.h"

int main(int argc, char** argv) {
    // Read before the window system is, so that a wrong value or --help costs nothing.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const orvel2::CommandLine line = orvel2::parseCommandLine(arguments, QDir::currentPath());
    switch (line.action) {
        case orvel2::CommandLine::Action::Start:
            break;
        case orvel2::CommandLine::Action::Help:
        case orvel2::CommandLine::Action::Version:
            std::fputs(line.output.toLocal8Bit().constData(), stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        case orvel2::CommandLine::Action::Fail:
            std::fputs(line.output.toLocal8Bit().constData(), stderr);
            return 2;
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel2"));
    QApplication::setApplicationVersion(QString::fromUtf8(orvel2::kProgramVersion));
    orvel2::QtServices services;
    orvel2::Form1 window(services);
    window.show();
    if (line.listen) {
        orvel2::ListenRequest request = window.controller().listenDefaults();
        request.endpoint = *line.listen;
        window.startListening(request);
    }
    if (!line.logs.isEmpty()) {
        // Once the window is on the screen, so that it shows the decoding as Open does.
        QTimer::singleShot(0, &window, [&window, logs = line.logs] { window.openLogFiles(logs); });
    }
    return QApplication::exec();
}
