/*
 * Two navigation widgets that keep their groups in a vector indexed from 0 and rebuild what is
 * shown from that state. NavPane gives each group a page in a stacked widget and a checkable
 * button below it; every change ends in refresh(), which sets the header, the buttons' check marks
 * and visibility, and which of the expanded view or the collapsed strip shows. NavStack puts each
 * group's frame either in the scroll area's column or in its parent's body, so a child's index is
 * always higher than its parent's. removeGroup relies on that order. Buttons and grips look up
 * their group index by pointer on each event, because removing a group shifts the indexes after
 * it.
 */
#include "platform/ui/navbar.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <set>

#include "platform/ui/bars.h"
#include "platform/ui/onscreen.h"

namespace telvo::ui {

namespace {

// A button whose caption runs bottom to top: the collapsed pane's strip.
class VerticalCaption : public QToolButton {
public:
    using QToolButton::QToolButton;
    // Swaps the base hint's sides so the button is as wide as the text is tall: a hint of 80×24
    // becomes 24×80.
    QSize sizeHint() const override {
        const QSize s = QToolButton::sizeHint();
        return {s.height(), s.width()};
    }
    // QToolButton's own minimum asks sizeHint(): already turned.
    QSize minimumSizeHint() const override { return {sizeHint().width(), 16}; }

protected:
    // Draws the button face through the style with no text, icon or menu arrow, then draws the
    // caption itself, turned by a quarter.
    void paintEvent(QPaintEvent*) override {
        QStylePainter p(this);
        QStyleOptionToolButton opt;
        initStyleOption(&opt);
        opt.text.clear();
        opt.icon = QIcon();
        // The caption carries the strip's menu, so the style would reserve and draw an arrow;
        // clearing these features keeps a plain face.
        opt.features &= ~(QStyleOptionToolButton::HasMenu | QStyleOptionToolButton::MenuButtonPopup);
        p.drawComplexControl(QStyle::CC_ToolButton, opt);
        // Read top to bottom, starting at the top of the strip.
        p.rotate(90);
        // After rotate(90) a point (x, y) lands at (width − y, x), so the rect (0, 0, height,
        // width) covers the whole button from its top-right corner downward.
        p.translate(0, -width());
        const QRect r(0, 0, height(), width());
        p.setPen(palette().color(QPalette::ButtonText));
        // Leaves 8 px for the 4 px inset on each side below; on a strip 300 px tall the text is
        // cut with an ellipsis past 292 px.
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width() - 8);
        p.drawText(r.adjusted(4, 0, -4, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    }
};

// Used for NavPane's group buttons and NavStack's captions; being checkable lets the check mark
// show the active group, and it fills the width at a fixed height.
QToolButton* makeGroupButton(QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setCheckable(true);
    b->setAutoRaise(true);
    b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    b->setFocusPolicy(Qt::StrongFocus);
    return b;
}

}  // namespace

// ---------------------------------------------------------------- NavPane

NavPane::NavPane(QWidget* parent) : QWidget(parent) {
    // The expanded view and the strip sit side by side here; refresh() shows only one of them at a
    // time.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // The expanded view holds, top to bottom: header, page stack, group buttons, collapse button.
    expanded_ = new QWidget(this);
    auto* v = new QVBoxLayout(expanded_);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(1);
    header_ = new QLabel(expanded_);
    header_->setTextFormat(Qt::PlainText);
    QFont bold = header_->font();
    bold.setBold(true);
    header_->setFont(bold);
    header_->setContentsMargins(6, 4, 6, 4);
    header_->setAutoFillBackground(true);
    header_->setBackgroundRole(QPalette::Button);
    v->addWidget(header_);
    stack_ = new QStackedWidget(expanded_);
    // Stretch 1 gives all spare height to the active page.
    v->addWidget(stack_, 1);
    buttons_ = new QWidget(expanded_);
    buttonLayout_ = new QVBoxLayout(buttons_);
    buttonLayout_->setContentsMargins(0, 0, 0, 0);
    buttonLayout_->setSpacing(1);
    v->addWidget(buttons_);
    collapseButton_ = new QToolButton(expanded_);
    collapseButton_->setAutoRaise(true);
    collapseButton_->setFocusPolicy(Qt::StrongFocus);
    collapseButton_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    v->addWidget(collapseButton_);
    outer->addWidget(expanded_);

    // The strip has the expand button on top, and the turned caption fills the rest of the height.
    strip_ = new QWidget(this);
    auto* sv = new QVBoxLayout(strip_);
    sv->setContentsMargins(0, 0, 0, 0);
    sv->setSpacing(1);
    auto* expandButton = new QToolButton(strip_);
    expandButton->setAutoRaise(true);
    expandButton->setFocusPolicy(Qt::StrongFocus);
    expandButton->setText(QString::fromUtf8("\u00bb"));
    sv->addWidget(expandButton);
    stripCaption_ = new VerticalCaption(strip_);
    stripCaption_->setAutoRaise(true);
    stripCaption_->setFocusPolicy(Qt::StrongFocus);
    // InstantPopup opens the group menu on any click on the caption, not only on an arrow.
    stripCaption_->setPopupMode(QToolButton::InstantPopup);
    stripCaption_->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    stripMenu_ = new QMenu(this);
    stripCaption_->setMenu(stripMenu_);
    sv->addWidget(stripCaption_, 1);
    outer->addWidget(strip_);
    // The pane starts expanded; refresh() keeps this in step with collapsed_.
    strip_->hide();

    // The checkable action can collapse the pane from a menu; setCollapsed keeps its check mark in
    // step.
    collapseAction_ = new QAction(tr("Collapse"), this);
    collapseAction_->setCheckable(true);
    connect(collapseAction_, &QAction::toggled, this, &NavPane::setCollapsed);
    connect(collapseButton_, &QToolButton::clicked, this, [this] { setCollapsed(true); });
    connect(expandButton, &QToolButton::clicked, this, [this] { setCollapsed(false); });
    // The menu is rebuilt each time it opens, so it lists the current captions, leaves out hidden
    // groups and checks the active one; clear() drops the actions from the last opening, whose
    // captured indexes may be stale.
    connect(stripMenu_, &QMenu::aboutToShow, this, [this] {
        stripMenu_->clear();
        for (int g = 0; g < groupCount(); ++g) {
            if (!groups_[static_cast<size_t>(g)].visible) continue;
            QAction* a = stripMenu_->addAction(plainActionText(groups_[static_cast<size_t>(g)].caption));
            a->setCheckable(true);
            a->setChecked(g == active_);
            connect(a, &QAction::triggered, this, [this, g] { setActiveGroup(g); });
        }
    });
    refresh();
}

// A null control is replaced by an empty widget, so each group has a page and the stack stays
// aligned with groups_. The new button starts with the bar-wide hint, because its own hint is
// empty. The filter gives it Up/Down moves. The first group added while none is active becomes
// active. Returns the new group's index, which is always the last one.
int NavPane::addGroup(const QString& caption, QWidget* control, const QIcon& icon) {
    if (!control) control = new QWidget;
    stack_->addWidget(control);
    QToolButton* button = makeGroupButton(buttons_);
    button->setText(plainActionText(caption));
    button->setIcon(icon);
    button->setToolTip(plainToolTip(hint_));
    button->installEventFilter(this);
    buttonLayout_->addWidget(button);
    groups_.push_back({caption, control, button, true, {}});
    // The index is found by pointer at click time, because earlier removals shift it.
    connect(button, &QToolButton::clicked, this, [this, button] {
        for (int g = 0; g < groupCount(); ++g)
            if (groups_[static_cast<size_t>(g)].button == button) setActiveGroup(g);
        button->setChecked(true);  // a second click keeps the page
    });
    // True for the first group, or after the active group was removed with no visible group left.
    if (active_ < 0) setActiveGroup(groupCount() - 1);
    refresh();
    return groupCount() - 1;
}

// The group is copied before it is erased, so its control and button can still be deleted. Groups
// after g move down by one.
void NavPane::removeGroup(int g) {
    if (g < 0 || g >= groupCount()) return;
    Group gone = groups_[static_cast<size_t>(g)];
    groups_.erase(groups_.begin() + g);
    stack_->removeWidget(gone.control);
    delete gone.control;
    delete gone.button;
    int next = active_;
    // The new active group is searched backward from the index that now holds the next group, then
    // forward. With [A, B, C] active B and C hidden, removing B leaves [A, C]: C at index 1 is
    // skipped and A at 0 is chosen.
    if (active_ == g) {
        next = -1;
        for (int i = std::min(g, groupCount() - 1); i >= 0 && next < 0; --i)
            if (groups_[static_cast<size_t>(i)].visible) next = i;
        for (int i = g; i < groupCount() && next < 0; ++i)
            if (groups_[static_cast<size_t>(i)].visible) next = i;
        // Reset first, so setActiveGroup does not return early when next equals the old index, and
        // so it still emits.
        active_ = -1;
        setActiveGroup(next);
        // setActiveGroup(-1) does nothing when active_ is already -1, so the signal for "none" is
        // sent here.
        if (next < 0) emit activeGroupChanged(-1);
    } else if (active_ > g) {
        --active_;
    }
    refresh();
}

// Out-of-range indexes give null here, an empty string in groupCaption, and null in groupButton.
QWidget* NavPane::groupControl(int g) const {
    return g >= 0 && g < groupCount() ? groups_[static_cast<size_t>(g)].control : nullptr;
}

QString NavPane::groupCaption(int g) const {
    return g >= 0 && g < groupCount() ? groups_[static_cast<size_t>(g)].caption : QString();
}

QToolButton* NavPane::groupButton(int g) const {
    return g >= 0 && g < groupCount() ? groups_[static_cast<size_t>(g)].button : nullptr;
}

// The raw caption is kept for the header and the strip; the button gets the plainActionText form.
void NavPane::setGroupCaption(int g, const QString& caption) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].caption = caption;
    groups_[static_cast<size_t>(g)].button->setText(plainActionText(caption));
    refresh();
}

