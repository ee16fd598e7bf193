#include "quickzip/dialogs.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "platform/endsignal.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/endsignal.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/jobface.h"
#include "platform/ui/modalclose.h"
#include "platform/ui/qtsetup.h"
#include "shellmenu/pathnames.h"

namespace telvo::quickzip {

using platform::MessageKind;
using shellmenu::FileNameOf;
using shellmenu::FolderOf;

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

std::string WebAddress() {
    platform::Registry registry;
    const std::string value = registry.ReadString("Software\\Telvo\\QuickZip", "WebAddress");
    return value.empty() ? kDefaultWebAddress : value;
}

// What a run tells its dialog while it goes on.
struct BeginNotice {
    std::string file;  // empty: between files
};
struct ProgressNotice {
    int byFile = 0, byArchive = 0;
};
using ZipNotices = std::variant<BeginNotice, ProgressNotice>;
using UnzipNotices = std::variant<BeginNotice>;

// What an extraction asks its dialog; declined, the run is cancelled
// (overwrite) or the entry skipped (pass phrase).
struct OverwriteQuestion {
    using Answer = OverwriteAnswer;
    std::string file;
};
struct PassPhraseQuestion {
    using Answer = std::string;
    std::string entry;
    std::string password;
};
using UnzipQuestions = std::variant<OverwriteQuestion, PassPhraseQuestion>;

// Waits for a dialog's run to end; its questions and boxes are answered
// meanwhile.
template <class Dialog>
void WaitForRun(Dialog& dialog) {
    if (!dialog.Running()) return;
    QEventLoop loop;
    QObject::connect(&dialog, &Dialog::runFinished, &loop, &QEventLoop::quit);
    loop.exec();
}

// A run turns its dialog's commands off and leaves Cancel on. Disabling the
// focused command hands the focus on, often to Cancel, which would then take
// Return: a second Return during the run would stop it. So Cancel answers
// only a click or Space meanwhile, and the focus goes back after the run.
void SetRunCommandsEnabled(QDialog* dialog, const std::vector<QWidget*>& commands, QPushButton* cancel,
                           QPointer<QWidget>& focusBeforeRun, bool on) {
    if (!on) {
        focusBeforeRun = dialog->focusWidget();
        cancel->setAutoDefault(false);
    }
    for (QWidget* w : commands) w->setEnabled(on);
    if (on) {
        cancel->setAutoDefault(true);
        if (focusBeforeRun) focusBeforeRun->setFocus();
        focusBeforeRun = nullptr;
    }
}
}  // namespace

void ShowNotice(const Notice& notice) { platform::showMessage(notice.kind, notice.text); }

namespace {
bool AskYes(const std::string& question) {
    return platform::showMessage(MessageKind::Confirmation, question) == platform::MessageAnswer::Yes;
}
}  // namespace

void AnswerWithBoxes(ZipCallbacks& callbacks) {
    callbacks.tell = ShowNotice;
    callbacks.replaceArchive = AskYes;
    callbacks.retryDrive = AskYes;
}

void AnswerWithBoxes(UnzipCallbacks& callbacks) {
    callbacks.tell = ShowNotice;
    callbacks.continueAfterBadHeader = AskYes;
    callbacks.retryDrive = AskYes;
    callbacks.insertDisk = [](const std::string& prompt) {
        platform::MessageRequest req;
        req.kind = MessageKind::Information;
        req.text = prompt;
        req.withCancel = true;
        return platform::showMessage(req) == platform::MessageAnswer::Ok;
    };
}

void ApplyContentColor(QWidget* window) {
    QPalette p = window->palette();
    p.setColor(QPalette::Window, skinloader::ContentColor());
    window->setPalette(p);
    window->setAutoFillBackground(true);
}

