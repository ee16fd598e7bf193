/*
 * The main window of an archive manager: it lists an archive's entries and runs its commands (new,
 * add, delete, extract, test, view/run, comments) as background jobs through a JobFace. Each
 * command gathers settings from its dialog and the widgets above the list, sets run_ to the kind
 * of run and calls StartRun. The job's notices come back through OnNotice to OnListDone, OnRunEnd
 * and OnAddEnd, and its questions go through OnQuestion to the Answerer. The window holds one job
 * at a time in job_, which is what Busy reports. End handlers ask for a new listing through
 * listAfterRun_ or afterRun_, which the finished handler acts on once job_ is cleared.
 */
#include "archive/manager/ui/mainwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSettings>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/manager/choice.h"
#include "archive/manager/fileops.h"
#include "archive/formats/ziprun.h"
#include "archive/manager/cmdruns.h"
#include "archive/manager/ui/adddialogs.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/desktopapps.h"
#include "archive/manager/ui/dialogs.h"
#include "platform/hooks.h"
#include "common/text.h"
#include "platform/job.h"
#include "platform/registry.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/jobface.h"
#include "platform/ui/statusbar.h"

namespace telvo::zipman {

namespace {
// fromStdString reads the bytes as UTF-8; S is the reverse conversion through toStdString.
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Split on ";;" into separate name filters for the New and Open dialogs; the first one, zip only,
// is the one selected by default.
const char* const kFilter =
    "Zip Files (*.zip);;All Archives (*.zip *.rar *.gz *.bh *.lha *.cab *.tar *.ace *.arc *.jar);;All Files (*)";
// The same tooltip goes on every status bar panel, including the progress panel that takes the
// stop click.
constexpr const char* kStopHint = "Click when red to cancel operation";

}  // namespace

// --- error list --------------------------------------------------------------

TfrmErrorMsgs::TfrmErrorMsgs(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Error messages");
    auto* layout = new QVBoxLayout(this);
    list_ = new QTreeWidget(this);
    list_->setRootIsDecorated(false);
    list_->setAllColumnsShowFocus(true);
    // Six columns; the widths array and the loop bound below must keep the same count.
    list_->setHeaderLabels({"Classname", "Archive", "Filename", "Error #", "Error Message", "Extended Message"});
    const int widths[] = {80, 100, 100, 60, 150, 150};
    for (int i = 0; i < 6; ++i) list_->setColumnWidth(i, widths[i]);
    layout->addWidget(list_);
    resize(700, 260);
}

// Inserted at index 0, so the newest error is on top; an error code of 0 leaves its cell empty
// rather than showing "0".
void TfrmErrorMsgs::AddRow(const ErrorRow& row) {
    auto* item = new QTreeWidgetItem({Q(row.className), Q(row.archive), Q(row.fileName),
                                      row.code ? QString::number(row.code) : QString(), Q(row.message),
                                      Q(row.extended)});
    list_->insertTopLevelItem(0, item);
}

// Delete removes the current row and moves the selection to the row that took its place, or to the
// new last row. Example: with four rows, deleting index 3 leaves three rows and selects min(3, 2)
// = 2. With no current item, indexOfTopLevelItem gives -1 and nothing is removed.
void TfrmErrorMsgs::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Delete) {
        const int row = list_->indexOfTopLevelItem(list_->currentItem());
        if (row >= 0) {
            // takeTopLevelItem hands the item back to the caller, so it is deleted here.
            delete list_->takeTopLevelItem(row);
            const int count = list_->topLevelItemCount();
            if (count > 0) list_->setCurrentItem(list_->topLevelItem(std::min(row, count - 1)));
        }
        return;
    }
    QDialog::keyPressEvent(event);  // Esc closes
}

// --- main window ---------------------------------------------------------------

