// orvel2-window-shot: opens logs in the window as a user would and saves a picture of the
// screen. Run it under an X server (scripts/window-picture.sh starts one).

#include <QApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>

#include <cstdio>

#include "shell/form1.h"
#include "shell/services.h"

namespace {

// The real services, but the file dialog answers with the logs given.
class ChosenLogs final : public orvel2::QtServices {
  public:
    explicit ChosenLogs(QStringList logs) : logs_(std::move(logs)) {}
    std::optional<QStringList> chooseLogFiles(QWidget*) override { return logs_; }

  private:
    QStringList logs_;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QStringList arguments = QApplication::arguments();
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
        window.HScroll1->setValue(2);
        QTimer::singleShot(500, &window, [&] {
            const QRect frame = window.frameGeometry();
            const QPixmap shot =
                window.screen()->grabWindow(0, frame.x(), frame.y(), frame.width(), frame.height());
            const bool saved = shot.save(picture, "PNG");
            std::fprintf(stderr, "%s %s\n", qPrintable(picture), saved ? "saved" : "not saved");
            QApplication::exit(saved ? 0 : 1);
        });
    });
    return QApplication::exec();
}
