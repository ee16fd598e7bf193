#include "platform/ui/bars.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QWidgetAction>

namespace telvo::ui {

QString plainActionText(const QString& text) {
    QString out = text;
    out.replace('&', "&&");
    return out;
}

QString plainToolTip(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    // Tool tips guess at markup; an escaped paragraph is always shown as text.
    return "<p style='white-space:pre'>" + text.toHtmlEscaped() + "</p>";
}

QString screenTip(const QString& heading, const QString& text, const QString& footer) {
    QString html = "<b>" + heading.toHtmlEscaped() + "</b>";
    if (!text.isEmpty()) html += "<br>" + text.toHtmlEscaped().replace('\n', "<br>");
    if (!footer.isEmpty()) html += "<hr>" + footer.toHtmlEscaped();
    return html;
}

void setDown(QAction* action, bool down) {
    action->setCheckable(true);
    action->setChecked(down);
}

bool isDown(const QAction* action) { return action->isCheckable() && action->isChecked(); }

QAction* addMenuHeading(QMenu* menu, const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setContentsMargins(8, 4, 8, 4);
    auto* action = new QWidgetAction(menu);
    action->setDefaultWidget(label);
    action->setEnabled(false);
    menu->addAction(action);
    return action;
}

ToolBar::ToolBar(const QString& caption, QWidget* parent) : QToolBar(caption, parent) {
    setObjectName(caption);
    setIconSize(QSize(16, 16));
}

QToolButton* ToolBar::makeButton(QAction* action, ButtonSize size, bool showCaption) {
    auto* button = new QToolButton(this);
    button->setDefaultAction(action);
    button->setAutoRaise(true);
    // Tool bars leave their buttons out of the tab chain; ours stay reachable.
    button->setFocusPolicy(Qt::TabFocus);
    if (size == ButtonSize::Large) {
        button->setIconSize(QSize(32, 32));
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setMinimumWidth(48);
    } else {
        button->setIconSize(QSize(16, 16));
        const bool hasIcon = !action->icon().isNull();
        button->setToolButtonStyle(!showCaption ? (hasIcon ? Qt::ToolButtonIconOnly : Qt::ToolButtonTextOnly)
                                                : (hasIcon ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonTextOnly));
    }
    return button;
}

QToolButton* ToolBar::addButton(QAction* action, ButtonSize size, bool showCaption) {
    QToolButton* button = makeButton(action, size, showCaption);
    addWidget(button);
    return button;
}

QToolButton* ToolBar::addDropDown(QAction* action, QMenu* menu, ButtonSize size, const QString& caption) {
    if (!action) {
        action = new QAction(caption, this);
        action->setMenu(menu);
    }
    QToolButton* button = makeButton(action, size, true);
    button->setMenu(menu);
    button->setPopupMode(action->menu() == menu ? QToolButton::InstantPopup : QToolButton::MenuButtonPopup);
    addWidget(button);
    return button;
}

QComboBox* ToolBar::addCombo(const QString& caption, const QStringList& items, bool editable) {
    auto* box = new QComboBox;
    box->setEditable(editable);
    box->addItems(items);
    box->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    if (caption.isEmpty()) {
        addWidget(box);
        return box;
    }
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(4, 0, 4, 0);
    auto* label = new QLabel(caption);
    label->setTextFormat(Qt::PlainText);
    label->setBuddy(box);  // "&Account:" reaches the box by Alt+A
    layout->addWidget(label);
    layout->addWidget(box);
    addWidget(holder);
    return box;
}

void ToolBar::addHeading(const QString& text) {
    auto* label = new QLabel(text);
    label->setTextFormat(Qt::PlainText);
    QFont f = label->font();
    f.setBold(true);
    label->setFont(f);
    label->setContentsMargins(6, 0, 10, 0);
    addWidget(label);
}

QToolButton* ToolBar::buttonFor(const QAction* action) const {
    for (QToolButton* button : findChildren<QToolButton*>())
        if (button->defaultAction() == action) return button;
    return nullptr;
}

namespace {

// The "»" QToolBar shows at the end of a bar too short for its buttons.
QToolButton* overflowButton(const QToolBar* bar) {
    return bar->findChild<QToolButton*>("qt_toolbar_ext_button", Qt::FindDirectChildrenOnly);
}

}  // namespace

QList<QAction*> ToolBar::overflowActions() const {
    QList<QAction*> out;
    const QToolButton* more = overflowButton(this);
    if (!more || more->isHidden()) return out;
    for (QAction* a : actions()) {
        QWidget* w = widgetForAction(a);
        // The layout hides what does not fit; a hidden action is no button.
        if (!a->isVisible() || !w || !w->isHidden()) continue;
        if (a->isSeparator()) {
            out.push_back(a);
        } else if (auto* button = qobject_cast<QToolButton*>(w)) {
            if (QAction* command = button->defaultAction())
                out.push_back(command);
            else if (button->menu())
                out.push_back(button->menu()->menuAction());
        }
        // Combo boxes and headings have no menu entry.
    }
    while (!out.isEmpty() && out.front()->isSeparator()) out.pop_front();
    while (!out.isEmpty() && out.back()->isSeparator()) out.pop_back();
    return out;
}

// QToolBar's own "»" menu leaves out buttons added as widgets, as all of
// ours are, and the "»" is greyed out when only they are cut off. The "»"
// gets a menu of ours, filled as it opens, and stays enabled while it has
// something to offer.
void ToolBar::updateOverflow() {
    QToolButton* more = overflowButton(this);
    // In a main window the bar grows into more rows instead of a menu.
    if (!more || !more->menu()) return;
    if (!overflowMenu_) {
        overflowMenu_ = new QMenu(this);
        connect(overflowMenu_, &QMenu::aboutToShow, this, [this] {
            overflowMenu_->clear();
            overflowMenu_->addActions(overflowActions());
        });
        more->installEventFilter(this);
    }
    // The bar sets its own menu again when it moves to another parent.
    if (more->menu() != overflowMenu_) more->setMenu(overflowMenu_);
    if (!more->isHidden()) more->setEnabled(!overflowActions().isEmpty());
}

bool ToolBar::event(QEvent* e) {
    const bool done = QToolBar::event(e);
    // The layout has placed the buttons by now (it sees these events first).
    switch (e->type()) {
    case QEvent::Resize:
    case QEvent::LayoutRequest:
    case QEvent::Show:
    case QEvent::ParentChange:
        updateOverflow();
        break;
    default:
        break;
    }
    return done;
}

bool ToolBar::eventFilter(QObject* watched, QEvent* e) {
    // Each layout pass greys the "»" out again when it sees only widgets cut
    // off, also passes no event of the bar follows (a hidden bar's render).
    if (e->type() == QEvent::EnabledChange && watched == overflowButton(this)) {
        auto* more = static_cast<QToolButton*>(watched);
        if (!more->isEnabled() && more->menu() == overflowMenu_ && !overflowActions().isEmpty())
            more->setEnabled(true);
    }
    return QToolBar::eventFilter(watched, e);
}

}  // namespace telvo::ui