TfrmMain::TfrmMain(const StartRequest& start, std::string registryStore)
    : registryStore_(std::move(registryStore)) {
    setWindowTitle("TelvoZip");
    setObjectName("frmMain");
    // The commands reach their dialogs and message boxes only through these members, so each Exec
    // wrapper turns a dialog's exec result into the bool or value a command tests.
    ShowElapsedTime = [this](const std::string& text) { QMessageBox::information(this, windowTitle(), Q(text)); };
    ShowArchiveComment = [this](const std::string& comment) {
        TfrmComment viewer(this);
        viewer.SetComment(comment);
        viewer.exec();
    };
    ExecExtract = [](TfrmExtract& d) { return d.exec() == QDialog::Accepted; };
    ExecOverwrite = [](TfrmOverwrite& d) { return d.exec(); };
    ExecTest = [](TfrmTestArchive& d) { d.exec(); };
    ExecRunFile = [](TfrmRunFile& d) { return d.exec() == QDialog::Accepted; };
    ExecEditComments = [](TfrmEditComments& d) { return d.exec() == QDialog::Accepted; };
    ExecAddFiles = [](TfrmAddFiles& d) { return d.exec() == QDialog::Accepted; };
    ExecSplit = [](TfrmSplitArchive& d) { return d.exec() == QDialog::Accepted; };
    // Returns an empty string on cancel, which NewCommand takes as "do nothing"; the default
    // suffix adds ".zip" to a name typed without one.
    ChooseNewArchive = [this] {
        QFileDialog dialog(this, "New Archive...", QDir::currentPath());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setOption(QFileDialog::DontConfirmOverwrite);  // the command asks itself
        dialog.setDefaultSuffix("zip");
        dialog.setNameFilters(QString(kFilter).split(";;"));
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::string();
        return S(dialog.selectedFiles().front());
    };

    face_ = new ui::JobFace(this);
    // The JobFace's three signals carry a job's notices, its questions and its end back to this
    // window.
    connect(face_, &ui::JobFace::notice, this, [this](const platform::JobNotice& n) { OnNotice(n); });
    connect(face_, &ui::JobFace::question, this,
            [this](std::shared_ptr<platform::JobQuestion> q) { OnQuestion(std::move(q)); });
    // The order matters: job_ is cleared first so that Busy is false and DisplayFile, called from
    // afterRun_ or for listAfterRun_, can start the next listing. jobDone is emitted only if no
    // such listing was started; WaitForJob relies on that. Example: a comments run that wrote
    // something sets afterRun_ to relist, the listing starts here, and jobDone waits for the
    // listing's own end.
    connect(face_, &ui::JobFace::finished, this, [this](platform::JobStatus, const QString& message) {
        job_.reset();
        run_ = Run::None;
        SetBusy(false);
        if (!message.isEmpty())
            ErrorMsgs->AddRow(ErrorRow{"tarclister", listing_, "", 0, S(message), ""});
        // A closing window starts nothing after the run.
        if (auto after = std::exchange(afterRun_, nullptr); after && !closing_) after();
        if (!listAfterRun_.empty() && !closing_) DisplayFile(listAfterRun_);
        // Cleared even when the window is closing, so a later run does not list a stale path.
        listAfterRun_.clear();
        if (!Busy()) emit jobDone();
    });

    // The dialogs are made once and kept, so their fields carry over between commands;
    // ExtractCommand reads frmExtract's folder back on the next extract.
    ErrorMsgs = new TfrmErrorMsgs(this);
    frmExtract = new TfrmExtract(this);
    frmOverwrite = new TfrmOverwrite(this);
    frmTestArchive = new TfrmTestArchive(this);
    frmRunFile = new TfrmRunFile(this);
    frmUUEncode = new TfrmUUEncode(this);
    frmEditComments = new TfrmEditComments(this);
    // The windows' errors and prompts are the main window's.
    const Forwarding forward{[this](const platform::JobNotice& n) { OnNotice(n); },
                             [this](std::shared_ptr<platform::JobQuestion> q) { OnQuestion(std::move(q)); }};
    // Both job windows send their notices and questions through the main window's handlers, so
    // their errors land in ErrorMsgs and their prompts follow the closing_ rule in OnQuestion.
    frmTestArchive->forward = forward;
    frmUUEncode->forward = forward;
    // A tar that a test unpacked goes to the top of the history and is shown selected; TestCommand
    // removes it again if the user does not list it.
    connect(frmTestArchive, &TfrmTestArchive::tarUnpacked, this, [this](const QString& tar) {
        history_.Opened(S(tar));
        ShowHistory();
        ComboBox1->setCurrentIndex(0);
    });
    frmAddFiles = new TfrmAddFiles(this);
    frmSplitArchive = new TfrmSplitArchive(this);
    // BuildMenus must come before the list view is made, since its context menu handler uses
    // popupMenu_ and its double-click triggers actViewRun.
    BuildMenus();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 0);
    // BuildTop makes the combo box, mask edit and check box that the row below places; the labels
    // are made buddies so their Alt keys move focus to them.
    BuildTop();
    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel("&Archive:"));
    // itemAt(0) is the archive label just added.
    static_cast<QLabel*>(top->itemAt(0)->widget())->setBuddy(ComboBox1);
    top->addWidget(ComboBox1, 1);
    auto* maskLabel = new QLabel("&Mask:");
    maskLabel->setBuddy(Edit1);
    top->addWidget(maskLabel);
    top->addWidget(Edit1);
    top->addWidget(cbRecurseDirs);
    layout->addLayout(top);

    ListView1 = new TArcListView(central);
    layout->addWidget(ListView1, 1);
    setCentralWidget(central);
    connect(ListView1, &TArcListView::droppedFiles, this, [this](const QStringList& paths) { OpenDropped(paths); });
    setAcceptDrops(true);
    ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(ListView1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& at) { popupMenu_->popup(ListView1->viewport()->mapToGlobal(at)); });
    // Any change of selection shows the totals of the selected rows, mode 1 in DisplayTotals.
    connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { DisplayTotals(1); });
    connect(ListView1, &QAbstractItemView::doubleClicked, this, [this] { actViewRun->trigger(); });
    // The Delete key deletes the selected entries, as in a file manager;
    // only in the list, so that it keeps editing the boxes above it.
    auto* deleteKey = new QAction(ListView1);
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    connect(deleteKey, &QAction::triggered, this, [this] {
        // Checking isEnabled makes the key do nothing while busy or for a kind that cannot delete,
        // instead of reaching DeleteCommand's messages.
        if (actDelete->isEnabled()) actDelete->trigger();
    });
    ListView1->addAction(deleteKey);

    StatusBar1 = new ui::StatusBar(this);
    // Five text panels of fixed width, then a progress panel whose two bars OnNotice sets: index 0
    // per file, index 1 per archive.
    for (int w : {90, 90, 125, 150, 70}) StatusBar1->addPanel(w, kStopHint);
    Progress = StatusBar1->addProgressPanel(2, kStopHint);
    // A stop click with no job does nothing; after a cancel the status shows "Aborting..." until
    // the job's own notices and end replace it.
    connect(Progress, &ui::ProgressPanel::stopRequested, this, [this] {
        if (!job_) return;
        job_->cancel();
        StatusBar1->setSimpleMode(true);
        StatusBar1->setSimpleText("Aborting...");
    });
    setStatusBar(StatusBar1);
    StatusBar1->setSimpleMode(true);
    {
        QPalette p = StatusBar1->palette();
        p.setColor(QPalette::Window, skinloader::ContentColor());
        StatusBar1->setPalette(p);
        StatusBar1->setAutoFillBackground(true);
    }

    // The history is read from the store path given to the constructor and written back to it in
    // closeEvent.
    platform::Registry registry(registryStore_);
    history_.Load(registry);
    ShowHistory();
    // ShowHistory fills the combo and leaves its first item showing; clearing index and text makes
    // the window start with an empty archive box.
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText({});

    QSettings settings("Telvo", "TelvoZip");
    // restoreGeometry fails on the empty array returned when nothing was saved, and then a fixed
    // size is used.
    if (!restoreGeometry(settings.value("MainWindow/geometry").toByteArray())) resize(800, 500);
    setTabOrder(ComboBox1, Edit1);
    setTabOrder(Edit1, cbRecurseDirs);
    setTabOrder(cbRecurseDirs, ListView1);
    // No archive is loaded yet, so this leaves only the commands that need none enabled.
    UpdateCommands();

    if (start.open) {
        // The window's own caption wins over a start-up archive's name.
        startListing_ = true;
        DisplayFile(*start.open);
    }
    // A zero-delay timer runs NewCommand from the event loop, after the constructor has returned.
    if (start.newArchive) QTimer::singleShot(0, this, [this] { NewCommand(); });
}

// Restores normal message boxes if closeEvent or StopForSessionEnd left them going to the console.
TfrmMain::~TfrmMain() { BoxesToConsole(false); }