bool ExecuteFileDialog(QWidget* owner, const std::string& defaultExt, const std::string& filter,
                       const std::string& initialDir, const std::string& title, std::string& fileName,
                       bool mustExist, bool overwritePrompt, bool save) {
    // Qt's own dialog: it never changes the process's current folder.
    QFileDialog dialog(owner, Q(title), Q(initialDir));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(save || !mustExist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    if (!overwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
    QStringList filters;
    for (const auto& f : QtNameFilters(filter)) filters << Q(f);
    dialog.setNameFilters(filters);
    if (!defaultExt.empty()) dialog.setDefaultSuffix(Q(defaultExt));
    if (!fileName.empty()) dialog.selectFile(Q(fileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
    fileName = S(dialog.selectedFiles().front());
    return true;
}

// --- the program ---------------------------------------------------------

int RunQuickZip(const std::vector<std::string>& args, DialogFactory& dialogs, const std::string& registryStore) {
    if (args.empty()) return 0;
    const StartInfo start = ReadStart(args, registryStore);
    if (!start.command) return 0;
    if (!start.readError.empty()) platform::showMessage(MessageKind::Error, start.readError);
    try {
        return IsZipCommand(*start.command) ? dialogs.Zip(start, *start.command)
                                            : dialogs.Unzip(start, *start.command);
    } catch (const std::exception& e) {
        platform::showMessage(MessageKind::Error, e.what());
    } catch (...) {
        platform::showMessage(MessageKind::Error, "Unexpected error");
    }
    return 1;
}

WidgetDialogs::~WidgetDialogs() {
    if (ending_) platform::setThreadMessageHook(nullptr);
}

bool WidgetDialogs::Ending() const { return ending_ || platform::EndSignalled(); }

void WidgetDialogs::EndSession() {
    ending_ = true;
    // Nobody is there to answer: what is still said goes to the console,
    // and a question gets its No at once.
    platform::setThreadMessageHook(platform::showMessageOnConsole);
    // The runs first, so that closing a question lets none go on to the next.
    if (zip_) zip_->StopForSessionEnd();
    if (unzip_) unzip_->StopForSessionEnd();
    ui::closeModalWindows();
}

int WidgetDialogs::Zip(const StartInfo& start, int command) {
    if (Ending()) return 0;
    ZipDialog dialog(start, command);
    zip_ = &dialog;
    if (StartsAtOnce(command)) {
        // Only a refused run shows the dialog, so the user can rename.
        const ZipOutcome outcome = dialog.RunZipNow();
        if (Ending()) return outcome == ZipOutcome::Failed ? 1 : 0;
        if (outcome != ZipOutcome::Refused) return outcome == ZipOutcome::Done ? 0 : 1;
    }
    dialog.exec();
    return dialog.ExitCode();
}

int WidgetDialogs::Unzip(const StartInfo& start, int command) {
    if (Ending()) return 0;
    UnzipDialog dialog(start);
    unzip_ = &dialog;
    if (command == 7) {
        const bool clean = dialog.Extract().codes.empty();
        return clean || Ending() ? 0 : 1;
    }
    dialog.exec();
    return 0;
}

int RunTelvoQuickZip(int argc, char** argv, const std::function<void()>& ready) {
    platform::WatchEndSignals();
    // Qt sees only the program's name: a path such as "-reverse" stays ours.
    int qtArgc = 1;
    char* qtArgv[] = {argv[0], nullptr};
    QApplication app(qtArgc, qtArgv);
    QApplication::setApplicationName("TelvoQuickZip");
    ui::setUpQtProgram(app);
    skinloader::LoadSkinSetting();
    WidgetDialogs dialogs;
    ui::EndOnSignal end([&dialogs] { dialogs.EndSession(); });
    if (ready) ready();
    return RunQuickZip(std::vector<std::string>(argv + 1, argv + argc), dialogs);
}

// --- pass phrase -----------------------------------------------------------

PasswordDialog::PasswordDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Encrypt added files...");
    ApplyContentColor(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Enter password / phrase:"));
    Edit1 = new QLineEdit;
    layout->addWidget(Edit1);
    label2_ = new QLabel("Confirm password / phrase");
    layout->addWidget(label2_);
    Edit2 = new QLineEdit;
    layout->addWidget(Edit2);
    CheckBox1 = new QCheckBox("Mask pass phrase");
    CheckBox1->setChecked(true);
    layout->addWidget(CheckBox1);
    auto* group = new QGroupBox("Encryption Method");
    auto* row = new QHBoxLayout(group);
    const char* names[4] = {"128-bit AES-2", "192-bit AES-2", "256-bit AES-2", "Zip 2.0 compatible"};
    for (int i = 0; i < 4; ++i) {
        Methods[i] = new QRadioButton(names[i]);
        row->addWidget(Methods[i]);
    }
    Methods[3]->setChecked(true);
    layout->addWidget(group);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    Button1 = new QPushButton("&Ok");
    Button1->setDefault(true);
    auto* cancel = new QPushButton("&Cancel");
    buttons->addWidget(Button1);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(CheckBox1, &QCheckBox::toggled, this, [this] { applyMask(); });
    connect(Edit1, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!CheckBox1->isChecked()) Edit2->setText(t);
    });
    connect(Button1, &QPushButton::clicked, this, [this] { ok(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    applyMask();
    Edit1->setFocus();
}

void PasswordDialog::applyMask() {
    const bool mask = CheckBox1->isChecked();
    Edit1->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
    Edit2->setEchoMode(mask ? QLineEdit::Password : QLineEdit::Normal);
    if (!mask) Edit2->setText(Edit1->text());
    Edit2->setReadOnly(!mask);
    label2_->setEnabled(mask);
    QPalette p = Edit2->palette();
    p.setColor(QPalette::Base, mask ? Edit1->palette().color(QPalette::Base) : QColor(Qt::lightGray));
    Edit2->setPalette(p);
    Edit1->setFocus();
}

void PasswordDialog::ok() {
    if (CheckBox1->isChecked() && Edit1->text() != Edit2->text()) {
        platform::showMessage(MessageKind::Information, "Please verify pass phrase");
        return;
    }
    if (Edit1->text().isEmpty())
        reject();
    else
        accept();
}

std::string PasswordDialog::Phrase() const { return S(Edit1->text()); }

int PasswordDialog::MethodIndex() const {
    for (int i = 0; i < 4; ++i)
        if (Methods[i]->isChecked()) return i;
    return 3;
}

arc::TEncryptionMethod PasswordDialog::MethodOf(int index) {
    switch (index) {
        case 0: return arc::emAES2_128;
        case 1: return arc::emAES2_192;
        case 2: return arc::emAES2_256;
        default: return arc::emZIP_v2;
    }
}

// --- overwrite question ----------------------------------------------------

OverwriteDialog::OverwriteDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle("File already exists... Confirm overwrite?");
    ApplyContentColor(this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("The folder already contains this file"));
    lblFilename = new QLabel;
    lblFilename->setTextFormat(Qt::PlainText);
    lblFilename->setWordWrap(true);
    layout->addWidget(lblFilename);
    layout->addWidget(new QLabel("Would you like to replace the existing file?"));
    auto* row = new QHBoxLayout;
    btnYes = new QPushButton("&Yes");
    btnYesToAll = new QPushButton("Yes to &All");
    btnNo = new QPushButton("&No");
    btnCancel = new QPushButton("Cancel");
    for (auto* b : {btnYes, btnYesToAll, btnNo, btnCancel}) row->addWidget(b);
    btnYes->setDefault(true);
    layout->addLayout(row);
    auto answer = [this](OverwriteAnswer a) {
        answer_ = a;
        a == OverwriteAnswer::Cancel ? reject() : accept();
    };
    connect(btnYes, &QPushButton::clicked, this, [=] { answer(OverwriteAnswer::Yes); });
    connect(btnYesToAll, &QPushButton::clicked, this, [=] { answer(OverwriteAnswer::YesToAll); });
    connect(btnNo, &QPushButton::clicked, this, [=] { answer(OverwriteAnswer::No); });
    connect(btnCancel, &QPushButton::clicked, this, [=] { answer(OverwriteAnswer::Cancel); });
}

OverwriteAnswer OverwriteDialog::Ask(const std::string& file) {
    lblFilename->setText(Q(file));
    answer_ = OverwriteAnswer::Cancel;  // closed without a button
    exec();
    return answer_;
}

// --- zip dialog ------------------------------------------------------------

ZipDialog::ZipDialog(const StartInfo& start, int command, QWidget* parent) : QDialog(parent) {
    setWindowTitle("TelvoZip");
    resize(403, 491);
    ApplyContentColor(this);
    base_ = ProposeZip(start);
    archivePath_ = base_.archivePath;
    mail_ = IsMailCommand(command);

    auto* layout = new QVBoxLayout(this);
    ZipItems = new QLabel(start.items.empty() ? QString("Items selected to be zipped")
                                              : QString("%1 items selected to be zipped").arg(start.items.size()));
    layout->addWidget(ZipItems);
    auto* nameLabel = new QLabel("Destination Zip file name");
    layout->addWidget(nameLabel);
    auto* nameRow = new QHBoxLayout;
    shownName_ = FileNameOf(archivePath_);
    ZipFile = new QLineEdit(Q(shownName_));
    nameLabel->setBuddy(ZipFile);
    auto* browseButton = new QToolButton;
    browseButton->setText("...");
    nameRow->addWidget(ZipFile);
    nameRow->addWidget(browseButton);
    layout->addLayout(nameRow);
    layout->addWidget(new QLabel("Password (Optional)"));
    auto* pwRow = new QHBoxLayout;
    ThePassword = new QLineEdit;
    ThePassword->setEchoMode(QLineEdit::Password);
    ThePassword->setReadOnly(true);
    btnPassword = new QPushButton("&Password");
    pwRow->addWidget(ThePassword);
    pwRow->addWidget(btnPassword);
    layout->addLayout(pwRow);
    auto* form = new QFormLayout;
    TheAction = new QComboBox;
    TheAction->addItems({"Add", "Refresh", "Move"});
    TheDeflateType = new QComboBox;
    TheDeflateType->addItems({"Super fast", "Fast", "Normal", "Extra"});
    TheDeflateType->setCurrentIndex(2);
    form->addRow("Action", TheAction);
    form->addRow("Deflate type", TheDeflateType);
    layout->addLayout(form);
    auto* options = new QGroupBox(" Options ");
    auto* optLayout = new QVBoxLayout(options);
    ChkRecurse = new QCheckBox("Include subfolders");
    ChkRecurse->setChecked(true);
    ChkFullPath = new QCheckBox("Save full path info");
    optLayout->addWidget(ChkRecurse);
    optLayout->addWidget(ChkFullPath);
    layout->addWidget(options);
    layout->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = new QPushButton("OK");
    ok_->setDefault(true);
    cancel_ = new QPushButton("Cancel");
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    auto* statusRow = new QHBoxLayout;
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    status_->setToolTip("Click when red to cancel operation");
    progress1_ = new QProgressBar;
    progress2_ = new QProgressBar;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress1_);
    statusRow->addWidget(progress2_);
    layout->addLayout(statusRow);
    for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progress1_),
                       static_cast<QWidget*>(progress2_)})
        w->hide();

    connect(browseButton, &QToolButton::clicked, this, [this] { browse(); });
    connect(btnPassword, &QPushButton::clicked, this, [this] { password(); });
    connect(ok_, &QPushButton::clicked, this, [this] { okClicked(); });
    connect(cancel_, &QPushButton::clicked, this, &ZipDialog::reject);
    commands_ = {ok_, ZipFile, browseButton, btnPassword, TheAction, TheDeflateType, ChkRecurse, ChkFullPath};

    job_ = new ui::JobFace(this);
    connect(job_, &ui::JobFace::notice, this, [this](const platform::JobNotice& n) {
        platform::visitNotice<ZipNotices>(
            n, platform::Overloaded{
                   [this](const BeginNotice& b) {
                       status_->showMessage(b.file.empty() ? QString() : "Processing: " + Q(b.file));
                   },
                   [this](const ProgressNotice& p) {
                       progress1_->setValue(p.byFile);
                       progress2_->setValue(p.byArchive);
                   }});
    });
    connect(job_, &ui::JobFace::finished, this, &ZipDialog::runEnded);
}

