// The side bar's shape: a pane of pages whose Home page holds a stacked bar
// of gadget panels; beside it the same pane collapsed to its strip.
#include <QCalendarWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QStyle>

#include "platform/ui/demo/pages.h"
#include "platform/ui/navbar.h"

namespace telvo::ui::demo {
namespace {

// Returns an unparented list; whoever it is handed to takes it.
QListWidget* list(std::initializer_list<const char*> rows) {
    auto* w = new QListWidget;
    for (const char* r : rows) w->addItem(r);
    return w;
}

// Builds a pane parented to owner with three pages. Home is a NavStack of gadget groups, and Work
// and News are plain lists.
NavPane* makePane(QWidget* owner) {
    auto* pane = new NavPane(owner);
    pane->setHeaderVisible(false);
    pane->setGroupHint("Click to go to this page");
    auto* home = new NavStack;
    int g = home->addGroup("Calendar");
    home->setGroupControl(g, new QCalendarWidget, 190);
    // The calendar group shows no caption.
    home->setCaptionVisible(g, false);
    g = home->addGroup("Events");
    home->setGroupControl(g, list({"09:00  Dentist", "12:30  Lunch with Ann", "18:00  Choir"}), 90);
    g = home->addGroup("Tasks");
    home->setGroupControl(g, list({"Renew insurance", "Call the plumber"}), 70);
    // The Shortcuts index is kept so addGroup's second argument can nest Feeds under it.
    const int links = home->addGroup("Shortcuts");
    home->addLink(links, "Open Calendar Window", home->style()->standardIcon(QStyle::SP_FileDialogDetailedView));
    home->addLink(links, "Add pages and/or folders to Telvo");
    const int nested = home->addGroup("Feeds", links);
    home->addLink(nested, "Tech news & views");
    // The page icons come from the owner's style, so they follow the skin.
    QStyle* st = owner->style();
    pane->addGroup("Home", home, st->standardIcon(QStyle::SP_DirHomeIcon));
    pane->addGroup("Work", list({"Projects", "Invoices"}), st->standardIcon(QStyle::SP_DirIcon));
    pane->addGroup("News", list({"Feed 1", "Feed 2"}), st->standardIcon(QStyle::SP_FileDialogInfoView));
    return pane;
}

QWidget* makeNavbarPage() {
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    // Both panes are built by the same makePane call, so the only difference shown is collapsing.
    NavPane* open = makePane(page);
    open->setFixedWidth(330);
    row->addWidget(open);
    NavPane* collapsed = makePane(page);
    // Index 1 is Work, the second group added, so the collapsed strip marks a page other than
    // Home.
    collapsed->setActiveGroup(1);
    collapsed->setCollapsed(true);
    row->addWidget(collapsed);
    auto* note = new QLabel("Left: pages bar with the Home page's gadget panels.\nRight: the same bar collapsed.");
    note->setTextFormat(Qt::PlainText);
    note->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    row->addWidget(note, 1);
    return page;
}

// Shown and shot at 900 by 640 to leave room for the tall Home stack.
const bool registered = registerPage({"navbar", makeNavbarPage, {}, {900, 640}});

}  // namespace
}  // namespace telvo::ui::demo
