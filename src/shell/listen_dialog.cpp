/*
 * Builds the dialog that asks for a TNC endpoint (a TCP host and port, or a serial device and
 * speed) and a recording folder, and turns its fields back into a ListenRequest. The constructor
 * fills every field from the initial request, lays the controls out in one grid and enables only
 * the chosen kind's fields, switching them whenever the radio buttons change. accept() checks the
 * chosen kind's fields through the same host() and speed() helpers that request() uses, so a
 * refused OK and the returned request read the text the same way. request() reads both kinds'
 * fields, whichever is chosen.
 */
#include "shell/listen_dialog.h"

#include <QComboBox>
#include <QCompleter>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSerialPortInfo>
#include <QSpinBox>

#include <limits>

namespace orvel2 {

namespace {

// What TncEndpoint::parseSerial reads back from the settings file.
constexpr qint64 kHighestSpeed = TncEndpoint::kHighestSpeed;
const QColor kProblemColour(200, 0, 0);

// A run of decimal digits as a number; one too long to matter reads as the highest qint64.
std::optional<qint64> digitsValue(const QString& text) {
    // Empty text is no number, so an empty speed box is refused rather than read as zero.
    if (text.isEmpty()) return std::nullopt;
    for (const QChar c : text) {
        // Only ASCII digits pass; a sign, blank or decimal point makes the whole text no number,
        // so "-9600" and "9600.5" both give nullopt.
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    // Eighteen digits always fit in a qint64, so longer text is not parsed but reported as the
    // highest value, which is above kHighestSpeed and so draws the "at most" message.
    if (text.size() > 18) return std::numeric_limits<qint64>::max();
    // With at most 18 digits this conversion cannot overflow.
    return text.toLongLong();
}

}  // namespace

// The controls are created without parents; the grid layout set on the dialog later reparents them
// to it. initialSpeed_ is kept so that request() still has a speed when the typed one is unusable.
ListenDialog::ListenDialog(const ListenRequest& initial, QWidget* parent)
    : QDialog(parent),
      tcpButton(new QRadioButton(QStringLiteral("KISS over TCP"))),
      serialButton(new QRadioButton(QStringLiteral("KISS over serial line"))),
      hostEdit(new QLineEdit(initial.endpoint.host)),
      portBox(new QSpinBox),
      deviceEdit(new QLineEdit(initial.endpoint.device)),
      speedBox(new QComboBox),
      folderEdit(new QLineEdit(initial.recordFolder)),
      browseButton(new QPushButton(QStringLiteral("Browse\u2026"))),
      problemLabel(new QLabel),
      buttons(new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel)),
      initialSpeed_(initial.endpoint.speed) {
    setWindowTitle(QStringLiteral("Listen to TNC"));

    // The serial lines this machine has, offered while the device is typed.
    QStringList ports;
    for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts())
        ports.append(port.systemLocation());
    // The completer is parented to the device field, so it goes when the field goes; the list is
    // taken once, when the dialog opens.
    deviceEdit->setCompleter(new QCompleter(ports, deviceEdit));
    // The placeholder shows the first port found, or a common device path when the machine lists
    // none.
    deviceEdit->setPlaceholderText(ports.isEmpty() ? QStringLiteral("/dev/ttyUSB0") : ports.first());

    // The range leaves out port 0; QSpinBox clamps an initial value outside it, so a stored port
    // of 0 shows as 1.
    portBox->setRange(1, 65535);
    portBox->setValue(initial.endpoint.port);
    speedBox->setEditable(true);
    // NoInsert keeps typed speeds out of the list; the typed text stays in currentText(), which
    // speed() parses.
    speedBox->setInsertPolicy(QComboBox::NoInsert);
    for (const int speed : {1200, 4800, 9600, 19200, 38400, 57600, 115200})
        speedBox->addItem(QString::number(speed));
    // setEditText shows the initial speed even when it is not one of the listed rates.
    speedBox->setEditText(QString::number(initial.endpoint.speed));

    QPalette palette = problemLabel->palette();
    palette.setColor(QPalette::WindowText, kProblemColour);
    problemLabel->setPalette(palette);
    problemLabel->setWordWrap(true);
    // The label stays hidden until accept() refuses OK.
    problemLabel->hide();

    auto* hostLabel = new QLabel(QStringLiteral("Host:"));
    auto* portLabel = new QLabel(QStringLiteral("Port:"));
    auto* deviceLabel = new QLabel(QStringLiteral("Device:"));
    auto* speedLabel = new QLabel(QStringLiteral("Speed:"));
    hostLabel->setBuddy(hostEdit);
    portLabel->setBuddy(portBox);
    deviceLabel->setBuddy(deviceEdit);
    speedLabel->setBuddy(speedBox);
    // enableChosenKind() switches each list as a whole, so labels grey out together with their
    // inputs.
    tcpFields_ = {hostLabel, hostEdit, portLabel, portBox};
    serialFields_ = {deviceLabel, deviceEdit, speedLabel, speedBox};

