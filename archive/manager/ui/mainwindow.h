#pragma once
// TelvoZip's main window: the archive list, the history box, the mask,
// the status bar with its progress panel and Stop, the error list. Every
// component run is a job; while one runs the commands that touch the
// archive are off, and closing the window stops it first.

#include <QDialog>
#include <QMainWindow>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "archive/manager/addrun.h"
#include "archive/manager/history.h"
#include "archive/manager/listjob.h"
#include "archive/manager/listing.h"
#include "archive/manager/runs.h"

namespace telvo::arc {
class TZipRun;
}

class QAction;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QMenu;
class QTreeWidget;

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

class TArcListView;
class TfrmAddFiles;
class TfrmSplitArchive;
class TfrmExtract;
class TfrmOverwrite;
class TfrmTestArchive;
class TfrmRunFile;
class TfrmUUEncode;
class TfrmEditComments;
class UnpackedTar;

// "Error messages": errors of every run, newest first. Esc closes it,
// Delete removes the selected row.
class TfrmErrorMsgs : public QDialog {
    Q_OBJECT
public:
    explicit TfrmErrorMsgs(QWidget* parent = nullptr);
    void AddRow(const ErrorRow& row);
    QTreeWidget* List() const { return list_; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QTreeWidget* list_;
};

class TfrmMain : public QMainWindow {
    Q_OBJECT
public:
    // registryStore: the registry store file (the user's when empty).
    explicit TfrmMain(const StartRequest& start = {}, std::string registryStore = {});
    ~TfrmMain() override;

    // Lists the archive (the mask and "Recurse Folders" apply).
    void DisplayFile(const std::string& path);
    bool Busy() const;
    std::string ArchiveFile() const { return archive_; }
    arc::TArcType Kind() const { return kind_; }
    const ArchiveHistory& History() const { return history_; }
    // Runs the window's events until the running job has ended and all it
    // sent is shown (tests, shutdown).
    void WaitForJob();
    // The session ends: the runs of the window and of its windows stop,
    // whatever they still ask is declined and whatever they would tell goes
    // to the console, so nothing waits for the user. The window still has
    // to be closed.
    void StopForSessionEnd();

    // Shows the archive's comment before its rows; a dialog unless replaced.
    std::function<void(const std::string& comment)> ShowArchiveComment;
    // Shows a component's elapsed time while "Display ElapsedTime" is ticked.
    std::function<void(const std::string& text)> ShowElapsedTime;
    // Show a modal dialog and give its result (tests answer them instead).
    std::function<bool(TfrmExtract&)> ExecExtract;
    std::function<int(TfrmOverwrite&)> ExecOverwrite;
    std::function<void(TfrmTestArchive&)> ExecTest;
    std::function<bool(TfrmRunFile&)> ExecRunFile;
    std::function<bool(TfrmEditComments&)> ExecEditComments;
    std::function<bool(TfrmAddFiles&)> ExecAddFiles;
    std::function<bool(TfrmSplitArchive&)> ExecSplit;
    // The new archive's name, empty when the user cancels.
    std::function<std::string()> ChooseNewArchive;

    // The commands (also reached through their actions).
    void NewCommand();
    void AddCommand();
    void DeleteCommand();
    void ExtractCommand();
    void RenameCommand();
    void SaveAsCommand();
    void TestCommand();
    void ViewRunCommand();
    void EncodeCommand();
    void CommentCommand();