void TfrmMain::BuildMenus() {
    auto* file = menuBar()->addMenu("&File");
    // Each menu command calls a member; these actions are also used by the toolbar and the context
    // menu, so one enabled state serves all three.
    actNew = file->addAction("&New", this, [this] { NewCommand(); });
    actNew->setShortcut(QKeySequence::New);
    actOpen = file->addAction("&Open", this, [this] { OpenCommand(); });
    actOpen->setShortcut(Qt::Key_F2);
    actClose = file->addAction("&Close", this, [this] { CloseArchive(); });
    actSaveAs = file->addAction("Save &As...", this, [this] { SaveAsCommand(); });
    file->addSeparator();
    // Exit goes through close, so closeEvent still stops the job and saves history and geometry.
    file->addAction("E&xit", this, &QWidget::close);

    auto* action = menuBar()->addMenu("&Action");
    actAdd = action->addAction("&Add Files", this, [this] { AddCommand(); });
    actAdd->setShortcut(QKeySequence("Ctrl+A"));
    actDelete = action->addAction("&Delete", this, [this] { DeleteCommand(); });
    actExtract = action->addAction("&Extract", this, [this] { ExtractCommand(); });
    actExtract->setShortcut(QKeySequence("Ctrl+E"));
    // Refresh relists the archive shown now with the current mask and recurse setting.
    actRefresh = action->addAction("&Refresh", this, [this] {
        if (!archive_.empty()) DisplayFile(archive_);
    });
    actRefresh->setShortcut(QKeySequence("Ctrl+R"));
    action->addSeparator();
    actRename = action->addAction("Re&name Archive", this, [this] { RenameCommand(); });
    actTest = action->addAction("&Test Archive...", this, [this] { TestCommand(); });
    actTest->setShortcut(QKeySequence("Ctrl+T"));
    action->addSeparator();
    actEncode = action->addAction("&UUEncode...", this, [this] { EncodeCommand(); });
    // View/Run and the comment command are not in a menu: they are reached by the toolbar, the
    // context menu and double-click.
    actViewRun = new QAction("&View / Run", this);
    connect(actViewRun, &QAction::triggered, this, [this] { ViewRunCommand(); });
    actComment = new QAction("Add/Edit file comment", this);
    connect(actComment, &QAction::triggered, this, [this] { CommentCommand(); });

    auto* view = menuBar()->addMenu("&View");
    actBlankDirs = view->addAction("&Blank Directories");
    actBlankDirs->setCheckable(true);
    // Toggling relists the archive, since empty directories are included or left out by the
    // lister, not by the view.
    connect(actBlankDirs, &QAction::toggled, this, [this](bool on) {
        showEmptyDirs_ = on;
        if (!archive_.empty()) DisplayFile(archive_);
    });
    actSort = view->addAction("&Sort", this, [this] {
        QMessageBox::information(this, windowTitle(), "Click on the column headers");
    });
    actElapsed = view->addAction("Display &ElapsedTime");
    actElapsed->setCheckable(true);

    // A command placed straight on the menu bar; it only shows and raises the error list, which
    // keeps its rows while hidden.
    actErrors = menuBar()->addAction("Error &Messages", this, [this] {
        ErrorMsgs->show();
        ErrorMsgs->raise();
    });

    auto* tools = addToolBar("MyTools");
    tools->setObjectName("MyTools");
    tools->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // Each toolbar button is its own action with text and hint for the toolbar, tied to a menu
    // action rather than sharing it.
    struct Button {
        QAction* action;
        const char* text;
        const char* hint;
        QStyle::StandardPixmap icon;
    } buttons[] = {
        {actNew, "New", "Create a new archive", QStyle::SP_FileIcon},
        {actOpen, "Open", "Open an existing archive", QStyle::SP_DialogOpenButton},
        {actAdd, "Add", "Add files to the archive", QStyle::SP_FileDialogNewFolder},
        {actExtract, "Extract", "Extract files from the archive", QStyle::SP_DialogSaveButton},
        {actViewRun, "View/Run", "View/Run files from the archive", QStyle::SP_FileDialogContentsView},
        {actTest, "Test", "Test files in the archive", QStyle::SP_DialogApplyButton},
    };
    for (const Button& b : buttons) {
        QAction* tool = tools->addAction(style()->standardIcon(b.icon), b.text);
        tool->setToolTip(b.hint);
        // The tool button follows its menu command.
        connect(tool, &QAction::triggered, b.action, &QAction::trigger);
        connect(b.action, &QAction::enabledChanged, tool, &QAction::setEnabled);
        // enabledChanged fires only on a change, so the button takes the menu action's state once
        // here.
        tool->setEnabled(b.action->isEnabled());
    }

    // The context menu reuses the same actions, so it is enabled and disabled along with the
    // menus.
    auto* popup = new QMenu(this);
    popup->addAction(actAdd);
    popup->addAction(actDelete);
    popup->addAction(actExtract);
    popup->addAction(actRefresh);
    popup->addSeparator();
    popup->addAction(actComment);
    popup->addAction(actTest);
    popup->addAction(actViewRun);
    popupMenu_ = popup;
}

void TfrmMain::BuildTop() {
    // Made without a parent; the constructor's layout takes ownership when it adds them.
    ComboBox1 = new QComboBox;
    ComboBox1->setEditable(true);
    // NoInsert keeps typed paths out of the list; only history_ decides its items, through
    // ShowHistory.
    ComboBox1->setInsertPolicy(QComboBox::NoInsert);
    ComboBox1->setMinimumContentsLength(30);
    // Choosing an item and pressing Enter in the edit both open what the box shows.
    connect(ComboBox1, qOverload<int>(&QComboBox::activated), this, [this] { HistoryChosen(); });
    connect(ComboBox1->lineEdit(), &QLineEdit::returnPressed, this, [this] { HistoryChosen(); });
    // The mask starts as "*.*"; an emptied mask is read as "*.*" wherever it is used.
    Edit1 = new QLineEdit("*.*");
    Edit1->setMaximumWidth(140);
    connect(Edit1, &QLineEdit::returnPressed, this, [this] { MaskEntered(); });
    cbRecurseDirs = new QCheckBox("Recurse Folders");
    cbRecurseDirs->setChecked(true);
}

// A job is running exactly while job_ is set: StartRun sets it and the finished handler clears it.
bool TfrmMain::Busy() const { return job_ != nullptr; }

void TfrmMain::UpdateCommands() {
    // EnableMenus decides the commands that depend on the archive kind; the others need only an
    // idle window, and Close and Refresh also need an archive shown.
    const Enabling e = EnableMenus(kind_, Busy());
    const bool idle = !Busy();
    actNew->setEnabled(idle);
    actOpen->setEnabled(idle);
    ComboBox1->setEnabled(idle);
    actClose->setEnabled(idle && !archive_.empty());
    actRefresh->setEnabled(idle && !archive_.empty());
    actBlankDirs->setEnabled(idle);
    actSort->setEnabled(e.close);
    actDelete->setEnabled(e.remove);
    actExtract->setEnabled(e.extract);
    actSaveAs->setEnabled(e.close);
    actRename->setEnabled(e.close);
    actAdd->setEnabled(e.add);
    actTest->setEnabled(e.test);
    actViewRun->setEnabled(e.extract);
    actComment->setEnabled(e.comment);
}

