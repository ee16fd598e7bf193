#include "calendar/ui/icaldialogs.h"

#include <QComboBox>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "common/text.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/jobface.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

constexpr const char* kFilter = ".ics files (*.ics);;All Files (*)";

void Inform(const std::string& text, const std::string& caption = {}) {
    platform::showMessage(platform::MessageKind::Information, text, caption);
}

QPushButton* Browse(QWidget* parent) {
    auto* b = new QPushButton(QObject::tr("Browse..."), parent);
    b->setObjectName("btnBrowse");
    b->setAutoDefault(false);
    return b;
}

QString WithExtension(QString name, const char* ext) {
    if (!name.isEmpty() && QFileInfo(name).suffix().isEmpty()) name += QString(".") + ext;
    return name;
}

// A resource ID not used yet, after the largest number.
Variant NewCalendar(TCustomSchedulerStorage& store, const std::string& name) {
    int next = 1;
    for (const auto& r : store.Resources().Items)
        if (!r.ResourceID.IsNull()) next = std::max(next, static_cast<int>(r.ResourceID.ToInt()) + 1);
    auto& item = store.Resources().Add();
    item.Name = name;
    item.ResourceID = Variant(next);
    return item.ResourceID;
}

}  // namespace

ImportCalendarDialog::ImportCalendarDialog(TCustomSchedulerStorage& store, QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmImportCal");
    setWindowTitle(tr("Import"));
    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    edtFilename_ = new QLineEdit(this);
    edtFilename_->setObjectName("edtFilename");
    auto* lbFile = new QLabel(tr("Import &File"), this);
    lbFile->setBuddy(edtFilename_);
    auto* browse = Browse(this);
    grid->addWidget(lbFile, 0, 0);
    grid->addWidget(edtFilename_, 0, 1);
    grid->addWidget(browse, 0, 2);
    comboBox1_ = new QComboBox(this);
    comboBox1_->setObjectName("ComboBox1");
    // The first item makes a calendar; it is known by its place, never by its text.
    comboBox1_->addItem(tr("Create new Calendar"));
    for (const auto& r : store.Resources().Items) comboBox1_->addItem(QString::fromStdString(r.Name));
    comboBox1_->setCurrentIndex(0);
    auto* lbTo = new QLabel(tr("Import &To"), this);
    lbTo->setBuddy(comboBox1_);
    grid->addWidget(lbTo, 1, 0);
    grid->addWidget(comboBox1_, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);

    auto* download = new QLabel(QString("<a href=\"download\">%1</a>").arg(tr("Download more Calendars from an URL supplied by you")), this);
    download->setObjectName("lnkDownload");
    // Shown once the feed gadgets' download dialog is there to open.
    download->hide();
    auto* publicCalendars = new QLabel(
        QString("<a href=\"%1\">%2</a>").arg(kPublicCalendarsUrl, tr("Find public calendars to import")), this);
    publicCalendars->setObjectName("lnkPublicCalendars");
    publicCalendars->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(publicCalendars, &QLabel::linkActivated, this,
            [](const QString& url) { platform::CurrentLauncher().OpenDocument(url.toStdString()); });
    root->addWidget(download);
    root->addWidget(publicCalendars);

    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("&Import"), this);
    ok->setObjectName("btnImport");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &ImportCalendarDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getOpenFileName(this, tr("Import"), edtFilename_->text(), kFilter);
        if (!name.isEmpty()) edtFilename_->setText(name);
    });
    resize(460, sizeHint().height());
}

std::string ImportCalendarDialog::FileName() const { return Trim(edtFilename_->text().toStdString()); }
int ImportCalendarDialog::CalendarIndex() const { return comboBox1_->currentIndex(); }
QString ImportCalendarDialog::CalendarText() const { return comboBox1_->currentText(); }

void ImportCalendarDialog::accept() {
    const std::string name = FileName();
    if (name.empty()) {
        Inform("Please enter a filename to import");
        return;
    }
    if (!QFileInfo(QString::fromStdString(name)).isFile()) {
        Inform(name + " does not exist");
        return;
    }
    QDialog::accept();
}

ExportCalendarDialog::ExportCalendarDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmExportCalendar");
    setWindowTitle(tr("Export calendar"));
    auto* root = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    edtFilename_ = new QLineEdit(this);
    edtFilename_->setObjectName("edtFilename");
    auto* lbFile = new QLabel(tr("File &Name"), this);
    lbFile->setBuddy(edtFilename_);
    auto* browse = Browse(this);
    auto* type = new QComboBox(this);
    type->setObjectName("cbType");
    type->addItem(tr("Calendar Files (*.ics)"));
    auto* lbType = new QLabel(tr("Save as &type"), this);
    lbType->setBuddy(type);
    grid->addWidget(lbFile, 0, 0);
    grid->addWidget(edtFilename_, 0, 1);
    grid->addWidget(browse, 0, 2);
    grid->addWidget(lbType, 1, 0);
    grid->addWidget(type, 1, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    root->addLayout(grid);
    auto* buttons = new QHBoxLayout;
    auto* save = new QPushButton(tr("&Save"), this);
    save->setObjectName("btnSave");
    save->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, &ExportCalendarDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(browse, &QPushButton::clicked, this, [this] {
        const QString name = QFileDialog::getSaveFileName(this, tr("Export calendar"), edtFilename_->text(), kFilter,
                                                          nullptr, QFileDialog::DontConfirmOverwrite);
        if (!name.isEmpty()) edtFilename_->setText(WithExtension(name, "ics"));
    });
    resize(460, sizeHint().height());
}