// Hiding a group hides only its button; the active group and the page shown do not change.
void NavPane::setGroupVisible(int g, bool visible) {
    if (g < 0 || g >= groupCount()) return;
    groups_[static_cast<size_t>(g)].visible = visible;
    refresh();
}

// -1 clears the active group but leaves the stack on its last page, because the page is only
// switched for g ≥ 0. The same index returns without a signal.
void NavPane::setActiveGroup(int g) {
    if (g < -1 || g >= groupCount() || g == active_) return;
    active_ = g;
    if (g >= 0) stack_->setCurrentWidget(groups_[static_cast<size_t>(g)].control);
    refresh();
    emit activeGroupChanged(g);
}

void NavPane::setHeaderVisible(bool visible) {
    headerVisible_ = visible;
    refresh();
}

// Buttons with their own hint keep it; only those with an empty group hint take the new bar hint.
void NavPane::setGroupHint(const QString& hint) {
    hint_ = hint;
    for (Group& g : groups_) g.button->setToolTip(plainToolTip(g.hint.isEmpty() ? hint_ : g.hint));
    stripCaption_->setToolTip(plainToolTip(hint));
}

// An empty hint makes the button fall back to the bar-wide hint.
void NavPane::setGroupHint(int g, const QString& hint) {
    if (g < 0 || g >= groupCount()) return;
    Group& group = groups_[static_cast<size_t>(g)];
    group.hint = hint;
    group.button->setToolTip(plainToolTip(hint.isEmpty() ? hint_ : hint));
}

