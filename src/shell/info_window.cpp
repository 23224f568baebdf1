/*
 * Builds the Info window: a fixed-size top-level window on white, holding the program title, a
 * framed version line, a one-sentence description and the satellite picture on the right.
 * Positions come from twips like the main window's, and the heading's font is narrowed so that it
 * stops where the picture starts. Escape closes the window; every other key goes to QWidget.
 */
#include "shell/info_window.h"

#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>

#include "model/program_identity.h"
#include "shell/satellite_picture.h"
#include "shell/services.h"
#include "shell/twips.h"

namespace orvel2 {

namespace {

// Reads as "Version " then the version, four spaces, and the release date in parentheses.
QString versionText() {
    return QStringLiteral("Version ") + QString::fromUtf8(kProgramVersion) +
           QStringLiteral("    (") + QString::fromUtf8(kReleaseDate) + QStringLiteral(")");
}

}  // namespace

// No parent, so it is a window of its own; the flags give it a title, system menu and close
// button, but no minimize or maximize button.
Info::Info()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setWindowTitle(QStringLiteral("Info"));
    setWindowIcon(programIcon());
    setFixedSize(twips(7635), twips(3420));
    // The white Window role only shows because autoFillBackground is on.
    QPalette white = palette();
    white.setColor(QPalette::Window, Qt::white);
    setPalette(white);
    setAutoFillBackground(true);

    Label1 = new QLabel(kProgramTitle, this);
    Label1->setGeometry(twipsRect(120, 120, 4095, 375));
    // The heading ends where the picture begins.
    Label1->setFont(narrowedToFit(sansSerif(13.5), Label1->text(), twips(3120 - 120) - 4));

    Frame1 = new QGroupBox(this);
    Frame1->setGeometry(twipsRect(120, 1320, 3375, 615));
    Label2 = new QLabel(versionText(), Frame1);
    Label2->setGeometry(twipsRect(120, 240, 3135, 255));
    Label2->setAlignment(Qt::AlignCenter);
    Label2->setFont(sansSerif(8.25));

    auto* about = new QLabel(
        QStringLiteral("Decodes the telemetry of the Orvel-2 satellite from KISS log files."),
        this);
    about->setWordWrap(true);
    about->setGeometry(twipsRect(120, 2160, 2940, 900));
    about->setFont(sansSerif(8.25));

    Image1 = new QLabel(this);
    Image1->setGeometry(twipsRect(3120, 240, 4500, 3045));
    Image1->setPixmap(satellitePicture());
}

// Escape closes the window and stops there; every other key goes on to QWidget's handling.
void Info::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}

}  // namespace orvel2