ZipDialog::~ZipDialog() {
    if (running_) QApplication::restoreOverrideCursor();
}

void ZipDialog::setCommandsEnabled(bool on) {
    SetRunCommandsEnabled(this, commands_, cancel_, focusBeforeRun_, on);
}

ZipSettings ZipDialog::Settings() const {
    ZipSettings s = base_;
    // The user may rename the archive, not move it.
    s.archivePath = FolderOf(archivePath_) + typedName();
    s.recurse = ChkRecurse->isChecked();
    s.action = TheAction->currentIndex() == 1   ? ZipAction::Refresh
               : TheAction->currentIndex() == 2 ? ZipAction::Move
                                                : ZipAction::Add;
    s.password = S(ThePassword->text());
    s.method = s.password.empty() ? arc::emNone : method_;
    return s;
}

std::string ZipDialog::typedName() const {
    return ZipFile->text() == Q(shownName_) ? shownName_ : S(ZipFile->text());
}

void ZipDialog::StartRun() {
    if (running_) return;
    running_ = true;
    setCommandsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    progress1_->setValue(0);
    progress2_->setValue(0);
    for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progress1_),
                       static_cast<QWidget*>(progress2_)})
        w->show();
    const ZipSettings s = Settings();
    auto outcome = std::make_shared<ZipOutcome>(ZipOutcome::Failed);
    runOutcome_ = outcome;
    run_ = job_->start([s, outcome](platform::JobContext& ctx) {
        ZipCallbacks cb;
        // Asked on the worker: the job hands each box to the window.
        AnswerWithBoxes(cb);
        cb.begin = [&ctx](const std::string& file) { ctx.notify(BeginNotice{file}); };
        cb.progress = [&ctx](int f, int a) { ctx.notify(ProgressNotice{f, a}); };
        cb.cancelled = [&ctx] { return ctx.cancelled(); };
        *outcome = RunZip(s, cb);
    });
}