// menu_ is a QPointer, so a deleted menu reads as null and right clicks fall back to QWidget's
// handling.
void NavPane::setContextMenu(QMenu* menu) { menu_ = menu; }

void NavPane::contextMenuEvent(QContextMenuEvent* e) {
    if (!menu_) return QWidget::contextMenuEvent(e);
    popupOnScreen(menu_, e->globalPos());
    e->accept();
}

// Installed on each group button. At either end focus stays where it is, and hidden buttons are
// skipped. The key is consumed whenever it came from a group button, even if focus does not move.
bool NavPane::eventFilter(QObject* watched, QEvent* e) {
    // Up and Down move between the group buttons.
    if (e->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(e)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            for (int g = 0; g < groupCount(); ++g) {
                if (groups_[static_cast<size_t>(g)].button != watched) continue;
                const int step = key == Qt::Key_Up ? -1 : 1;
                for (int n = g + step; n >= 0 && n < groupCount(); n += step) {
                    if (groups_[static_cast<size_t>(n)].visible) {
                        groups_[static_cast<size_t>(n)].button->setFocus(Qt::TabFocusReason);
                        break;
                    }
                }
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, e);
}

// The early return keeps collapsedChanged from firing twice. The blocker updates the action's
// check mark without emitting toggled, which would re-enter here.
void NavPane::setCollapsed(bool collapsed) {
    if (collapsed == collapsed_) return;
    collapsed_ = collapsed;
    const QSignalBlocker block(collapseAction_);
    collapseAction_->setChecked(collapsed);
    refresh();
    emit collapsedChanged(collapsed);
}

// Empty when no group is active.
QString NavPane::collapsedCaption() const { return groupCaption(active_); }

// Rebuilds every view from groups_, active_, headerVisible_ and collapsed_; the header label shows
// the caption as plain text.
void NavPane::refresh() {
    const QString caption = groupCaption(active_);
    header_->setText(caption);
    header_->setVisible(headerVisible_);
    for (int g = 0; g < groupCount(); ++g) {
        const Group& group = groups_[static_cast<size_t>(g)];
        group.button->setVisible(group.visible);
        group.button->setChecked(g == active_);
    }
    stripCaption_->setText(caption);
    collapseButton_->setText(QString::fromUtf8("\u00ab"));
    collapseButton_->setToolTip(tr("Collapse"));
    expanded_->setVisible(!collapsed_);
    strip_->setVisible(collapsed_);
    // Collapsed, the pane is capped just above the strip's width; expanded, the cap is lifted so
    // the layout can widen it again.
    if (collapsed_) {
        setMinimumWidth(0);
        setMaximumWidth(strip_->sizeHint().width() + 2);
    } else {
        setMaximumWidth(QWIDGETSIZE_MAX);
    }
}

// --------------------------------------------------------------- NavStack

class NavResizeGrip : public QWidget {
public:
    // Looks up its own index through the stack on each event, because removals shift group
    // indexes.
    NavResizeGrip(NavStack* stack, QWidget* parent) : QWidget(parent), stack_(stack) {
        setFixedHeight(6);
        setCursor(Qt::SizeVerCursor);
        setFocusPolicy(Qt::StrongFocus);  // Up/Down resize from the keyboard
        setToolTip(tr("Drag to change the height"));
    }

protected:
    // Records the global pointer y and the height at the press, so each move is measured from the
    // start and not from the last move.
    void mousePressEvent(QMouseEvent* e) override {
        const int g = stack_->indexOfGrip(this);
        if (g < 0 || e->button() != Qt::LeftButton) return;
        startY_ = e->globalPosition().toPoint().y();
        startHeight_ = stack_->controlHeight(g);
        dragging_ = true;
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const int g = stack_->indexOfGrip(this);
        if (!dragging_ || g < 0) return;
        // Example: a start height of 200 and a drag 30 px down gives 230; setControlHeight raises
        // anything below the minimums.
        stack_->setControlHeight(g, startHeight_ + e->globalPosition().toPoint().y() - startY_);
    }
    void mouseReleaseEvent(QMouseEvent*) override { dragging_ = false; }
    void keyPressEvent(QKeyEvent* e) override {
        const int g = stack_->indexOfGrip(this);
        // Up shrinks and Down grows by 8 px; any other key goes to QWidget.
        const int step = e->key() == Qt::Key_Up ? -8 : e->key() == Qt::Key_Down ? 8 : 0;
        if (g < 0 || step == 0) return QWidget::keyPressEvent(e);
        stack_->setControlHeight(g, stack_->controlHeight(g) + step);
    }
    // A 2 px line across the middle and three short bars at the centre and ±6 px; it uses the
    // highlight colour while focused.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor line = palette().color(hasFocus() ? QPalette::Highlight : QPalette::Mid);
        p.fillRect(QRect(0, height() / 2 - 1, width(), 2), line);
        const int mid = width() / 2;
        for (int dx : {-6, 0, 6}) p.fillRect(QRect(mid + dx - 1, 1, 2, height() - 2), line);
    }

private:
    NavStack* stack_;
    int startY_ = 0;
    int startHeight_ = 0;
    bool dragging_ = false;
};