    TArcListView* ListView1 = nullptr;
    QComboBox* ComboBox1 = nullptr;
    QLineEdit* Edit1 = nullptr;
    QCheckBox* cbRecurseDirs = nullptr;
    ui::StatusBar* StatusBar1 = nullptr;
    ui::ProgressPanel* Progress = nullptr;
    TfrmErrorMsgs* ErrorMsgs = nullptr;
    TfrmExtract* frmExtract = nullptr;
    TfrmOverwrite* frmOverwrite = nullptr;
    TfrmTestArchive* frmTestArchive = nullptr;
    TfrmRunFile* frmRunFile = nullptr;
    TfrmUUEncode* frmUUEncode = nullptr;
    TfrmEditComments* frmEditComments = nullptr;
    QAction* actComment = nullptr;
    TfrmAddFiles* frmAddFiles = nullptr;
    TfrmSplitArchive* frmSplitArchive = nullptr;
    QAction *actNew = nullptr, *actOpen = nullptr, *actClose = nullptr, *actSaveAs = nullptr,
            *actAdd = nullptr, *actDelete = nullptr, *actExtract = nullptr, *actRefresh = nullptr,
            *actRename = nullptr, *actTest = nullptr, *actViewRun = nullptr, *actEncode = nullptr,
            *actBlankDirs = nullptr, *actSort = nullptr, *actElapsed = nullptr, *actErrors = nullptr;

signals:
    // A run ended and its results are shown.
    void jobDone();

protected:
    void closeEvent(QCloseEvent* event) override;
    // A drop anywhere on the window opens the file, as on the list.
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildTop();
    void UpdateCommands();
    void DisplayTotals(int mode);
    void SetBusy(bool busy);
    void OpenCommand();
    void OpenDropped(const QStringList& paths);
    void CloseArchive();
    void HistoryChosen();
    void MaskEntered();
    void OnNotice(const platform::JobNotice& notice);
    // The questions of its own jobs and those its windows pass on; a type
    // added here without its call in Answerer does not build.
    using Questions =
        std::variant<ArchiveCommentQuestion, CorruptHeaderQuestion, NextVolumeQuestion, DiskQuestion,
                     OverwriteQuestion, ExtractNestedTarQuestion, PasswordQuestion, RunElapsed, ReplaceQuestion,
                     NonWriteableQuestion, RenameDupeQuestion, FileExistsQuestion, SplitQuestion, DriveRetryQuestion>;
    struct Answerer;
    void OnQuestion(std::shared_ptr<platform::JobQuestion> question);
    void OnListDone(const ListEnd& end);
    void ShowHistory();
    void StartRun(platform::JobRunner::Operation operation);
    void OnRunEnd(const RunEnd& end);
    void OnAddEnd(const AddEnd& end);
    // The desktop's program for a document View/Run handed on ended
    // without showing it; late: after its run had ended.
    void ViewRunNotShownBy(const std::string& document, const std::string& archive, bool late);

    std::string registryStore_;
    ArchiveHistory history_;
    std::string archive_;
    std::string listing_;  // the archive being listed
    arc::TArcType kind_ = arc::atNA;
    Totals listerTotals_;
    // The password the shown list was read with: extraction tries it first.
    std::string listPassword_;
    bool showEmptyDirs_ = false;
    ui::JobFace* face_ = nullptr;
    QMenu* popupMenu_ = nullptr;
    std::shared_ptr<platform::Job> job_;
    // What the running job does, and the rows a delete takes.
    enum class Run { None, List, Extract, Delete, ViewRun, Comments, New, Add } run_ = Run::None;
    std::vector<int> deleting_;
    bool extractedBefore_ = false;
    // Runs once the running job has ended and the window is idle again.
    std::function<void()> afterRun_;
    // Its extracted files stay while the program runs.
    std::shared_ptr<arc::TZipRun> zipRun_;
    // The tar a test unpacked, kept while it is listed.
    std::shared_ptr<UnpackedTar> shownTar_;
    // The writer chosen for the last new archive; the archive to list once
    // a New or Add has ended.
    Writer lastNewWriter_ = Writer::None;
    std::string listAfterRun_;
    bool startListing_ = false;  // the listing of the command line's archive
    // Closing: a run still going stops without a question or a box, and
    // nothing starts after it. Session end: no box at all from now on.
    bool closing_ = false;
    bool sessionEnding_ = false;
    // Boxes of the window thread go to the console (platform::showMessage).
    void BoxesToConsole(bool on);
    bool boxesToConsole_ = false;
};

}  // namespace telvo::zipman
