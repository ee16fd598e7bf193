#include "notes.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>
#include <fcntl.h>
#include <unistd.h>

#include "organizer/ui/dialogs.h"
#include "organizer/ui/telvobar.h"
#include "platform/ui/bars.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/launcher.h"

namespace telvo::ui::gadgets {

namespace {

void Tell(const std::string& text) { platform::showMessage(platform::MessageKind::Information, text); }

// Makes the file only when no file of that name exists; in the Telvo
// folder for the user alone.
bool MakeEmptyFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, InTelvoFolder(path) ? 0600 : 0644);
    if (fd < 0) return false;
    ::close(fd);
    return true;
}

}  // namespace

NotesGadget::NotesGadget(GadgetBar& bar) : FolderGadget(bar, kNotesRules) {
    AddCaption();
    AddTextDragButton("Drag and drop text to application|To drag and drop text to an application\r1. Select the text "
                      "file below\r2. Drag from this button and \r3. Drop in application like email contents of "
                      "notepad, etc");
    AddTool("New Note", QStyle::SP_FileIcon, [this] { NewNote(); });
    AddTool("Edit selected note", QStyle::SP_FileDialogContentsView, [this] { EditNote(); });
    AddTool("New Document", QStyle::SP_FileDialogNewFolder, [this] { NewDocument(); });
    AddTool("Edit Document", QStyle::SP_FileDialogDetailedView, [this] { EditNote(); });
    AddNewFolder();
    AddBackToStart();
    AddUpLevel();
    AddChooseStart("Select Contents for this folder");
    AddHelp("Help on Tools");
    AddDockAndClose();
    AddMenuEntry("New Note", [this] { NewNote(); });
    AddMenuEntry("New Document", [this] { NewDocument(); });
    FinishMenu();
    ApplyColors();
}

void NotesGadget::NewNote() {
    std::string path;
    for (int tries = 0; tries < 3 && path.empty(); ++tries) {
        const auto name = NewNoteName(CurrentFolder().toStdString(),
                                      [](const std::string& p) { return QFileInfo::exists(QString::fromStdString(p)); });
        if (!name) return;  // 0 to 10000 all taken: nothing is made
        if (MakeEmptyFile(*name)) path = *name;  // another program may take the name first
    }
    if (path.empty()) {
        Tell("No note could be made in " + CurrentFolder().toStdString());
        return;
    }
    QTimer::singleShot(kOpenDelayMs, this, [this, path] { OpenInEditor(QString::fromStdString(path)); });
}

void NotesGadget::NewDocument() {
    const QString templates = QStandardPaths::writableLocation(QStandardPaths::TemplatesLocation);
    const std::vector<DocumentType> types = ListDocumentTypes(templates.toStdString(), Bar().RegistryFile());
    HoldBarOut hold(Bar().Window());
    NewDocDialog dialog(types, this);
    if (dialog.exec() != QDialog::Accepted || !dialog.Selected()) return;
    const DocumentType type = *dialog.Selected();
    const auto path = NewDocumentName(CurrentFolder().toStdString(), type.description, type.extension,
                                      [](const std::string& p) { return QFileInfo::exists(QString::fromStdString(p)); });
    if (!path) return;
    if (!CreateDocument(type, CurrentFolder().toStdString(), QFileInfo(QString::fromStdString(*path)).fileName().toStdString()))
        return;
    QTimer::singleShot(kOpenDelayMs, this, [p = *path] {
        if (!platform::CurrentLauncher().OpenDocument(p)) Tell("Could not open " + p);
    });
}

void NotesGadget::EditNote() {
    const QStringList selected = Selected();
    if (selected.isEmpty()) {
        Tell("Please select a file to edit");
        return;
    }
    const QString path = selected.first();
    if (HasExtension(path.toStdString(), ".rtf")) {
        OpenInEditor(path);
        return;
    }
    // The desktop's program for the file is its editor here.
    if (!platform::CurrentLauncher().OpenDocument(path.toStdString())) Tell("Could not open " + path.toStdString());
}

const GadgetKind kNotesKind{
    "Notes",
    "Links to a folder on your computer or network containing \"notes\" files which are files with a note in each. "
    "This can also contain graphics",
    150,
    [] {
        GadgetKeys keys;
        keys.Set("ViewStyle", kNotesRules.creationViewStyle);
        return keys;
    },
    [](GadgetBar& bar) -> Gadget* { return new NotesGadget(bar); },
};

}  // namespace telvo::ui::gadgets