// Called with true only after job_ is set, so UpdateCommands sees the window as busy.
void TfrmMain::SetBusy(bool busy) {
    if (busy) {
        Progress->start();
        ListView1->setCursor(Qt::BusyCursor);
    } else {
        Progress->finish();
        ListView1->unsetCursor();
    }
    UpdateCommands();
}

void TfrmMain::ShowHistory() {
    // Clearing the combo also resets its current index and edit text, so callers set the selection
    // afterwards.
    ComboBox1->clear();
    for (const std::string& item : history_.Items()) ComboBox1->addItem(Q(item));
}

// Requests while busy or with an empty path are dropped without a word, which is why end handlers
// defer their listings through listAfterRun_ and afterRun_.
void TfrmMain::DisplayFile(const std::string& path) {
    if (Busy() || path.empty()) return;
    ListSettings s;
    s.archive = path;
    const std::string mask = Trim(S(Edit1->text()));
    s.fileSpec = {mask.empty() ? "*.*" : mask};
    s.recurseDirs = cbRecurseDirs->isChecked();
    s.showEmptyDirs = showEmptyDirs_;
    // listing_ holds the path being read; archive_ changes to it only when the listing ends, in
    // OnListDone.
    listing_ = path;
    ListView1->Model()->Clear();
    StatusBar1->setSimpleMode(true);
    StatusBar1->setSimpleText("Reading: " + Q(arc::FileOf(path)));
    run_ = Run::List;
    // The settings are captured by value, since the job outlives this call.
    StartRun([s](platform::JobContext& ctx) { RunListing(s, ctx); });
}

void TfrmMain::StartRun(platform::JobRunner::Operation operation) {
    job_ = face_->start(std::move(operation));
    SetBusy(true);
}

// Nothing selected, or no archive, gets an information box rather than silence.
void TfrmMain::DeleteCommand() {
    const std::vector<int> selected = ListView1->SelectedRows();
    if (selected.empty() || archive_.empty()) {
        platform::showMessage(platform::MessageKind::Information, kNoFilesToDelete);
        return;
    }
    // The confirmation is asked only when idle, and before the kind's writer is checked.
    if (Busy() || platform::showMessage(platform::MessageKind::Confirmation, kConfirmDelete) !=
                      platform::MessageAnswer::Yes)
        return;
    if (WriterFor(kind_) == Writer::None) {
        platform::showMessage(platform::MessageKind::Information, kCompressNotSupported);
        return;
    }
    DeleteSettings s;
    s.archive = archive_;
    s.kind = kind_;
    // The rows are sent as entry paths; deleting_ keeps the row numbers so OnRunEnd can remove the
    // same rows from the model without relisting.
    for (int row : selected) s.entries.push_back(ListView1->Model()->Rows()[size_t(row)].Path());
    deleting_ = selected;
    run_ = Run::Delete;
    StatusBar1->setSimpleMode(true);
    StartRun([s](platform::JobContext& ctx) { RunDelete(s, ctx); });
}

void TfrmMain::ExtractCommand() {
    // Focus goes back to the mask first, so it returns there whichever way the command ends.
    Edit1->setFocus();
    if (archive_.empty() || Busy()) return;
    if (ExtractorFor(kind_) == Extractor::None) {
        platform::showMessage(platform::MessageKind::Information, kExtractNotSupported);
        return;
    }
    const std::vector<int> selected = ListView1->SelectedRows();
    // The folder list starts at the archive's folder the first time.
    const std::string folder = extractedBefore_ && !S(frmExtract->Edit1->text()).empty()
                                   ? S(frmExtract->Edit1->text())
                                   : arc::FolderOf(archive_);
    frmExtract->Prepare(folder, !selected.empty());
    if (!ExecExtract(*frmExtract)) return;
    // The dialog was told whether rows are selected; choosing "selected files" with none selected
    // starts nothing.
    if (!frmExtract->AllFiles() && selected.empty()) return;
    extractedBefore_ = true;
    ExtractSettings s;
    s.archive = archive_;
    s.kind = kind_;
    const std::string mask = Trim(S(Edit1->text()));
    s.mask = mask.empty() ? "*.*" : mask;
    frmExtract->Apply(s);
    // A password found while listing is passed on, so the extract does not ask for it again.
    if (!listPassword_.empty()) s.passwords = {listPassword_};
    if (!frmExtract->AllFiles())
        for (int row : selected) s.entries.push_back(ListView1->Model()->Rows()[size_t(row)].Path());
    run_ = Run::Extract;
    StatusBar1->setSimpleMode(true);
    StartRun([s](platform::JobContext& ctx) { RunExtract(s, false, ctx); });
}

void TfrmMain::NewCommand() {
    Edit1->setFocus();
    if (Busy()) return;
    const std::string name = ChooseNewArchive();
    if (name.empty()) return;
    // The extract dialog starts at the new archive's folder again.
    extractedBefore_ = false;
    const bool exists = arc::FileExists(name);
    // The second argument tells the text whether NotAFileReason found nothing to object to in the
    // existing path.
    if (exists && platform::showMessage(platform::MessageKind::Confirmation,
                                        OverwriteArchiveText(arc::FileOf(name), arc::NotAFileReason(name).empty())) !=
                      platform::MessageAnswer::Yes) {
        // Declining the overwrite lists the existing archive instead of making a new one.
        DisplayFile(name);
        return;
    }
    // The old listing is taken out of view before the dialog; on cancel the previous archive is
    // listed again if it still exists.
    ListView1->Model()->Clear();
    frmAddFiles->Prepare(name, arc::atNA, lastNewWriter_, S(QDir::currentPath()));
    const bool ok = ExecAddFiles(*frmAddFiles);
    // The choice carries to the next new archive, also when cancelled.
    lastNewWriter_ = frmAddFiles->Chosen();
    if (!ok) {
        if (!archive_.empty() && arc::FileExists(archive_)) DisplayFile(archive_);
        return;
    }
    AddSettings s = frmAddFiles->Settings();
    s.isNew = true;
    // replaceExisting is set only when the user agreed above to overwrite an existing file.
    s.replaceExisting = exists;
    s.translateOemChar = true;
    run_ = Run::New;
    StatusBar1->setSimpleMode(true);
    StartRun([s](platform::JobContext& ctx) { RunAdd(s, ctx); });
}

