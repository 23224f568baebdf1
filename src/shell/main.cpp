// orvel2: the telemetry decoder's window.

#include <QApplication>

#include "model/program_identity.h"
#include "shell/form1.h"
#include "shell/services.h"

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("orvel2"));
    QApplication::setApplicationVersion(QString::fromUtf8(orvel2::kProgramVersion));
    orvel2::QtServices services;
    orvel2::Form1 window(services);
    window.show();
    return QApplication::exec();
}