void ZipDialog::runEnded(platform::JobStatus status, const QString& message) {
    if (!running_) return;
    ZipOutcome outcome = *runOutcome_;
    if (status == platform::JobStatus::Cancelled) outcome = ZipOutcome::Cancelled;
    if (status == platform::JobStatus::Failed) {
        platform::showMessage(MessageKind::Error, S(message));
        outcome = ZipOutcome::Failed;
    }
    run_.reset();
    QApplication::restoreOverrideCursor();
    for (QWidget* w : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progress1_),
                       static_cast<QWidget*>(progress2_)})
        w->hide();
    status_->clearMessage();
    if (outcome == ZipOutcome::Done && mail_ && !sessionEnding_) {
        if (const std::optional<Notice> refused = MailArchive(Settings().archivePath, WebAddress())) {
            ShowNotice(*refused);
            outcome = ZipOutcome::Failed;
        }
    }
    exitCode_ = outcome == ZipOutcome::Failed ? 1 : 0;
    outcome_ = outcome;
    running_ = false;
    setCommandsEnabled(true);
    emit runFinished();
    if (!closeAfterRun_) return;
    closeAfterRun_ = false;
    // OK closes the dialog whatever the run did; Cancel closes it as Cancel.
    outcome == ZipOutcome::Cancelled ? QDialog::reject() : accept();
}

