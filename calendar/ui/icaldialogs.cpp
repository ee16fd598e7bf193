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
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <malloc.h>

#include "calendar/icalimport.h"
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
Variant NewCalendarID(TCustomSchedulerStorage& store) {
    int next = 1;
    for (const auto& r : store.Resources().Items)
        if (!r.ResourceID.IsNull()) next = std::max(next, static_cast<int>(r.ResourceID.ToInt()) + 1);
    return Variant(next);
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
    download->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(download, &QLabel::linkActivated, this, [this] { ShowDownloadDialog(); });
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

void ImportCalendarDialog::ShowDownloadDialog() {
    TfrmDownloadURL dialog(this);
    if (runDownloadDialog)
        runDownloadDialog(dialog);
    else
        dialog.exec();
}

TfrmDownloadURL::TfrmDownloadURL(QWidget* parent) : QDialog(parent) {
    setObjectName("TfrmDownloadURL");
    setWindowTitle("Download ");
    auto* root = new QVBoxLayout(this);
    auto* text = new QLabel(tr("Download calendars from an URL supplied by you"), this);
    text->setTextFormat(Qt::PlainText);
    QFont bold = text->font();
    bold.setBold(true);
    text->setFont(bold);
    root->addWidget(text);
    edtURL_ = new QLineEdit(this);
    edtURL_->setObjectName("edtURL");
    auto* lbURL = new QLabel(tr("&URL"), this);
    lbURL->setBuddy(edtURL_);
    auto* row = new QHBoxLayout;
    row->addWidget(lbURL);
    row->addWidget(edtURL_, 1);
    root->addLayout(row);
    auto* example = new QLabel(kExample, this);
    example->setObjectName("lblExample");
    example->setTextFormat(Qt::PlainText);
    example->setEnabled(false);
    root->addWidget(example);
    root->addStretch();
    auto* buttons = new QHBoxLayout;
    auto* ok = new QPushButton(tr("OK"), this);
    ok->setObjectName("btnImport");
    ok->setDefault(true);
    auto* cancel = new QPushButton(tr("Cancel"), this);
    cancel->setObjectName("btnCancel");
    cancel->setAutoDefault(false);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &TfrmDownloadURL::btnImportClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(520, sizeHint().height());
}

void TfrmDownloadURL::btnImportClick() {
    const std::string address = Trim(edtURL_->text().toStdString());
    if (address.empty()) {
        Inform("Please enter an URL to visit");
        return;
    }
    // The desktop's opener, given the address as one argument: no shell
    // reads it.
    if (!platform::CurrentLauncher().OpenDocument(address)) Inform("Could not open " + address);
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

namespace {

// What the import's job tells the window as it goes.
struct ImportStep {
    ICalImportPhase phase;
    size_t done, total;
};

// The calendar the events go to: a new one (made hidden where it can be),
// or one of the store's.
ICalImportOptions::NewCalendar TargetCalendar(TCustomSchedulerStorage& store, const TiCalPackage& package,
                                              const std::string& fileName, int calendarIndex,
                                              const ICalImportOptions& options) {
    ICalImportOptions::NewCalendar target;
    if (calendarIndex > 0) {
        target.id = Variant::Null();
        if (calendarIndex - 1 < static_cast<int>(store.Resources().Items.size()))
            target.id = store.Resources().Items[static_cast<size_t>(calendarIndex - 1)].ResourceID;
        return target;
    }
    const std::string name = ImportedCalendarName(package.CalName(), fileName);
    if (options.addCalendar) return options.addCalendar(name);
    // A resource of the store, listed only once the import is in.
    target.id = NewCalendarID(store);
    target.keep = [&store, name, id = target.id] {
        auto& item = store.Resources().Add();
        item.Name = name;
        item.ResourceID = id;
    };
    return target;
}

}  // namespace

bool ImportICalendarFile(TCustomSchedulerStorage& store, const std::string& fileName, int calendarIndex,
                         QWidget* parent, const ICalImportOptions& options) {
    QProgressDialog progress(QObject::tr("Reading %1...").arg(QString::fromStdString(fileName)), QObject::tr("Cancel"),
                             0, 0, parent);
    progress.setObjectName("importProgress");
    progress.setWindowTitle(QObject::tr("Import"));
    progress.setMinimumDuration(0);
    progress.setWindowModality(Qt::WindowModal);
    progress.setAutoReset(false);
    progress.setAutoClose(false);

    // Written off the window's thread where the keys need no look at the
    // table (GUIDs); a store keeping numbers gets its events posted.
    auto* tableStore = dynamic_cast<TSchedulerDBStorage*>(&store);
    if (tableStore && !tableStore->GenerateGUIDForID()) tableStore = nullptr;
    std::shared_ptr<TiCalPackage> package;
    std::shared_ptr<ICalTableImport> tableImport;
    ICalImportResult result;
    bool cancelled = false, adopting = false, ended = false;
    platform::JobStatus status = platform::JobStatus::Running;
    QString failure;
    QEventLoop loop;
    JobFace face;
    std::shared_ptr<platform::Job> job;
    const auto cancel = [&] {
        if (!cancelled && !adopting) {
            cancelled = true;
            progress.setLabelText(QObject::tr("Canceling the import..."));
            progress.setCancelButton(nullptr);
            progress.setRange(0, 0);  // busy until what was written is taken out
            if (job) job->cancel();
        }
        // Escape or closing hides the box: it stays up, and the window behind
        // it closed to a second import, until this one has ended.
        QTimer::singleShot(0, &progress, [&] {
            if (!ended && !progress.isVisible()) progress.show();
        });
    };
    const auto step = [&](ICalImportPhase phase, size_t done, size_t total) {
        if (!cancelled) {
            const QString name = QString::fromStdString(fileName);
            progress.setLabelText(phase == ICalImportPhase::Reading ? QObject::tr("Reading %1...").arg(name)
                                  : phase == ICalImportPhase::Adding
                                      ? QObject::tr("Adding the events of %1...").arg(name)
                                      : QObject::tr("Showing the imported events in the calendar..."));
            const int scale = total > 1000000 ? 1000 : 1;
            progress.setMaximum(static_cast<int>(total / static_cast<size_t>(scale)));
            progress.setValue(static_cast<int>(done / static_cast<size_t>(scale)));
        }
        if (options.progress) options.progress(phase, done, total, cancel);
    };
    // The window's word counts: once the user cancels, nothing is imported,
    // whatever the worker still finishes.
    QObject::connect(&progress, &QProgressDialog::canceled, &loop, cancel);
    // Escape closes the box without its cancel signal.
    QObject::connect(&progress, &QDialog::rejected, &loop, cancel);
    QObject::connect(&face, &JobFace::notice, &loop, [&](const platform::JobNotice& n) {
        platform::visitNotice<std::variant<ImportStep>>(n, [&](const ImportStep& s) { step(s.phase, s.done, s.total); });
    });
    QObject::connect(&face, &JobFace::finished, &loop, [&](platform::JobStatus s, const QString& message) {
        status = s;
        failure = message;
        loop.quit();
    });
    // Runs an operation as the job and waits for it, the window answering.
    const auto run = [&](platform::JobRunner::Operation operation) {
        status = platform::JobStatus::Running;
        job = face.start(std::move(operation));
        if (options.started && !package) options.started(cancel);
        if (status == platform::JobStatus::Running) loop.exec();
        if (status == platform::JobStatus::Running) {
            // The loop was ended from outside (the program is ending): the
            // import stops quietly, undone as the job goes.
            cancelled = true;
            job->cancel();
        }
        job.reset();
    };

    auto zones = options.zones;
    run([fileName, zones, &package](platform::JobContext& ctx) {
        std::shared_ptr<TiCalPackage> read = TiCalPackage::CreateFromFile(fileName, false, zones);
        ctx.checkpoint();
        read->OnProgress = [&ctx](size_t done, size_t total) {
            ctx.checkpoint();
            ctx.notify(ImportStep{ICalImportPhase::Reading, done, total});
        };
        read->Parse();
        read->OnProgress = nullptr;
        read->ReleaseLines();
        ctx.checkpoint();
        package = std::move(read);
    });
    // The box goes before anything else is shown.
    const auto end = [&] {
        ended = true;
        progress.hide();
    };
    if (cancelled || status == platform::JobStatus::Cancelled) return false;
    if (status == platform::JobStatus::Failed || !package || !package->Report().FileError.empty()) {
        end();
        platform::showMessage(platform::MessageKind::Error,
                              package ? package->Report().FileError : failure.toStdString());
        return false;
    }

    ICalImportOptions::NewCalendar target = TargetCalendar(store, *package, fileName, calendarIndex, options);
    if (calendarIndex <= 0 && target.id.IsNullOrEmpty()) return false;
    const auto settle = [&](bool keep) {
        if (keep && target.keep) target.keep();
        if (!keep && target.drop) target.drop();
        target.keep = target.drop = nullptr;
    };

    if (!tableStore) {
        // Posted by the store, in one batch.
        result = ImportICalendarItems(store, *package, target.id);
    } else {
        tableImport = std::make_shared<ICalTableImport>(*tableStore);
        tableImport->AfterAppend = options.afterAppend;
        tableImport->BeforePost = options.beforePost;
        const Variant resource = target.id;
        run([tableImport, package, resource, &result](platform::JobContext& ctx) {
            const auto report = [&ctx](size_t done, size_t total) {
                ctx.checkpoint();
                ctx.notify(ImportStep{ICalImportPhase::Adding, done, total});
            };
            try {
                result = tableImport->Write(*package, resource, report);
                ctx.checkpoint();
            } catch (...) {
                // Stopped or refused: the table as it was.
                tableImport->Drop();
                throw;
            }
        });
        // What the worker read and made is freed, but its heap keeps the
        // pages (as much again as the file's events, before the store has
        // taken one): they go back to the system.
        ::malloc_trim(0);
        bool refused = false;
        if (status == platform::JobStatus::Succeeded && !cancelled) {
            // The events and their new calendar shown in one step, here,
            // where the calendar's table is used: from now on the import is
            // in, whatever ends this run.
            adopting = true;
            progress.setCancelButton(nullptr);
            try {
                tableImport->Show(target.table, false);
            } catch (const std::exception& e) {
                refused = true;
                failure = QString::fromStdString(e.what());
            }
        }
        // In only when the job that wrote them ended well, no cancel came and
        // the step was taken.
        if (cancelled || refused || status != platform::JobStatus::Succeeded) {
            const bool failed = refused || status == platform::JobStatus::Failed;
            // A job that failed took its records out itself.
            if (status == platform::JobStatus::Succeeded)
                run([tableImport](platform::JobContext&) { tableImport->Drop(); });
            settle(false);
            end();
            if (!cancelled && failed)
                platform::showMessage(platform::MessageKind::Error,
                                      "The events could not be imported; the calendar is as it was.\n" +
                                          failure.toStdString());
            return false;
        }
        if (options.shown) options.shown();
        step(ICalImportPhase::Showing, 0, tableImport->Records().size());
        // The records' deleted flags go down off the window's thread.
        run([tableImport](platform::JobContext&) { tableImport->PutDown(); });
        if (cancelled) {
            // Ended from outside: the events are in; the store reads them at the next start.
            settle(true);
            end();
            return true;
        }
    }
    settle(true);
    if (tableImport) {
        // In the table: the store reads the new records a step at a time.
        adopting = true;
        progress.setCancelButton(nullptr);
        const auto& records = tableImport->Records();
        tableStore->Adopt(records);
        size_t left = records.size();
        std::string unread;
        {
            // One batch over the steps: the views hear of the new events
            // once, at its end, not after each step (a view lists its days
            // again for each change, which over a large store made every
            // step slower than the one before).
            tableStore->BeginUpdate();
            struct Batch {
                TCustomSchedulerStorage& store;
                ~Batch() { store.EndUpdate(); }
            } batch{*tableStore};
            QTimer timer;
            timer.setInterval(0);
            QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
                step(ICalImportPhase::Showing, records.size() - left, records.size());
                try {
                    left = tableStore->AdoptSome(2000);
                } catch (const std::exception& e) {
                    unread = e.what();
                    left = 0;
                }
                if (left == 0) loop.quit();
            });
            if (left > 0) {
                timer.start();
                loop.exec();
            }
            step(ICalImportPhase::Showing, records.size(), records.size());
        }
        // Ended from outside: the events are in, what is left shows at the next start.
        if (left > 0) {
            end();
            return true;
        }
        if (!unread.empty()) {
            end();
            platform::showMessage(platform::MessageKind::Error,
                                  "The events were imported, but not all of them could be read back: " + unread +
                                      "\nThey show once the calendar is read again.");
        }
    }
    end();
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
