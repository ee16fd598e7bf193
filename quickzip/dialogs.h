#pragma once
// TelvoQuickZip's windows: the zip dialog, the unzip dialog, the
// pass-phrase dialog and the overwrite question, and the program's run
// (which dialog for which command number) behind a factory that tests
// replace. A zip or extraction run is a job off the window thread: the
// dialog's commands are off while it runs, Cancel stops it, and its
// questions come back to the dialog.

#include <QDialog>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/job.h"
#include "quickzip/core.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QFileSystemModel;
class QTreeView;

namespace telvo::ui {
class JobFace;
}

namespace telvo::quickzip {

// Which dialog a command number opens; tests record instead of showing.
class DialogFactory {
public:
    virtual ~DialogFactory() = default;
    // The zip dialog for commands 0-3; the program's exit code.
    virtual int Zip(const StartInfo& start, int command) = 0;
    // The unzip dialog for every other number.
    virtual int Unzip(const StartInfo& start, int command) = 0;
};

class ZipDialog;
class UnzipDialog;

class WidgetDialogs : public DialogFactory {
public:
    ~WidgetDialogs() override;
    int Zip(const StartInfo& start, int command) override;
    int Unzip(const StartInfo& start, int command) override;
    // The end of the session, as Cancel at every step: a run stops and
    // leaves the archive as it was, every open question and dialog closes,
    // and nothing opens or waits for the user afterwards (boxes go to the
    // console). Once the end signal came, nothing opens even before this
    // runs.
    void EndSession();

private:
    bool Ending() const;
    bool ending_ = false;
    QPointer<ZipDialog> zip_;
    QPointer<UnzipDialog> unzip_;
};

// The program: arguments after the program name. Without a command number
// nothing is shown; an exception leaving a dialog is shown, and the exit
// code is then 1.
int RunQuickZip(const std::vector<std::string>& args, DialogFactory& dialogs, const std::string& registryStore = {});
// telvoquickzip's entry, its end signals watched throughout; ready runs
// once the application exists, before anything is shown.
int RunTelvoQuickZip(int argc, char** argv, const std::function<void()>& ready = {});

// The runs' notices and questions answered in message boxes, as the
// dialogs show them.
void AnswerWithBoxes(ZipCallbacks& callbacks);
void AnswerWithBoxes(UnzipCallbacks& callbacks);
void ShowNotice(const Notice& notice);

// The skin's content colour as the window colour.
void ApplyContentColor(QWidget* window);

// Open or save dialog over a "Name|*.x|..." filter; the current folder is
// never changed. True with the chosen path in fileName.
bool ExecuteFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& filter,
                       const std::string& initialDir, const std::string& title, std::string& fileName,
                       bool mustExist, bool overwritePrompt, bool save);

class PasswordDialog : public QDialog {
    Q_OBJECT
public:
    explicit PasswordDialog(QWidget* parent = nullptr);
    std::string Phrase() const;
    // 0-3: 128, 192, 256-bit AES, Zip 2.0.
    int MethodIndex() const;
    static arc::TEncryptionMethod MethodOf(int index);

    QLineEdit* Edit1 = nullptr;
    QLineEdit* Edit2 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QRadioButton* Methods[4] = {};
    QPushButton* Button1 = nullptr;

private:
    void applyMask();
    void ok();
    QLabel* label2_ = nullptr;
};

class OverwriteDialog : public QDialog {
    Q_OBJECT
public:
    explicit OverwriteDialog(QWidget* parent = nullptr);
    // Shows the question for file; the answer.
    OverwriteAnswer Ask(const std::string& file);
    QLabel* lblFilename = nullptr;
    QPushButton* btnYes = nullptr;
    QPushButton* btnYesToAll = nullptr;
    QPushButton* btnNo = nullptr;
    QPushButton* btnCancel = nullptr;

private:
    OverwriteAnswer answer_ = OverwriteAnswer::Cancel;
};