void TfrmMain::AddCommand() {
    Edit1->setFocus();
    if (Busy()) return;
    if (archive_.empty()) {
        platform::showMessage(platform::MessageKind::Information, kOpenBeforeAdding);
        return;
    }
    if (WriterFor(kind_) == Writer::None) {
        // A kind that compresses but has no writer here (gzip) says nothing.
        if (!arc::CanCompress(kind_)) platform::showMessage(platform::MessageKind::Information, kCompressNotSupported);
        return;
    }
    // A cabinet's writer makes it anew: what it holds would be lost.
    if (!EnableMenus(kind_, false).add) {
        platform::showMessage(platform::MessageKind::Information, kAddWouldReplace);
        return;
    }
    // Zip archives are written by the splitter; the kind shown stays the
    // one the file is.
    frmAddFiles->Prepare(archive_, KindAfterWrite(kind_), lastNewWriter_, S(QDir::currentPath()));
    if (!ExecAddFiles(*frmAddFiles)) return;
    AddSettings s = frmAddFiles->Settings();
    // An add with no file specification starts nothing and says nothing.
    if (s.fileSpec.empty()) return;
    run_ = Run::Add;
    StatusBar1->setSimpleMode(true);
    StartRun([s](platform::JobContext& ctx) { RunAdd(s, ctx); });
}

void TfrmMain::OnAddEnd(const AddEnd& end) {
    // As New's No at its start: the archive is shown as it is.
    if (end.kept) {
        // Stored, not listed: this runs while job_ is still set, so DisplayFile would drop it; the
        // finished handler lists it.
        listAfterRun_ = end.archive;
        return;
    }
    if (end.trashFailed) {
        // Nothing was written: the archive shown before, which New took out
        // of view, is shown again as it is on disk.
        if (!archive_.empty() && arc::FileExists(archive_)) listAfterRun_ = archive_;
        platform::showMessage(platform::MessageKind::Error,
                              NotWrittenText(end.archive, true, end.reasons) + "\n\n" + kEarlierKept);
        return;
    }
    // What to list is settled before the box: the box runs the window's
    // events, and the run's end, which lists it, may arrive under it.
    if (run_ == Run::New) {
        // A gzip run writes a file per source, not one archive.
        if (arc::FileExists(end.archive)) {
            listAfterRun_ = end.archive;
        } else {
            // Nothing of the archive shown before is in view any more.
            CloseArchive();
            setWindowTitle({});
        }
        if (!end.folder.empty()) {
            // gZip writes a file per source in its Default Folder, not the
            // archive named: the box says where, and none written is an error.
            platform::showMessage(end.count == 0             ? platform::MessageKind::Error
                                  : end.notWritten.empty() ? platform::MessageKind::Information
                                                           : platform::MessageKind::Warning,
                                  PerFileEndText(end));
        } else if (end.count > 0 || !end.notWritten.empty()) {
            platform::showMessage(
                end.notWritten.empty() ? platform::MessageKind::Information : platform::MessageKind::Warning,
                FilesCompressedText(end.count, end.notWritten));
        } else {
            std::string text = NotWrittenText(end.archive, true, end.reasons);
            if (end.earlier != AddEnd::Earlier::None)
                text += std::string("\n\n") + (end.earlier == AddEnd::Earlier::PutBack ? kEarlierPutBack : kEarlierInTrash);
            platform::showMessage(platform::MessageKind::Error, text);
        }
    } else if (run_ == Run::Add) {
        // The archive is relisted only when something was added, so a failed add leaves the
        // current rows and totals in view.
        if (end.count > 0) listAfterRun_ = end.archive;
        // The count alone says nothing of a write that failed.
        const bool failed = end.count == 0 && !end.reasons.empty();
        std::string text = FilesAddedText(end.count, end.notWritten);
        if (failed) text += "\n\n" + NotWrittenText(end.archive, false, end.reasons);
        platform::showMessage(failed || !end.notWritten.empty() ? platform::MessageKind::Warning
                                                                : platform::MessageKind::Information,
                              text);
        StatusBar1->setSimpleText({});
        // Mode 2 sums the rows in the list with an empty selection instead of using the lister's
        // totals.
        DisplayTotals(2);
    }
}

void TfrmMain::RenameCommand() {
    Edit1->setFocus();
    if (archive_.empty() || Busy()) return;
    bool ok = false;
    // The current path is both the prompt and the starting text, so the user edits the full path;
    // surrounding spaces are trimmed.
    const QString to = QInputDialog::getText(this, "Rename current archive...", Q(archive_), QLineEdit::Normal,
                                             Q(archive_), &ok)
                           .trimmed();
    if (!ok || to.isEmpty()) return;
    // RenameArchive returns an error text, empty on success.
    const std::string error = RenameArchive(archive_, S(to));
    if (!error.empty()) {
        platform::showMessage(platform::MessageKind::Error, "The archive was not renamed. " + error);
        return;
    }
    // Listing the new name is what moves archive_, the title and the history to it, in OnListDone.
    DisplayFile(S(to));
}

void TfrmMain::SaveAsCommand() {
    if (archive_.empty() || Busy()) return;
    QFileDialog dialog(this, "Save As", Q(archive_));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Qt's overwrite question is turned off because the code asks its own below, and only after
    // the same-file check.
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    dialog.selectFile(Q(archive_));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string to = S(dialog.selectedFiles().front());
    // Saving onto the archive itself does nothing and says nothing.
    if (SameFile(archive_, to)) return;
    if (arc::FileExists(to) &&
        platform::showMessage(platform::MessageKind::Confirmation, "Archive already exists... overwrite?") !=
            platform::MessageAnswer::Yes)
        return;
    // SaveArchiveAs returns an error text, empty on success; the original stays listed on failure.
    const std::string error = SaveArchiveAs(archive_, to);
    if (!error.empty()) {
        platform::showMessage(platform::MessageKind::Error, "The archive was not copied; " + archive_ +
                                                                " is kept as it was. " + error);
        return;
    }
    DisplayFile(to);
}

void TfrmMain::TestCommand() {
    Edit1->setFocus();
    // TesterRuns rules out kinds that cannot be tested; for those the command does nothing.
    if (archive_.empty() || Busy() || !TesterRuns(kind_)) return;
    std::vector<std::string> selected;
    for (int row : ListView1->SelectedRows()) selected.push_back(ListView1->Model()->Rows()[size_t(row)].Path());
    const std::string mask = Trim(S(Edit1->text()));
    frmTestArchive->Prepare(archive_, selected, mask.empty() ? "*.*" : mask);
    ExecTest(*frmTestArchive);
    // Only the tar this test unpacked is offered, and only it may go.
    const std::shared_ptr<UnpackedTar> tar = frmTestArchive->Unpacked();
    if (!tar || !arc::KindHas(kind_, arc::ktTarInside)) return;
    if (platform::showMessage(platform::MessageKind::Confirmation, DisplayTarText(tar->Path())) ==
        platform::MessageAnswer::Yes) {
        // shownTar_ keeps the shared pointer to the tar while it is listed.
        shownTar_ = tar;
        DisplayFile(tar->Path());
        return;
    }
    // When declined, the tar file is deleted and its history entry, which tarUnpacked added, is
    // removed; findText gives -1 and a blank box if the archive is not in the history.
    tar->Delete();
    history_.Remove(tar->Path());
    ShowHistory();
    ComboBox1->setCurrentIndex(ComboBox1->findText(Q(archive_)));
}

