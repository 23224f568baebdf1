#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

#include "model/program_identity.h"
#include "shell/listen_dialog.h"

class QWidget;

namespace orvel2 {

// What the window needs from the platform, behind one interface so that tests substitute it.
class Services {
  public:
    enum class Icon { None, Information, Error };
    enum class LaunchOutcome { NotStarted, Failed, Succeeded };

    virtual ~Services() = default;

    // Modal; an empty title gives the program's title.
    virtual void showMessage(const QString& text, const QString& title, Icon icon) = 0;
    // Handles queued repaints and input before it returns.
    virtual void processEvents() = 0;
    virtual void setBusy(bool busy) = 0;
    // The folder that holds the program, without a trailing separator.
    virtual QString programFolder() const = 0;
    // The user's pictures folder and configuration folder, without a trailing separator; empty
    // when there is none.
    virtual QString picturesFolder() const = 0;
    virtual QString configFolder() const = 0;
    // Full paths of the chosen logs in the dialog's order, the dialog starting in `folder`
    // (empty: the current folder); nullopt when cancelled.
    virtual std::optional<QStringList> chooseLogFiles(QWidget* parent, const QString& folder) = 0;
    // The folder of the logs opened last, kept from one run to the next; empty before the first.
    virtual QString lastLogFolder() const = 0;
    virtual void setLastLogFolder(const QString& folder) = 0;
    // A file to write, starting from `start`; nullopt when cancelled.
    virtual std::optional<QString> chooseSaveFile(QWidget* parent, const QString& caption,
                                                  const QString& start, const QString& filter) = 0;
    // The TNC to listen to, starting from `initial`; nullopt when cancelled.
    virtual std::optional<ListenRequest> chooseTnc(QWidget* parent,
                                                   const ListenRequest& initial) = 0;
    // Starts `program` with `arguments` (no shell) and returns at once; `done` is called later
    // with how it went.
    virtual void launch(const QString& program, const QStringList& arguments,
                        std::function<void(LaunchOutcome)> done) = 0;
    // Closes every window and ends the program.
    virtual void quit() = 0;
    // The file of frames waiting to be forwarded to a telemetry database.
    virtual QString forwardingQueuePath() const = 0;
};

// The real thing.
class QtServices : public Services {
  public:
    QtServices() = default;
    ~QtServices() override;

    void showMessage(const QString& text, const QString& title, Icon icon) override;
    void processEvents() override;
    void setBusy(bool busy) override;
    QString programFolder() const override;
    QString picturesFolder() const override;
    // $XDG_CONFIG_HOME, else ~/.config.
    QString configFolder() const override;
    std::optional<QStringList> chooseLogFiles(QWidget* parent, const QString& folder) override;
    // In the user's settings of organization and application "orvel2".
    QString lastLogFolder() const override;
    void setLastLogFolder(const QString& folder) override;
    std::optional<QString> chooseSaveFile(QWidget* parent, const QString& caption,
                                          const QString& start, const QString& filter) override;
    std::optional<ListenRequest> chooseTnc(QWidget* parent, const ListenRequest& initial) override;
    void launch(const QString& program, const QStringList& arguments,
                std::function<void(LaunchOutcome)> done) override;
    void quit() override;
    QString forwardingQueuePath() const override;

  private:
    bool busy_ = false;
};

inline const QString kProgramTitle = QString::fromUtf8(kProgramName);

}  // namespace orvel2
