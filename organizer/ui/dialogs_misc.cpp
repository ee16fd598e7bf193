// Splash, about box, floating host, the pages-and-gadgets manager and the
// data folder dialog.
#include <QApplication>
#include <QBitmap>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QVBoxLayout>
#include <exception>
#include <memory>

#include "common/inifile.h"
#include "common/text.h"
#include "dialogs.h"
#include "gadgets/gadget.h"
#include "organizer/datamodules.h"
#include "organizer/sysroutines.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/jobface.h"
#include "platform/ui/navbar.h"
#include "platform/ui/skins.h"
#include "telvobar.h"

namespace telvo::ui {

QLabel* Text(const QString& text) {
    auto* l = new QLabel(text);
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    return l;
}

HoldBarOut::HoldBarOut(TelvoBar* bar) : bar_(bar), was_(bar ? bar->Edge().CanSlideOut() : true) {
    if (bar_) bar_->Edge().SetCanSlideOut(false);
}

HoldBarOut::~HoldBarOut() {
    if (bar_) bar_->Edge().SetCanSlideOut(was_);
}

// ---- splash ---------------------------------------------------------------

namespace {
QPixmap SplashPicture() {
    QPixmap pm(207, 205);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath outline;
    outline.addRoundedRect(QRectF(2, 2, 203, 201), 28, 28);
    p.fillPath(outline, Qt::white);
    p.setPen(QPen(QColor(22, 71, 80), 3));
    p.drawPath(outline);
    // The bar at the screen's edge: the product's picture.
    p.fillRect(QRectF(140, 24, 38, 120), QColor(139, 197, 197));
    p.fillRect(QRectF(140, 24, 38, 18), QColor(22, 71, 80));
    for (int i = 0; i < 4; ++i) p.fillRect(QRectF(146, 52 + i * 22, 26, 14), QColor(255, 255, 255, 200));
    QFont f = p.font();
    f.setPixelSize(34);
    f.setBold(true);
    p.setFont(f);
    p.setPen(QColor(22, 71, 80));
    p.drawText(QRectF(18, 60, 120, 44), Qt::AlignLeft | Qt::AlignVCenter, "Telvo");
    f.setPixelSize(13);
    f.setBold(false);
    p.setFont(f);
    p.drawText(QRectF(18, 150, 180, 20), Qt::AlignLeft, "Telvo 2009");
    p.drawText(QRectF(18, 168, 180, 20), Qt::AlignLeft, "Starting...");
    return pm;
}
}  // namespace

SplashWindow::SplashWindow() : QWidget(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint) {
    setObjectName("frmSplash");
    markUnskinned(this);
    setFixedSize(207, 205);
    const QPixmap pm = SplashPicture();
    auto* label = new QLabel(this);
    label->setPixmap(pm);
    label->setGeometry(0, 0, 207, 205);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    setPalette(pal);
    setAutoFillBackground(true);
    setMask(pm.mask());
    if (QScreen* s = QGuiApplication::primaryScreen()) move(s->geometry().center() - QPoint(103, 102));
}

// ---- about ----------------------------------------------------------------

AboutBox::AboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName("AboutBox");
    setWindowTitle("About");
    auto* h = new QHBoxLayout(this);
    auto* band = new QLabel;
    {
        QPixmap pm(28, 220);
        pm.fill(QColor(22, 71, 80));
        QPainter p(&pm);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        p.setFont(f);
        p.translate(20, 210);
        p.rotate(-90);
        p.drawText(0, 0, "About Telvo 2009");
        band->setPixmap(pm);
    }
    h->addWidget(band);
    auto* v = new QVBoxLayout;
    auto* name = Text("Telvo");
    QFont nf = name->font();
    nf.setPointSize(nf.pointSize() + 6);
    nf.setBold(true);
    name->setFont(nf);
    v->addWidget(name);
    v->addWidget(Text("Customer Relationship Management Software"));
    v->addWidget(Text("Telvo 2009"));
    comments_ = Text("Linux (X11, XWayland)");
    comments_->setObjectName("Comments");
    v->addWidget(comments_);
    version_ = Text(QString("Version : ") + ProgramVersion());
    version_->setObjectName("lblVersion");
    v->addWidget(version_);
    v->addStretch();
    auto* ok = new QPushButton("&OK");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto* row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(ok);
    v->addLayout(row);
    h->addLayout(v, 1);
    setFixedSize(sizeHint().expandedTo(QSize(360, 240)));
}

// ---- floating host -------------------------------------------------------------