ZipOutcome ZipDialog::RunZipNow() {
    StartRun();
    WaitForRun(*this);
    if (running_) {  // the program is ending: the run stops with it
        run_->cancel();
        return ZipOutcome::Cancelled;
    }
    return outcome_;
}

void ZipDialog::okClicked() {
    if (running_) return;
    // No run starts, so the dialog stays for the name.
    if (const std::optional<Notice> refused = RefuseTypedFolder(typedName(), FolderOf(archivePath_))) {
        ShowNotice(*refused);
        ZipFile->setFocus();
        return;
    }
    closeAfterRun_ = true;
    StartRun();
}

void ZipDialog::StopForSessionEnd() {
    sessionEnding_ = true;
    if (run_) run_->cancel();
}

void ZipDialog::reject() {
    if (running_) {
        closeAfterRun_ = true;
        if (run_) run_->cancel();
        return;
    }
    QDialog::reject();
}

void ZipDialog::browse() {
    std::string chosen = archivePath_;
    if (!ExecuteFileDialog(this, "zip", "Zip Files (*.zip)|*.zip|All Files|*.*", FolderOf(archivePath_),
                           "Add to zip file", chosen, false, false, true))
        return;
    if (!shellmenu::IsZipName(chosen)) {
        platform::showMessage(MessageKind::Information, "The filename must have a .zip extension.");
        return;
    }
    archivePath_ = chosen;
    shownName_ = FileNameOf(chosen);
    ZipFile->setText(Q(shownName_));
}

void ZipDialog::password() {
    PasswordDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted) {
        ThePassword->setText(Q(dialog.Phrase()));
        method_ = PasswordDialog::MethodOf(dialog.MethodIndex());
        btnPassword->setText("PROTECTED");
    } else {
        ThePassword->clear();
        method_ = arc::emNone;
        btnPassword->setText("&Password");
    }
}

// --- unzip dialog ----------------------------------------------------------

