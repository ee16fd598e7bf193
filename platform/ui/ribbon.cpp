/*
 * Builds a ribbon command bar out of Qt widgets. A Ribbon stacks a quick-access toolbar, an
 * application button with its popup menu, a tab bar, and a stacked area whose pages are
 * RibbonTabs, each wrapped in a horizontally scrolling TabScroller. A RibbonTab lays RibbonGroups
 * out in a row, and each group places its buttons, combos, check boxes and galleries in a
 * three-row grid where large items span all three rows. The Ribbon switches between Full,
 * Minimized and TabsHidden modes; while minimized groups are dropped down, an application-wide
 * event filter closes them on Esc, on an outside click or after a command runs. KeyTips, created
 * on the first setKeyTip call, watch the window's keys so that a lone Alt shows lettered tips over
 * the tabs and then over the current tab's items.
 */
#include "platform/ui/ribbon.h"

#include <QAbstractButton>
#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "platform/ui/bars.h"

namespace telvo::ui {

namespace {
// Icon sizes in pixels, shared by group buttons, application menu commands and the quick-access
// toolbar.
constexpr int kLargeIcon = 32;
constexpr int kSmallIcon = 16;

// Shows the text literally, so captions or paths that look like markup are not rendered as rich
// text.
QLabel* plainLabel(const QString& text, QWidget* parent = nullptr) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    return label;
}
}  // namespace

// ------------------------------------------------------------ RibbonGroup

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent) : QFrame(parent), caption_(caption) {
    // Content grid on top with stretch 1, and a caption row beneath holding the label and a
    // caption button that stays hidden until setCaptionButton gives it an action.
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(3, 3, 3, 1);
    v->setSpacing(2);
    auto* content = new QWidget(this);
    // Every item goes into this grid through placeLarge or placeSmall, which track the next cell
    // in column_ and smallRow_.
    grid_ = new QGridLayout(content);
    grid_->setContentsMargins(0, 0, 0, 0);
    grid_->setHorizontalSpacing(2);
    grid_->setVerticalSpacing(1);
    v->addWidget(content, 1);
    auto* bottom = new QHBoxLayout;
    bottom->setContentsMargins(0, 0, 0, 0);
    captionLabel_ = plainLabel(caption, this);
    captionLabel_->setAlignment(Qt::AlignCenter);
    // The placeholder-text role gives the caption a muted colour taken from the palette.
    captionLabel_->setForegroundRole(QPalette::PlaceholderText);
    bottom->addWidget(captionLabel_, 1);
    captionButton_ = new QToolButton(this);
    captionButton_->setAutoRaise(true);
    captionButton_->setFixedSize(14, 14);
    captionButton_->setFocusPolicy(Qt::TabFocus);
    captionButton_->hide();
    bottom->addWidget(captionButton_);
    v->addLayout(bottom);
}

// The default action makes the button follow the action's text, icon and enabled state. Large
// buttons get 32 px icons with text underneath and expand vertically to fill all three grid rows.
// Small buttons get 16 px icons, and their style is chosen below.
QToolButton* RibbonGroup::makeButton(QAction* action, bool large, bool showCaption) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::TabFocus);
    if (large) {
        b->setIconSize(QSize(kLargeIcon, kLargeIcon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Expanding);
        b->setMinimumWidth(44);
    } else {
        b->setIconSize(QSize(kSmallIcon, kSmallIcon));
        const bool icon = !action->icon().isNull();
        // Icon and showCaption false gives icon only; icon and showCaption true gives text beside
        // the icon; no icon gives text only whatever showCaption says, so a small button is never
        // left blank.
        b->setToolButtonStyle(!showCaption && icon ? Qt::ToolButtonIconOnly
                                                   : (icon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly));
        b->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    }
    return b;
}

// Takes rows 0 to 2 of a fresh column. Setting smallRow_ to 3 makes the next small item start its
// own column instead of sharing this one.
void RibbonGroup::placeLarge(QWidget* w) {
    grid_->addWidget(w, 0, column_++, 3, 1);
    smallRow_ = 3;
}

// Stacks up to three small items per column, and column_ - 1 is the column being filled. Example:
// after a large item in column 0, column_ is 1 and smallRow_ is 3, so small A opens column 1 at
// row 0, then B and C take rows 1 and 2, and D opens column 2.
void RibbonGroup::placeSmall(QWidget* w) {
    if (smallRow_ >= 3) {
        ++column_;
        smallRow_ = 0;
    }
    grid_->addWidget(w, smallRow_++, column_ - 1, Qt::AlignLeft | Qt::AlignVCenter);
}

QToolButton* RibbonGroup::addLargeButton(QAction* action) {
    QToolButton* b = makeButton(action, true, true);
    placeLarge(b);
    return b;
}

QToolButton* RibbonGroup::addSmallButton(QAction* action, bool showCaption) {
    QToolButton* b = makeButton(action, false, showCaption);
    placeSmall(b);
    return b;
}

