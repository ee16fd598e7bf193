/*
 * Builds two Qt dialogs for the actions attached to a calendar event or task. ActionsWindow
 * filters the table down to rows whose owner field matches the current owner ID. It shows them in
 * a grid beside a memo editor, adds rows from New Action or dropped data, edits URLs through
 * ActionEditDialog or a file chooser, runs them and deletes them. Nearly every table-changing step
 * first saves the memo and posts any pending edit. The memo is tied to a record number, not a row
 * position, so deletions cannot make it land on another row. ActionServices can replace the file
 * chooser, dialog runner, ID generator and runner.
 */
#include "calendar/ui/actionswindow.h"
#include "platform/ui/localeformat.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>
#include <QDragEnterEvent>
#include <algorithm>
#include <utility>

#include "common/text.h"
#include "platform/hooks.h"
#include "platform/ui/adapters/xbase_source.h"
#include "platform/ui/grid.h"

namespace telvo::ui::scheduler {

using calendar::ActionUrlKind;

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

constexpr const char* kFileFilter = "All Files (*)";

QString DesktopChooseFile(QWidget* parent, const QString& preset) {
    return QFileDialog::getOpenFileName(parent, "Select a file or application", preset, kFileFilter);
}

// Entries follow ActionUrlKind order, so a kind's integer value is also its combo item index and
// its tab index.
struct KindPage {
    const char* item;     // the "Action Type" list
    const char* tab;      // the page's tab
    const char* label;    // above the field
    const char* example;  // under it; empty for none
};
constexpr KindPage kPages[calendar::kActionKindCount] = {
    {"Internet url", "Internet Link", "Enter hyperlink", "Example: http://www.example.org/news.html"},
    {"Local or network File or Application", "Local or network file or application", "Select file or application",
     "Example: /usr/bin/gnome-calculator"},
    {"Dial a number", "Dial a number", "Enter number", ""},
    {"Skype to a number", "Skype to a number", "Enter number", ""},
    {"New email message", "New email message", "Enter email address", "Example: ann@example.org"},
};

// The first format present decides, so a drag carrying both a URI list and text yields only the
// URI lines.
std::vector<std::string> LinesOf(const QMimeData* data) {
    if (!data) return {};
    if (data->hasFormat("text/uri-list")) return calendar::UriListLines(S(QString::fromUtf8(data->data("text/uri-list"))));
    if (data->hasText()) return calendar::PlainTextLines(S(data->text()));
    if (data->hasHtml()) return calendar::HtmlTextLines(S(data->html()));
    return {};
}

// The address cell refuses a typed address too long for its column rather
// than let the table cut it.
class UrlDelegate : public GridDelegate {
public:
    using GridDelegate::GridDelegate;
    // Only line-edit editors are checked. The limit counts bytes of the UTF-8 string, so multibyte
    // text reaches it in fewer characters. Returning without calling the base keeps the cell's
    // previous value.
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        if (auto* line = qobject_cast<QLineEdit*>(editor)) {
            const std::string url = S(line->text());
            if (url.size() > calendar::kActionUrlBytes) {
                platform::showMessage(platform::MessageKind::Information, calendar::RefusedLinesMessage({url}));
                return;
            }
        }
        GridDelegate::setModelData(editor, model, index);
    }
};

}  // namespace

// ---- the edit dialog ---------------------------------------------------------

