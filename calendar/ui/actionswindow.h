#pragma once
// The actions windows of events ("aactions") and tasks ("tactions"), and
// the dialog that edits one action's address by kind. The owning list
// opens the table, creates the window once and sets the current owner;
// the organizer passes in how an action runs, so nothing here reaches the
// launcher itself.
//
//   ActionServices services;
//   services.run = [bar](const std::string& url) { bar->RunActionUrl(...); };
//   services.newUniqueId = [] { return NewUniqueId(); };
//   auto* w = new ActionsWindow(ActionOwner::Task, dm.TableTaskActions, services, tasksList);
//   w->SetOwnerID(currentTaskID);
//   w->show();

#include <QDialog>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "calendar/eventactions.h"

class QComboBox;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QPushButton;
class QTabWidget;

namespace telvo::xbase {
class Table;
}

namespace telvo::ui {
class Grid;
class XBaseTableSource;
}  // namespace telvo::ui

namespace telvo::ui::scheduler {

class ActionEditDialog;

struct ActionServices {
    // "Go": runs an action address (the side bar's RunActionUrl).
    std::function<void(const std::string& url)> run;
    // The UNIQUE_ID of a new action.
    std::function<std::string()> newUniqueId;
    // The open dialog for a file or program, preset with a name; empty when
    // cancelled. Unset: the desktop's file dialog.
    std::function<QString(QWidget* parent, const QString& preset)> chooseFile;
    // Shows the edit dialog modally; true on OK. Unset: exec().
    std::function<bool(ActionEditDialog&)> runEditDialog;
};

// "Action Edit": the kind list and one page per kind, only the chosen
// kind's tab showing.
class ActionEditDialog : public QDialog {
    Q_OBJECT
public:
    explicit ActionEditDialog(ActionServices services = {}, QWidget* parent = nullptr);
    // Chooses the address's kind and puts its text into that page's field.
    void SetUrl(const std::string& url);
    // The address the chosen page's field stands for.
    std::string Url() const;
    calendar::ActionUrlKind Kind() const;
    void ShowKindPage(calendar::ActionUrlKind kind);
    QLineEdit* Field(calendar::ActionUrlKind kind) const { return fields_[static_cast<int>(kind)]; }

private:
    void Browse();

    ActionServices services_;
    QComboBox* kinds_;
    QTabWidget* pages_;
    QLineEdit* fields_[calendar::kActionKindCount] = {};
};

enum class ActionOwner { Event, Task };

class ActionsWindow : public QDialog {
    Q_OBJECT
public:
    // The table stays the caller's, open, and outlives the window.
    ActionsWindow(ActionOwner owner, xbase::Table& table, ActionServices services, QWidget* parent = nullptr);
    ~ActionsWindow() override;

    // The event's ID or the task's TASKID whose actions show.
    void SetOwnerID(const std::string& id);
    const std::string& OwnerID() const { return ownerId_; }

    // "New Action": one blank action of the owner, focused.
    void NewAction();
    // "Delete": the selected actions, after the question.
    void DeleteSelected();
    // A drop: its lines as actions; over-long lines refused with a message.
    // The number of actions added.
    int DropData(const QMimeData* data);
    int AddLines(const std::vector<std::string>& lines);
    // The "Go" and edit buttons of a row (source row of the grid).
    void Go(int sourceRow);
    void EditUrl(int sourceRow);
    void ChooseFile(int sourceRow);
    // "Exit": posts what is pending and hides the window.
    void Exit();

    Grid* grid() const { return grid_; }
    // The hint of the task grid's "Edit" and "Go" buttons at a point of its
    // viewport; empty elsewhere.
    QString ButtonHint(const QPoint& at) const;
    XBaseTableSource& source() const { return *source_; }
    // Source rows of the current owner's actions, in the grid's order.
    std::vector<int> VisibleRows() const;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void PostPending();
    void LoadMemo(int sourceRow);
    void SaveMemo();
    QString Text(int sourceRow, const char* field) const;
    bool NeedOwner();
    int RowOf(uint32_t recNo) const;

    ActionOwner owner_;
    xbase::Table& table_;
    ActionServices services_;
    std::unique_ptr<XBaseTableSource> source_;
    std::string ownerId_;
    const char* ownerField_;
    Grid* grid_ = nullptr;
    QPlainTextEdit* memo_ = nullptr;
    QPushButton* newButton_ = nullptr;
    uint32_t memoRecNo_ = 0;  // the record the memo shows, 0 for none
    bool savingMemo_ = false;
    int editColumn_ = -1, goColumn_ = -1, fileColumn_ = -1;
};

}  // namespace telvo::ui::scheduler
