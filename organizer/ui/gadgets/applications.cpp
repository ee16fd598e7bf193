#include "applications.h"

#include "organizer/ui/telvobar.h"
#include "platform/ui/bars.h"

namespace telvo::ui::gadgets {

ApplicationsGadget::ApplicationsGadget(GadgetBar& bar) : FolderGadget(bar, kApplicationsRules) {
    AddCaption();
    AddTextDragButton("Drag and drop text to email|To drag and drop text to an email\r1. Select the text file below\r"
                      "2. Drag from this button and \r3. Drop on email contents");
    AddBackToStart();
    AddUpLevel();
    AddNewFolder();
    AddChooseStart("Select Folder path|Click on the button to select \rthe path for this application");
    AddHelp("Help on Applications");
    AddDockAndClose();
    AddMenuEntry("Create a new Folder", [this] { AddFolder(); });
    FinishMenu();
    AddMenuEntry("Set Path", [this] { ChooseStartFolder(); });
    ApplyColors();
}

const GadgetKind kApplicationsKind{
    "Applications",
    "Links to a folder on your computer or network containing files or applications. Similar to Windows Explorer",
    150,
    [] {
        GadgetKeys keys;
        keys.Set("ViewStyle", kApplicationsRules.creationViewStyle);
        return keys;
    },
    [](GadgetBar& bar) -> Gadget* { return new ApplicationsGadget(bar); },
};

}  // namespace telvo::ui::gadgets
