#pragma once
// The test window, the run dialog, the encode window and the comment
// editor. The test and encode windows run their component as a job of
// their own (progress and Stop in their status bar); what they cannot
// answer themselves (errors, pass phrases, volumes) goes to the main
// window through Forward*.

#include <QDialog>
#include <initializer_list>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/manager/cmdruns.h"
#include "platform/job.h"

class QCheckBox;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace telvo::ui {
class JobFace;
class ProgressPanel;
class StatusBar;
}  // namespace telvo::ui

namespace telvo::zipman {

// What a window passes on to the main window.
struct Forwarding {
    std::function<void(const platform::JobNotice& notice)> notice;
    std::function<void(std::shared_ptr<platform::JobQuestion>)> question;
};

// A dialog that runs its component as a job of its own: progress and Stop
// in its status bar, status texts there, what it does not handle itself
// forwarded; closing it stops the job first. Its size is remembered.
class TJobDialog : public QDialog {
    Q_OBJECT
public:
    TJobDialog(const char* sizeKey, QSize size, QWidget* parent);
    ~TJobDialog() override;

    bool Running() const { return job_ != nullptr; }
    // Stops the running job without waiting for it (the session ends).
    void CancelJob();
    // Runs the window's events until the running job has ended.
    void WaitForJob();
    void reject() override;

    Forwarding forward;
    ui::StatusBar* StatusBar1 = nullptr;
    ui::ProgressPanel* Progress = nullptr;

signals:
    void jobEnded();

protected:
    // The status bar's panels (it goes below the content), then the job.
    void AddStatusBar(QLayout* layout, std::initializer_list<int> widths);
    void StartJob(platform::JobRunner::Operation operation);
    // True when the window used the notice or answered the question (with
    // platform::answerWith, over the question types it answers itself).
    virtual bool Notice(const platform::JobNotice& notice) = 0;
    virtual bool Question(const std::shared_ptr<platform::JobQuestion>& question) = 0;
    virtual void Ended(platform::JobStatus status, const QString& message) = 0;
    void closeEvent(QCloseEvent* event) override;

private:
    void StopJob();

    const char* sizeKey_;
    ui::JobFace* face_ = nullptr;
    std::shared_ptr<platform::Job> job_;
};

// "Validity test...": tests the archive shown, one result line per entry.
class TfrmTestArchive : public TJobDialog {
    Q_OBJECT
public:
    explicit TfrmTestArchive(QWidget* parent = nullptr);

    // Before showing: the archive, the stored names of the selected rows
    // (they become the mask, taken exactly) and the mask to use otherwise.
    void Prepare(const std::string& archive, const std::vector<std::string>& selected,
                 const std::string& listerMask);
    // "OK": starts the test unless one runs.
    void Start();
    // The tar a test of a gzip unpacked during this showing (null if none).
    std::shared_ptr<UnpackedTar> Unpacked() const { return unpacked_; }

    QLineEdit *edtArchiveFile = nullptr, *edtFileSpec = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton *btnOK = nullptr, *btnClose = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

signals:
    // The tester moved on to the tar it unpacked (the history takes it).
    void tarUnpacked(const QString& tar);

protected:
    bool Notice(const platform::JobNotice& notice) override;
    bool Question(const std::shared_ptr<platform::JobQuestion>& question) override;
    void Ended(platform::JobStatus status, const QString& message) override;

private:
    std::string archive_;
    std::string selectedText_;  // the mask text the selection gave
    std::vector<std::string> selected_;
    std::shared_ptr<UnpackedTar> unpacked_;
};

// "Execute file": how View/Run extracts and starts the selected entry.
class TfrmRunFile : public QDialog {
    Q_OBJECT
public:
    explicit TfrmRunFile(QWidget* parent = nullptr);
    // Before showing: the selected entry's stored name, and whether it is
    // run as a program (else the desktop opens it).
    void Prepare(const std::string& entry, bool program);
    // After OK: the run's settings.
    ViewRunSettings Settings(const std::string& archive) const;

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QLabel* lblHow = nullptr;  // run as a program or opened
    QCheckBox *cbRestoreDirs = nullptr, *cbExecuteAndWait = nullptr;
    QRadioButton *rbAll = nullptr, *rbSingle = nullptr;
    QPushButton *btnOk = nullptr, *btnBrowse = nullptr;

    // Picks a file for the command line (a file dialog unless replaced).
    std::function<QString()> BrowseFile;

    // An empty name to run closes as Cancel.
    void accept() override;
};

// "UUEncode / XXEncode": encodes one file, a window of its own.
class TfrmUUEncode : public TJobDialog {
    Q_OBJECT
public:
    explicit TfrmUUEncode(QWidget* parent = nullptr);

    // Before showing: the archive the main window shows (may be empty).
    void Prepare(const std::string& archive);
    // "&OK": checks the names and starts the encoder.
    void Start();
    // The names as typed, made absolute against the window's folder.
    std::string InputPath() const;
    std::string OutputPath() const;

    // Picks the file to encode or the output folder (dialogs unless replaced).
    std::function<QString()> BrowseInput, BrowseFolder;

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QRadioButton *rbUU = nullptr, *rbXX = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnBrowse = nullptr, *btnSelectDir = nullptr;

protected:
    bool Notice(const platform::JobNotice& notice) override;
    bool Question(const std::shared_ptr<platform::JobQuestion>& question) override;
    void Ended(platform::JobStatus status, const QString& message) override;

private:
    void Browse();
    void SelectDir();
    void MethodChanged();
    void NamesChanged();
    void Refuse();
    std::string DefaultExt() const;
    void EnableInput(bool on);

    std::string folder_;  // relative names are taken from here
    std::string defaultExt_ = ".uue";  // the encoder's until a method is chosen
    int written_ = 0;
};

// The comment editor: entry comments one at a time through the scroll
// bar, and the archive comment. Loading is a job; the changes collect here
// and the main window commits them, as a job, after "&Ok".
class TfrmEditComments : public QDialog {
    Q_OBJECT
public:
    explicit TfrmEditComments(QWidget* parent = nullptr);
    ~TfrmEditComments() override;

    // Before showing: loads the archive's comments when its kind has them,
    // starting at the entry stored as focused (none when empty).
    void Prepare(const std::string& archive, arc::TArcType kind, const std::string& focused);
    // Runs the window's events until loading has ended.
    void WaitLoaded();
    // Shown for tests and pages without loading.
    void Load(const CommentSet& set, int index);
    // After "&Ok": what changed.
    CommentChanges Changes() const;

    QLabel *lblArchive = nullptr, *lblFileName = nullptr, *lblPosition = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    QScrollBar* ScrollBar1 = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnEditMain = nullptr;
    // Asks whether to keep the archive comment typed (a box unless replaced).
    std::function<bool()> AskSaveMain;

    // "&Ok" keeps the entry being edited; "&Cancel" drops every change.
    void accept() override;
    void reject() override;

signals:
    void loaded();

private:
    std::string Comment(int index) const;
    void ShowEntry();
    void SaveEntry();
    void ToggleMain();
    void Scrolled(int position);

    ui::JobFace* face_ = nullptr;
    std::shared_ptr<platform::Job> job_;
    std::string archive_;
    CommentSet set_;
    std::map<int, std::string> edits_;
    std::optional<std::string> mainEdit_;
    std::string focused_;
    int index_ = -1;
    bool mainMode_ = false;
};

}  // namespace telvo::zipman