TelvoHost::TelvoHost(TelvoBar* bar, int panel, std::function<void(TelvoHost*)> dockBack)
    : QWidget(nullptr, Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      bar_(bar),
      panel_(panel),
      dockBack_(std::move(dockBack)) {
    setObjectName("frmHost");
    setWindowTitle("Telvo");
    markUnskinned(this);
    resize(377, 323);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    PaintWithPanelColor(this, bar->Style());
}

void TelvoHost::Carry(QWidget* content) {
    content_ = content;
    content->setParent(this);
    layout()->addWidget(content);
    content->show();
}

void TelvoHost::closeEvent(QCloseEvent* e) {
    // Closing always puts the content back into its page.
    e->ignore();
    if (dockBack_)
        dockBack_(this);
    else if (bar_)
        bar_->DockHomePanel(this);
}

// ---- pages and gadgets manager ------------------------------------------------------

AddGadgetsWindow::AddGadgetsWindow(TelvoBar* bar, QWidget* parent)
    : QWidget(parent, Qt::Window), bar_(bar),
      apps_({{"Group", FieldType::String, 40},
             {"Name", FieldType::String, 40},
             {"Description", FieldType::Memo, 0},
             {"Image", FieldType::Blob, 0},
             {"TheGraphic", FieldType::Graphic, 0}}) {
    setObjectName("frmAddGadgets");
    setWindowTitle("Add pages and/or folders to Telvo");
    auto* v = new QVBoxLayout(this);
    auto* add = new QPushButton("Click here to add a new page to Telvo");
    connect(add, &QPushButton::clicked, this, [this] {
        bool ok = false;
        const QString answer = QInputDialog::getText(this, "Add a page", "Enter Page name", QLineEdit::Normal, {}, &ok);
        if (ok) NewPage(answer);
    });
    v->addWidget(add);
    v->addWidget(Text("Click on a link below to add a specific folder or feed to the current telvo page"));
    // One row per kind of the registry that the manager offers.
    std::vector<const gadgets::GadgetKind*> offered;
    for (const gadgets::GadgetKind* k : gadgets::GadgetKinds())
        if (k->description) offered.push_back(k);
    catalogue_ = new QTableWidget(static_cast<int>(offered.size()), 2);
    catalogue_->setObjectName("Grid3");
    catalogue_->setHorizontalHeaderLabels({"Folder/Feed", "Description"});
    catalogue_->verticalHeader()->hide();
    catalogue_->horizontalHeader()->setStretchLastSection(true);
    catalogue_->setWordWrap(true);
    for (int r = 0; r < static_cast<int>(offered.size()); ++r) {
        auto* link = new QTableWidgetItem(offered[static_cast<size_t>(r)]->caption);
        link->setFlags(Qt::ItemIsEnabled);
        QFont f = link->font();
        f.setUnderline(true);
        link->setFont(f);
        link->setForeground(QColor(0, 0, 200));
        catalogue_->setItem(r, 0, link);
        // Editable in place, not stored.
        catalogue_->setItem(r, 1, new QTableWidgetItem(offered[static_cast<size_t>(r)]->description));
    }
    catalogue_->setTextElideMode(Qt::ElideNone);
    // The descriptions wrap to the column's width: whole at any size.
    connect(catalogue_->horizontalHeader(), &QHeaderView::sectionResized, this, [this] { FitRows(); });
    catalogue_->viewport()->installEventFilter(this);
    FitRows();
    connect(catalogue_, &QTableWidget::cellClicked, this, [this](int r, int c) { CatalogueClick(r, c); });
    v->addWidget(catalogue_, 1);
    resize(560, 420);

    // The gadget table: loaded now, written back whenever the window closes.
    apps_.Open();
    const std::string file = bar_->AppsFolder() + "Apps.bin";
    if (platform::FileExists(file)) {
        try {
            apps_.LoadFromFile(file);
        } catch (const std::exception& e) {
            appsWritable_ = false;  // a table that did not read is never written over
            platform::showMessage(platform::MessageKind::Warning, file + ": " + e.what());
        }
    } else {
        platform::showMessage(platform::MessageKind::Information, bar_->AppsFolder() + "Apps.bin does not exist");
    }
}

bool AddGadgetsWindow::eventFilter(QObject* watched, QEvent* e) {
    // The stretched last column follows the view's width without a word.
    if (watched == catalogue_->viewport() && e->type() == QEvent::Resize) FitRows();
    return QWidget::eventFilter(watched, e);
}

void AddGadgetsWindow::FitRows() {
    // Measured inside the style's text margins, with a few pixels to spare:
    // the views' own row hint measures a wider line and cuts the last one.
    const int margin = catalogue_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, catalogue_) + 1;
    const int width = catalogue_->columnWidth(1) - 2 * margin - 6;
    for (int r = 0; r < catalogue_->rowCount(); ++r) {
        const QRect text = catalogue_->fontMetrics().boundingRect(QRect(0, 0, std::max(width, 40), 100000),
                                                                 Qt::TextWordWrap, catalogue_->item(r, 1)->text());
        catalogue_->setRowHeight(r, std::max(text.height(), catalogue_->fontMetrics().height()) + 2 * margin + 2);
    }
}

