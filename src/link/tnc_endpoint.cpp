/*
 * Parses and prints TNC endpoints. parseTcp splits "HOST:PORT" at the last colon and unwraps a
 * bracketed IPv6 host; parseSerial removes a trailing ":SPEED" from the device name. text() writes
 * each kind in the form its parser accepts again. Both parsers check their numbers through
 * positiveNumber.
 */
#include "link/tnc_endpoint.h"

namespace orvel2 {

namespace {

// Accepts only 1 to 10 ASCII digits whose value lies in 1..highest; signs, spaces and empty text
// fail. Ten digits fit in qint64, so toLongLong cannot overflow: "0" and, with highest 65535,
// "65536" both give nullopt.
std::optional<qint64> positiveNumber(const QString& text, qint64 highest) {
    if (text.isEmpty() || text.size() > 10) return std::nullopt;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    }
    const qint64 value = text.toLongLong();
    if (value < 1 || value > highest) return std::nullopt;
    return value;
}

}  // namespace

std::optional<TncEndpoint> TncEndpoint::parseTcp(const QString& text) {
    // The last colon splits "[::1]:8001" before "8001"; no colon, or one at the very start, leaves
    // no host.
    const qsizetype colon = text.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0) return std::nullopt;
    QString host = text.left(colon).trimmed();
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']'))) {
        host = host.mid(1, host.size() - 2);
    } else if (host.contains(QLatin1Char(':'))) {
        return std::nullopt;  // an IPv6 address needs its brackets
    }
    const auto port = positiveNumber(text.mid(colon + 1).trimmed(), 65535);
    if (host.isEmpty() || !port) return std::nullopt;
    TncEndpoint endpoint;
    endpoint.kind = Kind::Tcp;
    endpoint.host = host;
    endpoint.port = static_cast<quint16>(*port);
    return endpoint;
}

std::optional<TncEndpoint> TncEndpoint::parseSerial(const QString& text) {
    TncEndpoint endpoint;
    endpoint.kind = Kind::Serial;
    endpoint.device = text.trimmed();
    // "/dev/ttyUSB0:115200" gives device "/dev/ttyUSB0" and speed 115200. A colon followed by a
    // bad speed rejects the whole text; without a colon the default speed stays.
    const qsizetype colon = endpoint.device.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0) {
        const auto speed = positiveNumber(endpoint.device.mid(colon + 1), kHighestSpeed);
        if (!speed) return std::nullopt;
        endpoint.speed = static_cast<qint32>(*speed);
        endpoint.device.truncate(colon);
    }
    if (endpoint.device.isEmpty()) return std::nullopt;
    return endpoint;
}

QString TncEndpoint::text() const {
    // The speed is always written, so "/dev/ttyS0" reads back as "/dev/ttyS0:9600".
    if (kind == Kind::Serial) return device + QLatin1Char(':') + QString::number(speed);
    const QString shownHost =
        host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

}  // namespace orvel2
