#pragma once
// The design the applications, keys, notes and templates gadgets share: a
// folder of the disk shown in four view styles, a disabled path box, a tool
// bar and a pop-up menu with our file commands (open, rename, new folder,
// delete to the Trash after asking). What each kind adds lives in its own
// file; the rules come from organizer/foldergadget.h.

#include <QPoint>
#include <memory>
#include <optional>
#include <QStringList>

#include "gadget.h"
#include "organizer/foldergadget.h"

class QAbstractItemView;
class QDropEvent;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QListView;
class QMimeData;
class QStackedWidget;
class QTreeView;

namespace telvo::platform {
class Job;
}

namespace telvo::ui {
class JobFace;
class ProgressPanel;
}

namespace telvo::ui::gadgets {

class FolderGadget : public Gadget {
    Q_OBJECT
public:
    // The input box new keys and templates are named in (tests answer it).
    using AskText = std::function<std::optional<QString>(QWidget* parent, const QString& caption,
                                                         const QString& prompt)>;
    static AskText askText;

    FolderGadget(GadgetBar& bar, const FolderRules& rules);
    ~FolderGadget() override;

    QString Caption() const override { return rules_.caption; }
    // "Path", "BasePath", "ViewStyle": the gadget opens its start folder,
    // else the path, else its default folder.
    void ReadKeys(const GadgetKeys& keys) override;
    GadgetKeys WriteKeys() const override;
    void ApplyColors() override;
    QMenu* Menu() const override { return menu_; }

    const FolderRules& Rules() const { return rules_; }
    QString DefaultFolder() const;
    QString CurrentFolder() const { return current_; }
    void SetCurrentFolder(const QString& folder);
    QString StartFolder() const { return startFolder_; }
    void SetStartFolder(const QString& folder) { startFolder_ = folder; }
    int ViewStyleIndex() const { return viewStyle_; }
    // 0 large icons, 1 small icons, 2 list, 3 report; others change nothing.
    void SetViewStyle(int style);

    // "Go back to the start folder", "Go back 1 level", "Add a new folder",
    // the start-folder button.
    void GoToStart();
    void GoUp();
    void AddFolder();
    void ChooseStartFolder();

    // The selection, as full paths, and its setting (tests, keyboard).
    QStringList Selected() const;
    void Select(const QStringList& paths);
    // What a double-click does; an empty path is empty space.
    void DoubleClick(const QString& path);
    // The file commands of our menu.
    void OpenSelected();
    void RenameSelected();
    void DeleteSelected();

    QAbstractItemView* View() const;
    QLineEdit* PathBox() const { return pathBox_; }
    QFileSystemModel* Model() const { return model_; }
    // The text drag button (null in the keys gadget).
    QToolButton* TextButton() const { return textButton_; }
    // The text drag: refused with a message, or the file's text on the
    // clipboard and offered to a drag; true when it may start.
    bool PrepareTextDrag();

    // Files dropped from anywhere (a file manager, another list): copied,
    // or moved, into the folder item they were dropped on, else into the
    // folder shown, off the window's thread with progress and Stop.
    static QStringList LocalFiles(const QMimeData* data);
    QString DropFolderAt(QAbstractItemView* view, const QPoint& at) const;
    bool DropFiles(const QStringList& files, const QString& folder, bool move);
    bool Dropping() const { return dropping_; }
    ProgressPanel* DropPanel() const { return dropProgress_; }

signals:
    void dropFinished();

protected:
    // The kind's new item (a note, a template, a key).
    virtual void NewItem() {}
    // The suite's editor on a document.
    void OpenInEditor(const QString& path);
    // A folder opens in the list; a key file goes to its address; anything
    // else to the desktop's program for it.
    virtual void OpenAsUsual(const QString& path);
    void RunEntry(const QString& path);
    // The selection changed (templates: the merge file).
    virtual void SelectionChanged() {}

    // Parts of the tool bars, in the order each kind lists them.
    void AddCaption();
    void AddTextDragButton(const QString& hint);
    QAction* AddBackToStart();
    QAction* AddUpLevel();
    QAction* AddNewFolder();
    QAction* AddChooseStart(const QString& hint);
    QAction* AddHelp(const QString& hint);
    // The menu's file commands first, the kind's entries, then "Telvo
    // Properties" and "Views".
    QAction* AddMenuEntry(const QString& text, std::function<void()> run);
    void FinishMenu();

    bool eventFilter(QObject* watched, QEvent* e) override;
    void ShowPath();

private:
    void ShowMenu(QAbstractItemView* view, const QPoint& at);
    bool DropEvent(QAbstractItemView* view, QEvent* e);
    const FolderRules& rules_;
    QString current_, startFolder_;
    int viewStyle_ = 1;
    QFileSystemModel* model_;
    QStackedWidget* views_;
    QListView* list_;
    QTreeView* report_;
    QLineEdit* pathBox_;
    QMenu* menu_;
    QMenu* views_menu_ = nullptr;
    QToolButton* textButton_ = nullptr;
    QPoint textPress_;
    QString dragText_;
    std::vector<QAction*> fileActions_;
    JobFace* dropJob_ = nullptr;
    std::shared_ptr<platform::Job> dropRun_;
    QWidget* dropRow_ = nullptr;
    QLabel* dropItem_ = nullptr;
    ProgressPanel* dropProgress_ = nullptr;
    bool dropping_ = false, dropMove_ = false;
};

}  // namespace telvo::ui::gadgets
