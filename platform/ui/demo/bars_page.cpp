// Tool bars with large and small buttons, a drop-down and a combo, and a
// status bar with its panels and a running progress panel.
#include <QListWidget>
#include <QMainWindow>
#include <QStyle>

#include "platform/ui/bars.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/statusbar.h"

namespace telvo::ui::demo {
namespace {

// Builds a main window with two ToolBars, a file list and a status bar. The window parents every
// action and menu, and addToolBar and setStatusBar hand the bars to it, so deleting the page frees
// them all.
QWidget* makeBarsPage() {
    auto* window = new QMainWindow;
    QStyle* st = window->style();
    auto* tools = new ToolBar("MyTools");
    window->addToolBar(tools);
    struct Item {
        const char* text;
        QStyle::StandardPixmap icon;
        bool enabled;
    };
    // The last two items start disabled so the large greyed buttons can be seen beside enabled
    // ones.
    for (const Item& item : {Item{"New", QStyle::SP_FileIcon, true}, Item{"Open", QStyle::SP_DialogOpenButton, true},
                             Item{"Add", QStyle::SP_FileDialogNewFolder, true},
                             Item{"Extract", QStyle::SP_ArrowDown, true}, Item{"View/Run", QStyle::SP_MediaPlay, false},
                             Item{"Test", QStyle::SP_DialogApplyButton, false}}) {
        auto* a = new QAction(st->standardIcon(item.icon), item.text, window);
        a->setEnabled(item.enabled);
        tools->addButton(a, ButtonSize::Large);
    }
    tools->addSeparator();
    // An editable combo, so a path not in the list can be typed; "Archive:" stands before it as
    // its caption.
    tools->addCombo("Archive:", {"c:/data/backup.zip", "c:/data/photos.zip"}, true);

    // The break puts the second ToolBar on its own row below the first.
    window->addToolBarBreak();
    auto* list = new ToolBar("Clean");
    window->addToolBar(list);
    list->addHeading("Clean EMail");
    auto* del = new QAction(st->standardIcon(QStyle::SP_TrashIcon), "&Delete", window);
    list->addButton(del, ButtonSize::Small);
    auto* reply = new QAction(st->standardIcon(QStyle::SP_ArrowBack), "&Reply", window);
    list->addButton(reply, ButtonSize::Small);
    auto* hide = new QAction("Hide", window);
    // setDown makes Hide checkable and checks it, so it shows as a pressed toggle.
    setDown(hide, true);
    list->addButton(hide, ButtonSize::Small);
    auto* spamMenu = new QMenu(window);
    spamMenu->addAction("Del &Spam");
    spamMenu->addAction("Select Spam &Messages");
    // The action is null, so a click on the Spam button opens the menu just as its arrow does.
    list->addDropDown(nullptr, spamMenu, ButtonSize::Small, "Spam");

    auto* central = new QListWidget;
    for (const char* name : {"readme.txt", "setup.exe", "docs/manual.pdf", "docs/licence.txt"}) central->addItem(name);
    window->setCentralWidget(central);

    auto* status = new StatusBar;
    window->setStatusBar(status);
    // Five panels with widths 90, 90, 125, 150 and 70 share one hint; the setPanelText indices 0
    // to 4 follow the order they were added in.
    for (int w : {90, 90, 125, 150, 70}) status->addPanel(w, "Click when red to cancel operation");
    status->setPanelText(0, "ZIP");
    status->setPanelText(1, "Files: 4");
    status->setPanelText(2, "Packed: 1048576");
    status->setPanelText(3, "Unpacked: 2621440");
    status->setPanelText(4, "Ratio: 60%");
    // The progress panel is started before values are set on its indices 0 and 1.
    ProgressPanel* progress = status->addProgressPanel(2, "Click when red to cancel operation");
    progress->start();
    progress->setValue(0, 70);
    progress->setValue(1, 35);
    return window;
}

// This runs during static initialisation. The {} leaves shoot empty, so the screenshot is a plain
// grab() at 900 by 400.
const bool registered = registerPage({"bars", makeBarsPage, {}, {900, 400}});

}  // namespace
}  // namespace telvo::ui::demo