// The inner widget resizes with the viewport, so there is never a horizontal scroll. The closing
// stretch keeps the groups packed at the top.
NavStack::NavStack(QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    scroll_ = new QScrollArea(this);
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* inner = new QWidget;
    top_ = new QVBoxLayout(inner);
    top_->setContentsMargins(0, 0, 0, 0);
    top_->setSpacing(3);
    top_->addStretch(1);
    scroll_->setWidget(inner);
    outer->addWidget(scroll_);
}

bool NavStack::valid(int g) const { return g >= 0 && g < groupCount(); }

// An invalid parent makes the group top-level. A nested frame is added to its parent's body after
// the parent's existing items, and its body is indented 12 px instead of 2. Because a parent must
// already exist, its index is always lower than its children's.
int NavStack::addGroup(const QString& caption, int parent) {
    if (parent != -1 && !valid(parent)) parent = -1;
    Group group;
    group.caption = caption;
    group.parent = parent;
    group.frame = new QWidget;
    auto* v = new QVBoxLayout(group.frame);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    group.header = makeGroupButton(group.frame);
    group.header->setText(plainActionText(caption));
    group.header->setArrowType(Qt::DownArrow);
    QFont bold = group.header->font();
    bold.setBold(true);
    group.header->setFont(bold);
    v->addWidget(group.header);
    group.body = new QWidget(group.frame);
    group.bodyLayout = new QVBoxLayout(group.body);
    group.bodyLayout->setContentsMargins(parent >= 0 ? 12 : 2, 2, 2, 2);
    group.bodyLayout->setSpacing(1);
    v->addWidget(group.body);
    QToolButton* header = group.header;
    // A caption click finds its group by pointer, toggles its body and makes it active.
    connect(header, &QToolButton::clicked, this, [this, header] {
        for (int g = 0; g < groupCount(); ++g) {
            if (groups_[static_cast<size_t>(g)].header != header) continue;
            setExpanded(g, !isExpanded(g));
            setActiveGroup(g);
        }
    });
    if (parent >= 0)
        groups_[static_cast<size_t>(parent)].bodyLayout->addWidget(group.frame);
    else
        top_->insertWidget(top_->count() - 1, group.frame);
    groups_.push_back(group);
    updateGroup(groupCount() - 1);
    return groupCount() - 1;
}