void AddGadgetsWindow::SaveApps() {
    if (!appsWritable_) return;
    try {
        apps_.SaveToFile(bar_->AppsFolder() + "Apps.bin");
    } catch (const std::exception&) {
        // A program folder the user cannot write keeps its table as it was.
    }
}

void AddGadgetsWindow::closeEvent(QCloseEvent* e) {
    SaveApps();
    QWidget::closeEvent(e);
}

void AddGadgetsWindow::NewPage(const QString& answer) {
    const auto name = bar::PageNameAnswer(answer.toStdString());
    if (!name) return;
    const int p = bar_->AddPage(QString::fromStdString(*name));
    bar_->Pages()->setActiveGroup(p);
    bar_->SavePageBar();
}

void AddGadgetsWindow::CatalogueClick(int row, int column) {
    if (column != 0 || row < 0 || row >= catalogue_->rowCount()) return;
    if (bar_->Pages()->activeGroup() < 0) {
        platform::showMessage(platform::MessageKind::Error, "Select or add a page before selecting this option");
        return;
    }
    gadgets::Gadget* added = bar_->AddGadget(catalogue_->item(row, 0)->text());
    bar_->SavePageBar();
    if (added) added->AddedByUser();
}

// ---- data folder -------------------------------------------------------------------

DataFolderDialog::DataFolderDialog(TelvoBar* bar, const std::string& iniPath, QWidget* parent)
    : QDialog(parent), bar_(bar), hold_(bar), iniPath_(iniPath) {
    setObjectName("frmOpenTelvo");
    setWindowTitle("Select data folder");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("This dialog allows you to do maintenance on telvo folders\n\nA \"telvo folder\" is any folder on "
                      "your computer or computer network\nor removable storage e.g. a flash drive which contains all "
                      "the files to support telvo data"));
    v->addWidget(Text("Select a telvo folder"));
    auto* row = new QHBoxLayout;
    list_ = new QComboBox;
    list_->setObjectName("RzMRUComboBox1");
    list_->setEditable(false);
    list_->setContextMenuPolicy(Qt::ActionsContextMenu);
    auto* remove = new QAction("&Remove item from history list", list_);
    connect(remove, &QAction::triggered, this, [this] {
        recent_.Remove(list_->currentIndex());
        SaveRecent();
        Fill();
        CheckFolder();
    });
    list_->addAction(remove);
    row->addWidget(list_, 1);
    auto* browse = new QPushButton("...");
    browse->setObjectName("btnBrowse");
    connect(browse, &QPushButton::clicked, this, [this] {
        TMemData& t = bar_->Data().TableSettings;
        if (Trim(t.AsString("TelvoDataPath")).empty()) {
            t.Edit();
            t.SetString("TelvoDataPath", TelvoFolder());
            t.Post();
        }
        QString start = QString::fromStdString(Listed());
        if (start.isEmpty()) start = QString::fromStdString(t.AsString("TelvoDataPath"));
        const QString dir = QFileDialog::getExistingDirectory(this, "Select a telvo folder", start);
        if (!dir.isEmpty()) AddFolder(dir.toStdString());
    });
    row->addWidget(browse);
    v->addLayout(row);
    status_ = Text("");
    status_->setObjectName("lblStatus");
    v->addWidget(status_);
    auto* buttons = new QHBoxLayout;
    create_ = new QPushButton("Create and open");
    create_->setToolTip(HintText("Create a telvo folder structrure and opens it|This option creates a telvo folder "
                                 "structure in the folder specified and then opens the new empty data files in telvo"));
    open_ = new QPushButton("Open in telvo");
    auto* original = new QPushButton("Select original telvo folder");
    auto* exit = new QPushButton("Exit");
    connect(create_, &QPushButton::clicked, this, [this] { OpenFolder(true); });
    connect(open_, &QPushButton::clicked, this, [this] { OpenFolder(false); });
    connect(original, &QPushButton::clicked, this, [this] { SelectOriginal(); });
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    for (QPushButton* b : {create_, open_, original, exit}) buttons->addWidget(b);
    v->addLayout(buttons);
    commands_ = {list_, browse, create_, open_, original, exit};
    job_ = new JobFace(this);
    connect(list_, QOverload<int>::of(&QComboBox::activated), this, [this](int) { CheckFolder(); });
    PaintWithPanelColor(this, bar_->Style());

    try {
        TIniFile ini(iniPath_);
        recent_.Load(ini);
    } catch (const std::exception&) {
    }
    if (recent_.Items().empty()) recent_.Add(TelvoFolder());
    Fill();
    CheckFolder();
}

DataFolderDialog::~DataFolderDialog() = default;

