#pragma once
// The ribbon: an application button with its menu (commands, a pane of
// recent documents, an exit button), a quick-access bar, tabs, and on each
// tab groups of large and small buttons, drop-downs, combos, check buttons,
// hyperlinks and galleries. Every item stands on a QAction, so its shortcut
// and its menu entries elsewhere run the same command.
//
//   ui::Ribbon ribbon;
//   ui::RibbonGroup* check = ribbon.addTab("Mail")->addGroup("Check Mail");
//   check->addDropDownButton(checkAct, checkMenu, true);
//   check->addLargeButton(stopAct);
//   ribbon.addQuickAccess(checkAct);
//   ribbon.applicationMenu()->addAction(checkAct);
//   ribbon.setMode(ui::Ribbon::Mode::Minimized);   // groups drop down on a tab click
//
// Keyboard: the application button, tabs and items are in the tab chain;
// Ctrl+F1 minimizes the ribbon and brings it back. Key tips:
//   ribbon.setKeyTip(0, "H");             // the first tab
//   ribbon.setKeyTip(boldButton, "1");    // an item on a tab
// Alt shows the tabs' tips; a tab's tip opens the tab and shows its items'
// tips; typing an item's tip runs it; Esc steps back, Alt hides them.

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <QToolButton>
#include <QWidget>
#include <memory>
#include <vector>

#include "platform/ui/ribbon_gallery.h"

class QGridLayout;
class QHBoxLayout;
class QLabel;
class QListWidget;
class QStackedWidget;
class QTabBar;
class QVBoxLayout;

namespace telvo::ui {

class RibbonGroup : public QFrame {
    Q_OBJECT
public:
    explicit RibbonGroup(const QString& caption, QWidget* parent = nullptr);

    QString caption() const { return caption_; }

    QToolButton* addLargeButton(QAction* action);
    QToolButton* addSmallButton(QAction* action, bool showCaption = true);
    // A button with a menu: the button runs action, its arrow opens menu;
    // without an action the whole button opens the menu under caption.
    QToolButton* addDropDownButton(QAction* action, QMenu* menu, bool large = false, const QString& caption = {});
    QComboBox* addCombo(const QString& caption, const QStringList& items, bool editable = false, int width = 0);
    // A check box that mirrors a checkable action both ways.
    QCheckBox* addCheckButton(QAction* action);
    // Link-looking text that runs action (e.g. opening a web page).
    QToolButton* addHyperlink(QAction* action);
    // The gallery's items in the ribbon, `rows` high, with a button that
    // opens its drop-down.
    QWidget* addGallery(RibbonGallery* gallery, int rows = 3);
    // A button that runs action; its arrow opens the gallery's drop-down.
    QToolButton* addGalleryButton(QAction* action, RibbonGallery* gallery, bool large = false);
    void addSeparator();

    // The small button at the caption's right (e.g. opens the font dialog).
    void setCaptionButton(QAction* action);
    QToolButton* captionButton() const { return captionButton_; }

private:
    QToolButton* makeButton(QAction* action, bool large, bool showCaption);
    void placeSmall(QWidget* w);
    void placeLarge(QWidget* w);

    QString caption_;
    QGridLayout* grid_ = nullptr;
    QLabel* captionLabel_ = nullptr;
    QToolButton* captionButton_ = nullptr;
    int column_ = 0;    // next free column
    int smallRow_ = 3;  // rows used in the current small column (3 = full)
};

class RibbonTab : public QWidget {
    Q_OBJECT
public:
    explicit RibbonTab(const QString& caption, QWidget* parent = nullptr);
    QString caption() const { return caption_; }
    RibbonGroup* addGroup(const QString& caption);
    QList<RibbonGroup*> groups() const { return groups_; }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    QString caption_;
    QHBoxLayout* row_ = nullptr;
    QList<RibbonGroup*> groups_;
};

// The application button's menu: commands on the left, recent documents on
// the right, exit at the bottom. Opening a document from the pane emits
// recentDocumentChosen with its path.
class RibbonAppMenu : public QFrame {
    Q_OBJECT
public:
    explicit RibbonAppMenu(QWidget* parent = nullptr);

    QToolButton* addAction(QAction* action);
    QToolButton* addMenu(QAction* action, QMenu* menu);  // e.g. "Save &As" with its formats
    void setExitAction(QAction* action);
    QToolButton* exitButton() const { return exit_; }

    // The newest at the top; a path already listed moves to the top.
    void addRecentDocument(const QString& path);
    void removeRecentDocument(const QString& path);
    QStringList recentDocuments() const;
    QListWidget* recentList() const { return recent_; }
    void setRecentCaption(const QString& caption);

    void popup(const QPoint& globalPos);

signals:
    void recentDocumentChosen(const QString& path);

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QToolButton* makeButton(QAction* action);
    QVBoxLayout* commands_ = nullptr;
    QListWidget* recent_ = nullptr;
    QLabel* recentCaption_ = nullptr;
    QToolButton* exit_ = nullptr;
};

class Ribbon : public QWidget {
    Q_OBJECT
public:
    // Full: tabs and groups; Minimized: tabs only, a tab click drops its
    // groups down until a click elsewhere; TabsHidden: neither, the
    // application button and quick-access bar stay.
    enum class Mode { Full, Minimized, TabsHidden };

    explicit Ribbon(QWidget* parent = nullptr);
    ~Ribbon() override;

    RibbonTab* addTab(const QString& caption);
    int tabCount() const { return static_cast<int>(tabs_.size()); }
    RibbonTab* tab(int i) const;
    int currentTab() const;
    void setCurrentTab(int i);
    void setTabVisible(int i, bool visible);
    QTabBar* tabBar() const { return tabBar_; }

    QToolBar* quickAccessBar() const { return quick_; }
    QToolButton* addQuickAccess(QAction* action);

    QToolButton* applicationButton() const { return appButton_; }
    RibbonAppMenu* applicationMenu() const { return appMenu_; }
    void setApplicationButtonText(const QString& text);

    void setMode(Mode mode);
    Mode mode() const { return mode_; }
    QAction* minimizeAction() const { return minimize_; }
    bool groupsShown() const;  // in Minimized: while dropped down

    // A tip is one or more letters or digits. An item's tip clicks a button,
    // opens the menu of a button that has one, or gives a field the focus.
    void setKeyTip(int tab, const QString& tip);
    void setKeyTip(QWidget* item, const QString& tip);
    QStringList shownKeyTips() const;  // the tips on show, as shown

signals:
    // Before the pages follow (to save pending edits of the page left).
    void currentTabChanging(int from, int to);
    void currentTabChanged(int index);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    class KeyTips;
    void applyMode();
    void setDropped(bool dropped);
    KeyTips& keyTips();

    std::vector<RibbonTab*> tabs_;
    QToolButton* appButton_ = nullptr;
    RibbonAppMenu* appMenu_ = nullptr;
    QToolBar* quick_ = nullptr;
    QTabBar* tabBar_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QAction* minimize_ = nullptr;
    Mode mode_ = Mode::Full;
    bool dropped_ = false;
    bool swallowing_ = false;  // the rest of the click that closed the dropped groups
    int shownTab_ = -1;
    std::unique_ptr<KeyTips> keyTips_;
};

}  // namespace telvo::ui
