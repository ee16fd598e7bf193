#include "templates.h"

#include <QFileInfo>
#include <QMenu>
#include <filesystem>

#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "platform/ui/bars.h"
#include "platform/hooks.h"

namespace telvo::ui::gadgets {

namespace {

void Tell(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

}  // namespace

TemplatesGadget::TemplatesGadget(GadgetBar& bar) : FolderGadget(bar, kTemplatesRules) {
    AddCaption();
    AddTextDragButton("Drag and drop text to application|To drag and drop text to an application\r1. Select the text "
                      "file below\r2. Drag from this button and \r3. Drop in application like email contents of "
                      "notepad, etc");
    AddTool("Add a new text template to the list", QStyle::SP_FileIcon, [this] { NewTemplate(); });
    AddTool("Edit the selected email template", QStyle::SP_FileDialogContentsView, [this] { EditTemplate(); });
    AddTool("Delete the selected text template", QStyle::SP_TrashIcon, [this] { DeleteTemplate(); });
    AddNewFolder();
    AddBackToStart();
    AddUpLevel();
    AddChooseStart("Select Contents for this folder");
    AddHelp("Help on Tools");
    AddDockAndClose();
    AddMenuEntry("Create a new template", [this] { NewTemplate(); });
    AddMenuEntry("Edit template", [this] { EditTemplate(); });
    AddMenuEntry("Delete template", [this] { DeleteTemplate(); });
    Menu()->addSeparator();
    // Entries without an action: shown, not offered.
    Menu()->addAction("Copy file contents to clipboard")->setEnabled(false);
    Menu()->addAction("Open email with template")->setEnabled(false);
    FinishMenu();
    ApplyColors();
}

void TemplatesGadget::NewTemplate() {
    const auto typed = askText(this, "Filename", "Enter new template name (e.g. reminder)");
    if (!typed) return;
    const NameAnswer name = TemplateFileName(typed->toStdString());
    if (!name.refusal.empty()) {
        Tell(name.refusal);
        return;
    }
    if (!name.name) return;
    OpenInEditor(CurrentFolder() + "/" + QString::fromStdString(*name.name));
}

void TemplatesGadget::EditTemplate() {
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("Please select a template to edit.");
        return;
    }
    if (!QFileInfo::exists(selected.first())) {
        Tell(selected.first().toStdString() + " does not exist.");
        return;
    }
    OpenInEditor(selected.first());
}

void TemplatesGadget::DeleteTemplate() {
    const QStringList selected = Selected();
    platform::MessageRequest ask;
    ask.kind = platform::MessageKind::Confirmation;
    ask.text = "Delete this template?";
    if (platform::showMessage(ask) != platform::MessageAnswer::Yes) return;
    if (selected.isEmpty()) return;
    const std::string path = selected.first().toStdString();
    std::error_code ec;
    // A folder is never taken for a template.
    if (!std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec)) &&
        !std::filesystem::is_symlink(std::filesystem::symlink_status(path, ec)))
        return;
    if (!std::filesystem::remove(path, ec) || ec) Tell(path + " could not be deleted: " + ec.message());
}

void TemplatesGadget::SelectionChanged() {
    const QStringList selected = Selected();
    if (selected.size() == 1 && QFileInfo(selected.first()).isFile()) Bar().MergeFileChosen(selected.first().toStdString());
}

const GadgetKind kTemplatesKind{
    "Templates",
    "Links to a folder that contains templates which can be used for email merging with your default email "
    "program, These templates can also be used in other applications e.g. help desks, forums, Microsoft Word, "
    "Excel, etc.",
    150,
    [] {
        GadgetKeys keys;
        keys.Set("ViewStyle", kTemplatesRules.creationViewStyle);
        return keys;
    },
    [](GadgetBar& bar) -> Gadget* { return new TemplatesGadget(bar); },
};

}  // namespace telvo::ui::gadgets