void TfrmMain::ViewRunCommand() {
    Edit1->setFocus();
    const std::vector<int> selected = ListView1->SelectedRows();
    if (archive_.empty() || Busy() || selected.empty()) return;
    // The focused row is used if it is selected, otherwise the first selected row. Example: rows 2
    // and 5 selected with focus on 5 gives 5; focus on unselected row 7 gives 2.
    const int row = ListView1->currentIndex().isValid() && ListView1->selectionModel()->isRowSelected(
                                                               ListView1->currentIndex().row(), {})
                        ? ListView1->currentIndex().row()
                        : selected.front();
    const EntryRow& entry = ListView1->Model()->Rows()[size_t(row)];
    frmRunFile->Prepare(entry.Path(), entry.program);
    if (!ExecRunFile(*frmRunFile)) return;
    // One TZipRun is made on first use and shared by every later view/run job.
    if (!zipRun_) zipRun_ = std::make_shared<arc::TZipRun>();
    ViewRunSettings s = frmRunFile->Settings(archive_);
    s.canOpen = [](const std::string& document) { return DesktopCanOpen(Q(document)); };
    // From the opener's watcher thread: told on the window's.
    s.notShownLater = [window = QPointer<TfrmMain>(this), archive = archive_](const std::string& document) {
        QCoreApplication* app = QCoreApplication::instance();
        if (!app) return;
        QMetaObject::invokeMethod(
            app,
            [window, document, archive] {
                if (window) window->ViewRunNotShownBy(document, archive, true);
            },
            Qt::QueuedConnection);
    };
    run_ = Run::ViewRun;
    StatusBar1->setSimpleMode(true);
    // The job captures its own shared pointer to the TZipRun, so it stays alive for the whole run.
    StartRun([run = zipRun_, s](platform::JobContext& ctx) { RunViewRun(*run, s, ctx); });
}

void TfrmMain::EncodeCommand() {
    // Modeless: the encoder runs its own job, its notices reach this window through forward, and
    // closeEvent closes it if running.
    frmUUEncode->Prepare(archive_);
    frmUUEncode->show();
    frmUUEncode->raise();
    frmUUEncode->activateWindow();
}

void TfrmMain::CommentCommand() {
    Edit1->setFocus();
    if (archive_.empty() || Busy()) return;
    const QModelIndex current = ListView1->currentIndex();
    // The focused row's entry is passed for the dialog to start on; with no valid current index an
    // empty path is passed.
    const std::string focused =
        current.isValid() ? ListView1->Model()->Rows()[size_t(current.row())].Path() : std::string();
    frmEditComments->Prepare(archive_, kind_, focused);
    if (!ExecEditComments(*frmEditComments)) return;
    const CommentChanges changes = frmEditComments->Changes();
    // Unchanged comments start no job.
    if (changes.Empty()) return;
    run_ = Run::Comments;
    StatusBar1->setSimpleMode(true);
    StatusBar1->setSimpleText("Writing comments...");
    StartRun([changes](platform::JobContext& ctx) { RunCommitComments(changes, ctx); });
}

// run_ is still set here: the end notice arrives before the finished signal clears it.
void TfrmMain::OnRunEnd(const RunEnd& end) {
    if (run_ == Run::Delete) {
        if (end.count > 0) {
            // The deleted rows are dropped from the model directly, and the lister's totals are
            // recomputed from the rows left.
            ListView1->Model()->RemoveRows(deleting_);
            listerTotals_ = SumRows(ListView1->Model()->Rows(), {});
            platform::showMessage(platform::MessageKind::Information, DeletedText(end.count));
        } else {
            platform::showMessage(platform::MessageKind::Error, NotWrittenText(archive_, false, end.reasons));
        }
        deleting_.clear();
        // A delete that emptied the archive may leave no file, and then the title is cleared.
        if (!arc::FileExists(archive_)) setWindowTitle({});
        StatusBar1->setSimpleText({});
        DisplayTotals(2);
    } else if (run_ == Run::Extract) {
        platform::showMessage(
            end.failures.empty() ? platform::MessageKind::Information : platform::MessageKind::Warning,
            ExtractEndText(end));
        DisplayTotals(0);
    } else if (run_ == Run::ViewRun) {
        StatusBar1->setSimpleText(end.count > 0 ? QString() : "Nothing was started from " + Q(arc::FileOf(archive_)) + ".");
    } else if (run_ == Run::Comments) {
        if (end.count > 0) {
            // Deferred: job_ is still set, so a direct DisplayFile would be dropped; the finished
            // handler runs this and relists.
            afterRun_ = [this] { DisplayFile(archive_); };
        } else {
            // Stopped, or refused: the archive is as it was, and so are its totals.
            StatusBar1->setSimpleText({});
            DisplayTotals(0);
        }
    }
}

void TfrmMain::OnNotice(const platform::JobNotice& notice) {
    // What the main window's jobs send, and what its windows pass on.
    using MainNotices = std::variant<ListBegin, ListRows, ErrorRow, ListEnd, RunProgress, RunStatus, RunEnd, AddEnd,
                                     ViewRunNoProgram, ViewRunNotShown>;
    // Notices of any other type are left unvisited by this handler.
    platform::visitNotice<MainNotices>(
        notice,
        platform::Overloaded{
            [](const ListBegin&) {},  // the kind is taken from ListEnd
            [this](const ListRows& rows) {
                // Read before AddRows, so only the first batch of a listing forces a repaint.
                const bool first = ListView1->Model()->rowCount() == 0;
                ListView1->Model()->AddRows(rows.rows);
                // Shown now, not after the batches already queued behind them.
                if (first) ListView1->viewport()->repaint();
            },
            [this](const ErrorRow& error) { ErrorMsgs->AddRow(error); },
            [this](const ListEnd& end) { OnListDone(end); },
            [this](const RunProgress& p) {
                Progress->setValue(0, p.byFile);
                Progress->setValue(1, p.byArchive);
            },
            [this](const RunStatus& status) {
                StatusBar1->setSimpleMode(true);
                StatusBar1->setSimpleText(Q(status.text));
            },
            [this](const RunEnd& done) { OnRunEnd(done); },
            [this](const AddEnd& added) { OnAddEnd(added); },
            [](const ViewRunNoProgram& refused) {
                const QString path = Q(refused.document);
                platform::showMessage(
                    platform::MessageKind::Warning,
                    S(QString("No program is set to open files of type \"%1\", so %2 was not opened. "
                              "Choose a program for this type in the desktop's settings.")
                          .arg(DesktopTypeName(path), QFileInfo(path).fileName())));
            },
            [this](const ViewRunNotShown& failed) { ViewRunNotShownBy(failed.document, archive_, false); }});
}