// A single forward pass finds every descendant: removing 0 from [0, 1 (parent 0), 2 (parent 1), 3]
// marks {0, 1, 2}. Deleting the top frame takes the nested frames, controls and grips with it. The
// kept groups are renumbered through newIndex, and their parents are remapped; no kept group has a
// removed parent. The active index is remapped too, and becomes -1 with a signal if it was
// removed.
void NavStack::removeGroup(int g) {
    if (!valid(g)) return;
    std::set<int> gone{g};
    for (int i = g + 1; i < groupCount(); ++i)  // children come after parents
        if (gone.count(groups_[static_cast<size_t>(i)].parent)) gone.insert(i);
    delete groups_[static_cast<size_t>(g)].frame;  // nested frames are inside
    std::vector<int> newIndex(groups_.size(), -1);
    std::vector<Group> kept;
    for (int i = 0; i < groupCount(); ++i) {
        if (gone.count(i)) continue;
        newIndex[static_cast<size_t>(i)] = static_cast<int>(kept.size());
        kept.push_back(groups_[static_cast<size_t>(i)]);
    }
    for (Group& k : kept)
        if (k.parent >= 0) k.parent = newIndex[static_cast<size_t>(k.parent)];
    groups_ = std::move(kept);
    if (active_ >= 0) {
        const int was = active_;
        active_ = newIndex[static_cast<size_t>(was)];
        if (active_ < 0) emit activeGroupChanged(-1);
    }
}

int NavStack::parentGroup(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].parent : -1; }

QString NavStack::groupCaption(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].caption : QString(); }

void NavStack::setGroupCaption(int g, const QString& caption) {
    if (!valid(g)) return;
    groups_[static_cast<size_t>(g)].caption = caption;
    groups_[static_cast<size_t>(g)].header->setText(plainActionText(caption));
}

// With the caption hidden, updateGroup keeps the body shown whatever expanded says.
void NavStack::setCaptionVisible(int g, bool visible) {
    if (!valid(g)) return;
    groups_[static_cast<size_t>(g)].captionVisible = visible;
    updateGroup(g);
}

bool NavStack::captionVisible(int g) const { return valid(g) && groups_[static_cast<size_t>(g)].captionVisible; }

void NavStack::setGroupVisible(int g, bool visible) {
    if (!valid(g)) return;
    groups_[static_cast<size_t>(g)].visible = visible;
    updateGroup(g);
}

bool NavStack::groupVisible(int g) const { return valid(g) && groups_[static_cast<size_t>(g)].visible; }

void NavStack::setExpanded(int g, bool expanded) {
    if (!valid(g)) return;
    groups_[static_cast<size_t>(g)].expanded = expanded;
    updateGroup(g);
}

bool NavStack::isExpanded(int g) const { return valid(g) && groups_[static_cast<size_t>(g)].expanded; }

