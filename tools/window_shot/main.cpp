// orvel2-window-shot: opens logs in the window as a user would and saves a picture of the
// screen. Run it under an X server (scripts/window-picture.sh starts one).
//   orvel2-window-shot PICTURE.png LOG...
//   orvel2-window-shot --listening PICTURE.png LOG   the window listening to a KISS TCP port
//                                                    on loopback that hands out LOG's frames

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "shell/form1.h"
#include "shell/services.h"

namespace {

// The real services, but the file dialog answers with the logs given.
class ChosenLogs final : public orvel2::QtServices {
  public:
    explicit ChosenLogs(QStringList logs) : logs_(std::move(logs)) {}
    std::optional<QStringList> chooseLogFiles(QWidget*, const QString&) override { return logs_; }
    // A picture leaves the user's settings as they were.
    QString lastLogFolder() const override { return {}; }
    void setLastLogFolder(const QString&) override {}

  private:
    QStringList logs_;
};

void saveShot(orvel2::Form1& window, const QString& picture) {
    const QRect frame = window.frameGeometry();
    const QPixmap shot =
        window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
    const bool saved = shot.save(picture, "PNG");
    std::fprintf(stderr, "%s %s\n", qPrintable(picture), saved ? "saved" : "not saved");
    QApplication::exit(saved ? 0 : 1);
}

// The window in the middle of a pass: a TNC on loopback hands out the log's frames in pieces.
int pictureListening(const QString& picture, const QString& log) {
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", qPrintable(log));
        return 1;
    }
    const QByteArray pass = file.readAll();
    QTcpServer tnc;
    tnc.listen(QHostAddress::LocalHost);
    QTemporaryDir recordings;
    ChosenLogs services({});
    orvel2::Form1 window(services);
    window.show();
    QTcpSocket* client = nullptr;
    QObject::connect(&tnc, &QTcpServer::newConnection, &window, [&] {
        client = tnc.nextPendingConnection();
    });
    orvel2::ListenRequest request;
    request.endpoint.port = tnc.serverPort();
    request.recordFolder = recordings.path();
    window.startListening(request);
    window.Option1[2]->click();
    qsizetype sent = 0;
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, &window, [&] {
        if (client == nullptr) return;
        const qsizetype piece = pass.size() / 12 + 1;  // about two thirds sent by the picture
        client->write(pass.mid(sent, piece));
        sent += piece;
        if (sent >= pass.size() * 2 / 3) {
            feed.stop();
            QTimer::singleShot(300, &window, [&] { saveShot(window, picture); });
        }
    });
    feed.start(100);
    return QApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
    if (arguments.size() == 4 && arguments.at(1) == QLatin1String("--listening")) {
        return pictureListening(arguments.at(2), arguments.at(3));
    }
    if (arguments.size() < 3) {
        std::fputs("Usage: orvel2-window-shot PICTURE.png LOG...\n", stderr);
        return 2;
    }
    const QString picture = arguments.at(1);
    ChosenLogs services(arguments.mid(2));
    orvel2::Form1 window(services);
    window.show();
    QTimer::singleShot(300, &window, [&] {
        window.MenuFileOpen_Click();
        window.HScroll1->setValue(40);  // a record inside the first pass
        QTimer::singleShot(500, &window, [&] { saveShot(window, picture); });
    });
    return QApplication::exec();
}