void TfrmMain::ViewRunNotShownBy(const std::string& document, const std::string& archive, bool late) {
    // Reached from OnNotice during a run, with late false, or from the watcher's queued call after
    // it, with late true.
    const QString path = Q(document);
    platform::showMessage(
        platform::MessageKind::Warning,
        S(QString("The program set to open files of type \"%1\" could not be started, so %2 was not opened. "
                  "Check the program chosen for this type in the desktop's settings.")
              .arg(DesktopTypeName(path), QFileInfo(path).fileName())));
    // A run still going sets the status bar at its end.
    if (late && !Busy() && archive == archive_) {
        StatusBar1->setSimpleMode(true);
        StatusBar1->setSimpleText("Nothing was started from " + Q(arc::FileOf(archive)) + ".");
    }
}

void TfrmMain::OnListDone(const ListEnd& end) {
    // archive_ takes the listed path even when the listing failed, so commands act on what is in
    // view.
    archive_ = listing_;
    // What the file is: a zip the splitter wrote as one volume is a zip.
    kind_ = end.kind;
    listerTotals_ = end.totals;
    listPassword_ = end.password;
    if (arc::IsArchiveType(kind_)) {
        history_.Opened(archive_);
        ShowHistory();
        ComboBox1->setCurrentIndex(0);
        // std::exchange clears startListing_, so only the start-up archive's first listing keeps
        // the plain caption; later ones show the path.
        setWindowTitle(std::exchange(startListing_, false) ? QString("TelvoZip") : Q(archive_));
    } else {
        setWindowTitle({});
    }
    DisplayTotals(0);
    // After a failure the path stays in the edit box without a history entry, and the status text
    // replaces the totals shown just above.
    if (!end.failure.empty()) {
        // The path stays in view, not in the history, and the status bar
        // says why the list is empty.
        ComboBox1->setCurrentIndex(-1);
        ComboBox1->setEditText(Q(listing_));
        StatusBar1->setSimpleMode(true);
        StatusBar1->setSimpleText(Q(end.failure));
    }
    if (!end.passwordFailure.empty()) platform::showMessage(platform::MessageKind::Warning, end.passwordFailure);
    ListView1->setFocus();
}

// Mode 0 shows the lister's totals with the file count taken from the rows in view; mode 1 sums
// the selected rows; mode 2 sums with an empty selection. Modes 0 and 1 fall back to 0 when
// nothing is selected.
void TfrmMain::DisplayTotals(int mode) {
    const std::vector<int> selected = ListView1->SelectedRows();
    if (mode != 2 && selected.empty()) mode = 0;
    Totals t;
    if (mode == 0) {
        t = listerTotals_;
        t.files = ListView1->Model()->rowCount();
    } else {
        t = SumRows(ListView1->Model()->Rows(), mode == 1 ? selected : std::vector<int>{});
    }
    const std::vector<std::string> panels = StatusPanels(kind_, t);
    for (size_t i = 0; i < panels.size(); ++i) StatusBar1->setPanelText(int(i), Q(panels[i]));
    // Leaving simple mode brings the panels back in place of the single status text.
    StatusBar1->setSimpleMode(false);
}

// One call per question type; each gives the answer, or nothing to decline.
struct TfrmMain::Answerer {
    // The window whose dialogs, boxes and list the answers use.
    TfrmMain& w;

