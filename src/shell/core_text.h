#pragma once

#include <QFile>
#include <QString>

#include <string>
#include <string_view>

namespace orvel2 {

// The core's texts are UTF-8.
inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// File names as the file system takes them.
inline std::string nativePath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

}  // namespace orvel2