std::string ExportCalendarDialog::FileName() const { return Trim(edtFilename_->text().toStdString()); }

void ExportCalendarDialog::accept() {
    const std::string name = FileName();
    if (name.empty()) {
        Inform("Please enter a filename to export to");
        return;
    }
    if (QFileInfo::exists(QString::fromStdString(name))) {
        platform::MessageRequest ask;
        ask.kind = platform::MessageKind::Confirmation;
        ask.text = "File Exists. Overwrite it?";
        const auto a = platform::showMessage(ask);
        if (a != platform::MessageAnswer::Yes && a != platform::MessageAnswer::Ok) return;
    }
    QDialog::accept();
}

bool ImportICalendarFile(TCustomSchedulerStorage& store, const std::string& fileName, int calendarIndex,
                         QWidget* parent, const ICalImportOptions& options) {
    QProgressDialog progress(QObject::tr("Reading %1...").arg(QString::fromStdString(fileName)), QObject::tr("Cancel"),
                             0, 0, parent);
    progress.setObjectName("importProgress");
    progress.setWindowTitle(QObject::tr("Import"));
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::WindowModal);

    std::shared_ptr<TiCalPackage> package;
    bool cancelled = false;
    platform::JobStatus status = platform::JobStatus::Running;
    QString failure;
    QEventLoop loop;
    JobFace face;
    // The job's one notice: the package it read, handed over whole.
    QObject::connect(&face, &JobFace::notice, &loop, [&](const platform::JobNotice& n) {
        platform::visitNotice<std::variant<std::shared_ptr<TiCalPackage>>>(
            n, [&](const std::shared_ptr<TiCalPackage>& p) { package = p; });
    });
    QObject::connect(&face, &JobFace::finished, &loop, [&](platform::JobStatus s, const QString& message) {
        status = s;
        failure = message;
        loop.quit();
    });
    auto zones = options.zones;
    auto job = face.start([fileName, zones](platform::JobContext& ctx) {
        std::shared_ptr<TiCalPackage> read = TiCalPackage::CreateFromFile(fileName, false, zones);
        ctx.checkpoint();
        read->Parse();
        ctx.checkpoint();
        ctx.notify(read);
    });
    // The window's word counts: once the user cancels, nothing is posted,
    // whatever the worker still finishes.
    const auto cancel = [&] {
        cancelled = true;
        job->cancel();
    };
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, cancel);
    if (options.started) options.started(cancel);
    if (status == platform::JobStatus::Running) loop.exec();
    progress.reset();
    if (cancelled || status == platform::JobStatus::Cancelled) return false;
    if (status == platform::JobStatus::Failed || !package) {
        platform::showMessage(platform::MessageKind::Error, failure.toStdString());
        return false;
    }
    if (!package->Report().FileError.empty()) {
        platform::showMessage(platform::MessageKind::Error, package->Report().FileError);
        return false;
    }
    Variant resource = Variant::Null();
    if (calendarIndex <= 0) {
        const std::string name = ImportedCalendarName(package->CalName(), fileName);
        resource = options.addCalendar ? options.addCalendar(name) : NewCalendar(store, name);
    } else if (calendarIndex - 1 < static_cast<int>(store.Resources().Items.size())) {
        resource = store.Resources().Items[static_cast<size_t>(calendarIndex - 1)].ResourceID;
    }
    const ICalImportResult result = ImportICalendarItems(store, *package, resource);
    if (options.result) *options.result = result;
    Inform(ICalImportSummary(package->Report(), result), "Import");
    return result.events > 0;
}

std::string ImportedCalendarName(const std::string& calName, const std::string& fileName) {
    // A calendar without a name is a blank line in the calendars list.
    const std::string trimmed = Trim(calName);
    if (!trimmed.empty()) return trimmed;
    return QFileInfo(QString::fromStdString(fileName)).completeBaseName().toStdString();
}

bool ExportEventsWithPrompt(TCustomSchedulerStorage& store, EventExportFormat format, QWidget* parent) {
    const char* ext = DefaultExtension(format);
    const QString name = QFileDialog::getSaveFileName(parent, QObject::tr("Export"), QString(),
                                                      QString("*.%1;;All Files (*)").arg(ext));
    if (name.isEmpty()) return false;
    try {
        ExportEventsFile(store, WithExtension(name, ext).toStdString(), format);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return false;
    }
    return true;
}

}  // namespace telvo::ui::scheduler