UnzipDialog::UnzipDialog(const StartInfo& start, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Telvo Unzip");
    resize(539, 510);
    ApplyContentColor(this);
    auto* layout = new QVBoxLayout(this);
    auto* archiveRow = new QHBoxLayout;
    auto* archiveLabel = new QLabel("&Archive:");
    archiveRow->addWidget(archiveLabel);
    ArchiveFile = new QLineEdit;
    archiveLabel->setBuddy(ArchiveFile);
    ArchiveFile->setToolTip("ArchiveFile Property");
    auto* browse = new QToolButton;
    browse->setText("...");
    archiveRow->addWidget(ArchiveFile, 1);
    archiveRow->addWidget(browse);
    layout->addLayout(archiveRow);
    layout->addWidget(new QLabel("Destination path (will be created if it does not exist)"));
    DestPath = new QLineEdit;
    DestPath->setToolTip("Compressed Files");
    layout->addWidget(DestPath);
    CheckBox4 = new QCheckBox("Extract archives to subfolders");
    btnOverwriteExisting = new QCheckBox("Overwrite existing files");
    CheckBox3 = new QCheckBox("Confirm Overwrites");
    for (auto* c : {CheckBox4, btnOverwriteExisting, CheckBox3}) {
        c->setChecked(true);
        layout->addWidget(c);
    }
    layout->addWidget(new QLabel("Files/Folders to extract "));
    FilesToExtract = new QLineEdit("*.*");
    FilesToExtract->setToolTip("Compressed Files");
    layout->addWidget(FilesToExtract);
    auto* group = new QGroupBox("Folders");
    auto* groupLayout = new QVBoxLayout(group);
    folders_ = new QFileSystemModel(this);
    folders_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot | QDir::Hidden);
    folders_->setRootPath("/");
    tree_ = new QTreeView;
    tree_->setModel(folders_);
    for (int c = 1; c < folders_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    tree_->setSortingEnabled(true);
    tree_->sortByColumn(0, Qt::AscendingOrder);
    groupLayout->addWidget(tree_);
    layout->addWidget(group, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* ok = new QPushButton("OK");
    cancel_ = new QPushButton("Cancel");
    buttons->addWidget(ok);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    commands_ = {ArchiveFile, browse, DestPath, CheckBox4, btnOverwriteExisting, CheckBox3, FilesToExtract, tree_, ok};
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    status_->setToolTip("Click when red to cancel operation");
    status_->hide();
    layout->addWidget(status_);

    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                const QString path = folders_->filePath(current);
                if (path != DestPath->text()) DestPath->setText(path);
            });
    connect(browse, &QToolButton::clicked, this, [this] { browseArchive(); });
    connect(ok, &QPushButton::clicked, this, [this] { StartRun(); });
    connect(cancel_, &QPushButton::clicked, this, &UnzipDialog::reject);
    job_ = new ui::JobFace(this);
    connect(job_, &ui::JobFace::notice, this, [this](const platform::JobNotice& n) {
        platform::visitNotice<UnzipNotices>(n, [this](const BeginNotice& b) { status_->showMessage(Q(b.file)); });
    });
    connect(job_, &ui::JobFace::question, this, &UnzipDialog::answer);
    connect(job_, &ui::JobFace::finished, this, &UnzipDialog::runEnded);

    // The archive path is kept whole.
    if (!start.items.empty()) archiveBytes_ = start.items.front();
    ArchiveFile->setText(Q(archiveBytes_));
    const std::string folder = shellmenu::ExcludeBackslash(FolderOf(archiveBytes_));
    destBytes_ = folder.empty() && !FolderOf(archiveBytes_).empty() ? "/" : folder;
    DestPath->setText(Q(destBytes_));
    if (!DestPath->text().isEmpty()) pointTreeAt(DestPath->text());
}

UnzipDialog::~UnzipDialog() = default;

std::string UnzipDialog::Field(const QLineEdit* field, const std::string& bytes) const {
    return field->text() == Q(bytes) ? bytes : S(field->text());
}

void UnzipDialog::pointTreeAt(const QString& folder) {
    const QModelIndex index = folders_->index(folder);
    if (!index.isValid()) return;
    tree_->setCurrentIndex(index);
    tree_->scrollTo(index);
}

