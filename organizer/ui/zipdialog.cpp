#include "zipdialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "common/text.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/jobface.h"

namespace telvo::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct FileNotice {
    std::string file;
};
struct ProgressNotice {
    int byArchive = 0;
};
using ZipNotices = std::variant<FileNotice, ProgressNotice>;

}  // namespace

// ---- the pass-phrase dialog ------------------------------------------------------

ZipPasswordDialog::ZipPasswordDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("frmZipPassword");
    setWindowTitle("Encrypt added files...");
    auto* v = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel("Enter password / phrase:"), 0, 0);
    edit1_ = new QLineEdit;
    edit1_->setObjectName("Edit1");
    grid->addWidget(edit1_, 0, 1);
    label2_ = new QLabel("Confirm password / phrase");
    grid->addWidget(label2_, 1, 0);
    edit2_ = new QLineEdit;
    edit2_->setObjectName("Edit2");
    grid->addWidget(edit2_, 1, 1);
    v->addLayout(grid);
    mask_ = new QCheckBox("Mask pass phrase");
    mask_->setObjectName("CheckBox1");
    v->addWidget(mask_);
    auto* group = new QGroupBox("Encryption Method");
    auto* gl = new QVBoxLayout(group);
    const char* names[4] = {"128-bit AES-2", "192-bit AES-2", "256-bit AES-2", "Zip 2.0 compatible"};
    for (int i = 0; i < 4; ++i) {
        methods_[i] = new QRadioButton(names[i]);
        gl->addWidget(methods_[i]);
    }
    methods_[3]->setChecked(true);
    v->addWidget(group);
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton("&Ok", QDialogButtonBox::AcceptRole);
    buttons->addButton("&Cancel", QDialogButtonBox::RejectRole);
    ok->setDefault(true);
    v->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mask_, &QCheckBox::toggled, this, [this] { ApplyMask(); });
    connect(edit1_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!mask_->isChecked()) edit2_->setText(t);
    });
    ApplyMask();
}

QString ZipPasswordDialog::PassPhrase() const { return edit1_->text(); }

int ZipPasswordDialog::MethodChoice() const {
    for (int i = 0; i < 4; ++i)
        if (methods_[i]->isChecked()) return i;
    return 3;
}

void ZipPasswordDialog::ApplyMask() {
    const bool masked = mask_->isChecked();
    edit1_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit2_->setEchoMode(masked ? QLineEdit::Password : QLineEdit::Normal);
    edit2_->setReadOnly(!masked);
    label2_->setEnabled(masked);
    if (!masked) edit2_->setText(edit1_->text());
}

void ZipPasswordDialog::Confirm() {
    if (mask_->isChecked() && edit1_->text() != edit2_->text()) {
        platform::showMessage(platform::MessageKind::Information, "Please verify pass phrase");
        return;
    }
    if (edit1_->text().isEmpty())
        reject();
    else
        accept();
}

void ZipPasswordDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ApplyMask();
    edit1_->setFocus();
}

// ---- the zip-and-mail dialog ------------------------------------------------------

ZipDialog::ZipDialog(std::vector<std::string> files, QWidget* parent)
    : QDialog(parent), files_(std::move(files)), cancel_(std::make_shared<std::atomic<bool>>(false)) {
    setObjectName("frmZipDialog");
    setWindowTitle("Zip and Email Options");
    auto* v = new QVBoxLayout(this);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(new QLabel("Zip file name"));
    name_ = new QLineEdit;
    name_->setObjectName("ZipFile");
    name_->setReadOnly(true);
    nameRow->addWidget(name_, 1);
    browse_ = new QPushButton("...");
    browse_->setObjectName("btnBrowse");
    browse_->setToolTip("Choose another archive");
    nameRow->addWidget(browse_);
    v->addLayout(nameRow);
    auto* choice = new QHBoxLayout;
    zipOnly_ = new QRadioButton("Zip");
    zipOnly_->setObjectName("RadioZipOnly");
    zipAndEmail_ = new QRadioButton("Zip and email");
    zipAndEmail_->setObjectName("RadioZipAndEmail");
    zipAndEmail_->setChecked(true);
    choice->addWidget(zipOnly_);
    choice->addWidget(zipAndEmail_);
    choice->addStretch();
    password_ = new QPushButton("&Password");
    password_->setObjectName("btnPassword");
    choice->addWidget(password_);
    v->addLayout(choice);
    progress_ = new QProgressBar;
    progress_->setRange(0, 100);
    progress_->hide();
    v->addWidget(progress_);
    auto* buttons = new QDialogButtonBox;
    ok_ = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    ok_->setObjectName("btnOK");
    ok_->setDefault(true);
    cancelButton_ = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    v->addWidget(buttons);
    status_ = new QStatusBar;
    status_->setSizeGripEnabled(false);
    status_->setToolTip("Click Cancel while an archive is written to stop it");
    v->addWidget(status_);
    connect(browse_, &QPushButton::clicked, this, [this] { Browse(); });
    connect(password_, &QPushButton::clicked, this, [this] { AskPassword(); });
    connect(ok_, &QPushButton::clicked, this, [this] { StartWriting(); });
    connect(cancelButton_, &QPushButton::clicked, this, &ZipDialog::reject);
    job_ = new JobFace(this);
    connect(job_, &JobFace::notice, this, [this](const platform::JobNotice& n) {
        platform::visitNotice<ZipNotices>(
            n, platform::Overloaded{[this](const FileNotice& f) { ShowFile(Q(f.file)); },
                                    [this](const ProgressNotice& p) { progress_->setValue(p.byArchive); }});
    });
    resize(460, 170);

    // Shown: no pass phrase, the archive proposed from the first path.
    if (!files_.empty()) {
        const std::string telvo = TelvoFolder();
        if (!telvo.empty()) MakePrivateFolders(telvo, "Temp");
        SetArchivePath(zipmail::ProposeArchive(files_.front()));
    }
}

