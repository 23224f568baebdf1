// orvel2: the telemetry decoder's window.

#include <QApplication>

#include <cstdio>

#include "link/tnc_endpoint.h"
#include "model/program_identity.h"
#include "shell/form1.h"
#include "shell/services.h"

int main(int argc, char** argv) {
    // --listen HOST:PORT starts listening at once, for scripts and tests; read before the
    // window system is, so that a wrong value costs nothing.
    std::optional<orvel2::TncEndpoint> listen;
    for (int i = 1; i < argc; ++i) {
        QString value;
        const QString argument = QString::fromLocal8Bit(argv[i]);
        if (argument == QLatin1String("--listen") && i + 1 < argc) {
            value = QString::fromLocal8Bit(argv[++i]);
        } else if (argument.startsWith(QLatin1String("--listen="))) {
            value = argument.mid(9);
        } else {
            continue;
        }
        listen = orvel2::TncEndpoint::parseTcp(value);
        if (!listen) {
            std::fprintf(stderr, "orvel2: '%s' is not HOST:PORT\n", value.toLocal8Bit().constData());
            return 2;
        }
    }

    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel2"));
    QApplication::setApplicationVersion(QString::fromUtf8(orvel2::kProgramVersion));
    orvel2::QtServices services;
    orvel2::Form1 window(services);
    window.show();
    if (listen) {
        orvel2::ListenRequest request = window.controller().listenDefaults();
        request.endpoint = *listen;
        window.startListening(request);
    }
    return QApplication::exec();
}
