#include "archive/manager/ui/cmddialogs.h"

#include <QCheckBox>
#include <algorithm>
#include <utility>
#include <QCloseEvent>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSettings>
#include <QVBoxLayout>

#include "archive/engine/arckinds.h"
#include "archive/engine/arcutil.h"
#include "archive/manager/fileops.h"
#include "archive/manager/listjob.h"
#include "common/text.h"
#include "platform/hooks.h"
#include "platform/job.h"
#include "platform/ui/funcsskin.h"
#include "platform/ui/jobface.h"
#include "platform/ui/statusbar.h"

namespace telvo::zipman {

namespace {
QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
constexpr const char* kStopHint = "Click when red to cancel operation";

// Sizes are remembered per window.
void RestoreSize(QWidget* w, const char* key, QSize fallback) {
    QSettings settings("Telvo", "TelvoZip");
    if (!w->restoreGeometry(settings.value(QString(key) + "/geometry").toByteArray())) w->resize(fallback);
}
void SaveSize(QWidget* w, const char* key) {
    QSettings settings("Telvo", "TelvoZip");
    settings.setValue(QString(key) + "/geometry", w->saveGeometry());
}


// Comments are stored with CR LF line ends (as Info-ZIP writes them) and
// edited with plain line breaks; an untouched comment compares equal.
QString ToMemo(const std::string& stored) { return Q(stored).replace("\r\n", "\n"); }
std::string FromMemo(const QString& text) {
    QString t = text;
    return S(t.replace("\r\n", "\n").replace("\n", "\r\n"));
}

}  // namespace

// --- windows with a job of their own -------------------------------------------

TJobDialog::TJobDialog(const char* sizeKey, QSize size, QWidget* parent) : QDialog(parent), sizeKey_(sizeKey) {
    face_ = new ui::JobFace(this);
    connect(face_, &ui::JobFace::notice, this, [this](const platform::JobNotice& n) {
        if (Notice(n)) return;
        const bool shown = platform::visitNotice<std::variant<RunProgress, RunStatus>>(
            n, platform::Overloaded{[this](const RunProgress& p) {
                                        Progress->setValue(0, p.byFile);
                                        Progress->setValue(1, p.byArchive);
                                    },
                                    [this](const RunStatus& status) { StatusBar1->setSimpleText(Q(status.text)); }});
        if (!shown && forward.notice) forward.notice(n);
    });
    connect(face_, &ui::JobFace::question, this, [this](std::shared_ptr<platform::JobQuestion> q) {
        if (Question(q)) return;
        if (forward.question)
            forward.question(std::move(q));
        else
            q->decline();
    });
    connect(face_, &ui::JobFace::finished, this, [this](platform::JobStatus status, const QString& message) {
        job_.reset();
        Progress->finish();
        unsetCursor();
        Ended(status, message);
        emit jobEnded();
    });
    RestoreSize(this, sizeKey_, size);
}

TJobDialog::~TJobDialog() = default;

void TJobDialog::AddStatusBar(QLayout* layout, std::initializer_list<int> widths) {
    StatusBar1 = new ui::StatusBar(this);
    for (int w : widths) StatusBar1->addPanel(w, kStopHint);
    Progress = StatusBar1->addProgressPanel(2, kStopHint);
    StatusBar1->setSimpleMode(true);
    QPalette p = StatusBar1->palette();
    p.setColor(QPalette::Window, skinloader::ContentColor());
    StatusBar1->setPalette(p);
    StatusBar1->setAutoFillBackground(true);
    layout->addWidget(StatusBar1);
    layout->setContentsMargins(6, 6, 6, 0);
    connect(Progress, &ui::ProgressPanel::stopRequested, this, [this] {
        if (!job_) return;
        job_->cancel();
        StatusBar1->setSimpleText("Aborting...");
    });
}

void TJobDialog::StartJob(platform::JobRunner::Operation operation) {
    Progress->start();
    job_ = face_->start(std::move(operation));
}

void TJobDialog::WaitForJob() {
    if (!job_) return;
    QEventLoop loop;
    connect(this, &TJobDialog::jobEnded, &loop, &QEventLoop::quit);
    loop.exec();
}

void TJobDialog::CancelJob() {
    if (job_) job_->cancel();
}

void TJobDialog::StopJob() {
    if (job_) {
        job_->cancel();
        WaitForJob();
    }
    SaveSize(this, sizeKey_);
}

void TJobDialog::closeEvent(QCloseEvent* event) {
    StopJob();
    QDialog::closeEvent(event);
}

void TJobDialog::reject() {
    StopJob();
    QDialog::reject();
}

// --- test window -------------------------------------------------------------------

TfrmTestArchive::TfrmTestArchive(QWidget* parent) : TJobDialog("TestWindow", {560, 400}, parent) {
    setWindowTitle("Validity test...");
    setObjectName("frmTestArchive");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    edtArchiveFile = new QLineEdit;
    edtArchiveFile->setReadOnly(true);
    edtFileSpec = new QLineEdit("*.*");
    edtFileSpec->setToolTip("Masks or names, separated by \",\" or \";\"");
    auto* archiveLabel = new QLabel("&Archive File:");
    archiveLabel->setBuddy(edtArchiveFile);
    auto* specLabel = new QLabel("F&ileSpec:");
    specLabel->setBuddy(edtFileSpec);
    CheckBox1 = new QCheckBox("Recurse folders");
    CheckBox1->setChecked(true);
    grid->addWidget(archiveLabel, 0, 0);
    grid->addWidget(edtArchiveFile, 0, 1, 1, 2);
    grid->addWidget(specLabel, 1, 0);
    grid->addWidget(edtFileSpec, 1, 1);
    grid->addWidget(CheckBox1, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    Memo1 = new QPlainTextEdit;
    Memo1->setReadOnly(true);
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo1->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    layout->addWidget(Memo1, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton("OK");
    btnOK->setDefault(true);
    btnClose = new QPushButton("Exit");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnClose);
    layout->addLayout(buttons);
    AddStatusBar(layout, {90, 125, 150, 70});

    connect(btnOK, &QPushButton::clicked, this, &TfrmTestArchive::Start);
    connect(btnClose, &QPushButton::clicked, this, &QDialog::close);
    connect(edtFileSpec, &QLineEdit::returnPressed, this, [this] {
        if (edtFileSpec->text().trimmed().isEmpty()) return;
        Start();
        edtFileSpec->selectAll();
    });
    setTabOrder(edtFileSpec, CheckBox1);
    setTabOrder(CheckBox1, btnOK);
    setTabOrder(btnOK, btnClose);
    setTabOrder(btnClose, Memo1);
}

void TfrmTestArchive::Ended(platform::JobStatus, const QString& message) {
    if (!message.isEmpty() && forward.notice)
        forward.notice(platform::JobNotice(ErrorRow{"tzipcheck", archive_, "", 0, S(message), ""}));
    Memo1->unsetCursor();
    btnOK->setEnabled(true);
    btnClose->setEnabled(true);
    edtFileSpec->setFocus();
}

void TfrmTestArchive::Prepare(const std::string& archive, const std::vector<std::string>& selected,
                              const std::string& listerMask) {
    Memo1->clear();
    Progress->finish();
    StatusBar1->setSimpleText({});
    unpacked_.reset();
    archive_ = archive;
    std::string joined;
    for (const std::string& name : selected) joined += (joined.empty() ? "" : ",") + name;
    // Without a selection the field keeps its text, and names it came from
    // a selection stay exact names.
    if (!joined.empty()) {
        selected_ = selected;
        selectedText_ = joined;
        edtFileSpec->setText(Q(joined));
    }
    if (edtFileSpec->text().trimmed().isEmpty()) edtFileSpec->setText(Q(listerMask.empty() ? "*.*" : listerMask));
    edtArchiveFile->setText(Q(archive));
    edtFileSpec->setFocus();
}

void TfrmTestArchive::Start() {
    if (Running()) return;
    Memo1->clear();
    Memo1->setCursor(Qt::BusyCursor);
    btnOK->setEnabled(false);
    btnClose->setEnabled(false);
    TestSettings s;
    s.archive = archive_;
    s.recurseDirs = CheckBox1->isChecked();
    // The selection's names as given are taken exactly; typed text is masks.
    const std::string text = S(edtFileSpec->text());
    if (!selected_.empty() && text == selectedText_)
        s.entries = selected_;
    else
        s.masks = SplitMasks(text);
    StatusBar1->setSimpleText({});
    StartJob([s](platform::JobContext& ctx) { RunTest(s, ctx); });
}

bool TfrmTestArchive::Notice(const platform::JobNotice& notice) {
    using TestNotices = std::variant<TestRow, TestLines, TestVolume, TestArchiveChanged, TestEnd>;
    return platform::visitNotice<TestNotices>(
        notice,
        platform::Overloaded{
            [this](const TestRow& row) { Memo1->appendPlainText(Q(TestLine(row))); },
            [this](const TestLines& lines) {
                for (const std::string& line : lines.lines) Memo1->appendPlainText(Q(line));
            },
            [this](const TestVolume& volume) { edtArchiveFile->setText(Q(volume.name)); },
            [this](const TestArchiveChanged& changed) {
                edtArchiveFile->setText(Q(changed.archive));
                if (arc::KindHas(changed.kind, arc::ktPlainTar)) emit tarUnpacked(Q(changed.archive));
            },
            [this](const TestEnd& end) {
                if (end.unpackedTar) unpacked_ = end.unpackedTar;
                StatusBar1->setSimpleText(end.cancelled ? "User canceled..." : QString());
            }});
}

bool TfrmTestArchive::Question(const std::shared_ptr<platform::JobQuestion>& question) {
    return platform::answerWith<std::variant<NestedTarQuestion>>(*question, [](const NestedTarQuestion& q) {
        return platform::showMessage(platform::MessageKind::Confirmation, TestNestedTarText(q.fileName)) ==
               platform::MessageAnswer::Yes;
    });
}


// --- run dialog -------------------------------------------------------------------------

TfrmRunFile::TfrmRunFile(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Execute file");
    setToolTip("Extracted files will be deleted when program exits.");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    Edit1 = new QLineEdit;
    Edit1->setReadOnly(true);
    Edit1->setToolTip("Optional...");
    Edit2 = new QLineEdit;
    Edit2->setToolTip("Optional...");
    auto* fileLabel = new QLabel("&File to run:");
    fileLabel->setBuddy(Edit1);
    auto* lineLabel = new QLabel("Co&mmand Line:");
    lineLabel->setBuddy(Edit2);
    btnBrowse = new QPushButton("&Browse...");
    grid->addWidget(fileLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1, 1, 2);
    grid->addWidget(lineLabel, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(btnBrowse, 1, 2);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    lblHow = new QLabel;
    lblHow->setWordWrap(true);
    layout->addWidget(lblHow);

    auto* options = new QHBoxLayout;
    auto* checks = new QVBoxLayout;
    cbRestoreDirs = new QCheckBox("&Restore Directories");
    cbRestoreDirs->setChecked(true);
    cbExecuteAndWait = new QCheckBox("E&xecuteAndWait");
    cbExecuteAndWait->setChecked(true);
    checks->addWidget(cbRestoreDirs);
    checks->addWidget(cbExecuteAndWait);
    checks->addStretch();
    options->addLayout(checks);
    auto* group = new QGroupBox("Files to EXTRACT for run");
    auto* groupLayout = new QVBoxLayout(group);
    rbAll = new QRadioButton("A&ll");
    rbSingle = new QRadioButton("&Single");
    rbSingle->setChecked(true);
    groupLayout->addWidget(rbAll);
    groupLayout->addWidget(rbSingle);
    options->addWidget(group);
    layout->addLayout(options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOk = new QPushButton("&Ok");
    btnOk->setDefault(true);
    auto* cancel = new QPushButton("&Cancel");
    buttons->addWidget(btnOk);
    buttons->addWidget(cancel);
    layout->addLayout(buttons);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    BrowseFile = [this] {
        QFileDialog dialog(this, "Browse");
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                        : QString();
    };
    connect(btnBrowse, &QPushButton::clicked, this, [this] {
        const QString file = BrowseFile();
        if (!file.isEmpty()) Edit2->setText(file);
    });
    setTabOrder(Edit2, btnBrowse);
    setTabOrder(btnBrowse, cbRestoreDirs);
    setTabOrder(cbRestoreDirs, cbExecuteAndWait);
    setTabOrder(cbExecuteAndWait, rbAll);
    setTabOrder(rbAll, btnOk);
    resize(460, 200);
}

void TfrmRunFile::Prepare(const std::string& entry, bool program) {
    Edit1->setText(Q(entry));
    lblHow->setText(program ? "Runs as a program: the archive marks it executable. If it is no program, it opens "
                              "with the program the desktop sets for its type."
                            : "Opens with the program the desktop sets for its type.");
    Edit2->setFocus();
}

void TfrmRunFile::accept() {
    // Nothing to run: as Cancel.
    if (Edit1->text().isEmpty()) {
        QDialog::reject();
        return;
    }
    QDialog::accept();
}

ViewRunSettings TfrmRunFile::Settings(const std::string& archive) const {
    ViewRunSettings s;
    s.archive = archive;
    s.entry = S(Edit1->text());
    s.allFiles = rbAll->isChecked();
    s.restoreDirs = cbRestoreDirs->isChecked();
    s.executeAndWait = cbExecuteAndWait->isChecked();
    s.commandLine = S(Edit2->text());
    return s;
}

// --- encode window -------------------------------------------------------------------------

TfrmUUEncode::TfrmUUEncode(QWidget* parent) : TJobDialog("EncodeWindow", {480, 230}, parent) {
    setWindowTitle("UUEncode / XXEncode");
    setObjectName("frmUUEncode");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    Edit1 = new QLineEdit;
    Edit2 = new QLineEdit;
    Edit1->setToolTip("Wildcards ok...");
    Edit2->setToolTip("Wildcards ok...");
    Edit3 = new QLineEdit("0");
    Edit3->setMaximumWidth(90);
    auto* readLabel = new QLabel("&Read File:");
    readLabel->setBuddy(Edit1);
    auto* writeLabel = new QLabel("&Write File:");
    writeLabel->setBuddy(Edit2);
    auto* maxLabel = new QLabel("&Max kbytes per file:");
    maxLabel->setBuddy(Edit3);
    btnBrowse = new QPushButton("...");
    btnBrowse->setToolTip("Select file to encode...");
    btnSelectDir = new QPushButton("Folder...");
    btnSelectDir->setToolTip("Change directory...");
    grid->addWidget(readLabel, 0, 0);
    grid->addWidget(Edit1, 0, 1);
    grid->addWidget(btnBrowse, 0, 2);
    grid->addWidget(writeLabel, 1, 0);
    grid->addWidget(Edit2, 1, 1);
    grid->addWidget(btnSelectDir, 1, 2);
    grid->addWidget(maxLabel, 2, 0);
    grid->addWidget(Edit3, 2, 1, Qt::AlignLeft);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);

    auto* options = new QHBoxLayout;
    CheckBox1 = new QCheckBox("Write &Decode Table To File-header");
    options->addWidget(CheckBox1, 1, Qt::AlignTop);
    auto* group = new QGroupBox("Encode Method");
    auto* groupLayout = new QVBoxLayout(group);
    rbUU = new QRadioButton("&UUencode");
    rbUU->setChecked(true);
    rbXX = new QRadioButton("&XXencode");
    groupLayout->addWidget(rbUU);
    groupLayout->addWidget(rbXX);
    options->addWidget(group);
    layout->addLayout(options);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton("&OK");
    btnOK->setDefault(true);
    btnOK->setEnabled(false);
    btnCancel = new QPushButton("&Cancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    AddStatusBar(layout, {200});

    BrowseInput = [this] {
        QFileDialog dialog(this, "Select file to encode...", Q(folder_));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (!Edit1->text().isEmpty()) dialog.selectFile(Edit1->text());
        return dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty() ? dialog.selectedFiles().front()
                                                                                        : QString();
    };
    BrowseFolder = [this] {
        return QFileDialog::getExistingDirectory(this, "Change directory...", Q(folder_),
                                                 QFileDialog::DontUseNativeDialog);
    };
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmUUEncode::Browse);
    connect(btnSelectDir, &QPushButton::clicked, this, &TfrmUUEncode::SelectDir);
    connect(rbUU, &QRadioButton::toggled, this, &TfrmUUEncode::MethodChanged);
    connect(Edit1, &QLineEdit::textChanged, this, &TfrmUUEncode::NamesChanged);
    connect(Edit2, &QLineEdit::textChanged, this, &TfrmUUEncode::NamesChanged);
    connect(btnOK, &QPushButton::clicked, this, &TfrmUUEncode::Start);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    setTabOrder(Edit1, btnBrowse);
    setTabOrder(btnBrowse, Edit2);
    setTabOrder(Edit2, btnSelectDir);
    setTabOrder(btnSelectDir, Edit3);
    setTabOrder(Edit3, CheckBox1);
    setTabOrder(CheckBox1, rbUU);
    setTabOrder(rbUU, btnOK);
    setTabOrder(btnOK, btnCancel);
    folder_ = S(QDir::currentPath());
}

void TfrmUUEncode::EnableInput(bool on) {
    for (QWidget* w : std::initializer_list<QWidget*>{Edit1, Edit2, Edit3, btnBrowse, btnSelectDir, CheckBox1, rbUU,
                                                      rbXX, btnCancel})
        w->setEnabled(on);
    NamesChanged();
}

void TfrmUUEncode::Ended(platform::JobStatus status, const QString& message) {
    if (!message.isEmpty() && forward.notice)
        forward.notice(platform::JobNotice(ErrorRow{"tuuencode", InputPath(), "", 0, S(message), ""}));
    if (status == platform::JobStatus::Cancelled) StatusBar1->setSimpleText("User canceled...");
    EnableInput(true);
    // Done: the window goes, as after any dialog's OK; a failure keeps it
    // open with its names for another try.
    if (std::exchange(written_, 0) > 0) close();
}

std::string TfrmUUEncode::DefaultExt() const { return defaultExt_; }

void TfrmUUEncode::Prepare(const std::string& archive) {
    StatusBar1->setSimpleText({});
    if (!archive.empty()) {
        Edit1->setText(Q(archive));
        folder_ = arc::FolderOf(archive);
        if (Edit2->text().isEmpty()) Edit2->setText(Q(EncodedName(archive, DefaultExt())));
    }
    NamesChanged();
    Edit1->setFocus();
}

namespace {
std::string Absolute(const std::string& folder, const std::string& name) {
    if (name.empty() || name[0] == '/') return name;
    return (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name;
}
}  // namespace

std::string TfrmUUEncode::InputPath() const { return Absolute(folder_, Trim(S(Edit1->text()))); }
std::string TfrmUUEncode::OutputPath() const { return Absolute(folder_, Trim(S(Edit2->text()))); }

void TfrmUUEncode::NamesChanged() { btnOK->setEnabled(!Running() && !Edit1->text().trimmed().isEmpty()); }

void TfrmUUEncode::Refuse() {
    platform::showMessage(platform::MessageKind::Error, kSameInOut);
    Edit1->clear();
    Edit2->clear();
    Edit1->setFocus();
}

void TfrmUUEncode::Browse() {
    const QString file = BrowseInput();
    if (file.isEmpty()) return;
    Edit1->setText(file);
    Edit2->setText(Q(EncodedName(S(file), ".ENC")));
    folder_ = arc::FolderOf(S(file));
    if (SameFile(InputPath(), OutputPath())) Refuse();
}

void TfrmUUEncode::SelectDir() {
    const QString folder = BrowseFolder();
    if (folder.isEmpty()) return;
    const std::string name = EncodedName(arc::FileOf(InputPath()), ".ENC");
    Edit2->setText(QDir(folder).filePath(Q(name)));
}

void TfrmUUEncode::MethodChanged() {
    // The output extension follows the method once one was chosen.
    defaultExt_ = rbXX->isChecked() ? ".xxe" : ".enc";
    const QString out = Edit2->text();
    if (out.isEmpty()) return;
    // A name that carries another method's extension follows the method.
    const QString ext = QFileInfo(out).suffix().toLower();
    if (ext == "uue" || ext == "xxe" || ext == "enc") Edit2->setText(Q(EncodedName(S(out), DefaultExt())));
}

void TfrmUUEncode::Start() {
    if (Running() || Edit1->text().trimmed().isEmpty()) return;
    EncodeSettings s;
    s.input = InputPath();
    s.output = OutputPath().empty() ? EncodedName(s.input, DefaultExt()) : OutputPath();
    if (SameFile(s.input, s.output)) {
        Refuse();
        return;
    }
    bool ok = true;
    const QString kbytes = Edit3->text().trimmed();
    s.kBytesPerVolume = kbytes.isEmpty() ? 0 : kbytes.toInt(&ok);
    if (!ok || s.kBytesPerVolume < 0) {
        platform::showMessage(platform::MessageKind::Error,
                              "\"" + S(kbytes) + "\" is not a number of kbytes; nothing was encoded.");
        Edit3->setFocus();
        return;
    }
    s.writeTable = CheckBox1->isChecked();
    s.xx = rbXX->isChecked();
    EnableInput(false);
    btnOK->setEnabled(false);
    setCursor(Qt::BusyCursor);
    StatusBar1->setSimpleText("Encoding: " + Q(arc::FileOf(s.input)));
    StartJob([s](platform::JobContext& ctx) { RunEncode(s, ctx); });
}

bool TfrmUUEncode::Notice(const platform::JobNotice& notice) {
    return platform::visitNotice<std::variant<RunEnd>>(notice, [this](const RunEnd& end) {
        const std::string out = OutputPath().empty() ? EncodedName(InputPath(), DefaultExt()) : OutputPath();
        StatusBar1->setSimpleText(end.count > 0 ? "Written: " + Q(out)
                                                : "Nothing was encoded; see the error messages.");
        written_ = end.count;
    });
}

bool TfrmUUEncode::Question(const std::shared_ptr<platform::JobQuestion>& question) {
    return platform::answerWith<std::variant<EncodeExistsQuestion>>(*question, [this](const EncodeExistsQuestion& q) {
        QMessageBox box(QMessageBox::Question, windowTitle(), Q(EncodeExistsText(q.fileName)),
                        QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel | QMessageBox::Ignore, this);
        const int r = box.exec();
        return r == QMessageBox::Yes      ? EncodeExistsQuestion::Overwrite
               : r == QMessageBox::No     ? EncodeExistsQuestion::Skip
               : r == QMessageBox::Ignore ? EncodeExistsQuestion::Ignore
                                          : EncodeExistsQuestion::Cancel;
    });
}


// --- comment editor -------------------------------------------------------------------------

TfrmEditComments::TfrmEditComments(QWidget* parent) : QDialog(parent) {
    setWindowTitle("-");
    setObjectName("frmEditComments");
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    lblArchive = new QLabel;
    lblFileName = new QLabel;
    lblPosition = new QLabel;
    for (QLabel* l : {lblArchive, lblFileName, lblPosition}) l->setTextFormat(Qt::PlainText);
    lblArchive->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(new QLabel("Archive:"), 0, 0);
    grid->addWidget(lblArchive, 0, 1, 1, 2);
    grid->addWidget(new QLabel("FileName:"), 1, 0);
    grid->addWidget(lblFileName, 1, 1);
    grid->addWidget(lblPosition, 1, 2, Qt::AlignRight);
    grid->setColumnStretch(1, 1);
    layout->addLayout(grid);
    Memo1 = new QPlainTextEdit;
    layout->addWidget(Memo1, 1);
    auto* scrollLabel = new QLabel("&Scroll File Comments:");
    ScrollBar1 = new QScrollBar(Qt::Horizontal);
    ScrollBar1->setMinimum(1);
    ScrollBar1->setMaximum(1);
    ScrollBar1->setFocusPolicy(Qt::StrongFocus);
    scrollLabel->setBuddy(ScrollBar1);
    layout->addWidget(scrollLabel);
    layout->addWidget(ScrollBar1);
    auto* buttons = new QHBoxLayout;
    btnEditMain = new QPushButton("&Edit main...");
    buttons->addWidget(btnEditMain);
    buttons->addStretch();
    btnOK = new QPushButton("&Ok");
    btnCancel = new QPushButton("&Cancel");
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    AskSaveMain = [] {
        return platform::showMessage(platform::MessageKind::Confirmation, "Save main archive comment?") ==
               platform::MessageAnswer::Yes;
    };
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnEditMain, &QPushButton::clicked, this, &TfrmEditComments::ToggleMain);
    connect(ScrollBar1, &QScrollBar::valueChanged, this, &TfrmEditComments::Scrolled);

    face_ = new ui::JobFace(this);
    connect(face_, &ui::JobFace::notice, this, [this](const platform::JobNotice& n) {
        platform::visitNotice<std::variant<CommentsLoaded>>(n, [this](const CommentsLoaded& c) {
            const auto& names = c.set.names;
            const auto at = std::find(names.begin(), names.end(), focused_);
            Load(c.set, focused_.empty() || at == names.end() ? -1 : int(at - names.begin()));
        });
    });

    connect(face_, &ui::JobFace::finished, this, [this](platform::JobStatus, const QString&) {
        job_.reset();
        setCursor(Qt::ArrowCursor);
        emit loaded();
    });
    setTabOrder(Memo1, ScrollBar1);
    setTabOrder(ScrollBar1, btnEditMain);
    setTabOrder(btnEditMain, btnOK);
    setTabOrder(btnOK, btnCancel);
    RestoreSize(this, "CommentEditor", {500, 320});
}

TfrmEditComments::~TfrmEditComments() = default;

void TfrmEditComments::Prepare(const std::string& archive, arc::TArcType kind, const std::string& focused) {
    archive_ = archive;
    focused_ = focused;
    Load(CommentSet{}, -1);
    lblArchive->setText(Q(archive));
    if (!CommentsEditable(kind)) return;
    setCursor(Qt::BusyCursor);
    job_ = face_->start([archive](platform::JobContext& ctx) { RunLoadComments(archive, ctx); });
}

void TfrmEditComments::WaitLoaded() {
    if (!job_) return;
    QEventLoop loop;
    connect(this, &TfrmEditComments::loaded, &loop, &QEventLoop::quit);
    loop.exec();
}

void TfrmEditComments::Load(const CommentSet& set, int index) {
    set_ = set;
    edits_.clear();
    mainEdit_.reset();
    mainMode_ = false;
    const int count = int(set_.names.size());
    index_ = index >= count ? -1 : index;
    const QSignalBlocker block(ScrollBar1);
    ScrollBar1->setMaximum(std::max(count, 1));
    ScrollBar1->setValue(count > 0 ? index_ + 1 : 1);
    ScrollBar1->setEnabled(true);
    btnOK->setEnabled(true);
    btnEditMain->setText("&Edit main...");
    lblArchive->setText(Q(archive_));
    ShowEntry();
}

std::string TfrmEditComments::Comment(int index) const {
    const auto edited = edits_.find(index);
    if (edited != edits_.end()) return edited->second;
    return index >= 0 && index < int(set_.comments.size()) ? set_.comments[size_t(index)] : std::string();
}

void TfrmEditComments::ShowEntry() {
    const bool any = index_ >= 0 && index_ < int(set_.names.size());
    lblFileName->setText(any ? Q(set_.names[size_t(index_)]) : QString());
    lblPosition->setText(QString::number(ScrollBar1->value()) + " of " + QString::number(set_.names.size()));
    Memo1->setPlainText(ToMemo(Comment(index_)));
    Memo1->selectAll();
}

void TfrmEditComments::SaveEntry() {
    if (index_ < 0 || index_ >= int(set_.names.size())) return;
    if (Memo1->toPlainText() != ToMemo(Comment(index_))) edits_[index_] = FromMemo(Memo1->toPlainText());
}

void TfrmEditComments::Scrolled(int position) {
    if (mainMode_) return;
    SaveEntry();
    index_ = position - 1;
    ShowEntry();
    Memo1->setFocus();
}

void TfrmEditComments::ToggleMain() {
    if (!mainMode_) {
        SaveEntry();
        mainMode_ = true;
        btnOK->setEnabled(false);
        ScrollBar1->setEnabled(false);
        btnEditMain->setText("&Edit file(s)...");
        lblFileName->setText("*Editing the main archive comment");
        lblPosition->clear();
        Memo1->setPlainText(ToMemo(mainEdit_ ? *mainEdit_ : set_.archiveComment));
        Memo1->selectAll();
        Memo1->setFocus();
        return;
    }
    if (AskSaveMain()) {
        if (Memo1->toPlainText() != ToMemo(mainEdit_ ? *mainEdit_ : set_.archiveComment))
            mainEdit_ = FromMemo(Memo1->toPlainText());
    }
    mainMode_ = false;
    btnOK->setEnabled(true);
    ScrollBar1->setEnabled(true);
    btnEditMain->setText("&Edit main...");
    ShowEntry();
    Memo1->setFocus();
}

void TfrmEditComments::accept() {
    if (job_) return;  // still loading
    if (!mainMode_) SaveEntry();
    SaveSize(this, "CommentEditor");
    QDialog::accept();
}

void TfrmEditComments::reject() {
    if (job_) {
        job_->cancel();
        WaitLoaded();
    }
    // Nothing collected here reaches the archive.
    edits_.clear();
    mainEdit_.reset();
    SaveSize(this, "CommentEditor");
    QDialog::reject();
}

CommentChanges TfrmEditComments::Changes() const {
    CommentChanges c;
    c.archive = archive_;
    for (const auto& [index, text] : edits_) {
        if (text == (index < int(set_.comments.size()) ? set_.comments[size_t(index)] : std::string())) continue;
        c.entries[index] = text;
        c.names[index] = set_.names[size_t(index)];
    }
    if (mainEdit_ && *mainEdit_ != set_.archiveComment) c.archiveComment = mainEdit_;
    return c;
}

}  // namespace telvo::zipman
