#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>

namespace orvel2::test_support {

// A KISS TCP port that hands out what the test gives it to the one client connected.
class FakeTnc {
  public:
    FakeTnc() { QVERIFY(server_.listen(QHostAddress::LocalHost)); }
    quint16 port() const { return server_.serverPort(); }
    QString address() const { return QStringLiteral("127.0.0.1:%1").arg(port()); }
    // Waits for the next client, which connects from the event loop.
    bool accept() {
        QDeadlineTimer deadline(10000);
        while (!server_.hasPendingConnections() && !deadline.hasExpired())
            QTest::qWait(10);
        client_.reset(server_.nextPendingConnection());
        return client_ != nullptr;
    }
    void send(const QByteArray& data) {
        client_->write(data);
        client_->flush();
    }
    void drop() {
        client_->flush();
        client_->abort();
        client_.reset();
    }
    void close() { server_.close(); }

  private:
    QTcpServer server_;
    std::unique_ptr<QTcpSocket> client_;
};

}  // namespace orvel2::test_support
