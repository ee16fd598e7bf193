#pragma once
// The test window, the run dialog, the encode window and the comment
// editor. The test and encode windows run their component as a job of
// their own (progress and Stop in their status bar); what they cannot
// answer themselves (errors, pass phrases, volumes) goes to the main
// window through Forward*.

#include <QDialog>
#include <any>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive/manager/cmdruns.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QScrollBar;

namespace telvo::platform {
class Job;
class JobQuestion;
}  // namespace telvo::platform

namespace telvo::ui {
class JobFace;
class ProgressPanel;
class StatusBar;
}  // namespace telvo::ui

namespace telvo::zipman {

// What a window passes on to the main window.
struct Forwarding {
    std::function<void(const std::any& notice)> notice;
    std::function<void(std::shared_ptr<platform::JobQuestion>)> question;
};

// "Validity test...": tests the archive shown, one result line per entry.
class TfrmTestArchive : public QDialog {
    Q_OBJECT
public:
    explicit TfrmTestArchive(QWidget* parent = nullptr);
    ~TfrmTestArchive() override;

    // Before showing: the archive, the stored names of the selected rows
    // (they become the mask, taken exactly) and the mask to use otherwise.
    void Prepare(const std::string& archive, const std::vector<std::string>& selected,
                 const std::string& listerMask);
    // "OK": starts the test unless one runs.
    void Start();
    bool Running() const { return job_ != nullptr; }
    // Runs the window's events until the running test has ended.
    void WaitForTest();
    // The tar a test of a gzip unpacked during this showing (null if none).
    std::shared_ptr<UnpackedTar> Unpacked() const { return unpacked_; }

    Forwarding forward;

    QLineEdit *edtArchiveFile = nullptr, *edtFileSpec = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QPushButton *btnOK = nullptr, *btnClose = nullptr;
    QPlainTextEdit* Memo1 = nullptr;
    ui::StatusBar* StatusBar1 = nullptr;
    ui::ProgressPanel* Progress = nullptr;

signals:
    // The tester moved on to the tar it unpacked (the history takes it).
    void tarUnpacked(const QString& tar);
    void testDone();

public:
    // Closing stops a running test first.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void OnNotice(const std::any& notice);
    void OnQuestion(std::shared_ptr<platform::JobQuestion> question);

    ui::JobFace* face_ = nullptr;
    std::shared_ptr<platform::Job> job_;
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
    // Before showing: the selected entry's stored name.
    void Prepare(const std::string& entry);
    // After OK: the run's settings.
    ViewRunSettings Settings(const std::string& archive) const;

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr;
    QCheckBox *cbRestoreDirs = nullptr, *cbExecuteAndWait = nullptr;
    QRadioButton *rbAll = nullptr, *rbSingle = nullptr;
    QPushButton *btnOk = nullptr, *btnBrowse = nullptr;

    // Picks a file for the command line (a file dialog unless replaced).
    std::function<QString()> BrowseFile;

    // An empty name to run closes as Cancel.
    void accept() override;
};

// "UUEncode / XXEncode": encodes one file, a window of its own.
class TfrmUUEncode : public QDialog {
    Q_OBJECT
public:
    explicit TfrmUUEncode(QWidget* parent = nullptr);
    ~TfrmUUEncode() override;

    // Before showing: the archive the main window shows (may be empty).
    void Prepare(const std::string& archive);
    // "&OK": checks the names and starts the encoder.
    void Start();
    bool Running() const { return job_ != nullptr; }
    void WaitForEncode();
    // The names as typed, made absolute against the window's folder.
    std::string InputPath() const;
    std::string OutputPath() const;

    Forwarding forward;
    // Picks the file to encode or the output folder (dialogs unless replaced).
    std::function<QString()> BrowseInput, BrowseFolder;

    QLineEdit *Edit1 = nullptr, *Edit2 = nullptr, *Edit3 = nullptr;
    QCheckBox* CheckBox1 = nullptr;
    QRadioButton *rbUU = nullptr, *rbXX = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnBrowse = nullptr, *btnSelectDir = nullptr;
    ui::StatusBar* StatusBar1 = nullptr;
    ui::ProgressPanel* Progress = nullptr;

signals:
    void encodeDone(int count);

public:
    // Closing stops a running encode first.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Browse();
    void SelectDir();
    void MethodChanged();
    void NamesChanged();
    void Refuse();
    std::string DefaultExt() const;
    void OnNotice(const std::any& notice);
    void OnQuestion(std::shared_ptr<platform::JobQuestion> question);

    ui::JobFace* face_ = nullptr;
    std::shared_ptr<platform::Job> job_;
    std::string folder_;  // relative names are taken from here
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
