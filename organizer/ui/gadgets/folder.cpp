#include "folder.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeView>
#include <QUrl>
#include <QVBoxLayout>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <atomic>
#include <map>
#include <variant>

#include "common/text.h"
#include "organizer/desktopentry.h"
#include "organizer/filedrop.h"
#include "organizer/keyfile.h"
#include "organizer/memdata.h"
#include "organizer/ui/barstyle.h"
#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "organizer/utils.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"
#include "platform/ui/bars.h"
#include "platform/ui/boxprompts.h"
#include "platform/ui/jobface.h"
#include "platform/ui/qtsetup.h"
#include "platform/ui/statusbar.h"

namespace telvo::ui::gadgets {

namespace {

std::string S(const QString& s) { return s.toStdString(); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

void Tell(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

bool IsProgramFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

const char* kViewCaptions[4] = {"Large Icons", "Small Icons", "Details", "Report"};

// How far a drop has come, for its progress row.
struct DropNotice {
    int percent;
    std::string item;
};
using DropNotices = std::variant<DropNotice>;

// The desktop's icons, and the style's own where the desktop has none.
class IconProvider : public QFileIconProvider {
public:
    QIcon icon(const QFileInfo& info) const override {
        const QIcon i = QFileIconProvider::icon(info);
        if (!i.isNull() && !i.availableSizes().isEmpty()) return i;
        return standardIcon(info.isDir() ? QStyle::SP_DirIcon : QStyle::SP_FileIcon);
    }
    QIcon icon(IconType type) const override { return QFileIconProvider::icon(type); }
};

// Renaming in place: Qt's model turns down a name it cannot use without a
// word, so the reason is told here. The box waits until the editor has
// closed, or its focus change would commit the edit again.
class FolderModel : public QFileSystemModel {
public:
    using QFileSystemModel::QFileSystemModel;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override {
        if (role != Qt::EditRole || index.column() != 0 || !index.isValid())
            return QFileSystemModel::setData(index, value, role);
        const QString oldName = fileName(index), newName = value.toString();
        if (newName == oldName) return true;
        const QFileInfo item = fileInfo(index), there(item.dir().filePath(newName));
        // On a folder that ignores case the item itself may answer to the new name.
        const bool taken = there.exists() && there.canonicalFilePath() != item.canonicalFilePath();
        const std::string refusal = RenameRefusal(S(newName), taken);
        if (!refusal.empty()) {
            Later(refusal);
            return false;
        }
        errno = 0;
        if (QFileSystemModel::setData(index, value, role)) return true;
        const int err = errno;
        Later("\"" + S(oldName) + "\" could not be renamed to \"" + S(newName) + "\"" +
              (err ? std::string(": ") + std::strerror(err) : std::string()) + ".");
        return false;
    }

private:
    void Later(const std::string& text) {
        QMetaObject::invokeMethod(this, [text] { Tell(text); }, Qt::QueuedConnection);
    }
};

// A folder of desktop entries shows each entry by its Name, as the desktop
// does; renaming still works on the file name (the edit role).
class EntryNameModel : public FolderModel {
public:
    using FolderModel::FolderModel;
    QVariant data(const QModelIndex& index, int role) const override {
        if (role != Qt::DisplayRole || index.column() != 0) return FolderModel::data(index, role);
        const QFileInfo info = fileInfo(index);
        if (!info.isFile() || !HasExtension(S(info.fileName()), ".desktop")) return FolderModel::data(index, role);
        const QString path = info.absoluteFilePath();
        // The model's own file details are not refreshed when a file changes.
        const QDateTime changed = QFileInfo(path).lastModified();
        auto cached = names_.find(path);
        if (cached == names_.end() || cached->second.first != changed) {
            QString name;
            // Entries are a few hundred bytes; anything far larger is no entry.
            if (info.size() < 65536) {
                try {
                    if (const auto entry = ReadDesktopEntry(platform::ReadFile(S(path))))
                        name = QString::fromStdString(Trim(entry->name));
                } catch (const std::exception&) {
                    // Unreadable: shown by its file name like any file.
                }
            }
            cached = names_.insert_or_assign(path, std::make_pair(changed, name)).first;
        }
        return cached->second.second.isEmpty() ? FolderModel::data(index, role) : cached->second.second;
    }

private:
    mutable std::map<QString, std::pair<QDateTime, QString>> names_;
};

}  // namespace

FolderGadget::AskText FolderGadget::askText = [](QWidget* parent, const QString& caption,
                                                  const QString& prompt) -> std::optional<QString> {
    bool ok = false;
    const QString answer = QInputDialog::getText(parent, caption, prompt, QLineEdit::Normal, {}, &ok);
    if (!ok) return std::nullopt;
    return answer;
};

FolderGadget::FolderGadget(GadgetBar& bar, const FolderRules& rules) : Gadget(bar), rules_(rules) {
    setObjectName(QString("frm%1").arg(rules.caption));
    model_ = rules.runsEntries ? new EntryNameModel(this) : new FolderModel(this);
    // Names starting with "." are hidden.
    model_->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    model_->setReadOnly(false);
    static IconProvider icons;
    model_->setIconProvider(&icons);

    auto* body = new QWidget;
    auto* v = new QVBoxLayout(body);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    pathBox_ = new QLineEdit;
    pathBox_->setObjectName("RzShellCombo1");
    pathBox_->setEnabled(false);
    v->addWidget(pathBox_);
    views_ = new QStackedWidget;
    list_ = new QListView;
    list_->setObjectName("RzShellList1");
    report_ = new QTreeView;
    report_->setObjectName("RzShellList1Report");
    report_->setRootIsDecorated(false);
    pathBox_->installEventFilter(this);  // once the views exist: the filter looks at them too
    report_->setItemsExpandable(false);
    report_->setSortingEnabled(true);
    report_->sortByColumn(0, Qt::AscendingOrder);
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(report_)}) {
        view->setModel(model_);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::CopyAction);
        view->setDragEnabled(true);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        view->viewport()->installEventFilter(this);
        view->installEventFilter(this);
        connect(view, &QAbstractItemView::customContextMenuRequested, this,
                [this, view](const QPoint& at) { ShowMenu(view, at); });
        // Enter on an item does what a double-click does.
        connect(view, &QAbstractItemView::activated, this,
                [this](const QModelIndex& i) { DoubleClick(model_->filePath(i)); });
        views_->addWidget(view);
    }
    report_->setSelectionModel(list_->selectionModel());
    connect(list_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { SelectionChanged(); });
    v->addWidget(views_, 1);
    dropRow_ = new QWidget;
    auto* row = new QHBoxLayout(dropRow_);
    row->setContentsMargins(2, 0, 2, 0);
    dropItem_ = new QLabel;
    dropItem_->setTextFormat(Qt::PlainText);
    dropItem_->setMinimumWidth(1);
    dropProgress_ = new ProgressPanel(1, "Stop copying: what is copied stays, the rest is left where it was");
    row->addWidget(dropItem_, 1);
    row->addWidget(dropProgress_);
    dropRow_->hide();
    v->addWidget(dropRow_);
    SetBody(body);
    dropJob_ = new JobFace(this);
    connect(dropJob_, &JobFace::notice, this, [this](const platform::JobNotice& n) {
        platform::visitNotice<DropNotices>(n, platform::Overloaded{[this](const DropNotice& d) {
                                               dropProgress_->setValue(0, d.percent);
                                               dropItem_->setText((dropMove_ ? "Moving " : "Copying ") + Q(d.item));
                                           }});
    });
    connect(dropJob_, &JobFace::finished, this, [this](platform::JobStatus status, const QString& message) {
        dropping_ = false;
        dropRun_.reset();
        dropProgress_->finish();
        dropRow_->hide();
        if (status == platform::JobStatus::Failed) Tell(S(message));
        emit dropFinished();
    });
    connect(dropProgress_, &ProgressPanel::stopRequested, this, [this] {
        if (dropRun_) dropRun_->cancel();
    });