// Does nothing for a null control. Any earlier control is deleted, and the new one goes to the top
// of the body. The grip is made once, at the first control, and stays directly below it. The
// height goes through setControlHeight's limits.
void NavStack::setGroupControl(int g, QWidget* control, int height) {
    if (!valid(g) || !control) return;
    Group& group = groups_[static_cast<size_t>(g)];
    delete group.control;
    group.control = control;
    group.bodyLayout->insertWidget(0, control);
    if (!group.grip) {
        group.grip = new NavResizeGrip(this, group.body);
        group.bodyLayout->insertWidget(1, group.grip);
    }
    setControlHeight(g, height);
}

QWidget* NavStack::groupControl(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].control : nullptr; }

// Has no effect until a control, and with it a grip, exists.
void NavStack::setResizable(int g, bool resizable) {
    if (!valid(g) || !groups_[static_cast<size_t>(g)].grip) return;
    groups_[static_cast<size_t>(g)].grip->setVisible(resizable);
}

// 0 until a height has been applied.
int NavStack::controlHeight(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].height : 0; }

void NavStack::setControlHeight(int g, int height) {
    if (!valid(g) || !groups_[static_cast<size_t>(g)].control) return;
    Group& group = groups_[static_cast<size_t>(g)];
    // The largest of the request, 24 and the group's own minimum: a request of 10 with a minimum
    // of 40 gives 40. The signal fires only when the height really changes.
    height = std::max({height, minimumControlHeight, group.minimumHeight});
    if (height == group.height) return;
    group.height = height;
    group.control->setFixedHeight(height);
    emit controlHeightChanged(g, height);
}

// Re-applies the current height so it grows to the new minimum at once: a height of 100 with a
// minimum of 150 becomes 150. Without a control the minimum is only stored.
void NavStack::setMinimumControlHeight(int g, int height) {
    if (!valid(g)) return;
    Group& group = groups_[static_cast<size_t>(g)];
    group.minimumHeight = height;
    if (group.control) setControlHeight(g, group.height);
}

// The button shows and triggers the action, so callers connect to the action. It is drawn in the
// palette's link colour, text only when there is no icon, and added at the end of the body below
// the control and grip.
QAction* NavStack::addLink(int g, const QString& text, const QIcon& icon) {
    if (!valid(g)) return nullptr;
    Group& group = groups_[static_cast<size_t>(g)];
    auto* action = new QAction(icon, plainActionText(text), this);
    auto* link = new QToolButton(group.body);
    link->setDefaultAction(action);
    link->setAutoRaise(true);
    link->setFocusPolicy(Qt::StrongFocus);
    link->setCursor(Qt::PointingHandCursor);
    link->setToolButtonStyle(icon.isNull() ? Qt::ToolButtonTextOnly : Qt::ToolButtonTextBesideIcon);
    QPalette pal = link->palette();
    pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
    link->setPalette(pal);
    group.bodyLayout->addWidget(link, 0, Qt::AlignLeft);
    group.links.push_back(action);
    return action;
}

QList<QAction*> NavStack::links(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].links : QList<QAction*>(); }

// Only the caption check marks change; -1 unchecks them all.
void NavStack::setActiveGroup(int g) {
    if (g < -1 || g >= groupCount() || g == active_) return;
    active_ = g;
    for (int i = 0; i < groupCount(); ++i) groups_[static_cast<size_t>(i)].header->setChecked(i == g);
    emit activeGroupChanged(g);
}

QWidget* NavStack::captionWidget(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].header : nullptr; }

QWidget* NavStack::resizeGrip(int g) const { return valid(g) ? groups_[static_cast<size_t>(g)].grip : nullptr; }

int NavStack::indexOfGrip(const QWidget* grip) const {
    for (int g = 0; g < groupCount(); ++g)
        if (groups_[static_cast<size_t>(g)].grip == grip) return g;
    return -1;
}

// Hiding the frame also hides nested groups, since their frames are inside its body.
void NavStack::updateGroup(int g) {
    Group& group = groups_[static_cast<size_t>(g)];
    group.frame->setVisible(group.visible);
    group.header->setVisible(group.captionVisible);
    group.header->setArrowType(group.expanded ? Qt::DownArrow : Qt::RightArrow);
    // Without a caption there is nothing to open it again: the body stays.
    group.body->setVisible(group.expanded || !group.captionVisible);
}

}  // namespace telvo::ui
