#include "platform/ui/bars.h"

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

}  // namespace telvo::ui
