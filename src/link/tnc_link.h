#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QTimer>

#include "link/tnc_endpoint.h"

class QIODevice;
class QSerialPort;
class QTcpSocket;

namespace orvel2 {

// Bytes from a TNC: a KISS TCP port as a client, or a serial line. It only hands the bytes
// on; a refused or lost connection, or a device that cannot be opened or disappears, is tried
// again after 1 s, doubling up to 30 s, until close(). Waiting for bytes costs nothing.
class TncLink : public QObject {
    Q_OBJECT

  public:
    static constexpr int kFirstRetrySeconds = 1;
    static constexpr int kLastRetrySeconds = 30;
    // An attempt to connect that has not come through by then has failed.
    static constexpr int kConnectTimeoutMilliseconds = 10000;
    // A connection that lasts this long counts as a good one: the next retry comes after 1 s.
    static constexpr int kSteadyMilliseconds = 10000;

    explicit TncLink(QObject* parent = nullptr);
    ~TncLink() override;

    void open(const TncEndpoint& endpoint);
    void close();
    const TncEndpoint& endpoint() const { return endpoint_; }

  signals:
    void connected();
    // An attempt failed (`wasConnected` false) or a connection ended; the next attempt follows
    // in `retrySeconds`.
    void failed(const QString& reason, int retrySeconds, bool wasConnected);
    void bytesArrived(const QByteArray& bytes);

  private:
    void attempt();
    void becameConnected();
    void broke(const QString& reason);
    void readAll();
    void closeDevice();

    TncEndpoint endpoint_;
    QTcpSocket* socket_ = nullptr;
    QSerialPort* serial_ = nullptr;
    QIODevice* device_ = nullptr;  // the one of them in use
    QTimer retryTimer_;
    QTimer connectTimer_;  // the attempt's time limit, then whether the connection stays
    int nextRetrySeconds_ = kFirstRetrySeconds;
    bool open_ = false;
    bool connected_ = false;
};

}  // namespace orvel2
