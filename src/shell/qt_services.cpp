/*
 * Implements the Services interface on Qt: modal message boxes, the file and listen dialogs, the
 * user's standard folders, the last log folder kept in QSettings, and child processes whose
 * outcome arrives later through a callback. setBusy() tracks its state in busy_ so that each wait
 * cursor it pushes is popped exactly once, and the destructor clears it so no wait cursor outlives
 * this object.
 */
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include "link/sids_forwarder.h"
#include "shell/services.h"

namespace orvel2 {

QtServices::~QtServices() {
    setBusy(false);
}

void QtServices::showMessage(const QString& text, const QString& title, Icon icon) {
    QMessageBox box;
    box.setWindowTitle(title.isEmpty() ? kProgramTitle : title);
    box.setText(text);
    // Icon::None, or any other value, shows no icon.
    box.setIcon(icon == Icon::Information ? QMessageBox::Information
                : icon == Icon::Error     ? QMessageBox::Critical
                                          : QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.exec();
}

void QtServices::processEvents() {
    QCoreApplication::processEvents();
}

void QtServices::setBusy(bool busy) {
    // Qt's override cursors stack; ignoring a repeated value keeps at most one pushed, so
    // setBusy(true) twice followed by setBusy(false) once restores the normal cursor.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QApplication::restoreOverrideCursor();
    }
}

QString QtServices::forwardingQueuePath() const {
    return SidsForwarder::defaultQueuePath();
}

QString QtServices::programFolder() const {
    return QCoreApplication::applicationDirPath();
}

QString QtServices::picturesFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
}

QString QtServices::configFolder() const {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
}

std::optional<QStringList> QtServices::chooseLogFiles(QWidget* parent, const QString& folder) {
    const QStringList files = QFileDialog::getOpenFileNames(
        parent, QString(), folder,
        QStringLiteral("Log Files (*.kss);;Text Files (*.txt);;All Files (*)"));
    // Cancelling yields an empty list, which becomes nullopt so callers can tell a cancel from a
    // choice.
    if (files.isEmpty()) return std::nullopt;
    return files;
}

QString QtServices::lastLogFolder() const {
    // Read and write build the same organization and application pair, so the folder written here
    // is the one read in the next run.
    const QSettings settings(QStringLiteral("orvel2"), QStringLiteral("orvel2"));
    return settings.value(QStringLiteral("lastLogFolder")).toString();
}

void QtServices::setLastLogFolder(const QString& folder) {
    QSettings settings(QStringLiteral("orvel2"), QStringLiteral("orvel2"));
    settings.setValue(QStringLiteral("lastLogFolder"), folder);
}

std::optional<QString> QtServices::chooseSaveFile(QWidget* parent, const QString& caption,
                                                  const QString& start, const QString& filter) {
    const QString file = QFileDialog::getSaveFileName(parent, caption, start, filter);
    if (file.isEmpty()) return std::nullopt;
    return file;
}

std::optional<ListenRequest> QtServices::chooseTnc(QWidget* parent, const ListenRequest& initial) {
    ListenDialog dialog(initial, parent);
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    // The request is read while the dialog still exists, before it leaves the stack.
    return dialog.request();
}

void QtServices::launch(const QString& program, const QStringList& arguments,
                        std::function<void(LaunchOutcome)> done) {
    // Parented to the application so the process outlives this call; whichever handler ends it
    // deletes it later. ForwardedChannels sends the child's output to this program's own stdout
    // and stderr.
    auto* process = new QProcess(qApp);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, done](QProcess::ProcessError error) {
                         // A crash also emits finished, which reports it as Failed; FailedToStart
                         // emits no finished, so it is reported here instead.
                         if (error != QProcess::FailedToStart) return;
                         done(LaunchOutcome::NotStarted);
                         process->deleteLater();
                     });
    QObject::connect(process, &QProcess::finished, process,
                     [process, done](int exitCode, QProcess::ExitStatus status) {
                         // Only a normal exit with code 0 succeeds; an exit code of 1 or a crash
                         // gives Failed.
                         const bool ok = status == QProcess::NormalExit && exitCode == 0;
                         done(ok ? LaunchOutcome::Succeeded : LaunchOutcome::Failed);
                         process->deleteLater();
                     });
    process->start(program, arguments);
}

void QtServices::quit() {
    QApplication::closeAllWindows();
    // exit ends the running event loop, so QApplication::exec() in main returns 0.
    QCoreApplication::exit(0);
}

}  // namespace orvel2
