#pragma once

#include <QString>

#include <optional>

namespace orvel2 {

// Where the station's TNC hands out its frames: a KISS TCP port or a serial line.
struct TncEndpoint {
    enum class Kind { Tcp, Serial };

    static constexpr quint16 kDefaultPort = 8001;
    static constexpr qint32 kDefaultSpeed = 9600;
    static constexpr qint32 kHighestSpeed = 4000000;

    Kind kind = Kind::Tcp;
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = kDefaultPort;
    QString device;  // serial
    qint32 speed = kDefaultSpeed;

    // "HOST:PORT" (an IPv6 address in brackets); nullopt when malformed.
    static std::optional<TncEndpoint> parseTcp(const QString& text);
    // "DEVICE" or "DEVICE:SPEED"; nullopt when malformed.
    static std::optional<TncEndpoint> parseSerial(const QString& text);

    // "127.0.0.1:8001" or "/dev/ttyUSB0:9600", as the parsers read it back.
    QString text() const;

    friend bool operator==(const TncEndpoint&, const TncEndpoint&) = default;
};

}  // namespace orvel2
