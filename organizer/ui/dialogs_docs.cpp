// "New document" and "Select a path", the folder gadgets' dialogs.
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QListWidget>
#include <QMimeDatabase>
#include <QPushButton>
#include <QSplitter>
#include <QStandardPaths>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "common/text.h"
#include "dialogs.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "telvobar.h"

namespace fs = std::filesystem;

namespace telvo::ui {

namespace {

constexpr const char* kClasses = "Software\\Classes";
constexpr const char* kShellFolders = "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";

}  // namespace

std::vector<DocumentType> ListDocumentTypes(const std::string& templatesFolder, const std::string& registryFile) {
    std::vector<DocumentType> out;
    QMimeDatabase mimes;
    std::error_code ec;
    if (!templatesFolder.empty())
        for (const auto& e : fs::directory_iterator(templatesFolder, ec)) {
            if (!e.is_regular_file()) continue;
            const QString path = QString::fromStdString(e.path().string());
            const QMimeType mime = mimes.mimeTypeForFile(path);
            DocumentType t;
            t.description = (mime.comment().isEmpty() ? QFileInfo(path).completeBaseName() : mime.comment()).toStdString();
            t.extension = e.path().extension().string();
            t.templatePath = e.path().string();
            t.iconName = mime.iconName().toStdString();
            out.push_back(std::move(t));
        }
    // The registered types, by the classic rules.
    try {
        platform::Registry reg(registryFile);
        for (const std::string& ext : reg.SubKeys(kClasses)) {
            if (ext.empty() || ext[0] != '.' || SameText(ext, ".lnk")) continue;
            const std::string key = std::string(kClasses) + "\\" + ext;
            const bool always = SameText(ext, ".xls") || SameText(ext, ".ppt");
            if (!always && !reg.KeyExists(key + "\\ShellNew")) continue;
            const std::string type = reg.ReadString(key, "");
            if (type.empty()) continue;
            const std::string description = reg.ReadString(std::string(kClasses) + "\\" + type, "");
            if (description.empty()) continue;
            DocumentType t;
            t.description = description;
            t.extension = LowerCase(ext);
            std::string file = reg.ReadString(key + "\\ShellNew", "FileName");
            if (!file.empty() && file[0] != '/' && !templatesFolder.empty()) file = templatesFolder + "/" + file;
            t.templatePath = file;
            t.iconName = mimes.mimeTypeForFile("x" + QString::fromStdString(t.extension), QMimeDatabase::MatchExtension)
                             .iconName()
                             .toStdString();
            out.push_back(std::move(t));
        }
    } catch (const std::exception&) {
        // an unreadable store lists what was found so far
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const DocumentType& a, const DocumentType& b) { return CompareText(a.extension, b.extension) < 0; });
    return out;
}

bool CreateDocument(const DocumentType& type, const std::string& folder, const std::string& name) {
    if (type.templatePath.empty() || !platform::FileExists(type.templatePath)) {
        platform::showMessage(platform::MessageKind::Information,
                              "There is no template for " + type.description + ": no document was made.");
        return false;
    }
    const std::string target = IncludeTrailingPathDelimiter(folder) + name;
    if (platform::FileExists(target)) {
        platform::showMessage(platform::MessageKind::Information, target + " already exists.");
        return false;
    }
    try {
        WriteUserFile(target, platform::ReadFile(type.templatePath));
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return false;
    }
    return true;
}

NewDocDialog::NewDocDialog(const std::vector<DocumentType>& types, QWidget* parent) : QDialog(parent), types_(types) {
    setObjectName("frmAddNewDoc");
    setWindowTitle("New document");
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("Select the program you want to use from the list\nIf the program is not in the list, click Other"));
    list_ = new QListWidget;
    const QIcon fallback = QFileIconProvider().icon(QFileIconProvider::File);
    for (size_t i = 0; i < types_.size(); ++i) {
        const DocumentType& t = types_[i];
        QIcon icon = QIcon::fromTheme(QString::fromStdString(t.iconName));
        auto* item = new QListWidgetItem(icon.isNull() ? fallback : icon, QString::fromStdString(t.description));
        item->setData(Qt::UserRole, static_cast<int>(i));
        item->setToolTip(QString::fromStdString(t.extension));
        list_->addItem(item);
    }
    connect(list_, &QListWidget::itemDoubleClicked, this, &QDialog::accept);
    v->addWidget(list_, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton("Cancel");
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    row->addWidget(ok);
    row->addWidget(cancel);
    v->addLayout(row);
    resize(380, 360);
}

const DocumentType* NewDocDialog::Selected() const {
    const QListWidgetItem* it = list_->currentItem();
    if (!it) return nullptr;
    return &types_[static_cast<size_t>(it->data(Qt::UserRole).toInt())];
}

// ---- folder root ------------------------------------------------------------------