// With no action, a new action owned by the group carries the caption and the menu, and any click
// on the button opens the menu (InstantPopup). With an action, the body runs it and a separate
// arrow opens the menu (MenuButtonPopup).
QToolButton* RibbonGroup::addDropDownButton(QAction* action, QMenu* menu, bool large, const QString& caption) {
    const bool menuOnly = action == nullptr;
    if (menuOnly) {
        action = new QAction(caption, this);
        action->setMenu(menu);
    }
    QToolButton* b = makeButton(action, large, true);
    b->setMenu(menu);
    b->setPopupMode(menuOnly ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    large ? placeLarge(b) : placeSmall(b);
    return b;
}

// A width of zero or less keeps the combo's natural width. Without a caption the combo is a small
// item on its own; with one, a label and the combo share a holder that is placed as a single small
// item. The box is returned in both cases, never the holder.
QComboBox* RibbonGroup::addCombo(const QString& caption, const QStringList& items, bool editable, int width) {
    auto* box = new QComboBox(this);
    box->setEditable(editable);
    box->addItems(items);
    if (width > 0) box->setFixedWidth(width);
    if (caption.isEmpty()) {
        placeSmall(box);
        return box;
    }
    auto* holder = new QWidget(this);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(4);
    QLabel* label = plainLabel(caption, holder);
    // The buddy lets a mnemonic in the caption move focus to the combo.
    label->setBuddy(box);
    h->addWidget(label);
    // Moves the box under the holder, so the holder owns it and the two are laid out together.
    box->setParent(holder);
    h->addWidget(box);
    placeSmall(holder);
    return box;
}

// Mirrors a checkable action in a check box. The initial state is copied once here, and the
// connections keep the two in step afterwards: the action's toggled sets the box, and its changed
// refreshes the text, the enabled state and the visibility.
QCheckBox* RibbonGroup::addCheckButton(QAction* action) {
    action->setCheckable(true);
    auto* box = new QCheckBox(action->text(), this);
    box->setChecked(action->isChecked());
    box->setToolTip(action->toolTip());
    box->setEnabled(action->isEnabled());
    // A click already flips the box. Triggering only when the states differ keeps the action from
    // toggling a second time when its toggled signal sets the box back to the same value.
    connect(box, &QCheckBox::clicked, action, [action](bool on) {
        if (action->isChecked() != on) action->trigger();  // trigger keeps the action's own signals
    });
    connect(action, &QAction::toggled, box, &QCheckBox::setChecked);
    connect(action, &QAction::changed, box, [box, action] {
        box->setText(action->text());
        box->setEnabled(action->isEnabled());
        box->setVisible(action->isVisible());
    });
    placeSmall(box);
    return box;
}

// A small captioned button made to look like a link: underlined font, the palette's Link colour
// for its text, and a pointing-hand cursor.
QToolButton* RibbonGroup::addHyperlink(QAction* action) {
    QToolButton* b = makeButton(action, false, true);
    b->setCursor(Qt::PointingHandCursor);
    QFont f = b->font();
    f.setUnderline(true);
    b->setFont(f);
    QPalette pal = b->palette();
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    b->setPalette(pal);
    placeSmall(b);
    return b;
}

// Puts the gallery's view (built with the given row count) beside a full-height "More" arrow that
// opens the gallery's drop-down. The pair is placed as one large item.
QWidget* RibbonGroup::addGallery(RibbonGallery* gallery, int rows) {
    auto* holder = new QWidget(this);
    auto* h = new QHBoxLayout(holder);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(0);
    h->addWidget(gallery->createView(holder, rows), 0, Qt::AlignTop);
    auto* more = new QToolButton(holder);
    more->setArrowType(Qt::DownArrow);
    more->setAutoRaise(true);
    more->setFocusPolicy(Qt::TabFocus);
    more->setToolTip(tr("More"));
    more->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    more->setMenu(gallery->dropDown());
    more->setPopupMode(QToolButton::InstantPopup);
    // The down arrow already marks the menu, so the style's own menu indicator is removed; the
    // object name lets style sheets target this button.
    more->setStyleSheet("QToolButton::menu-indicator { image: none; }");
    more->setObjectName("galleryDropDown");
    h->addWidget(more);
    placeLarge(holder);
    return holder;
}

// Same as addDropDownButton but with the gallery's drop-down as the menu. A null action gives a
// button that opens that menu on any click.
QToolButton* RibbonGroup::addGalleryButton(QAction* action, RibbonGallery* gallery, bool large) {
    return addDropDownButton(action, gallery->dropDown(), large);
}

// A separator takes a full-height column of its own and, like any large item, makes the next small
// item start a fresh column.
void RibbonGroup::addSeparator() {
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    placeLarge(line);
}

// The button runs the action but always shows the fixed glyph instead of the action's text. A
// change to the default action makes the button copy the action's text again, so the connection
// puts the glyph back after each change. The button is visible only while an action is set.
void RibbonGroup::setCaptionButton(QAction* action) {
    captionButton_->setDefaultAction(action);
    captionButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    captionButton_->setText(QString::fromUtf8("\u2198"));
    connect(action, &QAction::changed, captionButton_, [this] { captionButton_->setText(QString::fromUtf8("\u2198")); });
    captionButton_->setVisible(action != nullptr);
}

// -------------------------------------------------------------- RibbonTab

RibbonTab::RibbonTab(const QString& caption, QWidget* parent) : QWidget(parent), caption_(caption) {
    // The trailing stretch packs the groups to the left; addGroup inserts before it.
    row_ = new QHBoxLayout(this);
    row_->setContentsMargins(2, 2, 2, 2);
    row_->setSpacing(2);
    row_->addStretch(1);
}

// Each group is followed by its own vertical line. The line is tied to the group through a dynamic
// "separator" property, follows the group's visibility through this tab's event filter, and is
// deleted along with it. groups_ keeps the groups in creation order.
RibbonGroup* RibbonTab::addGroup(const QString& caption) {
    auto* group = new RibbonGroup(caption, this);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    // Inserting at count() - 1 keeps the stretch last. Example: an empty row holds only the
    // stretch (count 1), so the group goes to index 0, the line to index 1, and the stretch ends
    // at index 2.
    row_->insertWidget(row_->count() - 1, group);
    row_->insertWidget(row_->count() - 1, line);
    // A hidden group takes its separator with it.
    group->installEventFilter(this);
    // deleteLater removes the line once the group is destroyed, so no orphan separator stays in
    // the row.
    connect(group, &QObject::destroyed, line, &QObject::deleteLater);
    group->setProperty("separator", QVariant::fromValue<QObject*>(line));
    groups_.push_back(group);
    return group;
}

// ShowToParent and HideToParent come only when the group itself is shown or hidden, not when the
// whole window changes, so the line follows the group's own visibility. Other events pass through
// unchanged.
bool RibbonTab::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::ShowToParent || e->type() == QEvent::HideToParent) {
        if (auto* line = qobject_cast<QWidget*>(watched->property("separator").value<QObject*>()))
            line->setVisible(e->type() == QEvent::ShowToParent);
    }
    return QWidget::eventFilter(watched, e);
}