    menu_ = new QMenu(this);
    menu_->setObjectName("PopupMenu1");
    for (const auto& [text, run] : std::vector<std::pair<QString, std::function<void()>>>{
             {"Open", [this] { OpenSelected(); }},
             {"Rename", [this] { RenameSelected(); }},
             {"Delete", [this] { DeleteSelected(); }}}) {
        QAction* a = menu_->addAction(text);
        connect(a, &QAction::triggered, this, run);
        fileActions_.push_back(a);
    }
    fileActions_.push_back(menu_->addSeparator());
    SetViewStyle(rules.creationViewStyle);
    SetCurrentFolder(DefaultFolder());
}

FolderGadget::~FolderGadget() {
    delete dropJob_;  // a drop under way stops before the list goes
    dropJob_ = nullptr;
}

QString FolderGadget::DefaultFolder() const { return Q(TelvoFolder() + rules_.defaultFolder); }

void FolderGadget::ReadKeys(const GadgetKeys& keys) {
    const FolderSettings s = FolderSettings::Read(keys);
    startFolder_ = Q(Trim(s.basePath).empty() ? s.path : s.basePath);
    SetViewStyle(s.viewStyle);
    SetCurrentFolder(Q(s.FolderToOpen(S(DefaultFolder()))));
}

GadgetKeys FolderGadget::WriteKeys() const {
    GadgetKeys keys;
    FolderSettings{S(current_), S(startFolder_), viewStyle_}.Write(keys);
    return keys;
}