ZipDialog::~ZipDialog() = default;

void ZipDialog::SetArchivePath(const std::string& path) {
    archive_ = path;
    name_->setText(Q(ExtractFileName(path)));
    name_->setToolTip(Q(path));
}

bool ZipDialog::ZipAndEmail() const { return zipAndEmail_->isChecked(); }
void ZipDialog::SetZipAndEmail(bool on) { (on ? zipAndEmail_ : zipOnly_)->setChecked(true); }

void ZipDialog::SetPassPhrase(const std::string& phrase, int methodChoice) {
    passPhrase_ = phrase;
    methodChoice_ = methodChoice;
    password_->setText(phrase.empty() ? "&Password" : "PROTECTED");
}

bool ZipDialog::ChooseArchive(const QString& chosen) {
    if (chosen.isEmpty()) return false;
    if (!zipmail::HasZipExtension(chosen.toStdString())) {
        platform::showMessage(platform::MessageKind::Information, zipmail::kNeedZipExtension);
        return false;
    }
    SetArchivePath(Trim(chosen.toStdString()));
    return true;
}

void ZipDialog::Browse() {
    QFileDialog dialog(this, "Zip file name", Q(archive_), "Zip archives (*.zip *.ZIP);;All Files (*)");
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);  // OK asks
    dialog.setDefaultSuffix("zip");
    dialog.selectFile(Q(archive_));
    if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
        ChooseArchive(dialog.selectedFiles().front());
}

void ZipDialog::AskPassword() {
    ZipPasswordDialog dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        SetPassPhrase(dialog.PassPhrase().toStdString(), dialog.MethodChoice());
    else
        SetPassPhrase({}, 3);
}

void ZipDialog::ShowFile(const QString& file) {
    if (file.isEmpty()) {
        status_->clearMessage();
        return;
    }
    const QString text = "Processing: " + file;
    const int width = std::max(50, status_->width() - 20);
    status_->showMessage(QFontMetrics(status_->font()).elidedText(text, Qt::ElideMiddle, width));
}

void ZipDialog::StartWriting() {
    if (running_) return;
    running_ = true;
    cancel_->store(false);
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, browse_, password_, zipOnly_, zipAndEmail_})
        w->setEnabled(false);
    progress_->setValue(0);
    progress_->show();
    zipmail::Settings settings{files_, archive_, passPhrase_, zipmail::MethodOfChoice(methodChoice_)};
    auto result = std::make_shared<zipmail::Result>();
    auto cancel = cancel_;
    job_->start([settings, result, cancel](platform::JobContext& ctx) {
        auto hook = ctx.onCancel([cancel] { cancel->store(true); });
        zipmail::Callbacks cb;
        cb.begin = [&ctx](const std::string& file) { ctx.notify(FileNotice{file}); };
        cb.progress = [&ctx](int, int byArchive) { ctx.notify(ProgressNotice{byArchive}); };
        cb.cancelled = [cancel] { return cancel->load(); };
        // Asked on the worker: the job hands each box to the window.
        cb.prompts = ui::PromptsInBoxes();
        *result = zipmail::WriteArchive(settings, cb);
    });
    // The job's end arrives once; the connection goes with it.
    auto* conn = new QMetaObject::Connection;
    *conn = connect(job_, &JobFace::finished, this,
                    [this, result, conn](platform::JobStatus status, const QString& message) {
                        disconnect(*conn);
                        delete conn;
                        if (status == platform::JobStatus::Failed)
                            platform::showMessage(platform::MessageKind::Error, message.toStdString());
                        written_ = *result;
                        if (status != platform::JobStatus::Succeeded && written_.outcome == zipmail::Outcome::Done)
                            written_.outcome = zipmail::Outcome::Failed;
                        Finished(written_.outcome);
                    });
}

void ZipDialog::Finished(zipmail::Outcome outcome) {
    running_ = false;
    progress_->hide();
    status_->clearMessage();
    for (QWidget* w : std::initializer_list<QWidget*>{ok_, browse_, password_, zipOnly_, zipAndEmail_})
        w->setEnabled(true);
    emit writingFinished(static_cast<int>(outcome));
    if (outcome == zipmail::Outcome::Cancelled && cancel_->load()) {
        QDialog::reject();
        return;
    }
    // Only a complete archive closes the dialog: the caller never mails one
    // that was not written.
    if (outcome != zipmail::Outcome::Done) return;
    if (!ZipAndEmail() && written_.skipped > 0)
        platform::showMessage(platform::MessageKind::Information, zipmail::SkippedText(written_));
    accept();
}

void ZipDialog::reject() {
    if (running_) {
        cancel_->store(true);
        return;
    }
    QDialog::reject();
}

}  // namespace telvo::ui
