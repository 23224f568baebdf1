#pragma once

#include <QDialog>
#include <QString>

#include "link/tnc_endpoint.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace orvel2 {

// Where to listen and where to keep what is heard.
struct ListenRequest {
    TncEndpoint endpoint;
    QString recordFolder;  // empty: nothing is recorded

    friend bool operator==(const ListenRequest&, const ListenRequest&) = default;
};

// Asks for a TNC (KISS over TCP or over a serial line) and a recording folder. OK is refused,
// with the reason in the dialog, while the chosen kind's fields cannot make an address.
class ListenDialog : public QDialog {
    Q_OBJECT

  public:
    ListenDialog(const ListenRequest& initial, QWidget* parent = nullptr);

    // Both kinds' fields, so that the one not chosen is remembered too.
    ListenRequest request() const;

    void accept() override;

    // The controls, for the tests.
    QRadioButton* tcpButton;
    QRadioButton* serialButton;
    QLineEdit* hostEdit;
    QSpinBox* portBox;
    QLineEdit* deviceEdit;
    QComboBox* speedBox;
    QLineEdit* folderEdit;
    QPushButton* browseButton;
    QLabel* problemLabel;  // why OK was refused
    QDialogButtonBox* buttons;

  private:
    void enableChosenKind();
    void browse();
    QString host() const;
    std::optional<qint32> speed() const;

    QList<QWidget*> tcpFields_;
    QList<QWidget*> serialFields_;
    qint32 initialSpeed_;
};

}  // namespace orvel2