class ZipDialog : public QDialog {
    Q_OBJECT
public:
    ZipDialog(const StartInfo& start, int command, QWidget* parent = nullptr);
    ~ZipDialog() override;
    // Starts the zip run with what the dialog shows; nothing while one runs.
    void StartRun();
    // The run started at once, without the dialog: its outcome once it ended.
    ZipOutcome RunZipNow();
    bool Running() const { return running_; }
    ZipOutcome Outcome() const { return outcome_; }
    ZipSettings Settings() const;
    bool MailMode() const { return mail_; }
    int ExitCode() const { return exitCode_; }
    // Stops a run first; the dialog closes once it has ended.
    void reject() override;
    // Stops a run, which then hands nothing to the mail program.
    void StopForSessionEnd();

    QLabel* ZipItems = nullptr;
    QLineEdit* ZipFile = nullptr;
    QLineEdit* ThePassword = nullptr;
    QPushButton* btnPassword = nullptr;
    QComboBox* TheAction = nullptr;
    QComboBox* TheDeflateType = nullptr;
    QCheckBox* ChkRecurse = nullptr;
    QCheckBox* ChkFullPath = nullptr;

signals:
    void runFinished();

private:
    void browse();
    void password();
    void okClicked();
    void runEnded(platform::JobStatus status, const QString& message);
    void setCommandsEnabled(bool on);
    std::string typedName() const;
    ZipSettings base_;
    std::string archivePath_;
    std::string shownName_;  // the name as bytes while the field shows it unchanged
    arc::TEncryptionMethod method_ = arc::emNone;
    bool mail_ = false;
    int exitCode_ = 0;
    QStatusBar* status_ = nullptr;
    QProgressBar* progress1_ = nullptr;
    QProgressBar* progress2_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<QWidget*> commands_;  // off while a run is on
    QPointer<QWidget> focusBeforeRun_;
    ui::JobFace* job_ = nullptr;
    std::shared_ptr<platform::Job> run_;
    std::shared_ptr<ZipOutcome> runOutcome_;
    bool running_ = false;
    bool closeAfterRun_ = false;
    bool sessionEnding_ = false;
    ZipOutcome outcome_ = ZipOutcome::Refused;
};

class UnzipDialog : public QDialog {
    Q_OBJECT
public:
    explicit UnzipDialog(const StartInfo& start, QWidget* parent = nullptr);
    ~UnzipDialog() override;
    // Starts one extraction run with what the dialog shows; nothing while
    // one runs.
    void StartRun();
    // The run started at once: its result once it ended.
    UnzipResult Extract();
    bool Running() const { return running_; }
    const UnzipResult& Result() const { return result_; }
    UnzipSettings Settings() const;
    // Stops a run first; the dialog closes once it has ended.
    void reject() override;
    // Stops a run and closes its open question.
    void StopForSessionEnd() { stopRun(); }

    QLineEdit* ArchiveFile = nullptr;
    QLineEdit* DestPath = nullptr;
    QCheckBox* CheckBox4 = nullptr;
    QCheckBox* btnOverwriteExisting = nullptr;
    QCheckBox* CheckBox3 = nullptr;
    QLineEdit* FilesToExtract = nullptr;

signals:
    void runFinished();

private:
    void browseArchive();
    void pointTreeAt(const QString& folder);
    void answer(const std::shared_ptr<platform::JobQuestion>& question);
    void stopRun();
    void runEnded(platform::JobStatus status, const QString& message);
    void setCommandsEnabled(bool on);
    // Paths as bytes while their fields show them unchanged: names need
    // not be UTF-8.
    std::string Field(const QLineEdit* field, const std::string& bytes) const;
    std::string archiveBytes_, destBytes_;
    QFileSystemModel* folders_ = nullptr;
    QTreeView* tree_ = nullptr;
    QStatusBar* status_ = nullptr;
    QPushButton* cancel_ = nullptr;
    std::vector<QWidget*> commands_;  // off while a run is on
    QPointer<QWidget> focusBeforeRun_;
    QPointer<OverwriteDialog> overwrite_;  // one for each run
    ui::JobFace* job_ = nullptr;
    std::shared_ptr<platform::Job> run_;
    std::shared_ptr<UnzipResult> runResult_;
    UnzipResult result_;
    bool running_ = false;
    bool closeAfterRun_ = false;
};

}  // namespace telvo::quickzip
