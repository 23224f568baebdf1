#include "link/tnc_link.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <QSerialPort>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace orvel2 {

TncLink::TncLink(QObject* parent) : QObject(parent) {
    retryTimer_.setSingleShot(true);
    connectTimer_.setSingleShot(true);
    connect(&retryTimer_, &QTimer::timeout, this, &TncLink::attempt);
    connect(&connectTimer_, &QTimer::timeout, this, [this] {
        if (connected_) {
            nextRetrySeconds_ = kFirstRetrySeconds;  // it has stayed
        } else {
            broke(QStringLiteral("Connection timed out"));
        }
    });
}

TncLink::~TncLink() {
    close();
}

void TncLink::open(const TncEndpoint& endpoint) {
    close();
    endpoint_ = endpoint;
    open_ = true;
    nextRetrySeconds_ = kFirstRetrySeconds;
    attempt();
}

void TncLink::close() {
    open_ = false;
    retryTimer_.stop();
    connectTimer_.stop();
    closeDevice();
}

void TncLink::closeDevice() {
    connected_ = false;
    if (device_ == nullptr) return;
    device_->disconnect(this);
    if (socket_ != nullptr) socket_->abort();
    if (serial_ != nullptr) serial_->close();
    // Deleted later: this may run inside one of the device's own signals.
    device_->deleteLater();
    device_ = nullptr;
    socket_ = nullptr;
    serial_ = nullptr;
}

void TncLink::attempt() {
    if (!open_) return;
    closeDevice();
    if (endpoint_.kind == TncEndpoint::Kind::Tcp) {
        socket_ = new QTcpSocket(this);
        device_ = socket_;
        connect(socket_, &QTcpSocket::connected, this, &TncLink::becameConnected);
        connect(socket_, &QTcpSocket::readyRead, this, &TncLink::readAll);
        connect(socket_, &QTcpSocket::errorOccurred, this,
                [this] { broke(socket_->errorString()); });
        connectTimer_.start(kConnectTimeoutMilliseconds);
        socket_->connectToHost(endpoint_.host, endpoint_.port);
        return;
    }
    serial_ = new QSerialPort(this);
    device_ = serial_;
    serial_->setPortName(endpoint_.device);
    serial_->setBaudRate(endpoint_.speed);
    serial_->setDataBits(QSerialPort::Data8);
    serial_->setParity(QSerialPort::NoParity);
    serial_->setStopBits(QSerialPort::OneStop);
    serial_->setFlowControl(QSerialPort::NoFlowControl);
    if (!serial_->open(QIODevice::ReadOnly)) {
        broke(serial_->errorString());
        return;
    }
    connect(serial_, &QSerialPort::readyRead, this, &TncLink::readAll);
    connect(serial_, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error == QSerialPort::ResourceError || error == QSerialPort::ReadError) {
            // Qt words an unplugged device after the call that failed ("Inappropriate ioctl
            // for device"), which tells the user nothing.
            broke(QStringLiteral("the device is gone"));
        } else if (error != QSerialPort::NoError && error != QSerialPort::TimeoutError) {
            broke(serial_->errorString());
        }
    });
    becameConnected();
}

void TncLink::becameConnected() {
    connectTimer_.stop();
    if (socket_ != nullptr) {
        socket_->setSocketOption(QAbstractSocket::KeepAliveOption, 1);
        // A TNC whose host loses power sends no FIN: probe after 20 s of silence, not the
        // system's two hours, so that a pass is not missed on a dead connection.
        const auto fd = static_cast<int>(socket_->socketDescriptor());
        for (const auto& [option, value] : {std::pair{TCP_KEEPIDLE, 20}, std::pair{TCP_KEEPINTVL, 5},
                                            std::pair{TCP_KEEPCNT, 3}}) {
            ::setsockopt(fd, IPPROTO_TCP, option, &value, sizeof value);
        }
    }
    connected_ = true;
    // A peer that takes the connection and drops it at once is tried ever more slowly; one
    // that sends bytes or stays is tried again after the first delay.
    connectTimer_.start(kSteadyMilliseconds);
    emit connected();
    readAll();  // bytes that came with the connection
}

void TncLink::readAll() {
    if (device_ == nullptr) return;
    const QByteArray bytes = device_->readAll();
    if (bytes.isEmpty()) return;
    nextRetrySeconds_ = kFirstRetrySeconds;
    emit bytesArrived(bytes);
}

void TncLink::broke(const QString& reason) {
    if (!open_ || device_ == nullptr) return;
    const bool wasConnected = connected_;
    if (wasConnected) readAll();  // what came before the end still counts
    connectTimer_.stop();
    closeDevice();
    const int retry = nextRetrySeconds_;
    nextRetrySeconds_ = std::min(nextRetrySeconds_ * 2, kLastRetrySeconds);
    retryTimer_.start(retry * 1000);
    emit failed(reason, retry, wasConnected);
}

}  // namespace orvel2
