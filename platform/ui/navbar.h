#pragma once
// The navigation bar in its two views.
//
// NavPane: one group per page; the active group's control fills the pane,
// the group buttons sit below it. The header (the active caption at the
// top) can be hidden; collapsed, the pane is a narrow strip that shows the
// active group's caption and opens the groups on a click.
//
//   ui::NavPane pages;
//   pages.setHeaderVisible(false);
//   pages.setGroupHint("Click to go to this page");
//   int home = pages.addGroup("Home", gadgetBar);
//   pages.setContextMenu(&pageMenu);
//
// NavStack: groups one under the other, each with an optional caption, a
// control whose height the user changes at its lower edge (heights are
// read and set for the layout file), link items and nested groups.
//
//   ui::NavStack gadgets;
//   int cal = gadgets.addGroup("Calendar");
//   gadgets.setGroupControl(cal, calendar, 200);
//   gadgets.setCaptionVisible(cal, false);
//   QAction* link = gadgets.addLink(cal, "Open Calendar");
//
// Captions come from users and files: they are shown as plain text.

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPointer>
#include <QWidget>
#include <vector>

class QLabel;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace telvo::ui {

class NavPane : public QWidget {
    Q_OBJECT
public:
    explicit NavPane(QWidget* parent = nullptr);

    int addGroup(const QString& caption, QWidget* control, const QIcon& icon = {});
    void removeGroup(int g);  // the control goes with it
    int groupCount() const { return static_cast<int>(groups_.size()); }
    QWidget* groupControl(int g) const;
    QString groupCaption(int g) const;
    void setGroupCaption(int g, const QString& caption);
    void setGroupVisible(int g, bool visible);

    int activeGroup() const { return active_; }  // -1 when none
    void setActiveGroup(int g);

    void setHeaderVisible(bool visible);
    bool headerVisible() const { return headerVisible_; }

    void setGroupHint(const QString& hint);  // tool tip of every group button
    void setGroupHint(int g, const QString& hint);  // this group's own; empty: the bar's
    void setContextMenu(QMenu* menu);       // right click or the menu key

    void setCollapsed(bool collapsed);
    bool isCollapsed() const { return collapsed_; }
    QString collapsedCaption() const;  // what the strip shows
    QAction* collapseAction() const { return collapseAction_; }

    QToolButton* groupButton(int g) const;

signals:
    void activeGroupChanged(int g);
    void collapsedChanged(bool collapsed);

protected:
    void contextMenuEvent(QContextMenuEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    struct Group {
        QString caption;
        QWidget* control;
        QToolButton* button;
        bool visible = true;
        QString hint;
    };
    void refresh();

    std::vector<Group> groups_;
    int active_ = -1;
    bool headerVisible_ = true;
    bool collapsed_ = false;
    QString hint_;
    QPointer<QMenu> menu_;
    QLabel* header_ = nullptr;
    QStackedWidget* stack_ = nullptr;
    QWidget* buttons_ = nullptr;
    QVBoxLayout* buttonLayout_ = nullptr;
    QWidget* expanded_ = nullptr;
    QWidget* strip_ = nullptr;
    QToolButton* stripCaption_ = nullptr;
    QToolButton* collapseButton_ = nullptr;
    QAction* collapseAction_ = nullptr;
    QMenu* stripMenu_ = nullptr;
};

class NavStack : public QWidget {
    Q_OBJECT
public:
    explicit NavStack(QWidget* parent = nullptr);

    // parent -1: a top-level group; else a group nested in that group.
    int addGroup(const QString& caption, int parent = -1);
    void removeGroup(int g);  // nested groups and the control go with it
    int groupCount() const { return static_cast<int>(groups_.size()); }
    int parentGroup(int g) const;
    QString groupCaption(int g) const;
    void setGroupCaption(int g, const QString& caption);

    void setCaptionVisible(int g, bool visible);
    bool captionVisible(int g) const;
    void setGroupVisible(int g, bool visible);
    bool groupVisible(int g) const;
    void setExpanded(int g, bool expanded);
    bool isExpanded(int g) const;

    // The group's control with its height; resizable at its lower edge.
    void setGroupControl(int g, QWidget* control, int height);
    QWidget* groupControl(int g) const;
    void setResizable(int g, bool resizable);
    int controlHeight(int g) const;
    void setControlHeight(int g, int height);  // at least minimumControlHeight
    static constexpr int minimumControlHeight = 24;
    // A group whose control must not shrink below its content: the height
    // grows to it now, and no later height (restored, dragged) goes below.
    void setMinimumControlHeight(int g, int height);

    // A clickable line in the group; its action fires on click or Enter.
    QAction* addLink(int g, const QString& text, const QIcon& icon = {});
    QList<QAction*> links(int g) const;

    int activeGroup() const { return active_; }
    void setActiveGroup(int g);

    QWidget* captionWidget(int g) const;
    QWidget* resizeGrip(int g) const;

signals:
    void activeGroupChanged(int g);
    void controlHeightChanged(int g, int height);

private:
    struct Group {
        QString caption;
        int parent = -1;
        QWidget* frame = nullptr;    // caption + body
        QToolButton* header = nullptr;
        QWidget* body = nullptr;
        QVBoxLayout* bodyLayout = nullptr;
        QWidget* control = nullptr;
        QWidget* grip = nullptr;
        QList<QAction*> links;
        bool captionVisible = true;
        bool visible = true;
        bool expanded = true;
        int height = 0;
        int minimumHeight = 0;
    };
    bool valid(int g) const;
    void updateGroup(int g);
    friend class NavResizeGrip;
    int indexOfGrip(const QWidget* grip) const;

    std::vector<Group> groups_;
    int active_ = -1;
    QScrollArea* scroll_ = nullptr;
    QVBoxLayout* top_ = nullptr;
};

}  // namespace telvo::ui