    // Only shown; the question needs an acknowledgement, not a choice.
    platform::Acknowledged operator()(const ArchiveCommentQuestion& q) const {
        w.ShowArchiveComment(q.comment);
        return {};
    }
    bool operator()(const CorruptHeaderQuestion&) const {
        return QMessageBox::information(&w, w.windowTitle(), "Header error... (missing or corrupt)\n\nContinue?",
                                        QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    }
    // Cancel gives nullopt, which OnQuestion turns into a decline.
    std::optional<std::string> operator()(const NextVolumeQuestion& q) const {
        bool ok = false;
        const QString name = QInputDialog::getText(&w, Q(arc::FileOf(q.volumeName)),
                                                   "Volume ID: " + QString::number(q.volumeId), QLineEdit::Normal,
                                                   Q(q.volumeName), &ok);
        if (!ok) return std::nullopt;
        return S(name);
    }
    OverwriteReply operator()(const OverwriteQuestion& q) const {
        // The entry's date is the one the list shows: the lister read the same header.
        OverwriteQuestion asked = q;
        if (asked.entryDate == 0)
            for (const EntryRow& row : w.ListView1->Model()->Rows())
                if (row.Path() == asked.entry) {
                    asked.entryDate = row.date;
                    break;
                }
        w.frmOverwrite->Fill(asked);
        // Reply turns the dialog's exec result into the reply the job expects.
        return w.frmOverwrite->Reply(w.ExecOverwrite(*w.frmOverwrite));
    }
    std::optional<std::string> operator()(const PasswordQuestion& q) const {
        QInputDialog box(&w);
        PreparePasswordBox(box, q);
        // A cancelled password box returns nullopt, and the job is declined.
        if (box.exec() != QDialog::Accepted) return std::nullopt;
        return S(box.textValue());
    }
    bool operator()(const ReplaceQuestion& q) const {
        return platform::showMessage(platform::MessageKind::Confirmation, q.text) == platform::MessageAnswer::Yes;
    }
    bool operator()(const DriveRetryQuestion& q) const {
        return platform::showMessage(platform::MessageKind::Confirmation, q.text) == platform::MessageAnswer::Yes;
    }
    bool operator()(const NonWriteableQuestion& q) const {
        return platform::showMessage(platform::MessageKind::Confirmation, NonWriteableText(q.archive)) ==
               platform::MessageAnswer::Yes;
    }
    std::optional<std::string> operator()(const RenameDupeQuestion& q) const {
        bool ok = false;
        const QString name = QInputDialog::getText(&w, "OnRenameDupeFile event",
                                                   "File exists... rename existing file as:", QLineEdit::Normal,
                                                   Q(q.fileName), &ok);
        // Cancel returns nullopt; accepted text is returned as typed, even if empty.
        if (!ok) return std::nullopt;
        return S(name);
    }
    FileExistsReply operator()(const FileExistsQuestion& q) const {
        QMessageBox box(QMessageBox::Question, w.windowTitle(), Q(FileExistsText(q.fileName)),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ignore, &w);
        const auto r = box.exec();
        // Yes overwrites, Ignore ignores, No skips; Cancel, or closing the box, cancels.
        return r == QMessageBox::Yes      ? FileExistsReply::Overwrite
               : r == QMessageBox::Ignore ? FileExistsReply::Ignore
               : r == QMessageBox::No     ? FileExistsReply::Skip
                                          : FileExistsReply::Cancel;
    }
    std::optional<SplitReply> operator()(const SplitQuestion& q) const {
        w.frmSplitArchive->Fill(q);
        if (!w.ExecSplit(*w.frmSplitArchive)) return std::nullopt;
        return w.frmSplitArchive->Reply();
    }
    // Elapsed time is shown only while its View menu item is checked; the locale's group separator
    // is passed for the byte count.
    platform::Acknowledged operator()(const RunElapsed& q) const {
        if (w.actElapsed->isChecked())
            w.ShowElapsedTime(
                ElapsedTimeText(q.seconds, q.fromLister, q.totalBytes, S(QLocale().groupSeparator())));
        return {};
    }
    bool operator()(const ExtractNestedTarQuestion& q) const {
        return platform::showMessage(platform::MessageKind::Confirmation, NestedTarText(q.fileName)) ==
               platform::MessageAnswer::Yes;
    }
    // Only OK continues; Cancel or closing the box returns false.
    bool operator()(const DiskQuestion& q) const {
        return QMessageBox::information(&w, w.windowTitle(), Q(q.text), QMessageBox::Ok | QMessageBox::Cancel) ==
               QMessageBox::Ok;
    }
};

void TfrmMain::OnQuestion(std::shared_ptr<platform::JobQuestion> question) {
    // A closing window asks nothing: the run it stops takes the declined
    // answer, which keeps what is on disk.
    if (closing_ || !platform::answerWith<Questions>(*question, Answerer{*this})) question->decline();
}

void TfrmMain::OpenDropped(const QStringList& paths) {
    // Only the first dropped path is opened.
    if (!Busy() && !paths.isEmpty()) DisplayFile(S(paths.front()));
}

void TfrmMain::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags with URLs are accepted; dragMoveEvent must accept too, or the drop is refused
    // once the pointer moves.
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TfrmMain::dropEvent(QDropEvent* event) {
    // The paths are read before the drop is accepted and passed to the same opener the list view's
    // drops use.
    const QStringList paths = TArcListView::DroppedPaths(*event->mimeData());
    event->acceptProposedAction();
    OpenDropped(paths);
}

void TfrmMain::OpenCommand() {
    Edit1->setFocus();
    QFileDialog dialog(this, "Open Archive...", QString());
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(QString(kFilter).split(";;"));
    // The dialog starts in the current archive's folder when one is shown.
    if (!archive_.empty()) dialog.setDirectory(QFileInfo(Q(archive_)).absolutePath());
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        DisplayFile(S(dialog.selectedFiles().front()));
    else
        setWindowTitle({});
}

// Resets every piece of archive state that OnListDone sets; it stops no job, and its action is
// disabled while busy.
void TfrmMain::CloseArchive() {
    archive_.clear();
    kind_ = arc::atNA;
    listerTotals_ = {};
    listPassword_.clear();
    ListView1->Model()->Clear();
    setWindowTitle("TelvoZip");
    StatusBar1->setSimpleMode(true);
    StatusBar1->setSimpleText({});
    ComboBox1->setCurrentIndex(-1);
    ComboBox1->setEditText({});
    UpdateCommands();
}

void TfrmMain::HistoryChosen() {
    const QString text = ComboBox1->currentText().trimmed();
    // An empty archive box opens nothing and moves focus to the mask.
    if (text.isEmpty()) {
        Edit1->setFocus();
        return;
    }
    DisplayFile(S(text));
}

void TfrmMain::MaskEntered() {
    // A new mask relists the current archive; with none shown it only says so.
    if (archive_.empty()) {
        QMessageBox::information(this, windowTitle(), "No archive loaded...");
    } else {
        DisplayFile(archive_);
    }
    Edit1->setFocus();
}

void TfrmMain::WaitForJob() {
    // The job may be waiting for a question's answer: keep the window's
    // events running until its end has been delivered.
    if (!job_) return;
    // A nested event loop, so the job's notices, its questions and the finished signal are still
    // handled while closeEvent waits.
    QEventLoop loop;
    // jobDone is emitted only when no new job started; closing_ keeps afterRun_ and listAfterRun_
    // from starting one, so the loop does end.
    connect(this, &TfrmMain::jobDone, &loop, &QEventLoop::quit);
    loop.exec();
}

void TfrmMain::BoxesToConsole(bool on) {
    // Repeated calls with the same value do nothing.
    if (on == boxesToConsole_) return;
    boxesToConsole_ = on;
    // The hook sends showMessage boxes to the console; nullptr restores the normal boxes.
    platform::setThreadMessageHook(on ? std::function(platform::showMessageOnConsole) : nullptr);
}

void TfrmMain::StopForSessionEnd() {
    // sessionEnding_ keeps boxes on the console after closeEvent's wait, and closing_ makes every
    // later question decline.
    closing_ = sessionEnding_ = true;
    BoxesToConsole(true);
    if (job_) job_->cancel();
    // Every job window among the children is stopped too, not only the main job.
    for (TJobDialog* window : findChildren<TJobDialog*>()) window->CancelJob();
}

void TfrmMain::closeEvent(QCloseEvent* event) {
    // The run is stopped without waiting on the user: what it would still
    // say of its end goes to the console.
    closing_ = true;
    // Only a running job or encoder needs the wait; otherwise the window closes at once.
    if (job_ || frmUUEncode->Running()) {
        BoxesToConsole(true);
        if (job_) job_->cancel();
        frmUUEncode->close();
        // Returns at once when only the encoder was running, since WaitForJob waits only on job_.
        WaitForJob();
        BoxesToConsole(sessionEnding_);
    }
    // A failed history save is reported but does not stop the window from closing.
    try {
        platform::Registry registry(registryStore_);
        history_.Save(registry);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Warning,
                              std::string("The archive history was not saved: ") + e.what());
    }
    QSettings settings("Telvo", "TelvoZip");
    // Read back by restoreGeometry in the constructor.
    settings.setValue("MainWindow/geometry", saveGeometry());
    event->accept();
}

}  // namespace telvo::zipman