ActionEditDialog::ActionEditDialog(ActionServices services, QWidget* parent)
    : QDialog(parent), services_(std::move(services)) {
    setWindowTitle("Action Edit");
    setObjectName("frmActionEdit");
    auto* v = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* typeLabel = new QLabel("Action Type");
    kinds_ = new QComboBox;
    kinds_->setObjectName("cbActionType");
    for (const KindPage& p : kPages) kinds_->addItem(p.item);
    typeLabel->setBuddy(kinds_);
    top->addWidget(typeLabel);
    top->addWidget(kinds_, 1);
    v->addLayout(top);

    pages_ = new QTabWidget;
    pages_->setObjectName("PageControl1");
    for (int k = 0; k < calendar::kActionKindCount; ++k) {
        auto* page = new QWidget;
        auto* g = new QGridLayout(page);
        auto* label = new QLabel(kPages[k].label);
        auto* field = new QLineEdit;
        field->setObjectName(QString("edtKind%1").arg(k));
        label->setBuddy(field);
        fields_[k] = field;
        g->addWidget(label, 0, 0, 1, 2);
        g->addWidget(field, 1, 0);
        // Only the file-or-application page gets a browse button.
        if (static_cast<ActionUrlKind>(k) == ActionUrlKind::FileOrApplication) {
            auto* browse = new QToolButton;
            browse->setObjectName("btnBrowse");
            browse->setText("...");
            browse->setToolTip("Select a file or application");
            g->addWidget(browse, 1, 1);
            connect(browse, &QToolButton::clicked, this, [this] { Browse(); });
        }
        // An empty example string adds no example row.
        if (*kPages[k].example) {
            auto* example = new QLabel(kPages[k].example);
            example->setTextFormat(Qt::PlainText);
            example->setEnabled(false);
            g->addWidget(example, 2, 0, 1, 2);
        }
        // The stretch on the row below keeps the label and field pinned to the top of the page.
        g->setRowStretch(3, 1);
        pages_->addTab(page, kPages[k].tab);
    }
    v->addWidget(pages_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    v->addWidget(buttons);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // activated is emitted only for user choices, not for the setCurrentIndex call in
    // ShowKindPage, so the two cannot trigger each other.
    connect(kinds_, &QComboBox::activated, this, [this](int k) {
        ShowKindPage(static_cast<ActionUrlKind>(k));
        fields_[k]->setFocus();
    });
    ShowKindPage(ActionUrlKind::InternetLink);
    resize(460, 220);
}

// Shows only the chosen kind's tab and hides the rest, so switching kinds happens only through the
// combo box, which is kept in step here.
void ActionEditDialog::ShowKindPage(ActionUrlKind kind) {
    const int k = static_cast<int>(kind);
    kinds_->setCurrentIndex(k);
    pages_->setCurrentIndex(k);
    for (int i = 0; i < calendar::kActionKindCount; ++i) pages_->setTabVisible(i, i == k);
}

// The kind decoded from the URL picks the page, and only that page's field is filled. Fields of
// the other kinds keep whatever text they already had.
void ActionEditDialog::SetUrl(const std::string& url) {
    const ActionUrlKind kind = calendar::ActionKindOfUrl(url);
    ShowKindPage(kind);
    fields_[static_cast<int>(kind)]->setText(Q(calendar::ActionFieldText(url)));
}

// Relies on tab indices equalling kind values, which holds because pages were added in kPages
// order.
ActionUrlKind ActionEditDialog::Kind() const { return static_cast<ActionUrlKind>(pages_->currentIndex()); }

std::string ActionEditDialog::Url() const {
    return calendar::ActionUrl(Kind(), S(fields_[pages_->currentIndex()]->text()));
}

// A cancelled chooser returns an empty string, which leaves the field as it was.
void ActionEditDialog::Browse() {
    QLineEdit* field = Field(ActionUrlKind::FileOrApplication);
    const QString chosen = services_.chooseFile ? services_.chooseFile(this, field->text())
                                                : DesktopChooseFile(this, field->text());
    if (!chosen.isEmpty()) field->setText(chosen);
}

// ---- the actions window --------------------------------------------------------

ActionsWindow::ActionsWindow(ActionOwner owner, xbase::Table& table, ActionServices services, QWidget* parent)
    : QDialog(parent),
      owner_(owner),
      table_(table),
      services_(std::move(services)),
      source_(std::make_unique<XBaseTableSource>(table)),
      ownerField_(owner == ActionOwner::Event ? "EVENTID" : "TASKID") {
    setWindowTitle("Edit Actions");
    setObjectName(owner == ActionOwner::Event ? "frmpgActions" : "frmTaskActions");
    setModal(false);
    auto* v = new QVBoxLayout(this);

    const char* whose = owner == ActionOwner::Event ? "event" : "task";
    auto* instructions = new QLabel(QString("Use this dialog to edit actions associated with a specific %1\n\n"
                                            "To create new actions\n"
                                            "1. Either click on the \"New Action\" button \n"
                                            "    or\n"
                                            "2. Drag from your file manager, your desktop or your browser and drop "
                                            "on the grid below")
                                        .arg(whose));
    instructions->setObjectName("pnlInstructions");
    instructions->setTextFormat(Qt::PlainText);
    instructions->setWordWrap(true);
    v->addWidget(instructions);

    auto* buttons = new QHBoxLayout;
    newButton_ = new QPushButton("New Action");
    newButton_->setObjectName("btnNewAction");
    // Drags onto the button are handled in eventFilter, where drops become new actions just as on
    // the grid.
    newButton_->setAcceptDrops(true);
    newButton_->installEventFilter(this);
    auto* deleteButton = new QPushButton("Delete");
    deleteButton->setObjectName("btnDeleteAction");
    buttons->addWidget(newButton_);
    buttons->addWidget(deleteButton);
    buttons->addStretch();
    v->addLayout(buttons);

    auto* splitter = new QSplitter(Qt::Horizontal);
    grid_ = new Grid(*source_);
    grid_->setObjectName("cxGrid1");
    std::vector<GridColumn> columns;
    if (owner == ActionOwner::Event) {
        columns = {GridColumn("DESC", "Description", ColumnKind::Text, 130).inPlaceEditing(),
                   GridColumn("URL", "url", ColumnKind::Text, 200).inPlaceEditing(),
                   GridColumn("", "", ColumnKind::Link, 84).withLinkText("Select a file").fixedWidth(),
                   GridColumn("COMPLETED", "Completed", ColumnKind::Check, 76).fixedWidth(),
                   GridColumn("DATECOMP", "Date completed", ColumnKind::Date, 108).withDateFormat(LocaleDateFormat()).fixedWidth(),
                   GridColumn("EVENTID", "EVENTID").hidden(),
                   GridColumn("DURATION", "DURATION").hidden(),
                   GridColumn("UNIQUE_ID", "UNIQUE_ID").hidden()};
        // Only the event layout sets fileColumn_, and only the task layout sets editColumn_ and
        // goColumn_. linkClicked compares the clicked column against these.
        fileColumn_ = 2;
    } else {
        columns = {GridColumn("COMPLETED", "Done", ColumnKind::Check, 44).fixedWidth(),
                   GridColumn("DESC", "Description", ColumnKind::Text, 160).inPlaceEditing(),
                   GridColumn("URL", "Url", ColumnKind::Text, 220).inPlaceEditing(),
                   GridColumn("", "", ColumnKind::Link, 44).withLinkText("Edit").fixedWidth(),
                   GridColumn("", "", ColumnKind::Link, 36).withLinkText("Go").fixedWidth(),
                   GridColumn("DATECOMP", "DATECOMP").hidden(),
                   GridColumn("TASKID", "TASKID").hidden(),
                   GridColumn("UNIQUE_ID", "UNIQUE_ID").hidden(),
                   GridColumn("DURATION", "DURATION").hidden(),
                   GridColumn("COMMENT", "COMMENT").hidden()};
        editColumn_ = 3;
        goColumn_ = 4;
        grid_->setCellHints(true);
        // The buttons' own hints (the cells' are their texts).
        grid_->viewport()->installEventFilter(this);
    }
    grid_->setColumns(columns);
    // The URL column is index 1 in the event layout and 2 in the task layout, so the delegate must
    // follow any column reordering.
    grid_->setItemDelegateForColumn(owner == ActionOwner::Event ? 1 : 2, new UrlDelegate(grid_));
    // UNIQUE_ID identifies rows across reloads and refilters.
    grid_->setKeyField("UNIQUE_ID");
    grid_->setMultiSelect(true);
    grid_->setEditingEnabled(true);
    grid_->setFitToWidth(true);
    grid_->setDropsAccepted(true);
    grid_->setEmptyText("No actions yet.\nClick \"New Action\" or drop files or links here.");
    const int ownerIndex = source_->fieldIndex(ownerField_);
    // Shows nothing when no owner ID is set or the table lacks the owner field. Otherwise a row
    // shows only when its owner value, as text, equals the trimmed ownerId_ exactly. Null owner
    // values never match.
    grid_->setRowFilter([this, ownerIndex](int row) {
        if (ownerId_.empty() || ownerIndex < 0) return false;
        const QVariant key = source_->valueAt(row, ownerIndex);
        return !key.isNull() && S(key.toString()) == ownerId_;
    });
    splitter->addWidget(grid_);

    auto* memoPanel = new QWidget;
    auto* mv = new QVBoxLayout(memoPanel);
    mv->setContentsMargins(0, 0, 0, 0);
    auto* memoLabel = new QLabel("Memo");
    memo_ = new QPlainTextEdit;
    memo_->setObjectName("Memo");
    memoLabel->setBuddy(memo_);
    mv->addWidget(memoLabel);
    mv->addWidget(memo_, 1);
    splitter->addWidget(memoPanel);
    // A 4:1 ratio gives most of any extra width to the grid.
    splitter->setStretchFactor(0, 4);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({600, 160});
    v->addWidget(splitter, 1);

    auto* exitRow = new QHBoxLayout;
    exitRow->addStretch();
    auto* exitButton = new QPushButton("Exit");
    exitButton->setObjectName("btnOK");
    exitButton->setDefault(true);
    exitRow->addWidget(exitButton);
    v->addLayout(exitRow);

    connect(newButton_, &QPushButton::clicked, this, [this] { NewAction(); });
    connect(deleteButton, &QPushButton::clicked, this, [this] { DeleteSelected(); });
    connect(exitButton, &QPushButton::clicked, this, [this] { Exit(); });
    // The drop position is ignored; dropped lines are always appended as new records.
    connect(grid_, &Grid::dropped, this, [this](const QMimeData* data, int) { DropData(data); });
    connect(grid_, &Grid::linkClicked, this, [this](int row, int column) {
        if (column == goColumn_) Go(row);
        else if (column == editColumn_) EditUrl(row);
        else if (column == fileColumn_) ChooseFile(row);
    });
    // Saves the memo for the previously focused record before loading the new one. While SaveMemo
    // is writing, focus changes are ignored so the half-written memo is not reloaded.
    connect(grid_, &Grid::focusedRowChanged, this, [this](int row) {
        if (savingMemo_) return;
        SaveMemo();
        LoadMemo(row);
    });
    connect(grid_, &Grid::postFailed, this, [](const QString& message) {
        platform::showMessage(platform::MessageKind::Error, S(message));
    });
    resize(780, 420);
}

ActionsWindow::~ActionsWindow() {
    // Before the source it reads; cleared first because the viewport's last
    // events still reach eventFilter while the grid is being torn down.
    delete std::exchange(grid_, nullptr);
}

// Saves and posts against the old owner before switching. The memo then follows the first visible
// row, or is disabled when the new owner has no actions.
void ActionsWindow::SetOwnerID(const std::string& id) {
    SaveMemo();
    PostPending();
    ownerId_ = Trim(id);
    grid_->refilter();
    const auto rows = VisibleRows();
    LoadMemo(rows.empty() ? -1 : rows.front());
}

// Maps each visible grid position to its source row, in display order.
std::vector<int> ActionsWindow::VisibleRows() const {
    std::vector<int> rows;
    GridModel* m = grid_->gridModel();
    for (int p = 0; p < m->visibleRowCount(); ++p) rows.push_back(m->sourceRowAt(p));
    return rows;
}

void ActionsWindow::showEvent(QShowEvent* event) {
    // Another list or program may have changed the table meanwhile.
    PostPending();
    // The pending edit is posted above, before the source is reloaded.
    source_->reload();
    grid_->refilter();
    QDialog::showEvent(event);
}

// Only data rows in the Edit or Go column get a hint. Elsewhere the empty result lets the cell's
// own tooltip show.
QString ActionsWindow::ButtonHint(const QPoint& at) const {
    const QModelIndex index = grid_->indexAt(at);
    if (!index.isValid() || grid_->gridModel()->rowKind(index) != GridRowKind::Data) return {};
    if (index.column() == editColumn_) return "Click here to edit the url";
    if (index.column() == goColumn_) return "Click here to test the action";
    return {};
}

bool ActionsWindow::eventFilter(QObject* watched, QEvent* event) {
    // grid_ is null during teardown, so the viewport is not touched then. Returning true consumes
    // the tooltip event only when a button hint was shown.
    if (grid_ && watched == grid_->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QString hint = ButtonHint(help->pos());
        if (!hint.isEmpty()) {
            QToolTip::showText(help->globalPos(), hint, grid_->viewport());
            return true;
        }
    }
    if (watched == newButton_) {
        // Accepting DragEnter and DragMove is what lets the Drop arrive. Any data is accepted
        // here, and DropData ignores formats it cannot read.
        if (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove) {
            static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
            return true;
        }
        if (event->type() == QEvent::Drop) {
            auto* drop = static_cast<QDropEvent*>(event);
            drop->acceptProposedAction();
            DropData(drop->mimeData());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Acts only when the source is in Edit or Insert state. A failed post is reported, but the record
// is left in its edit state rather than cancelled.
void ActionsWindow::PostPending() {
    const DataState state = source_->state();
    if (state != DataState::Edit && state != DataState::Insert) return;
    try {
        source_->post();
    } catch (const DataSourceError& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

bool ActionsWindow::NeedOwner() {
    if (!ownerId_.empty()) return true;
    platform::showMessage(platform::MessageKind::Information,
                          owner_ == ActionOwner::Event ? "Choose an event first." : "Choose a task first.");
    return false;
}

void ActionsWindow::NewAction() {
    SaveMemo();
    PostPending();
    // The memo and pending edits are still saved when no owner is set.
    if (!NeedOwner()) return;
    try {
        source_->append();
        source_->setValue(source_->fieldIndex(ownerField_), Q(ownerId_));
        // UNIQUE_ID is empty when no ID generator was supplied.
        source_->setValue(source_->fieldIndex("UNIQUE_ID"), Q(services_.newUniqueId ? services_.newUniqueId() : ""));
        source_->setValue(source_->fieldIndex("COMPLETED"), false);
        source_->post();
    } catch (const DataSourceError& e) {
        // Cancel only an unposted insert, so a record that was already posted is not touched.
        if (source_->state() == DataState::Insert) source_->cancel();
        platform::showMessage(platform::MessageKind::Error, e.what());
        return;
    }
    const auto rows = VisibleRows();
    // A task focuses the last visible row; an event focuses the source's current row.
    if (!rows.empty()) grid_->setFocusedSourceRow(owner_ == ActionOwner::Task ? rows.back() : source_->currentRow());
}

int ActionsWindow::DropData(const QMimeData* data) { return AddLines(LinesOf(data)); }

// CheckDroppedLines splits the lines into accepted and refused. Each accepted line becomes its own
// posted record, with a description derived from it. An exception ends the loop: earlier records
// stay posted and counted. For example, if the second of three lines fails to post, 1 is returned
// and the third is never tried. Refused lines are reported after the loop, even after a failure.
int ActionsWindow::AddLines(const std::vector<std::string>& lines) {
    SaveMemo();
    PostPending();
    if (lines.empty() || !NeedOwner()) return 0;
    const calendar::DroppedLines checked = calendar::CheckDroppedLines(lines);
    int added = 0;
    try {
        for (const std::string& line : checked.accepted) {
            source_->append();
            source_->setValue(source_->fieldIndex(ownerField_), Q(ownerId_));
            source_->setValue(source_->fieldIndex("UNIQUE_ID"),
                              Q(services_.newUniqueId ? services_.newUniqueId() : ""));
            source_->setValue(source_->fieldIndex("URL"), Q(line));
            source_->setValue(source_->fieldIndex("COMPLETED"), false);
            source_->setValue(source_->fieldIndex("DESC"), Q(calendar::ActionDescription(line)));
            source_->post();
            ++added;
        }
    } catch (const DataSourceError& e) {
        if (source_->state() == DataState::Insert) source_->cancel();
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
    if (!checked.refused.empty())
        platform::showMessage(platform::MessageKind::Information, calendar::RefusedLinesMessage(checked.refused));
    return added;
}

void ActionsWindow::DeleteSelected() {
    SaveMemo();
    PostPending();
    const std::vector<int> rows = grid_->selectedSourceRows();
    if (rows.empty()) {
        platform::showMessage(platform::MessageKind::Information, "Please select actions to delete.");
        return;
    }
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Warning;
    ask.withCancel = true;
    ask.text = "Accepting this option will delete " + std::to_string(rows.size()) +
               " entries\rand all data associated with them\r\rDelete selected entries?";
    // The message is built with \r breaks and converted to \n. For 3 selected rows it reads "will
    // delete 3 entries", newline, "and all data...".
    ask.text = StringReplaceAll(ask.text, "\r", "\n");
    if (platform::showMessage(ask) != platform::MessageAnswer::Ok) return;
    // Records, not positions: each removal moves the rows after it.
    std::vector<uint32_t> recNos;
    for (int row : rows) recNos.push_back(source_->recNoAt(row));
    try {
        for (uint32_t recNo : recNos) {
            // Each record is looked up again right before its removal, and records no longer found
            // are skipped.
            const int r = RowOf(recNo);
            if (r < 0) continue;
            source_->moveTo(r);
            source_->remove();
        }
    } catch (const DataSourceError& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
    // Clearing the record number keeps a later SaveMemo from writing into a deleted or reused row.
    memoRecNo_ = 0;
    const auto left = VisibleRows();
    LoadMemo(left.empty() ? -1 : left.front());
}

// An out-of-range row or an unknown field yields an empty string.
QString ActionsWindow::Text(int sourceRow, const char* field) const {
    const int index = source_->fieldIndex(field);
    if (sourceRow < 0 || index < 0 || sourceRow >= source_->recordCount()) return {};
    return source_->valueAt(sourceRow, index).toString();
}

void ActionsWindow::Go(int sourceRow) {
    PostPending();
    const std::string url = Trim(S(Text(sourceRow, "URL")));
    // Nothing runs for a blank URL or when no runner service was given.
    if (url.empty() || !services_.run) return;
    services_.run(url);
}

void ActionsWindow::EditUrl(int sourceRow) {
    PostPending();
    if (sourceRow < 0 || sourceRow >= source_->recordCount()) return;
    ActionEditDialog dialog(services_, this);
    dialog.SetUrl(S(Text(sourceRow, "URL")));
    // Without a runEditDialog service the dialog runs modally through exec, and only Accepted
    // counts as OK.
    const bool ok = services_.runEditDialog ? services_.runEditDialog(dialog) : dialog.exec() == QDialog::Accepted;
    if (!ok) return;
    const std::string url = dialog.Url();
    // Too-long URLs are refused before the table is touched, matching the in-cell limit of
    // UrlDelegate.
    if (url.size() > calendar::kActionUrlBytes) {
        platform::showMessage(platform::MessageKind::Information, calendar::RefusedLinesMessage({url}));
        return;
    }
    try {
        source_->moveTo(sourceRow);
        source_->edit();
        source_->setValue(source_->fieldIndex("URL"), Q(url));
        source_->post();
    } catch (const DataSourceError& e) {
        if (source_->state() == DataState::Edit) source_->cancel();
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

void ActionsWindow::ChooseFile(int sourceRow) {
    PostPending();
    if (sourceRow < 0 || sourceRow >= source_->recordCount()) return;
    const QString preset = Text(sourceRow, "URL");
    const QString chosen =
        services_.chooseFile ? services_.chooseFile(this, preset) : DesktopChooseFile(this, preset);
    if (chosen.isEmpty()) return;
    // The limit counts UTF-8 bytes, the same measure the other URL checks use.
    if (chosen.toUtf8().size() > static_cast<qsizetype>(calendar::kActionUrlBytes)) {
        platform::showMessage(platform::MessageKind::Information, calendar::RefusedLinesMessage({S(chosen)}));
        return;
    }
    try {
        source_->moveTo(sourceRow);
        source_->edit();
        source_->setValue(source_->fieldIndex("URL"), chosen);
        source_->post();
    } catch (const DataSourceError& e) {
        if (source_->state() == DataState::Edit) source_->cancel();
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

// Record number 0 means "no record" and never matches. Otherwise the rows are scanned one by one.
int ActionsWindow::RowOf(uint32_t recNo) const {
    if (recNo == 0) return -1;
    for (int r = 0; r < source_->recordCount(); ++r)
        if (source_->recNoAt(r) == recNo) return r;
    return -1;
}

void ActionsWindow::LoadMemo(int sourceRow) {
    const bool valid = sourceRow >= 0 && sourceRow < source_->recordCount();
    // An invalid row leaves the memo disabled and unbound, so nothing can be saved from it.
    memoRecNo_ = valid ? source_->recNoAt(sourceRow) : 0;
    memo_->setPlainText(valid ? Text(sourceRow, "COMMENT") : QString());
    memo_->setEnabled(valid);
    // Loading text is not an edit, so the modified flag is cleared afterwards.
    memo_->document()->setModified(false);
}

void ActionsWindow::SaveMemo() {
    if (savingMemo_ || !memo_->document()->isModified()) return;
    // The flag is cleared before writing, so a failed save is reported once and not retried on the
    // next focus change.
    memo_->document()->setModified(false);
    const int row = RowOf(memoRecNo_);
    if (row < 0) return;
    savingMemo_ = true;
    // The guard resets savingMemo_ on every way out of this function.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{savingMemo_};
    try {
        // Any other record's pending edit is posted before moving, so moveTo does not leave it
        // half-done.
        PostPending();
        source_->moveTo(row);
        source_->edit();
        source_->setValue(source_->fieldIndex("COMMENT"), memo_->toPlainText());
        source_->post();
    } catch (const DataSourceError& e) {
        if (source_->state() == DataState::Edit) source_->cancel();
        platform::showMessage(platform::MessageKind::Error, e.what());
    }
}

// Unsaved memo text and pending grid edits are written before the dialog closes.
void ActionsWindow::Exit() {
    SaveMemo();
    PostPending();
    accept();
}

}  // namespace telvo::ui::scheduler
