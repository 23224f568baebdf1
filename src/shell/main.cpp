// orvel2: the telemetry decoder's window.

#include <QApplication>
#include <QStringList>

#include <cstdio>

#include "link/tnc_endpoint.h"
#include "model/program_identity.h"
#include "shell/form1.h"
#include "shell/services.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel2"));
    QApplication::setApplicationVersion(QString::fromUtf8(orvel2::kProgramVersion));

    // --listen HOST:PORT starts listening at once, for scripts and tests.
    std::optional<orvel2::TncEndpoint> listen;
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        QString value;
        if (arguments[i] == QLatin1String("--listen") && i + 1 < arguments.size()) {
            value = arguments[++i];
        } else if (arguments[i].startsWith(QLatin1String("--listen="))) {
            value = arguments[i].mid(9);
        } else {
            continue;
        }
        listen = orvel2::TncEndpoint::parseTcp(value);
        if (!listen) {
            std::fprintf(stderr, "orvel2: '%s' is not HOST:PORT\n", value.toLocal8Bit().constData());
            return 2;
        }
    }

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