// ---------------------------------------------------------- RibbonAppMenu

RibbonAppMenu::RibbonAppMenu(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setFrameShape(QFrame::StyledPanel);
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    auto* h = new QHBoxLayout;
    commands_ = new QVBoxLayout;
    commands_->setSpacing(1);
    commands_->addStretch(1);
    h->addLayout(commands_);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    h->addWidget(line);
    auto* right = new QVBoxLayout;
    recentCaption_ = plainLabel(tr("Recent Documents"), this);
    QFont bold = recentCaption_->font();
    bold.setBold(true);
    recentCaption_->setFont(bold);
    right->addWidget(recentCaption_);
    recent_ = new QListWidget(this);
    recent_->setFrameShape(QFrame::NoFrame);
    recent_->setMinimumWidth(260);
    recent_->setTextElideMode(Qt::ElideMiddle);
    right->addWidget(recent_, 1);
    h->addLayout(right, 1);
    v->addLayout(h, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    exit_ = new QToolButton(this);
    exit_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    exit_->setFocusPolicy(Qt::StrongFocus);
    exit_->hide();
    bottom->addWidget(exit_);
    v->addLayout(bottom);
    // Both a click and an activation (Enter or double-click) pick an item. The path comes from the
    // UserRole data rather than the displayed text, and the menu hides before the signal goes out.
    // A null item is ignored.
    auto choose = [this](QListWidgetItem* item) {
        if (!item) return;
        const QString path = item->data(Qt::UserRole).toString();
        hide();
        emit recentDocumentChosen(path);
    };
    connect(recent_, &QListWidget::itemClicked, this, choose);
    connect(recent_, &QListWidget::itemActivated, this, choose);
}

// Inserts each command just above the stretch, so commands appear in the order they were added,
// and hides the menu once the command's action triggers.
QToolButton* RibbonAppMenu::makeButton(QAction* action) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(action);
    b->setAutoRaise(true);
    b->setFocusPolicy(Qt::StrongFocus);
    b->setIconSize(QSize(kLargeIcon, kLargeIcon));
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setMinimumWidth(150);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    commands_->insertWidget(commands_->count() - 1, b);
    connect(action, &QAction::triggered, this, &QWidget::hide);
    return b;
}

QToolButton* RibbonAppMenu::addAction(QAction* action) { return makeButton(action); }

// The body runs the action and the arrow opens the submenu; choosing anything from the submenu
// also hides the application menu.
QToolButton* RibbonAppMenu::addMenu(QAction* action, QMenu* menu) {
    QToolButton* b = makeButton(action);
    b->setMenu(menu);
    b->setPopupMode(QToolButton::MenuButtonPopup);
    connect(menu, &QMenu::triggered, this, &QWidget::hide);
    return b;
}

// Passing null hides the exit button.
void RibbonAppMenu::setExitAction(QAction* action) {
    exit_->setDefaultAction(action);
    exit_->setVisible(action != nullptr);
    if (action) connect(action, &QAction::triggered, this, &QWidget::hide);
}

// Removing existing entries first means a path appears only once and moves to the top when it is
// added again. The path is also stored as UserRole data, which removal and recentDocuments compare
// against, and the tooltip comes from plainToolTip applied to the path.
void RibbonAppMenu::addRecentDocument(const QString& path) {
    removeRecentDocument(path);
    auto* item = new QListWidgetItem(path);  // list items are plain text
    item->setData(Qt::UserRole, path);
    item->setToolTip(plainToolTip(path));
    recent_->insertItem(0, item);
}

// Walking backwards keeps the indexes of entries still to be checked valid after takeItem removes
// one. takeItem only detaches the item, so it is deleted here.
void RibbonAppMenu::removeRecentDocument(const QString& path) {
    for (int i = recent_->count() - 1; i >= 0; --i)
        if (recent_->item(i)->data(Qt::UserRole).toString() == path) delete recent_->takeItem(i);
}

// Returned top to bottom, so the most recently added path comes first.
QStringList RibbonAppMenu::recentDocuments() const {
    QStringList out;
    for (int i = 0; i < recent_->count(); ++i) out << recent_->item(i)->data(Qt::UserRole).toString();
    return out;
}

void RibbonAppMenu::setRecentCaption(const QString& caption) { recentCaption_->setText(caption); }

// Sizing to the contents before moving and showing means the menu appears at its final size. Focus
// then goes to the first visible tool button found among the children, other than the exit button,
// so the keyboard works at once.
void RibbonAppMenu::popup(const QPoint& globalPos) {
    adjustSize();
    move(globalPos);
    show();
    for (QToolButton* b : findChildren<QToolButton*>()) {
        if (b->isVisibleTo(this) && b != exit_) {
            b->setFocus(Qt::PopupFocusReason);
            break;
        }
    }
}