    // Four columns: each radio button spans a whole row above its kind's fields, and column 1
    // stretches so that the host and device fields take the spare width.
    auto* grid = new QGridLayout(this);
    grid->addWidget(tcpButton, 0, 0, 1, 4);
    grid->addWidget(hostLabel, 1, 0);
    grid->addWidget(hostEdit, 1, 1);
    grid->addWidget(portLabel, 1, 2);
    grid->addWidget(portBox, 1, 3);
    grid->addWidget(serialButton, 2, 0, 1, 4);
    grid->addWidget(deviceLabel, 3, 0);
    grid->addWidget(deviceEdit, 3, 1);
    grid->addWidget(speedLabel, 3, 2);
    grid->addWidget(speedBox, 3, 3);
    auto* folderLabel = new QLabel(QStringLiteral("Recording folder:"));
    folderLabel->setBuddy(folderEdit);
    auto* folderRow = new QHBoxLayout;
    folderRow->addWidget(folderEdit, 1);
    folderRow->addWidget(browseButton);
    grid->addWidget(folderLabel, 4, 0, 1, 4);
    grid->addLayout(folderRow, 5, 0, 1, 4);
    grid->addWidget(problemLabel, 6, 0, 1, 4);
    grid->addWidget(buttons, 7, 0, 1, 4);
    grid->setColumnStretch(1, 1);

    const bool serial = initial.endpoint.kind == TncEndpoint::Kind::Serial;
    (serial ? serialButton : tcpButton)->setChecked(true);
    // The button is checked before toggled is connected, so the fields are enabled here once by
    // hand.
    enableChosenKind();
    (serial ? static_cast<QWidget*>(deviceEdit) : hostEdit)->setFocus();

    // Radio buttons that share a parent are exclusive by default, so tcpButton toggles whichever
    // button the user clicks, and one connection covers both.
    connect(tcpButton, &QRadioButton::toggled, this, &ListenDialog::enableChosenKind);
    connect(browseButton, &QPushButton::clicked, this, &ListenDialog::browse);
    // accepted goes to the overriding accept(), so OK passes through the checks first.
    connect(buttons, &QDialogButtonBox::accepted, this, &ListenDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &ListenDialog::reject);
}

ListenRequest ListenDialog::request() const {
    ListenRequest request;
    TncEndpoint& endpoint = request.endpoint;
    endpoint.kind = serialButton->isChecked() ? TncEndpoint::Kind::Serial : TncEndpoint::Kind::Tcp;
    endpoint.host = host();
    // The spin box's range of 1 to 65535 keeps the value within quint16.
    endpoint.port = static_cast<quint16>(portBox->value());
    endpoint.device = deviceEdit->text().trimmed();
    // With TCP chosen and "abc" left in the speed box, the request keeps the speed the dialog
    // opened with.
    endpoint.speed = speed().value_or(initialSpeed_);
    // Not trimmed; an empty folder means nothing is recorded.
    request.recordFolder = folderEdit->text();
    return request;
}

// Only the first problem found is shown, in the order host, device, speed; the port needs no check
// because the spin box cannot hold a bad one.
void ListenDialog::accept() {
    QWidget* field = nullptr;
    QString problem;
    if (tcpButton->isChecked()) {
        if (host().isEmpty()) {
            field = hostEdit;
            problem = QStringLiteral("The host is empty");
        }
    } else if (deviceEdit->text().trimmed().isEmpty()) {
        field = deviceEdit;
        problem = QStringLiteral("The device is empty");
    } else if (!speed()) {
        field = speedBox;
        // "abc" or "0" gives the whole-number message, since neither is a digit run above the
        // limit; a digit run above kHighestSpeed gives the "at most" message.
        const auto typed = digitsValue(speedBox->currentText().trimmed());
        problem = typed && *typed > kHighestSpeed
                      ? QStringLiteral("The speed must be at most %1 baud").arg(kHighestSpeed)
                      : QStringLiteral("The speed must be a whole number of baud");
    }
    if (field) {
        problemLabel->setText(problem);
        problemLabel->show();
        field->setFocus();
        return;
    }
    // Clears a problem left from an earlier refused OK before the dialog closes.
    problemLabel->hide();
    QDialog::accept();
}

void ListenDialog::enableChosenKind() {
    const bool tcp = tcpButton->isChecked();
    for (QWidget* field : tcpFields_)
        field->setEnabled(tcp);
    for (QWidget* field : serialFields_)
        field->setEnabled(!tcp);
}

void ListenDialog::browse() {
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Recording folder"), folderEdit->text());
    // Cancelling the folder dialog returns an empty string, which leaves the typed folder as it
    // was.
    if (!folder.isEmpty()) folderEdit->setText(folder);
}

QString ListenDialog::host() const {
    // An IPv6 address may come as it is written in a URL.
    QString host = hostEdit->text().trimmed();
    // "[::1]" becomes "::1"; text with only one of the brackets is kept as typed.
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2).trimmed();
    return host;
}

std::optional<qint32> ListenDialog::speed() const {
    const auto value = digitsValue(speedBox->currentText().trimmed());
    // Speeds from 1 to kHighestSpeed are accepted; zero and anything above the limit give nullopt.
    if (!value || *value < 1 || *value > kHighestSpeed) return std::nullopt;
    return static_cast<qint32>(*value);
}

}  // namespace orvel2