UnzipSettings UnzipDialog::Settings() const {
    UnzipSettings s;
    s.archive = Field(ArchiveFile, archiveBytes_);
    s.destPath = Field(DestPath, destBytes_);
    s.subfolders = CheckBox4->isChecked();
    s.overwrite = btnOverwriteExisting->isChecked();
    s.confirm = CheckBox3->isChecked();
    s.mask = S(FilesToExtract->text());
    return s;
}

void UnzipDialog::setCommandsEnabled(bool on) {
    SetRunCommandsEnabled(this, commands_, cancel_, focusBeforeRun_, on);
}

void UnzipDialog::StartRun() {
    if (running_) return;
    running_ = true;
    setCommandsEnabled(false);
    overwrite_ = new OverwriteDialog(this);
    status_->clearMessage();
    status_->show();
    const UnzipSettings s = Settings();
    auto result = std::make_shared<UnzipResult>();
    runResult_ = result;
    run_ = job_->start([s, result](platform::JobContext& ctx) {
        UnzipCallbacks cb;
        // Asked on the worker: the job hands each box to the window.
        AnswerWithBoxes(cb);
        cb.askOverwrite = [&ctx](const std::string& file) {
            return ctx.ask(OverwriteQuestion{file}).value_or(OverwriteAnswer::Cancel);
        };
        cb.askPassword = [&ctx](const std::string& entry, std::string& password) {
            std::optional<std::string> typed = ctx.ask(PassPhraseQuestion{entry, password});
            if (typed) password = *typed;
            return typed.has_value();
        };
        cb.begin = [&ctx](const std::string& file) { ctx.notify(BeginNotice{file}); };
        cb.cancelled = [&ctx] { return ctx.cancelled(); };
        *result = RunUnzip(s, cb);
    });
}

void UnzipDialog::answer(const std::shared_ptr<platform::JobQuestion>& question) {
    platform::answerWith<UnzipQuestions>(
        *question, platform::Overloaded{
                       [this](const OverwriteQuestion& q) -> std::optional<OverwriteAnswer> {
                           if (!overwrite_) return std::nullopt;
                           return overwrite_->Ask(q.file);
                       },
                       [this](const PassPhraseQuestion& q) -> std::optional<std::string> {
                           QInputDialog prompt(this);
                           prompt.setWindowTitle("Enter password...");
                           prompt.setLabelText(Q(q.entry));
                           prompt.setTextEchoMode(QLineEdit::Password);
                           prompt.setTextValue(Q(q.password));
                           if (prompt.exec() != QDialog::Accepted) return std::nullopt;
                           return S(prompt.textValue());
                       }});
}

void UnzipDialog::stopRun() {
    if (run_) run_->cancel();
    // A question still open goes with the run.
    for (QDialog* open : findChildren<QDialog*>())
        if (open->isVisible()) open->reject();
}

UnzipResult UnzipDialog::Extract() {
    StartRun();
    WaitForRun(*this);
    if (running_) stopRun();  // the program is ending: the run stops with it
    return result_;
}

void UnzipDialog::runEnded(platform::JobStatus status, const QString& message) {
    if (!running_) return;
    result_ = *runResult_;
    run_.reset();
    if (status == platform::JobStatus::Failed) platform::showMessage(MessageKind::Error, S(message));
    status_->hide();
    if (overwrite_) overwrite_->deleteLater();
    running_ = false;
    setCommandsEnabled(true);
    emit runFinished();
    if (closeAfterRun_) {
        closeAfterRun_ = false;
        QDialog::reject();
    }
}

void UnzipDialog::reject() {
    // Cancel, Escape and closing the window stop a running extraction; the
    // dialog closes once it has ended.
    if (running_) {
        closeAfterRun_ = true;
        stopRun();
        return;
    }
    QDialog::reject();
}

void UnzipDialog::browseArchive() {
    std::string chosen = S(ArchiveFile->text());
    if (!ExecuteFileDialog(this, "zip", "Zip Files (*.zip)|*.zip|All Files|*.*", FolderOf(chosen),
                           "Select archive file to extract", chosen, true, false, false))
        return;
    if (!shellmenu::IsZipName(chosen)) {
        platform::showMessage(MessageKind::Information, "The filename must have a .zip extension.");
        return;
    }
    archiveBytes_ = chosen;
    ArchiveFile->setText(Q(chosen));
}

}  // namespace telvo::quickzip
