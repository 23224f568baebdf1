#pragma once

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>

#include "shell/services.h"

namespace orvel2::test_support {

// The real services with the dialogs, message boxes, busy pointer, program folder, queue, quit
// and the settings' log folder replaced by scripted ones that remember what happened.
class TestServices : public QtServices {
  public:
    struct Message {
        QString text;
        QString title;
        Icon icon;
    };

    void showMessage(const QString& text, const QString& title, Icon icon) override {
        messages.push_back({text, title, icon});
    }
    void processEvents() override {
        ++eventRounds;
        if (duringEvents) duringEvents();
        QtServices::processEvents();
    }
    void setBusy(bool on) override {
        busy = on;
        busyChanges.append(on);
    }
    QString programFolder() const override { return folder; }
    QString picturesFolder() const override { return pictures; }
    QString configFolder() const override { return config; }
    std::optional<QStringList> chooseLogFiles(QWidget*, const QString& folder) override {
        ++dialogs;
        dialogFolders.append(folder);
        if (dialogAnswers.empty()) return std::nullopt;
        const bool cancelled = !dialogAnswers.front().has_value();
        const QStringList logs = cancelled ? QStringList() : *dialogAnswers.front();
        dialogAnswers.pop_front();
        if (cancelled) return std::nullopt;
        return logs;
    }
    QString lastLogFolder() const override { return logFolder; }
    void setLastLogFolder(const QString& folder) override { logFolder = folder; }
    std::optional<QString> chooseSaveFile(QWidget*, const QString& caption, const QString& start,
                                          const QString& filter) override {
        saveDialogs.push_back({caption, start, filter});
        if (saveAnswers.empty()) return std::nullopt;
        const std::optional<QString> answer = saveAnswers.front();
        saveAnswers.pop_front();
        return answer;
    }
    std::optional<ListenRequest> chooseTnc(QWidget*, const ListenRequest& initial) override {
        ++tncDialogs;
        lastTncInitial = initial;
        if (tncAnswers.empty()) return std::nullopt;
        const std::optional<ListenRequest> answer = tncAnswers.front();
        tncAnswers.pop_front();
        return answer;
    }
    void quit() override { ++quits; }
    QString forwardingQueuePath() const override { return queuePath; }

    QString folder = QStringLiteral("/nonexistent-program-folder");
    QString pictures;  // none unless a test gives one
    QString config;
    QString queuePath = QStringLiteral("/nonexistent-program-folder/sids-queue.txt");
    std::deque<std::optional<QStringList>> dialogAnswers;  // nullopt: cancelled
    std::deque<std::optional<ListenRequest>> tncAnswers;   // nullopt: cancelled
    std::deque<std::optional<QString>> saveAnswers;        // nullopt: cancelled
    struct SaveDialog {
        QString caption;
        QString start;
        QString filter;
    };
    std::vector<SaveDialog> saveDialogs;                   // what each save dialog was opened with
    std::function<void()> duringEvents;                    // runs while events are processed
    std::vector<Message> messages;
    QList<bool> busyChanges;
    bool busy = false;
    ListenRequest lastTncInitial;  // what the TNC dialog was last opened with
    // The folder each Open dialog started in.
    QStringList dialogFolders;
    // The folder of the logs opened last, as the settings would keep it.
    QString logFolder;
    int dialogs = 0;
    int tncDialogs = 0;
    int eventRounds = 0;
    int quits = 0;
};

}  // namespace orvel2::test_support
