#pragma once
// Tool bars and menus over QActions: one action is the button, the menu
// entry and the shortcut, so every command keeps a keyboard path.
//
//   ui::ToolBar bar("MyTools");
//   bar.addButton(newAct, ui::ButtonSize::Large);       // caption under the icon
//   bar.addDropDown(spamAct, spamMenu);                  // button with a menu
//   QComboBox* box = bar.addCombo("Accounts:", {"All Accounts"});
//   ui::setDown(boldAct, true);                          // a pressed toggle
//
// Texts from outside (subjects, account names, paths) go through
// plainActionText / plainToolTip so that '&' and markup show as typed.

#include <QAction>
#include <QComboBox>
#include <QIcon>
#include <QMenu>
#include <QString>
#include <QToolBar>
#include <QToolButton>

namespace telvo::ui {

enum class ButtonSize { Small, Large };

// An action's text with '&' doubled: shown as typed, no mnemonic.
QString plainActionText(const QString& text);
// A tool tip that shows the text as typed even when it looks like markup.
QString plainToolTip(const QString& text);
// A tool tip with a bold heading over the text ("screen tip"), both plain;
// a footer line, when given, stands under a rule.
QString screenTip(const QString& heading, const QString& text, const QString& footer = {});

// A toggle's pressed state; the action becomes checkable.
void setDown(QAction* action, bool down);
bool isDown(const QAction* action);

// A bold, disabled heading line inside a menu (e.g. above a sub-menu's items).
QAction* addMenuHeading(QMenu* menu, const QString& text);

class ToolBar : public QToolBar {
    Q_OBJECT
public:
    explicit ToolBar(const QString& caption = {}, QWidget* parent = nullptr);

    // Large: caption under a 32-pixel icon; small: 16-pixel icon, caption
    // beside it when showCaption, else the caption is the tool tip only.
    QToolButton* addButton(QAction* action, ButtonSize size = ButtonSize::Small, bool showCaption = true);
    // A button whose arrow opens menu; a click on the button runs action,
    // or opens the menu too when action is null.
    QToolButton* addDropDown(QAction* action, QMenu* menu, ButtonSize size = ButtonSize::Small,
                             const QString& caption = {});
    // A combo box with an optional caption before it.
    QComboBox* addCombo(const QString& caption, const QStringList& items, bool editable = false);
    // A plain-text heading (e.g. "Clean EMail").
    void addHeading(const QString& text);

    QToolButton* buttonFor(const QAction* action) const;
    // What the "»" at the end of a bar too short for its buttons offers: the
    // actions of the buttons that do not fit, in their order.
    QList<QAction*> overflowActions() const;

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QToolButton* makeButton(QAction* action, ButtonSize size, bool showCaption);
    void updateOverflow();

    QMenu* overflowMenu_ = nullptr;
};

}  // namespace telvo::ui