// Up and Down walk the focus chain, Right opens the focused button's menu, Return and Enter click
// the focused button, and Esc hides the menu. Keys these cases do not handle, including Right on a
// button without a menu, go to QFrame.
void RibbonAppMenu::keyPressEvent(QKeyEvent* e) {
    auto* button = qobject_cast<QToolButton*>(focusWidget());
    switch (e->key()) {
    case Qt::Key_Escape: hide(); return;
    case Qt::Key_Up: focusNextPrevChild(false); return;
    case Qt::Key_Down: focusNextPrevChild(true); return;
    case Qt::Key_Right:
        if (button && button->menu()) {
            button->showMenu();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (button) {
            button->click();
            return;
        }
        break;
    default: break;
    }
    QFrame::keyPressEvent(e);
}

// ----------------------------------------------------------------- Ribbon

namespace {

// A tab's groups in a window narrower than they are: arrows at the sides
// (and the wheel) scroll them, so the window fits small screens; wide
// enough, the groups show as they are.
class TabScroller : public QScrollArea {
public:
    // Both scroll bars are hidden, and the arrows take their place. widgetResizable stretches the
    // tab to the viewport when there is room. The arrows are children of the scroll area laid over
    // the viewport; they auto-repeat while held and take no focus. Their visibility is recomputed
    // whenever the range or the value changes.
    TabScroller(RibbonTab* tab, QWidget* parent) : QScrollArea(parent) {
        setFrameShape(QFrame::NoFrame);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setWidget(tab);
        // Loops over the members' addresses so one body builds both arrows; comparing with &left_
        // picks the direction.
        for (QToolButton** arrow : {&left_, &right_}) {
            *arrow = new QToolButton(this);
            (*arrow)->setArrowType(arrow == &left_ ? Qt::LeftArrow : Qt::RightArrow);
            (*arrow)->setAutoRepeat(true);
            (*arrow)->setFocusPolicy(Qt::NoFocus);
            (*arrow)->hide();
        }
        connect(left_, &QToolButton::clicked, this, [this] { step(-1); });
        connect(right_, &QToolButton::clicked, this, [this] { step(1); });
        QScrollBar* bar = horizontalScrollBar();
        connect(bar, &QScrollBar::rangeChanged, this, [this] { updateArrows(); });
        connect(bar, &QScrollBar::valueChanged, this, [this] { updateArrows(); });
    }

    // The preferred size is the tab's own, so the ribbon takes its groups' full width when it can.
    // The minimum width of four arrow widths (56 px) lets the window become narrow while keeping
    // the tab's height.
    QSize sizeHint() const override { return widget()->sizeHint(); }
    QSize minimumSizeHint() const override {
        return {4 * kArrowWidth, widget()->minimumSizeHint().height()};
    }

protected:
    // The arrows sit in no layout, so each resize pins them to the left and right edges at full
    // height.
    void resizeEvent(QResizeEvent* e) override {
        QScrollArea::resizeEvent(e);
        left_->setGeometry(0, 0, kArrowWidth, height());
        right_->setGeometry(width() - kArrowWidth, 0, kArrowWidth, height());
        updateArrows();
    }
    // Uses the dominant axis of the wheel delta and scrolls half its size. Example: angleDelta (0,
    // -120) gives a delta of -120, and the value rises by 60, moving the view right. With no
    // horizontal range (maximum 0), the event goes to the base class.
    void wheelEvent(QWheelEvent* e) override {
        const QPoint d = e->angleDelta();
        const int delta = std::abs(d.x()) > std::abs(d.y()) ? d.x() : d.y();
        QScrollBar* bar = horizontalScrollBar();
        if (bar->maximum() == 0) return QScrollArea::wheelEvent(e);
        bar->setValue(bar->value() - delta / 2);
        e->accept();
    }

private:
    static constexpr int kArrowWidth = 14;

    // Moves a third of the viewport width, at least 40 px. Example: a 900 px viewport moves 300
    // px, a 90 px viewport moves 40 px. The scroll bar clamps the value to its range.
    void step(int direction) {
        QScrollBar* bar = horizontalScrollBar();
        bar->setValue(bar->value() + direction * std::max(40, viewport()->width() / 3));
    }
    // Each arrow shows only while scrolling is still possible in its direction; raising keeps both
    // painted over the viewport.
    void updateArrows() {
        const QScrollBar* bar = horizontalScrollBar();
        left_->setVisible(bar->value() > bar->minimum());
        right_->setVisible(bar->value() < bar->maximum());
        left_->raise();
        right_->raise();
    }

    QToolButton* left_ = nullptr;
    QToolButton* right_ = nullptr;
};

}  // namespace

// Lays the ribbon out top to bottom: the quick-access toolbar, then a row with the application
// button and the tab bar, then the stacked group pages.
Ribbon::Ribbon(QWidget* parent) : QWidget(parent) {
    auto* v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    quick_ = new QToolBar(this);
    quick_->setIconSize(QSize(kSmallIcon, kSmallIcon));
    quick_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    quick_->setMovable(false);
    quick_->setFloatable(false);
    quick_->hide();  // shown with its first command
    v->addWidget(quick_);

    auto* row = new QHBoxLayout;
    row->setContentsMargins(2, 0, 2, 0);
    row->setSpacing(4);
    appButton_ = new QToolButton(this);
    appButton_->setText(tr("File"));
    appButton_->setToolTip(tr("Application Menu"));
    appButton_->setFocusPolicy(Qt::StrongFocus);
    appButton_->setToolButtonStyle(Qt::ToolButtonTextOnly);
    row->addWidget(appButton_);
    tabBar_ = new QTabBar(this);
    tabBar_->setDrawBase(false);
    tabBar_->setExpanding(false);
    tabBar_->setFocusPolicy(Qt::StrongFocus);
    row->addWidget(tabBar_);
    row->addStretch(1);
    v->addLayout(row);

    stack_ = new QStackedWidget(this);
    stack_->setFrameShape(QFrame::StyledPanel);
    // As high as the tallest tab's groups (a stacked widget's hint is the
    // largest page's), never lower than three rows of small buttons.
    stack_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    stack_->setMinimumHeight(100);
    v->addWidget(stack_);

    appMenu_ = new RibbonAppMenu(this);
    // Opens the application menu at the lower-left corner of the button, in global coordinates.
    connect(appButton_, &QToolButton::clicked, this, [this] {
        appMenu_->popup(appButton_->mapToGlobal(QPoint(0, appButton_->height())));
    });

    // Ctrl+F1 toggles between Full and Minimized anywhere in the ribbon's window, because the
    // action is added to the ribbon with a window shortcut context. In TabsHidden mode the toggle
    // is ignored.
    minimize_ = new QAction(tr("Minimize the Ribbon"), this);
    minimize_->setCheckable(true);
    minimize_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F1));
    minimize_->setShortcutContext(Qt::WindowShortcut);
    addAction(minimize_);
    connect(minimize_, &QAction::toggled, this, [this](bool on) {
        if (mode_ != Mode::TabsHidden) setMode(on ? Mode::Minimized : Mode::Full);
    });

    // Listeners get the old and new index before the page switches and the new index after it. An
    // index of -1 (no current tab) leaves the stack unchanged.
    connect(tabBar_, &QTabBar::currentChanged, this, [this](int index) {
        emit currentTabChanging(shownTab_, index);
        shownTab_ = index;
        if (index >= 0) stack_->setCurrentIndex(index);
        emit currentTabChanged(index);
    });
    // tabBarClicked arrives before the current index changes. Example: when nothing is dropped, a
    // click drops the groups; when they are dropped, clicking the current tab closes them, and
    // clicking another tab keeps them dropped while the page switches. This applies only in
    // Minimized mode.
    connect(tabBar_, &QTabBar::tabBarClicked, this, [this](int index) {
        if (mode_ != Mode::Minimized || index < 0) return;
        setDropped(!(dropped_ && index == tabBar_->currentIndex()));
    });
    // A double-click on a tab toggles between Full and Minimized; a double-click on the empty bar
    // area (-1) or in TabsHidden mode does nothing.
    connect(tabBar_, &QTabBar::tabBarDoubleClicked, this, [this](int index) {
        if (index >= 0 && mode_ != Mode::TabsHidden) setMode(mode_ == Mode::Full ? Mode::Minimized : Mode::Full);
    });
}