void FolderGadget::ApplyColors() {
    Gadget::ApplyColors();
    const BarStyle& style = Bar().Style();
    for (QWidget* w : {static_cast<QWidget*>(list_), static_cast<QWidget*>(report_), static_cast<QWidget*>(pathBox_)}) {
        QPalette pal = w->palette();
        pal.setColor(QPalette::Base, style.background);
        pal.setColor(QPalette::Window, style.background);
        pal.setColor(QPalette::Text, style.font);
        // The applications gadget's path box is written in black.
        const QColor pathText = rules_.runsEntries ? QColor(Qt::black) : style.font;
        if (w == pathBox_) {
            pal.setColor(QPalette::Disabled, QPalette::Text, pathText);
            pal.setColor(QPalette::Disabled, QPalette::Base, style.background);
        }
        w->setPalette(pal);
    }
    list_->viewport()->update();
    report_->viewport()->update();
}

void FolderGadget::SetCurrentFolder(const QString& folder) {
    current_ = folder;
    const QModelIndex root = model_->setRootPath(folder);
    list_->setRootIndex(root);
    report_->setRootIndex(root);
    ShowPath();
}

void FolderGadget::ShowPath() {
    // The box shows the path's start and its folder, cut in the middle
    // when narrow; the whole path is its tip.
    const int room = pathBox_->contentsRect().width() - 2 * pathBox_->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) - 4;
    pathBox_->setText(pathBox_->fontMetrics().elidedText(current_, Qt::ElideMiddle, std::max(room, 20)));
    pathBox_->setToolTip(current_);
    pathBox_->setCursorPosition(0);
}

void FolderGadget::SetViewStyle(int style) {
    if (style < 0 || style > 3) return;
    viewStyle_ = style;
    if (style == 3) {
        views_->setCurrentWidget(report_);
        return;
    }
    views_->setCurrentWidget(list_);
    list_->setViewMode(style == 0 ? QListView::IconMode : QListView::ListMode);
    list_->setIconSize(style == 0 ? QSize(32, 32) : QSize(16, 16));
    list_->setFlow(style == 2 ? QListView::TopToBottom : QListView::LeftToRight);
    list_->setWrapping(style != 2);
    list_->setResizeMode(QListView::Adjust);
    list_->setWordWrap(style == 0);
    list_->setGridSize(style == 0 ? QSize(84, 64) : QSize());
    list_->setMovement(QListView::Static);
    // A static list turns dragging and dropping off; files still go both ways.
    list_->setDragEnabled(true);
    list_->viewport()->setAcceptDrops(true);
}

QAbstractItemView* FolderGadget::View() const {
    return viewStyle_ == 3 ? static_cast<QAbstractItemView*>(report_) : static_cast<QAbstractItemView*>(list_);
}

// ---- commands -----------------------------------------------------------------

void FolderGadget::GoToStart() { SetCurrentFolder(startFolder_.trimmed().isEmpty() ? DefaultFolder() : startFolder_); }

void FolderGadget::GoUp() {
    std::string stop;
    TMemData& settings = Bar().SettingsTable();
    if (settings.Active() && !settings.Eof()) stop = settings.AsString(rules_.upStopField);
    if (!MayGoUp(S(current_), stop)) return;
    SetCurrentFolder(Q(ParentFolder(S(current_))));
}

