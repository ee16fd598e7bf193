/*
 * Lists the reminders that a TSchedulerReminders engine has due, and lets the user dismiss them,
 * snooze them or open their events, in a window that stays on top and is kept inside the work
 * area. Each row stores its reminder's address. ReminderOfRow accepts that address only while the
 * engine still lists it, so a stale row yields nothing. Show does the setup once: it restores the
 * kept place and column widths, fills the list, selects the last row and starts a timer that
 * refreshes the due texts. UpdateLayout saves the selection, rebuilds the columns and rows, then
 * restores it. Closing stores the metrics, stops the timer and leaves the freeing to the engine
 * after the event.
 */
#include "calendar/ui/reminderwindow.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "calendar/ui/dialogmetrics.h"
#include "common/datetime.h"
#include "platform/ui/onscreen.h"

namespace telvo::ui::scheduler {

using namespace telvo::calendar;

namespace {

// Item data role above Qt::UserRole under which column 0 of each row keeps its reminder's address
// as a quintptr.
constexpr int kReminderRole = Qt::UserRole + 1;
// The due-in texts are refreshed every 30000 ms, that is every 30 seconds, once Show has started
// the timer.
constexpr int kUpdateMs = 30000;

}  // namespace

// Draws the bell once in 32 units and scales it into 16, 32 and 48 pixel pixmaps, so each size
// gets its own sharp image; at 16 pixels the scale is 0.5, so the rim spans 1.5 to 14.5.
QIcon ReminderBellIcon() {
    QIcon icon;
    for (const int size : {16, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        // A gold bell on a 32-unit square: dome, flared rim, clapper, hanger.
        QPainterPath bell;
        bell.moveTo(16, 4.5);
        bell.cubicTo(9.5, 4.5, 8, 10, 8, 15);
        bell.cubicTo(8, 20, 6.5, 22, 4, 24.5);
        bell.lineTo(28, 24.5);
        bell.cubicTo(25.5, 22, 24, 20, 24, 15);
        bell.cubicTo(24, 10, 22.5, 4.5, 16, 4.5);
        bell.closeSubpath();
        QLinearGradient gold(8, 0, 24, 0);
        gold.setColorAt(0, QColor(255, 226, 110));
        gold.setColorAt(0.45, QColor(250, 196, 40));
        gold.setColorAt(1, QColor(196, 132, 12));
        const QPen outline(QColor(120, 78, 6), 1.4);
        p.setPen(outline);
        p.setBrush(QColor(196, 132, 12));
        // The clapper is drawn first, so the rim painted later covers it from 23.5 to 26.5 and
        // only the part from 26.5 to 29.7 shows below.
        p.drawEllipse(QPointF(16, 26.5), 3.2, 3.2);  // clapper
        p.setBrush(gold);
        p.drawPath(bell);
        p.setBrush(QColor(250, 196, 40));
        p.drawRoundedRect(QRectF(3, 23.5, 26, 3), 1.5, 1.5);  // rim
        // Without a brush the hanger is only an outlined ring.
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QPointF(16, 3.2), 1.8, 1.8);            // hanger
        p.setPen(QPen(QColor(255, 246, 200), 1.6, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(11.5, 11), QPointF(11, 18));        // shine
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Moves the frame and never resizes it. When the frame is larger than the area, the left or top
// edge wins. With an area from 0 to 1919 and a 300-wide frame at 1800: min(1800, 1620) = 1620,
// then max(0, 1620) = 1620. With a 2500-wide frame the min gives -580, and max pulls it to 0. An
// invalid area returns the frame as it is.
QRect ClampIntoArea(const QRect& frame, const QRect& area) {
    if (!area.isValid()) return frame;
    QRect r = frame;
    const int x = std::max(area.left(), std::min(r.left(), area.right() - r.width() + 1));
    const int y = std::max(area.top(), std::min(r.top(), area.bottom() - r.height() + 1));
    r.moveTo(x, y);
    return r;
}

ReminderWindow::ReminderWindow(TSchedulerReminders& engine, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      engine_(engine) {
    setObjectName("TSchedulerReminderForm2");
    // Showing the window does not take the focus away from whatever the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setWindowIcon(ReminderBellIcon());

    pbImage_ = new QLabel(this);
    pbImage_->setObjectName("pbImage");
    pbImage_->setFixedSize(16, 16);
    pbImage_->hide();
    lbEventCaption_ = new QLabel(this);
    lbEventCaption_->setObjectName("lbEventCaption");
    lbEventCaption_->setTextFormat(Qt::PlainText);
    QFont bold = lbEventCaption_->font();
    bold.setBold(true);
    lbEventCaption_->setFont(bold);
    // The window's width decides the caption's, not the caption the window's.
    lbEventCaption_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // Through the filter, each resize of the label shortens the caption again to the new width.
    lbEventCaption_->installEventFilter(this);
    lbEventStartTime_ = new QLabel(this);
    lbEventStartTime_->setObjectName("lbEventStartTime");
    lbEventStartTime_->setTextFormat(Qt::PlainText);

    lvItems_ = new QTreeWidget(this);
    lvItems_->setObjectName("lvItems");
    lvItems_->setRootIsDecorated(false);
    lvItems_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvItems_->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvItems_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvItems_->header()->setSectionsClickable(false);
    // Widths are the user's, kept from one window to the next.
    lvItems_->header()->setStretchLastSection(false);
    lvItems_->setColumnCount(2);
    lvItems_->setColumnWidth(0, 290);
    lvItems_->setColumnWidth(1, 120);
    // Through the filter, the Delete key in the list dismisses the selected reminders.
    lvItems_->installEventFilter(this);

    btnDismissAll_ = new QPushButton(tr("Dismiss &All"), this);
    btnDismissAll_->setObjectName("btnDismissAll");
    btnOpenItem_ = new QPushButton(tr("&Open Item"), this);
    btnOpenItem_->setObjectName("btnOpenItem");
    btnDismiss_ = new QPushButton(tr("&Dismiss"), this);
    btnDismiss_->setObjectName("btnDismiss");
    cbSnoozeTime_ = new QComboBox(this);
    cbSnoozeTime_->setObjectName("cbSnoozeTime");
    btnSnooze_ = new QPushButton(tr("&Snooze"), this);
    btnSnooze_->setObjectName("btnSnooze");
    // Enter presses Snooze.
    btnSnooze_->setDefault(true);
    // All four buttons start disabled; UpdateControls enables them to match the selection.
    for (QPushButton* b : {btnDismissAll_, btnOpenItem_, btnDismiss_, btnSnooze_}) b->setEnabled(false);

    auto* root = new QVBoxLayout(this);
    auto* head = new QGridLayout;
    head->addWidget(pbImage_, 0, 0, 2, 1, Qt::AlignTop);
    head->addWidget(lbEventCaption_, 0, 1);
    head->addWidget(lbEventStartTime_, 1, 1);
    head->setColumnStretch(1, 1);
    root->addLayout(head);
    root->addWidget(lvItems_, 1);
    auto* actions = new QHBoxLayout;
    actions->addWidget(btnDismissAll_);
    actions->addStretch();
    actions->addWidget(btnOpenItem_);
    actions->addWidget(btnDismiss_);
    root->addLayout(actions);
    root->addWidget(new QLabel(tr("Click Snooze to be reminded again in:"), this));
    auto* snooze = new QHBoxLayout;
    snooze->addWidget(cbSnoozeTime_, 1);
    snooze->addWidget(btnSnooze_);
    root->addLayout(snooze);

    connect(btnDismissAll_, &QPushButton::clicked, this, &ReminderWindow::DismissAll);
    connect(btnOpenItem_, &QPushButton::clicked, this, &ReminderWindow::OpenItem);
    connect(btnDismiss_, &QPushButton::clicked, this, &ReminderWindow::Dismiss);
    connect(btnSnooze_, &QPushButton::clicked, this, &ReminderWindow::Snooze);
    connect(lvItems_, &QTreeWidget::itemSelectionChanged, this, &ReminderWindow::UpdateControls);
    connect(lvItems_, &QTreeWidget::itemDoubleClicked, this, &ReminderWindow::OpenItem);

    // The timer is created stopped. Show starts it, and Close and closeEvent stop it.
    tmUpdate_ = new QTimer(this);
    tmUpdate_->setInterval(kUpdateMs);
    connect(tmUpdate_, &QTimer::timeout, this, &ReminderWindow::UpdateDueTimes);

    // The designed size and place hold until Show calls RestoreWindowPlace.
    resize(kClientWidth, kClientHeight);
    move(kDesignedLeft, kDesignedTop);
}

ReminderWindow::~ReminderWindow() = default;

// While this is true, UpdateControls and UpdateDueTimes do nothing. It holds while closing, while
// a selection is saved across a rebuild, and while the engine itself is locked.
bool ReminderWindow::IsLocked() const { return closing_ || selectionSaved_ || engine_.IsLocked(); }

bool ReminderWindow::ShowResources() const {
    return engine_.IsReminderByResourceMode() && engine_.ShowResourcesInReminderWindow;
}

// Inserts or drops a Resource column between Subject and Due in, and widens or narrows the window
// by kResourceWidth so Subject keeps its width. The column count is checked first, so a second
// call with the same mode changes nothing.
void ReminderWindow::UpdateColumns() {
    const bool resources = ShowResources();
    if (resources && lvItems_->columnCount() == 2) {
        lvItems_->setColumnCount(3);
        // The Due-in width is copied out to the new last column before column 1 is set to
        // kResourceWidth.
        lvItems_->setColumnWidth(2, lvItems_->columnWidth(1));
        lvItems_->setColumnWidth(1, kResourceWidth);
        resize(width() + kResourceWidth, height());
    } else if (!resources && lvItems_->columnCount() == 3) {
        // The Due-in width is copied back before the count shrinks, because dropping column 2
        // loses its width.
        lvItems_->setColumnWidth(1, lvItems_->columnWidth(2));
        lvItems_->setColumnCount(2);
        resize(width() - kResourceWidth, height());
    }
    QStringList captions{tr("Subject")};
    if (resources) captions << tr("Resource");
    captions << tr("Due in");
    lvItems_->setHeaderLabels(captions);
}

void ReminderWindow::FillList() {
    // Repaints and signals are held off during the rebuild, so it neither redraws row by row nor
    // sends itemSelectionChanged into UpdateControls halfway through.
    lvItems_->setUpdatesEnabled(false);
    const QSignalBlocker quiet(lvItems_);
    lvItems_->clear();
    const bool resources = ShowResources();
    const TDateTime now = engine_.GetNow();
    QList<QTreeWidgetItem*> rows;
    for (int i = 0; i < engine_.Count(); ++i) {
        TSchedulerReminder* r = engine_.DueReminders(i);
        auto* row = new QTreeWidgetItem;
        row->setText(0, QString::fromStdString(r->Entry().Caption()));
        row->setIcon(0, style()->standardIcon(r->Entry().EventType() == etNone ? QStyle::SP_FileIcon
                                                                               : QStyle::SP_BrowserReload));
        // The address is only ever read back through ReminderOfRow, which checks it against the
        // engine.
        row->setData(0, kReminderRole, QVariant::fromValue(reinterpret_cast<quintptr>(r)));
        int column = 1;
        if (resources) {
            // The resource name is looked up by the reminder's ResourceID in its own entry's
            // storage. Due in then lands in column 2 instead of 1.
            TCustomSchedulerStorage* store = r->Entry()->Storage();
            row->setText(column++, QString::fromStdString(store->Resources().GetResourceNameByID(r->ResourceID())));
        }
        row->setText(column, QString::fromStdString(engine_.GetDueTimeText(r, now)));
        rows << row;
    }
    lvItems_->addTopLevelItems(rows);
    lvItems_->setUpdatesEnabled(true);
}

// Returns null when the row is out of range or the engine no longer lists the reminder. The lookup
// is linear, so Selected costs rows times reminders.
TSchedulerReminder* ReminderWindow::ReminderOfRow(int row) const {
    const QTreeWidgetItem* item = lvItems_->topLevelItem(row);
    if (!item) return nullptr;
    auto* r = reinterpret_cast<TSchedulerReminder*>(item->data(0, kReminderRole).value<quintptr>());
    // Only reminders the engine still holds: a row may outlive its reminder
    // until the next refresh.
    for (int i = 0; i < engine_.Count(); ++i)
        if (engine_.DueReminders(i) == r) return r;
    return nullptr;
}

// Returns the selected reminders in list order and skips rows whose reminder is gone.
std::vector<TSchedulerReminder*> ReminderWindow::Selected() const {
    std::vector<TSchedulerReminder*> out;
    for (int i = 0; i < lvItems_->topLevelItemCount(); ++i)
        if (lvItems_->topLevelItem(i)->isSelected())
            if (TSchedulerReminder* r = ReminderOfRow(i)) out.push_back(r);
    return out;
}

// Dismiss, Snooze and the snooze list need at least one selected row, Open Item exactly one, and
// Dismiss All any row at all. With one selection the header shows its icon, caption and start
// time; otherwise it shows the count, for example "3 reminders are selected".
void ReminderWindow::UpdateControls() {
    if (IsLocked()) return;
    const auto selected = Selected();
    const int count = static_cast<int>(selected.size());
    btnDismiss_->setEnabled(count > 0);
    btnSnooze_->setEnabled(count > 0);
    cbSnoozeTime_->setEnabled(count > 0);
    btnDismissAll_->setEnabled(lvItems_->topLevelItemCount() > 0);
    btnOpenItem_->setEnabled(count == 1);
    pbImage_->setVisible(count == 1);
    if (count == 1) {
        const TSchedulerListEntry& e = selected[0]->Entry();
        const QIcon icon = style()->standardIcon(e.EventType() == etNone ? QStyle::SP_FileIcon : QStyle::SP_BrowserReload);
        pbImage_->setPixmap(icon.pixmap(16, 16));
        caption_ = e.Caption();
        ShowCaption();
        lbEventStartTime_->setText(
            tr("Start time: %1").arg(QString::fromStdString(FormatDateTime("dddddd t", e.Start()))));
    } else {
        caption_.clear();
        lbEventCaption_->clear();
        lbEventStartTime_->setText(tr("%1 reminders are selected").arg(count));
    }
    // With exactly one selection that reminder's start goes to MakeSnoozeChoices; with none or
    // several, 0 goes in its place.
    choices_ = count == 1 ? MakeSnoozeChoices(1, selected[0]->Entry().Start(), engine_.GetNow())
                          : MakeSnoozeChoices(count, 0, engine_.GetNow());
    // The list is filled from the same choices_ that Snooze indexes, so each combo index maps to
    // one choice.
    const QSignalBlocker quiet(cbSnoozeTime_);
    cbSnoozeTime_->clear();
    for (const SnoozeChoice& c : choices_.items) cbSnoozeTime_->addItem(QString::fromStdString(c.text));
    cbSnoozeTime_->setCurrentIndex(choices_.chosen);
    setWindowTitle(QString::fromStdString(engine_.GetWindowCaption()));
}

// The full text stays in caption_ and the label gets a shortened copy. A width of at least 40
// pixels is used, so a label not yet laid out still gets text.
void ReminderWindow::ShowCaption() {
    // Shortened to the label's width as laid out now, again at each resize.
    const QFontMetrics metrics(lbEventCaption_->font());
    const int width = std::max(lbEventCaption_->contentsRect().width(), 40);
    lbEventCaption_->setText(QString::fromStdString(ShortenToWidth(
        caption_, width, [&](const std::string& s) { return metrics.horizontalAdvance(QString::fromStdString(s)); })));
}

// Only the last column is rewritten, which holds Due in whether or not the Resource column is
// there. Rows whose reminder is gone keep their old text.
void ReminderWindow::UpdateDueTimes() {
    if (IsLocked()) return;
    const TDateTime now = engine_.GetNow();
    const int column = lvItems_->columnCount() - 1;
    for (int i = 0; i < lvItems_->topLevelItemCount(); ++i)
        if (TSchedulerReminder* r = ReminderOfRow(i))
            lvItems_->topLevelItem(i)->setText(column, QString::fromStdString(engine_.GetDueTimeText(r, now)));
}

void ReminderWindow::Snooze() {
    SnoozeSelected(Selected(), choices_, cbSnoozeTime_->currentIndex());
}

// A selection made only of vanished reminders passes an empty list.
void ReminderWindow::Dismiss() { DismissSelected(Selected()); }

// Dismisses every reminder the engine holds, whatever is selected.
void ReminderWindow::DismissAll() { engine_.DismissAll(); }

// A double-click on a row also ends up here. Nothing happens without exactly one selection and an
// OnOpenEvent handler.
void ReminderWindow::OpenItem() {
    const auto selected = Selected();
    if (selected.size() == 1 && engine_.OnOpenEvent) engine_.OnOpenEvent(selected[0]->Event());
}

// When already visible, the window is only raised through show(). The setup runs on the first Show
// alone, and later calls only clamp the window and show it.
void ReminderWindow::Show() {
    if (isVisible()) {
        show();
        return;
    }
    if (!shown_) {
        shown_ = true;
        // The kept size is without the resource column, which the columns'
        // layout adds.
        RestoreWindowPlace(this);
        UpdateColumns();
        RestoreColumns();
        FillList();
        // setCurrentItem uses NoUpdate so that making the last row current does not replace the
        // selection just made.
        if (const int rows = lvItems_->topLevelItemCount()) {
            QTreeWidgetItem* last = lvItems_->topLevelItem(rows - 1);
            last->setSelected(true);
            lvItems_->setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
            lvItems_->scrollToItem(last);
        }
        // Open Item is hidden when the engine has no handler to open events.
        btnOpenItem_->setVisible(static_cast<bool>(engine_.OnOpenEvent));
        UpdateControls();
        tmUpdate_->start();
    }
    KeepInsideWorkArea();
    show();
}

// A kept width of zero means none is stored. The resource width applies only when three columns
// exist, and the third kept width goes to the last column either way.
void ReminderWindow::RestoreColumns() {
    const ColumnWidths kept = RestoreColumnWidths(objectName());
    const int last = lvItems_->columnCount() - 1;
    if (kept[0]) lvItems_->setColumnWidth(0, kept[0]);
    if (kept[1] && last == 2) lvItems_->setColumnWidth(1, kept[1]);
    if (kept[2]) lvItems_->setColumnWidth(last, kept[2]);
}

// Stores the width without the resource column, because Show restores the place before
// UpdateColumns adds that column back. Column widths are kept as Subject, Resource or 0, and Due
// in. Nothing is stored before the first Show or once closing.
void ReminderWindow::RememberMetrics() {
    if (!shown_ || closing_) return;
    const bool resources = lvItems_->columnCount() == 3;
    StoreWindowPlace(this, width() - (resources ? kResourceWidth : 0), height());
    const int last = lvItems_->columnCount() - 1;
    StoreColumnWidths(objectName(),
                      {lvItems_->columnWidth(0), resources ? lvItems_->columnWidth(1) : 0, lvItems_->columnWidth(last)});
}

// Metrics are remembered before closing_ is set, since RememberMetrics returns early once closing_
// is true.
void ReminderWindow::Close() {
    RememberMetrics();
    closing_ = true;
    tmUpdate_->stop();
    hide();
}

void ReminderWindow::Flash() { QApplication::alert(this, 1000); }

// The selection is kept as form items made from the reminders, not as row pointers, so it can be
// matched after FillList rebuilds the rows. While selectionSaved_ is set, the window counts as
// locked.
void ReminderWindow::SaveSelection() {
    saved_.clear();
    for (TSchedulerReminder* r : Selected()) saved_.push_back(TSchedulerReminderFormItem::Of(*r));
    selectionSaved_ = true;
}

// The lock is cleared first so that the final UpdateControls runs. Rows whose reminder matches a
// saved item are selected again; if none match, the last row is selected. In both cases the last
// row becomes current.
void ReminderWindow::RebuildAndRestoreSelection() {
    const bool restore = selectionSaved_;
    selectionSaved_ = false;
    FillList();
    const int rows = lvItems_->topLevelItemCount();
    if (restore && rows > 0) {
        const QSignalBlocker quiet(lvItems_);
        bool any = false;
        for (int i = 0; i < rows; ++i) {
            TSchedulerReminder* r = ReminderOfRow(i);
            const bool match = r && std::any_of(saved_.begin(), saved_.end(),
                                                [&](const TSchedulerReminderFormItem& s) { return s.Matches(*r); });
            lvItems_->topLevelItem(i)->setSelected(match);
            any = any || match;
        }
        QTreeWidgetItem* last = lvItems_->topLevelItem(rows - 1);
        if (!any) last->setSelected(true);
        lvItems_->setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
    }
    saved_.clear();
    UpdateControls();
}

// The selection has to be saved before FillList clears the rows.
void ReminderWindow::UpdateLayout() {
    SaveSelection();
    UpdateColumns();
    RebuildAndRestoreSelection();
}

// clamping_ keeps moveEvent from clamping again while keepOnScreen moves the window. The stored
// work area is used when valid, otherwise keepOnScreen's default.
void ReminderWindow::KeepInsideWorkArea() {
    // With room for the window manager's frame, which is not known before
    // the window is first shown.
    clamping_ = true;
    if (workArea_.isValid())
        ui::keepOnScreen(this, workArea_);
    else
        ui::keepOnScreen(this);
    clamping_ = false;
}

// Clamps again once shown, when the window frame is known.
void ReminderWindow::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    KeepInsideWorkArea();
}

// Clamps after moves made by the user or the system, but not after the clamp's own moves.
void ReminderWindow::moveEvent(QMoveEvent* e) {
    QWidget::moveEvent(e);
    if (!clamping_ && isVisible()) KeepInsideWorkArea();
}

// Escape goes through close(), so closeEvent runs the same shutdown as the title bar button.
void ReminderWindow::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QWidget::keyPressEvent(e);
}

// A Delete in the list is consumed so the list never sees it. With nothing selected it does not
// dismiss; it selects the last row and focuses the list. Resize events on the caption pass on
// after the caption is shortened again.
bool ReminderWindow::eventFilter(QObject* watched, QEvent* e) {
    if (watched == lbEventCaption_ && e->type() == QEvent::Resize && !caption_.empty()) ShowCaption();
    if (watched == lvItems_ && e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Delete) {
        if (!lvItems_->selectedItems().isEmpty()) {
            Dismiss();
        } else if (const int rows = lvItems_->topLevelItemCount()) {
            QTreeWidgetItem* last = lvItems_->topLevelItem(rows - 1);
            last->setSelected(true);
            lvItems_->setCurrentItem(last, 0, QItemSelectionModel::NoUpdate);
            lvItems_->setFocus();
        }
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

// The event is accepted so the window hides. The closing_ check turns a second close, or a close
// after Close(), into nothing more than that.
void ReminderWindow::closeEvent(QCloseEvent* e) {
    e->accept();
    if (closing_) return;
    RememberMetrics();
    closing_ = true;
    tmUpdate_->stop();
    // The engine owns and frees its window: let it, once this event is done.
    QTimer::singleShot(0, qApp, [engine = &engine_, self = QPointer<ReminderWindow>(this)] {
        if (self && engine->Window() == static_cast<IReminderWindow*>(self.data())) engine->CloseWindow();
    });
}

// The engine builds its windows through this factory; each call makes a new ReminderWindow with no
// parent, owned by the returned pointer.
void InstallReminderWindow(TSchedulerReminders& engine) {
    engine.ReminderFormClass = [](TSchedulerReminders& e) -> std::unique_ptr<IReminderWindow> {
        return std::make_unique<ReminderWindow>(e);
    };
}

}  // namespace telvo::ui::scheduler