// Destroys the key tips first, which takes their filter off the application, then removes the
// ribbon's own filter that applyMode may have installed. Removing a filter that is not installed
// has no effect.
Ribbon::~Ribbon() {
    keyTips_.reset();
    qApp->removeEventFilter(this);
}

// The tab is created without a parent, and the TabScroller's setWidget reparents it. tabs_, the
// stack pages and the tab bar are appended together, so one index addresses the same tab in all
// three.
RibbonTab* Ribbon::addTab(const QString& caption) {
    auto* tab = new RibbonTab(caption);
    tabs_.push_back(tab);
    stack_->addWidget(new TabScroller(tab, stack_));
    tabBar_->addTab(plainActionText(caption));  // a tab caption keeps '&' as typed
    return tab;
}

// Returns null for any index outside 0 to tabCount() - 1.
RibbonTab* Ribbon::tab(int i) const { return i >= 0 && i < tabCount() ? tabs_[static_cast<size_t>(i)] : nullptr; }

int Ribbon::currentTab() const { return tabBar_->currentIndex(); }

// Out-of-range indexes are ignored.
void Ribbon::setCurrentTab(int i) {
    if (i >= 0 && i < tabCount()) tabBar_->setCurrentIndex(i);
}

void Ribbon::setTabVisible(int i, bool visible) {
    if (i >= 0 && i < tabCount()) tabBar_->setTabVisible(i, visible);
}

// The toolbar is shown with its first command. The returned button takes tab focus and falls back
// to text when the action has no icon. The result is null when the toolbar's widget for the action
// is not a tool button.
QToolButton* Ribbon::addQuickAccess(QAction* action) {
    quick_->addAction(action);
    quick_->show();
    auto* b = qobject_cast<QToolButton*>(quick_->widgetForAction(action));
    if (b) {
        b->setFocusPolicy(Qt::TabFocus);
        if (action->icon().isNull()) b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    }
    return b;
}

void Ribbon::setApplicationButtonText(const QString& text) { appButton_->setText(plainActionText(text)); }

// Every mode change closes any dropped groups and ends swallowing. The minimize action's signals
// are blocked while its check state is synced, so its toggled handler does not call setMode again.
void Ribbon::setMode(Mode mode) {
    mode_ = mode;
    dropped_ = false;
    swallowing_ = false;
    const QSignalBlocker block(minimize_);
    minimize_->setChecked(mode == Mode::Minimized);
    applyMode();
}

// Visibility relative to the ribbon, so the result does not depend on whether the ribbon itself is
// on screen.
bool Ribbon::groupsShown() const { return stack_->isVisibleTo(const_cast<Ribbon*>(this)); }

// The tab bar hides only in TabsHidden mode; the groups show in Full mode, or in Minimized mode
// while dropped. The application-wide filter is installed only while dropped minimized groups must
// react to outside events, or while the rest of a closing click is being swallowed.
void Ribbon::applyMode() {
    tabBar_->setVisible(mode_ != Mode::TabsHidden);
    stack_->setVisible(mode_ == Mode::Full || (mode_ == Mode::Minimized && dropped_));
    if ((mode_ == Mode::Minimized && dropped_) || swallowing_)
        qApp->installEventFilter(this);
    else
        qApp->removeEventFilter(this);
}