void DataFolderDialog::Fill() {
    const QString keep = list_->currentText();
    list_->clear();
    for (const auto& f : recent_.Items()) list_->addItem(QString::fromStdString(f));
    const int at = list_->findText(keep);
    list_->setCurrentIndex(at >= 0 ? at : (list_->count() ? 0 : -1));
}

void DataFolderDialog::SaveRecent() {
    try {
        TIniFile ini(iniPath_, IniAccess::Private);
        recent_.Save(ini);
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

std::string DataFolderDialog::Listed() const {
    return list_->currentIndex() >= 0 ? list_->currentText().toStdString() : std::string();
}

void DataFolderDialog::CheckFolder() {
    const std::string folder = Listed();
    const bool valid = !folder.empty() && TDM::HasDataSubfolder(folder);
    status_->setText(valid ? "This is a valid Telvo folder" : "This is not a valid Telvo folder");
    open_->setEnabled(valid);
    create_->setEnabled(!valid && !folder.empty());
}

void DataFolderDialog::AddFolder(const std::string& folder) {
    const std::string f = AddTrailingBackslash(folder);
    recent_.Add(f);
    SaveRecent();
    Fill();
    list_->setCurrentIndex(list_->findText(QString::fromStdString(f)));
    CheckFolder();
}

void DataFolderDialog::SetCommandsEnabled(bool on) {
    for (QWidget* w : commands_) w->setEnabled(on);
    if (on) CheckFolder();
}

bool DataFolderDialog::Select(const std::string& folder, bool force, std::function<void()> opened) {
    TDM& dm = bar_->Data();
    if (running_ || !dm.CanSelectDataFolder(folder, force)) return false;
    running_ = true;
    SetCommandsEnabled(false);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const std::string previous = TelvoFolder();
    // The tables of the folder in use stay open and untouched meanwhile.
    auto failure = std::make_shared<std::exception_ptr>();
    job_->start([&dm, folder, failure](platform::JobContext&) {
        try {
            dm.PrepareDataFolder(folder);
        } catch (...) {
            *failure = std::current_exception();
        }
    });
    auto* conn = new QMetaObject::Connection;
    *conn = connect(job_, &JobFace::finished, this,
                    [this, &dm, folder, previous, opened, conn, failure](platform::JobStatus status, const QString&) {
                        disconnect(*conn);
                        delete conn;
                        QApplication::restoreOverrideCursor();
                        running_ = false;
                        SetCommandsEnabled(true);
                        enum { Opened, Unusable, Refused } outcome = Opened;
                        bool tablesClosed = false;
                        try {
                            if (*failure) {
                                dm.KeepFolder(previous);
                                std::rethrow_exception(*failure);
                            }
                            if (status != platform::JobStatus::Succeeded) {
                                dm.KeepFolder(previous);  // stopped: nothing to tell
                                outcome = Unusable;
                            } else {
                                tablesClosed = true;
                                dm.UsePreparedFolder(folder, previous);
                            }
                        } catch (const EDataLoadError&) {
                            outcome = Refused;  // the user was told
                        } catch (const std::exception& e) {
                            platform::showMessage(platform::MessageKind::Error, e.what());
                            // The folder in use goes on, unless its own tables
                            // would not open again.
                            outcome = !tablesClosed || dynamic_cast<const EFolderUnusable*>(&e) ? Unusable : Refused;
                            if (outcome == Refused)
                                platform::showMessage(platform::MessageKind::Information,
                                                      "Telvo cannot load data and will now terminate");
                        }
                        if (outcome == Opened) {
                            opened();
                        } else if (outcome == Unusable) {
                            CheckFolder();
                        } else {
                            // The folder failed its check, or the one in use
                            // could not be opened again: the run ends through its
                            // normal shutdown, on the folder it had.
                            QDialog::reject();
                            emit bar_->closeRequested();
                        }
                        emit runFinished();
                    });
    return true;
}

bool DataFolderDialog::OpenFolder(bool force) {
    const std::string folder = Listed();
    if (folder.empty()) return false;
    return Select(folder, force, [this, folder] {
        recent_.Use(AddTrailingBackslash(folder));
        SaveRecent();
        bar_->DataFolderChanged();
        accept();
    });
}

void DataFolderDialog::SelectOriginal() {
    const std::string original = AddTrailingBackslash(GetAppDataFolder()) + "Telvo/";
    Select(original, true, [this, original] {
        bar_->DataFolderChanged();
        const int at = list_->findText(QString::fromStdString(original));
        list_->setCurrentIndex(at);
        CheckFolder();
    });
}

void DataFolderDialog::reject() {
    // An upgrade is not stopped half-way: the dialog stays until it ends.
    if (running_) return;
    QDialog::reject();
}

}  // namespace telvo::ui