void FolderGadget::AddFolder() {
    QDir dir(current_);
    QString name = "New Folder";
    for (int n = 2; dir.exists(name) && n < 10000; ++n) name = QString("New Folder (%1)").arg(n);
    // The Telvo folder's folders are the user's alone.
    const bool made = InTelvoFolder(S(dir.filePath(name)))
                          ? ::mkdir(S(dir.filePath(name)).c_str(), 0700) == 0
                          : dir.mkdir(name);
    if (!made) {
        Tell("The folder " + S(dir.filePath(name)) + " could not be made.");
        return;
    }
    const QModelIndex index = model_->index(dir.filePath(name));
    View()->setCurrentIndex(index);
    View()->edit(index);
}

void FolderGadget::ChooseStartFolder() {
    ChoosePathDialog dialog(Bar().Window(), Bar().RegistryFile(), this);
    dialog.FillSpecialFolders("Private");
    dialog.SetFolder(current_);
    dialog.onApply = [this](const QString& folder) {
        SetCurrentFolder(folder);
        startFolder_ = folder;
    };
    dialog.exec();
}

QStringList FolderGadget::Selected() const {
    QStringList out;
    for (const QModelIndex& i : list_->selectionModel()->selectedIndexes())
        if (i.column() == 0) out << model_->filePath(i);
    return out;
}