// Only records the flag. In Full mode the groups stay visible and no filter is installed whatever
// the flag says.
void Ribbon::setDropped(bool dropped) {
    dropped_ = dropped;
    applyMode();
}

// Runs in two phases. First, while swallowing the click that closed the groups, the filter eats
// that click's release and any drag with buttons held; a new press ends swallowing and is then
// handled normally. Second, while the groups are dropped, Esc, button releases inside them and
// presses outside the ribbon close them.
bool Ribbon::eventFilter(QObject* watched, QEvent* e) {
    if (swallowing_) {
        // The drag and release of the press that closed the groups go nowhere
        // either: an editor below would select, or open a link, on them.
        const auto type = e->type();
        if (type == QEvent::MouseButtonRelease) {
            swallowing_ = false;
            applyMode();
            return true;
        }
        if (type == QEvent::MouseMove && static_cast<QMouseEvent*>(e)->buttons() != Qt::NoButton) return true;
        if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
            swallowing_ = false;  // the release was lost: this is a new click
            applyMode();
        }
    }
    if (!dropped_) return QWidget::eventFilter(watched, e);
    // Esc anywhere in the application closes the dropped groups and is consumed.
    if (e->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(e)->key() == Qt::Key_Escape) {
        setDropped(false);
        return true;
    }
    // The release is passed on so the button can emit clicked, and the queued call closes the
    // groups only after that has happened. A button that opens its menu on any click is the one
    // exception.
    if (e->type() == QEvent::MouseButtonRelease && watched->isWidgetType()) {
        // A command run from the dropped groups closes them once it has run;
        // a button that opens a menu keeps them while the menu is open.
        auto* button = qobject_cast<QToolButton*>(watched);
        auto* plain = qobject_cast<QAbstractButton*>(watched);
        const bool opensMenu = button && button->menu() && button->popupMode() == QToolButton::InstantPopup;
        if (plain && !opensMenu && stack_->isAncestorOf(plain))
            QMetaObject::invokeMethod(this, [this] { setDropped(false); }, Qt::QueuedConnection);
        return false;
    }
    // While a popup such as a menu opened from the groups is active, presses are left alone; a
    // press on the ribbon or anything inside it passes through.
    if (e->type() == QEvent::MouseButtonPress && watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (QApplication::activePopupWidget()) return false;  // a menu opened from the groups
        if (w != this && !isAncestorOf(w)) {
            // The click only closes the dropped groups; it is not passed on.
            swallowing_ = true;
            // swallowing_ is set before the groups close so that applyMode keeps the application
            // filter installed to catch the release.
            setDropped(false);
            return true;
        }
    }
    return QWidget::eventFilter(watched, e);
}

// ------------------------------------------------------------- key tips

// A tip painted in the tooltips' colours: the skins' style sheets dress
// labels for the windows they sit in, which would leave a tip unreadable.
namespace {
// Ignores the mouse so clicks reach the item underneath. The label is the text height plus 2 high
// and at least as wide as it is high. Example: font height 14 gives 16; "F" with an advance of 7
// gives 15, widened to 16, and "FN" with an advance of 15 gives 23.
class KeyTipLabel : public QLabel {
public:
    KeyTipLabel(const QString& tip, QWidget* parent) : QLabel(tip, parent) {
        setObjectName("keyTip");
        setAttribute(Qt::WA_TransparentForMouseEvents);
        const QFontMetrics fm(font());
        const int h = fm.height() + 2;
        resize(qMax(h, fm.horizontalAdvance(tip) + 8), h);
    }

protected:
    // Draws a rounded box in the tooltip colours. The half-pixel inset keeps the antialiased pen
    // inside the widget, and a disabled tip draws its text at 45 % opacity.
    void paintEvent(QPaintEvent*) override {
        const QPalette pal = QToolTip::palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor back = pal.color(QPalette::ToolTipBase);
        QColor fore = pal.color(QPalette::ToolTipText);
        if (!isEnabled()) fore.setAlphaF(0.45f);
        p.setPen(fore);
        p.setBrush(back);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 2, 2);
        p.drawText(rect(), Qt::AlignCenter, text());
    }
};
}  // namespace

// Watches the keys of the ribbon's window: Alt alone (pressed and released
// with no other key between) shows the tabs' tips; while tips are on show,
// letters and digits go to them instead of the focused widget.
class Ribbon::KeyTips : public QObject {
public:
    // The application filter goes in at construction. Key tips are built by keyTips() on the first
    // setKeyTip call, so Alt does nothing until some tip has been set.
    explicit KeyTips(Ribbon* ribbon) : ribbon_(ribbon) { qApp->installEventFilter(this); }
    ~KeyTips() override {
        if (qApp) qApp->removeEventFilter(this);
        clearLabels();
    }