ChoosePathDialog::ChoosePathDialog(TelvoBar* bar, const std::string& registryFile, QWidget* parent)
    : QDialog(parent), bar_(bar), registryFile_(registryFile) {
    setObjectName("frmChoosePath");
    setWindowTitle("Select a path");
    if (bar_) {
        timerWasEnabled_ = bar_->Edge().EdgeTimer().enabled;
        bar_->Edge().SetEdgeTimerEnabled(false);
        couldSlideOut_ = bar_->Edge().CanSlideOut();
        bar_->Edge().SetCanSlideOut(false);
    }
    auto* v = new QVBoxLayout(this);
    v->addWidget(Text("This dialog allows you to set the folders which will be displayed by the 3 panes on the "
                      "favorites tab"));
    v->addWidget(Text(" Step 1. Select a path from either one of the top windows"));
    auto* top = new QSplitter;
    dirs_ = new QFileSystemModel(this);
    dirs_->setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    dirs_->setRootPath("/");
    tree_ = new QTreeView;
    tree_->setModel(dirs_);
    for (int c = 1; c < dirs_->columnCount(); ++c) tree_->hideColumn(c);
    tree_->header()->hide();
    auto* left = new QWidget;
    auto* lv = new QVBoxLayout(left);
    lv->setContentsMargins(0, 0, 0, 0);
    lv->addWidget(Text("Computer Folders"));
    lv->addWidget(tree_);
    special_ = new QListWidget;
    special_->setSortingEnabled(true);
    auto* right = new QWidget;
    auto* rv = new QVBoxLayout(right);
    rv->setContentsMargins(0, 0, 0, 0);
    rv->addWidget(Text("Special folder locations"));
    rv->addWidget(special_);
    top->addWidget(left);
    top->addWidget(right);
    v->addWidget(top, 1);
    v->addWidget(Text("  Step 2.  The folder contents is displayed here"));
    files_ = new QFileSystemModel(this);
    files_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot);
    contents_ = new QListView;
    contents_->setModel(files_);
    v->addWidget(contents_, 1);
    v->addWidget(Text("  Step 3.  Click on \"Apply\" to save"));
    auto* row = new QHBoxLayout;
    auto* reset = new QPushButton("To reset all folders to their initial values, click here");
    row->addWidget(reset);
    row->addStretch();
    auto* apply = new QPushButton("Apply");
    auto* exit = new QPushButton("Exit");
    connect(apply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(exit, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(apply);
    row->addWidget(exit);
    v->addLayout(row);
    connect(tree_->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& i) { SetFolder(dirs_->filePath(i)); });
    connect(special_, &QListWidget::currentRowChanged, this, [this](int r) { SpecialClicked(r); });
    resize(620, 520);
}

ChoosePathDialog::~ChoosePathDialog() {
    if (bar_) {
        bar_->Edge().SetCanSlideOut(couldSlideOut_);
        bar_->Edge().SetEdgeTimerEnabled(timerWasEnabled_);
    }
}

void ChoosePathDialog::FillSpecialFolders(const std::string& scope) {
    specialFolders_.clear();
    special_->clear();
    if (scope != "Public") {
        try {
            platform::Registry reg(registryFile_);
            for (const std::string& name : reg.ValueNames(kShellFolders)) {
                const std::string folder = reg.ReadString(kShellFolders, name);
                if (platform::DirectoryExists(folder))
                    specialFolders_.push_back({QString::fromStdString(name), QString::fromStdString(folder)});
            }
        } catch (const std::exception&) {
        }
    }
    // The desktop's own special folders.
    const std::pair<const char*, QStandardPaths::StandardLocation> xdg[] = {
        {"Desktop", QStandardPaths::DesktopLocation},     {"Personal", QStandardPaths::DocumentsLocation},
        {"Downloads", QStandardPaths::DownloadLocation},   {"My Music", QStandardPaths::MusicLocation},
        {"My Pictures", QStandardPaths::PicturesLocation}, {"My Video", QStandardPaths::MoviesLocation},
        {"Templates", QStandardPaths::TemplatesLocation}};
    for (const auto& [name, loc] : xdg) {
        const QString folder = QStandardPaths::writableLocation(loc);
        const bool listed = std::any_of(specialFolders_.begin(), specialFolders_.end(),
                                        [&](const auto& p) { return p.first == name; });
        if (!listed && !folder.isEmpty() && QFileInfo(folder).isDir()) specialFolders_.push_back({name, folder});
    }
    for (const auto& [name, folder] : specialFolders_) special_->addItem(name);
}

void ChoosePathDialog::SetFolder(const QString& folder) {
    contents_->setRootIndex(files_->setRootPath(folder));
    const QModelIndex i = dirs_->index(folder);
    if (i.isValid() && tree_->currentIndex() != i) tree_->setCurrentIndex(i);
}

QString ChoosePathDialog::Folder() const { return files_->rootPath(); }

void ChoosePathDialog::SpecialClicked(int row) {
    if (row < 0) return;
    const QString name = special_->item(row)->text();
    for (const auto& [n, folder] : specialFolders_)
        if (n == name) SetFolder(folder);
}

void ChoosePathDialog::Apply() {
    if (onApply) onApply(Folder());
}

}  // namespace telvo::ui
