#pragma once

#include <QWidget>

class QGroupBox;
class QLabel;

namespace orvel2 {

// The about window: program name, version and a picture of the satellite.
class Info : public QWidget {
    Q_OBJECT

  public:
    Info();

    QLabel* Label1;
    QGroupBox* Frame1;
    QLabel* Label2;
    QLabel* Image1;

  protected:
    // Esc closes it, as it would a dialog.
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace orvel2