void FolderGadget::Select(const QStringList& paths) {
    QItemSelectionModel* sel = list_->selectionModel();
    sel->clearSelection();
    for (const QString& p : paths) {
        const QModelIndex i = model_->index(p);
        if (i.isValid()) sel->select(i, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void FolderGadget::DoubleClick(const QString& path) {
    ClickTarget target;
    if (!path.isEmpty()) {
        const QFileInfo info(path);
        target = {false, info.isDir(), S(info.fileName())};
    }
    switch (DecideDoubleClick(rules_, target)) {
        case gadgets::DoubleClick::NewItem: NewItem(); break;
        case gadgets::DoubleClick::OpenInEditor: OpenInEditor(path); break;
        case gadgets::DoubleClick::RunEntry: RunEntry(path); break;
        case gadgets::DoubleClick::OpenAsUsual: OpenAsUsual(path); break;
        case gadgets::DoubleClick::Nothing: break;
    }
}

void FolderGadget::OpenInEditor(const QString& path) {
    if (!platform::StartEditor(S(path)))
        Tell("The editor " + platform::ProgramFolder() + "telvoeditor could not be started.");
}

void FolderGadget::OpenAsUsual(const QString& path) {
    if (QFileInfo(path).isDir()) {
        SetCurrentFolder(path);
        return;
    }
    if (HasExtension(S(path), ".url")) {
        const std::string url = ReadKeyValue(S(path), "InternetShortcut", "URL");
        if (const auto address = BrowsableAddress(url))
            platform::CurrentLauncher().OpenDocument(*address);
        else
            Tell("The address \"" + url + "\" is not opened: only http, https, ftp and mailto addresses are.");
        return;
    }
    if (!platform::CurrentLauncher().OpenDocument(S(path))) Tell("Could not open " + S(path));
}

void FolderGadget::RunEntry(const QString& path) {
    std::string text;
    try {
        text = platform::ReadFile(S(path));
    } catch (const std::exception& e) {
        Tell(e.what());
        return;
    }
    const auto entry = ReadDesktopEntry(text);
    if (!entry) {
        OpenAsUsual(path);
        return;
    }
    const EntryCall call = EntryLaunch(*entry, platform::ProgramFolder(), IsProgramFile);
    if (!call.refusal.empty()) {
        Tell(call.refusal);
        return;
    }
    if (!call.url.empty()) {
        if (const auto address = BrowsableAddress(call.url))
            platform::CurrentLauncher().OpenDocument(*address);
        else
            Tell("The address \"" + call.url + "\" is not opened: only http, https, ftp and mailto addresses are.");
        return;
    }
    if (!platform::CurrentLauncher().StartProgram(call.program, call.args, call.workingDir))
        Tell(call.program + " could not be started.");
}

void FolderGadget::OpenSelected() {
    for (const QString& p : Selected()) DoubleClick(p);
}

void FolderGadget::RenameSelected() {
    const QModelIndex i = View()->currentIndex();
    if (i.isValid()) View()->edit(i.siblingAtColumn(0));
}

void FolderGadget::DeleteSelected() {
    const QStringList paths = Selected();
    if (paths.isEmpty()) return;
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.text = paths.size() == 1 ? "Move \"" + S(QFileInfo(paths[0]).fileName()) + "\" to the Trash?"
                                 : "Move these " + std::to_string(paths.size()) + " items to the Trash?";
    if (platform::showMessage(ask) != platform::MessageAnswer::Yes) return;
    for (const QString& p : paths)
        if (!platform::MoveToTrash(S(p))) Tell(S(p) + " could not be moved to the Trash.");
}

// ---- files dropped on the list -------------------------------------------------------

QStringList FolderGadget::LocalFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& url : data->urls())
        if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files << url.toLocalFile();
    return files;
}

QString FolderGadget::DropFolderAt(QAbstractItemView* view, const QPoint& at) const {
    const QModelIndex i = view->indexAt(at);
    return i.isValid() && model_->isDir(i) ? model_->filePath(i) : current_;
}

bool FolderGadget::DropFiles(const QStringList& files, const QString& folder, bool move) {
    if (dropping_ || files.isEmpty() || folder.isEmpty()) return false;
    std::vector<std::string> sources;
    for (const QString& f : files) sources.push_back(S(f));
    dropping_ = true;
    dropMove_ = move;
    dropItem_->clear();
    dropProgress_->start();
    dropRow_->show();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const DropKind kind = move ? DropKind::Move : DropKind::Copy;
    dropRun_ = dropJob_->start([sources, target = S(folder), kind, cancel](platform::JobContext& ctx) {
        auto hook = ctx.onCancel([cancel] { cancel->store(true); });
        // Asked on the worker: the job hands each box to the window.
        FileDrop drop(sources, target, kind, PromptsInBoxes());
        int shown = -1;
        std::string item;
        drop.onProgress = [&](const DropProgress& p) {
            const int percent = p.total ? static_cast<int>(p.done * 100 / p.total) : 100;
            if (percent == shown && p.item == item) return;
            shown = percent;
            item = p.item;
            ctx.notify(DropNotice{percent, item});
        };
        drop.cancel = cancel.get();
        drop.Run();
    });
    return true;
}

bool FolderGadget::DropEvent(QAbstractItemView* view, QEvent* e) {
    switch (e->type()) {
        // The source hears "copy" in every answer, during the drag as at its
        // end: a source on X11 takes the last answer before the drop as
        // what was done, and one told "move" removes its files at once,
        // before ours are copied. A move the user asked for is ours alone:
        // the original goes once the copy is whole. A source that lists no
        // copy among its actions (Qt then sees only the move it proposes)
        // is refused: no answer would keep its files.
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* d = static_cast<QDragMoveEvent*>(e);
            if (!dropping_ && (d->possibleActions() & Qt::CopyAction) && !LocalFiles(d->mimeData()).isEmpty()) {
                d->setDropAction(Qt::CopyAction);
                d->accept();
            } else {
                d->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* d = static_cast<QDropEvent*>(e);
            const QStringList files = LocalFiles(d->mimeData());
            const bool move = d->proposedAction() == Qt::MoveAction;
            if (!(d->possibleActions() & Qt::CopyAction) ||
                !DropFiles(files, DropFolderAt(view, d->position().toPoint()), move)) {
                d->ignore();
                return true;
            }
            Bar().ActivateGadget(this);
            d->setDropAction(Qt::CopyAction);
            d->accept();
            return true;
        }
        default: return false;
    }
}

// ---- the text drag ----------------------------------------------------------------

bool FolderGadget::PrepareTextDrag() {
    // A folder counts as a selected item that is no text file.
    std::vector<std::string> items;
    for (const QString& p : Selected()) items.push_back(S(p) + (QFileInfo(p).isDir() ? "/" : ""));
    const std::string refusal = TextDragRefusal(items);
    if (!refusal.empty()) {
        Tell(refusal);
        return false;
    }
    std::string text;
    try {
        text = platform::ReadFile(items[0]);
    } catch (const std::exception& e) {
        Tell(e.what());
        return false;
    }
    dragText_ = IsValidUtf8(text) ? Q(text) : QString::fromLatin1(text.data(), static_cast<int>(text.size()));
    QApplication::clipboard()->setText(dragText_);
    return true;
}

// ---- tool bars and menus ----------------------------------------------------------

void FolderGadget::AddCaption() { Tools()->addHeading(rules_.caption); }

void FolderGadget::AddTextDragButton(const QString& hint) {
    textButton_ = new QToolButton;
    textButton_->setObjectName("btnText");
    textButton_->setIcon(standardIcon(QStyle::SP_FileDialogContentsView));
    textButton_->setAutoRaise(true);
    textButton_->setToolTip(HintText(hint));
    textButton_->installEventFilter(this);
    Tools()->addWidget(textButton_);
}

QAction* FolderGadget::AddBackToStart() {
    return AddTool("Go back to the start folder", QStyle::SP_DirHomeIcon, [this] { GoToStart(); });
}

QAction* FolderGadget::AddUpLevel() { return AddTool("Go back 1 level", QStyle::SP_FileDialogToParent, [this] { GoUp(); }); }

QAction* FolderGadget::AddNewFolder() {
    return AddTool("Add a new folder", QStyle::SP_FileDialogNewFolder, [this] { AddFolder(); });
}

QAction* FolderGadget::AddChooseStart(const QString& hint) {
    return AddTool(hint, QStyle::SP_DirOpenIcon, [this] { ChooseStartFolder(); });
}

QAction* FolderGadget::AddHelp(const QString& hint) {
    return AddTool(hint, QStyle::SP_DialogHelpButton, [this] { Bar().ShowHelp(rules_.helpTopic, true); });
}

QAction* FolderGadget::AddMenuEntry(const QString& text, std::function<void()> run) {
    QAction* a = menu_->addAction(text);
    connect(a, &QAction::triggered, this, std::move(run));
    return a;
}

void FolderGadget::FinishMenu() {
    menu_->addSeparator();
    AddMenuEntry("Telvo Properties", [this] { Bar().ShowProperties("General"); });
    views_menu_ = menu_->addMenu("Views");
    for (int style = 0; style < 4; ++style) {
        QAction* a = views_menu_->addAction(kViewCaptions[style]);
        a->setCheckable(true);
        connect(a, &QAction::triggered, this, [this, style] { SetViewStyle(style); });
    }
    // The current style is marked when the menu opens.
    connect(menu_, &QMenu::aboutToShow, this, [this] {
        const auto styles = views_menu_->actions();
        for (int i = 0; i < styles.size(); ++i) styles[i]->setChecked(i == viewStyle_);
    });
}

void FolderGadget::ShowMenu(QAbstractItemView* view, const QPoint& at) {
    const bool onItem = view->indexAt(at).isValid();
    for (QAction* a : fileActions_) a->setVisible(onItem);
    menu_->popup(view->viewport()->mapToGlobal(at));
}

bool FolderGadget::eventFilter(QObject* watched, QEvent* e) {
    if (watched == pathBox_ && e->type() == QEvent::Resize) ShowPath();
    if (watched == textButton_) {
        if (e->type() == QEvent::MouseButtonPress) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() == Qt::LeftButton) {
                Bar().ActivateGadget(this);
                dragText_.clear();
                if (PrepareTextDrag()) textPress_ = m->position().toPoint();
                return true;
            }
        } else if (e->type() == QEvent::MouseMove && !dragText_.isEmpty()) {
            auto* m = static_cast<QMouseEvent*>(e);
            if ((m->buttons() & Qt::LeftButton) &&
                (m->position().toPoint() - textPress_).manhattanLength() >= QApplication::startDragDistance()) {
                auto* drag = new QDrag(textButton_);
                auto* data = new QMimeData;
                data->setText(dragText_);
                drag->setMimeData(data);
                dragText_.clear();
                drag->exec(Qt::CopyAction);
                return true;
            }
        } else if (e->type() == QEvent::MouseButtonRelease) {
            dragText_.clear();
        }
        return Gadget::eventFilter(watched, e);
    }
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(list_), static_cast<QAbstractItemView*>(report_)}) {
        if (watched == view->viewport() && e->type() == QEvent::MouseButtonDblClick) {
            auto* m = static_cast<QMouseEvent*>(e);
            if (m->button() != Qt::LeftButton) return false;
            const QModelIndex i = view->indexAt(m->position().toPoint());
            if (!i.isValid()) view->clearSelection();
            DoubleClick(i.isValid() ? model_->filePath(i) : QString());
            return true;
        }
        if (watched == view->viewport() && e->type() == QEvent::MouseButtonPress) Bar().ActivateGadget(this);
        if (watched == view->viewport() && DropEvent(view, e)) return true;
        // While a name is edited the keys go to the editor, not the view.
        if (watched == view && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
            DeleteSelected();
            return true;
        }
    }
    return Gadget::eventFilter(watched, e);
}

}  // namespace telvo::ui::gadgets