    // Indexed by tab number and padded with empty strings, where an empty tip means the tab has
    // none. Tips are stored upper-case because typed keys are upper-cased before matching.
    // Negative indexes are ignored.
    void setTabTip(int tab, const QString& tip) {
        if (tab < 0) return;
        if (size_t(tab) >= tabTips_.size()) tabTips_.resize(size_t(tab) + 1);
        tabTips_[size_t(tab)] = tip.toUpper();
    }
    // Keeps one entry per widget, and a later call replaces the tip. The QPointer becomes null if
    // the widget is deleted, and choices skips such entries.
    void setItemTip(QWidget* item, const QString& tip) {
        for (ItemTip& t : itemTips_)
            if (t.item == item) {
                t.tip = tip.toUpper();
                return;
            }
        itemTips_.push_back({item, tip.toUpper()});
    }
    // Texts of the labels currently on screen, skipping any already deleted.
    QStringList shown() const {
        QStringList out;
        for (const QPointer<QLabel>& l : labels_)
            if (l) out << l->text();
        return out;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    // Off shows no tips, Tabs shows tips over the tab bar, and Items shows tips over the current
    // tab's items.
    enum class Level { Off, Tabs, Items };
    struct ItemTip {
        QPointer<QWidget> item;
        QString tip;
    };
    struct Choice {
        QString tip;
        QRect area;  // in the window's coordinates
        bool enabled = true;
        bool centred = true;
        std::function<void()> run;
    };

    std::vector<Choice> choices();
    void show();
    void clearLabels();
    void end();
    void stepBack();
    void press(const QString& key);
    void openTab(int tab);
    void runItem(QWidget* item);

    // typed_ holds the prefix typed so far of a multi-letter tip. altAlone_ is true between an Alt
    // press and its release with no other key between. droppedForTips_ marks minimized groups that
    // openTab dropped, so that ending or stepping back closes them again.
    Ribbon* ribbon_;
    std::vector<QString> tabTips_;
    std::vector<ItemTip> itemTips_;
    std::vector<QPointer<QLabel>> labels_;
    Level level_ = Level::Off;
    QString typed_;
    bool altAlone_ = false;
    bool droppedForTips_ = false;
};

// At Tabs level, each visible tab of the bar with a non-empty tip becomes a choice, and nothing is
// offered while the bar is hidden. At Items level, the choices are the tipped items of the current
// tab.
std::vector<Ribbon::KeyTips::Choice> Ribbon::KeyTips::choices() {
    std::vector<Choice> out;
    QWidget* window = ribbon_->window();
    if (level_ == Level::Tabs) {
        QTabBar* bar = ribbon_->tabBar_;
        if (!bar->isVisible()) return out;
        for (size_t i = 0; i < tabTips_.size() && int(i) < bar->count(); ++i) {
            if (tabTips_[i].isEmpty() || !bar->isTabVisible(int(i))) continue;
            const QRect r = bar->tabRect(int(i));
            out.push_back({tabTips_[i], QRect(bar->mapTo(window, r.topLeft()), r.size()), bar->isTabEnabled(int(i)),
                           true, [this, i] { openTab(int(i)); }});
        }
        return out;
    }
    RibbonTab* tab = ribbon_->tab(ribbon_->currentTab());
    if (!tab) return out;
    for (const ItemTip& t : itemTips_) {
        QWidget* item = t.item;
        // Items of hidden groups, of other tabs and of no tab have no tip here.
        if (!item || t.tip.isEmpty() || !tab->isAncestorOf(item) || !item->isVisibleTo(tab)) continue;
        auto* button = qobject_cast<QToolButton*>(item);
        // Example: a 30 px icon button gets a centred tip; a 120 px text-beside-icon button gets
        // one near its left end; a large text-under-icon button is centred at any width.
        const bool centred = item->width() < 48 || (button && button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon);
        out.push_back({t.tip, QRect(item->mapTo(window, QPoint(0, 0)), item->size()), item->isEnabled(), centred,
                       [this, item] { runItem(item); }});
    }
    return out;
}

// Rebuilds the labels for the choices whose tip begins with the typed prefix. They are children of
// the window, so they can sit over any widget in it.
void Ribbon::KeyTips::show() {
    clearLabels();
    QWidget* window = ribbon_->window();
    for (const Choice& c : choices()) {
        if (!c.tip.startsWith(typed_)) continue;
        auto* label = new KeyTipLabel(c.tip, window);
        label->setEnabled(c.enabled);
        // Astride the item's lower edge: under its middle for tabs, large
        // and narrow items, near the left end of a wide small one.
        const int x = c.centred ? c.area.center().x() - label->width() / 2 : c.area.left() + 4;
        const int y = c.area.bottom() - label->height() / 2;
        // Clamped into the window; qMax(0, ...) keeps the upper bound valid when a label is wider
        // than the window. Example: in an 800 px window a 16 px label asked for x = -3 lands at 0,
        // and one asked for x = 790 lands at 784.
        label->move(qBound(0, x, qMax(0, window->width() - label->width())),
                    qBound(0, y, qMax(0, window->height() - label->height())));
        label->raise();
        label->show();
        labels_.push_back(label);
    }
}

void Ribbon::KeyTips::clearLabels() {
    // Labels already deleted elsewhere yield null, and deleting null does nothing.
    for (const QPointer<QLabel>& l : labels_) delete l.data();
    labels_.clear();
}

// Closes the groups only if the tips dropped them and they are still dropped.
void Ribbon::KeyTips::end() {
    clearLabels();
    level_ = Level::Off;
    typed_.clear();
    if (droppedForTips_ && ribbon_->dropped_) ribbon_->setDropped(false);
    droppedForTips_ = false;
}

// Esc undoes one step: first it clears a partial prefix, then it goes from Items back to Tabs
// (closing groups the tips dropped), and from Tabs it ends the tips.
void Ribbon::KeyTips::stepBack() {
    if (!typed_.isEmpty()) {
        typed_.clear();
    } else if (level_ == Level::Items) {
        if (droppedForTips_ && ribbon_->dropped_) ribbon_->setDropped(false);
        droppedForTips_ = false;
        level_ = Level::Tabs;
    } else {
        end();
        return;
    }
    show();
}

// An exact match runs its choice, or beeps if the choice is disabled. Otherwise the prefix grows
// if some tip still starts with it, and the labels narrow to those tips; if none does, it beeps
// and keeps the old prefix. Example: with tips FA and FB, F narrows to both, then B runs FB.
void Ribbon::KeyTips::press(const QString& key) {
    const QString typed = typed_ + key;
    std::vector<Choice> all = choices();
    bool prefix = false;
    for (const Choice& c : all) {
        if (c.tip == typed) {
            if (c.enabled)
                c.run();
            else
                QApplication::beep();
            return;
        }
        prefix = prefix || c.tip.startsWith(typed);
    }
    if (!prefix) {
        QApplication::beep();
        return;
    }
    typed_ = typed;
    show();
}

// Switches to the tab and, in Minimized mode, drops its groups so the item tips have something to
// sit on.
void Ribbon::KeyTips::openTab(int tab) {
    ribbon_->setCurrentTab(tab);
    if (ribbon_->mode_ == Mode::Minimized && !ribbon_->dropped_) {
        ribbon_->setDropped(true);
        droppedForTips_ = true;
        // The dropped groups' own Esc handling comes after this one.
        qApp->installEventFilter(this);
    }
    // Item tips start with an empty prefix.
    level_ = Level::Items;
    typed_.clear();
    show();
}

// droppedForTips_ is cleared before end() so the groups stay open while the item runs. A menu
// button opens its menu and keeps them; a plain button is clicked and then closes groups the tips
// dropped; any other widget takes focus, and an editable combo selects its text.
void Ribbon::KeyTips::runItem(QWidget* item) {
    const bool dropped = droppedForTips_;
    droppedForTips_ = false;
    end();
    auto* button = qobject_cast<QToolButton*>(item);
    if (button && button->menu()) {
        button->showMenu();
    } else if (auto* plain = qobject_cast<QAbstractButton*>(item)) {
        plain->click();
        if (dropped && ribbon_->dropped_) ribbon_->setDropped(false);
    } else {
        item->setFocus(Qt::ShortcutFocusReason);
        if (auto* combo = qobject_cast<QComboBox*>(item); combo && combo->lineEdit()) combo->lineEdit()->selectAll();
    }
}

// Any mouse press ends the tips and passes on. Only key presses and releases, shortcut overrides,
// deactivation and resizes of widgets in the ribbon's window are looked at.
bool Ribbon::KeyTips::eventFilter(QObject* watched, QEvent* e) {
    const QEvent::Type type = e->type();
    if (type == QEvent::MouseButtonPress || type == QEvent::MouseButtonDblClick) {
        altAlone_ = false;
        // Groups dropped for the tips stay for this click: the ribbon's own
        // handling closes them, and swallows a click outside as it does when
        // a tab click dropped them.
        droppedForTips_ = false;
        if (level_ != Level::Off) end();
        return false;
    }
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride &&
        type != QEvent::WindowDeactivate && type != QEvent::Resize)
        return false;
    if (!watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    QWidget* window = ribbon_->window();
    if (widget->window() != window) return false;
    // Deactivating or resizing the window ends the tips, since the labels were placed for the old
    // geometry.
    if (type == QEvent::WindowDeactivate || type == QEvent::Resize) {
        if (widget == window) {
            altAlone_ = false;
            if (level_ != Level::Off) end();
        }
        return false;
    }
    auto* key = static_cast<QKeyEvent*>(e);
    if (level_ == Level::Off) {
        if (type == QEvent::KeyPress) {
            // Re-evaluated on every press, so any key pressed after Alt clears the flag. Example:
            // Alt down sets it, F down clears it, and releasing Alt then shows nothing.
            altAlone_ = key->key() == Qt::Key_Alt && (key->modifiers() & ~Qt::AltModifier) == Qt::NoModifier;
        } else if (type == QEvent::KeyRelease && key->key() == Qt::Key_Alt && altAlone_) {
            altAlone_ = false;
            if (ribbon_->isVisible() && ribbon_->isEnabled()) {
                level_ = Level::Tabs;
                show();
                // With no labels, because no tips are set or the tab bar is hidden, the tips end
                // at once.
                if (labels_.empty()) end();
            }
        }
        return false;
    }
    // Tips on show: no shortcut fires, the keys come here as presses.
    if (type == QEvent::ShortcutOverride) {
        // Accepting the override makes Qt deliver the key as a key press instead of firing a
        // shortcut.
        e->accept();
        return true;
    }
    if (type == QEvent::KeyRelease) return false;
    switch (key->key()) {
    case Qt::Key_Escape: stepBack(); return true;
    // A second Alt closes the tips; modifier and lock keys alone are consumed without effect.
    case Qt::Key_Alt: end(); return true;
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: break;
    }
    const QString text = key->text();
    // Only a single letter or digit goes to the tips.
    if (text.size() != 1 || !text[0].isLetterOrNumber()) {
        // Any other key leaves the tips and does its own work.
        end();
        return false;
    }
    press(text.toUpper());
    return true;
}

// Creates the key tips on first use, which also installs their filter.
Ribbon::KeyTips& Ribbon::keyTips() {
    if (!keyTips_) keyTips_ = std::make_unique<KeyTips>(this);
    return *keyTips_;
}

void Ribbon::setKeyTip(int tab, const QString& tip) { keyTips().setTabTip(tab, tip); }

void Ribbon::setKeyTip(QWidget* item, const QString& tip) { keyTips().setItemTip(item, tip); }

// Does not create key tips; without them the list is empty.
QStringList Ribbon::shownKeyTips() const { return keyTips_ ? keyTips_->shown() : QStringList(); }

}  // namespace telvo::ui
