#pragma once

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QString>

#include <memory>

#include "loggen/log_generator.h"
#include "shell/form1.h"
#include "support/temp_dir.h"
#include "test_services.h"

namespace orvel2::test_support {

// A fresh window with scripted services and a program folder of its own.
class WindowFixture {
  public:
    WindowFixture() {
        QLocale::setDefault(QLocale::c());
        services.folder = QString::fromStdString(dir.path().string());
    }

    Form1& window() {
        if (!window_) window_ = std::make_unique<Form1>(services);
        return *window_;
    }
    void restart() { window_.reset(); }

    QString file(const QString& name) const {
        return QString::fromStdString(dir.file(name.toStdString()));
    }
    QString writeLog(const QString& name, const loggen::Bytes& bytes) const {
        const QString path = file(name);
        writeFile(path.toStdString(), bytes);
        return path;
    }
    // Chooses `logs` in the Open command's dialog.
    void open(const QStringList& logs) {
        services.dialogAnswers.push_back(logs);
        window().MenuFileOpen_Click();
    }
    void openCancelled() {
        services.dialogAnswers.push_back(std::nullopt);
        window().MenuFileOpen_Click();
    }

    TempDir dir;
    TestServices services;

  private:
    std::unique_ptr<Form1> window_;
};

inline QByteArray bytes(const loggen::Bytes& data) {
    return QByteArray(reinterpret_cast<const char*>(data.data()),
                      static_cast<qsizetype>(data.size()));
}

inline QByteArray fileContents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// An nconvert first on PATH while it lives: a shell script running `body`, or none at all when
// `body` is empty.
class FakeConverter {
  public:
    FakeConverter(const WindowFixture& f, const QString& body) : oldPath_(qgetenv("PATH")) {
        const QString bin = f.file("bin");
        QDir().mkpath(bin);
        if (!body.isEmpty()) {
            const QString script = bin + "/nconvert";
            writeFile(script.toStdString(), ("#!/bin/sh\n" + body + "\n").toStdString());
            QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", (bin + ":/usr/bin:/bin").toUtf8());
    }
    FakeConverter(FakeConverter&& other) noexcept : oldPath_(std::move(other.oldPath_)) {
        other.restore_ = false;
    }
    ~FakeConverter() {
        if (restore_) qputenv("PATH", oldPath_);
    }

  private:
    QByteArray oldPath_;
    bool restore_ = true;
};

// A log of `count` telemetry frames numbered from `first`, frame k with raw channel 0 = k and
// clock seconds k % 60, after a timestamp frame whose text is `timestamp`.
inline loggen::Bytes numberedLog(
    int count, const std::string& timestamp = "2014-01-19 12:34:56.000 UTC;10;20;30",
    int first = 1) {
    loggen::Bytes log;
    if (!timestamp.empty()) loggen::appendKissFrame(log, loggen::timestampContent(timestamp));
    for (int k = first; k < first + count; ++k) {
        loggen::Telemetry t;
        t.raw[0] = static_cast<std::int16_t>(k);
        t.clock[0] = static_cast<std::uint8_t>(k % 60);
        loggen::appendKissFrame(log, loggen::telemetryContent(t));
    }
    return log;
}

}  // namespace orvel2::test_support
