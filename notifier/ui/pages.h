#pragma once
// The seam between TelvoPop's main window and the pages it hosts that edit
// accounts, options and rules. The main window owns the ribbon, the page
// stack and the actions; the pages own their controls and edits.

#include <memory>
#include <string>
#include <vector>

class QAction;
class QColor;
class QString;
class QToolBar;
class QWidget;

namespace telvo::notifier {
class Notifier;
}

namespace telvo::notifier::ui {

class SoundPlayer;

// The main window as the pages see it. Everything runs on the window thread.
class MainWindowServices {
public:
    virtual ~MainWindowServices() = default;
    virtual Notifier& Engine() = 0;
    virtual SoundPlayer& Player() = 0;
    virtual QColor SkinColor() const = 0;  // the skin's content colour
    virtual QString FontFamily() const = 0;
    virtual QWidget* Window() = 0;           // parent of dialogs
    virtual bool CheckRunning() const = 0;   // a check job runs or waits
    // The current mail account (1-based, 0 none) and moving it (Ctrl+F6).
    virtual int MailTab() const = 0;
    virtual void SetMailTab(int num) = 0;
    // Account num's tab caption and image and the tray (after a save).
    virtual void ShowIcon(int num) = 0;
    // Accounts were added, removed or renamed: combo, tabs, lists.
    virtual void AccountsChanged() = 0;
    virtual void ClearMailIndex() = 0;  // the mail page's index list
    // After "Save Options": mail-program image, timers, tray, lists.
    virtual void OptionsSaved() = 0;
    // The window's actions by object name ("actCheckAll", ...), for the
    // toolbar customising.
    virtual std::vector<QAction*> Actions() = 0;
    // The bars the toolbar customising rearranges (the preview's when
    // preview is true); a bar's objectName names it in the customize file.
    virtual std::vector<QToolBar*> ToolBars(bool /*preview*/) { return {}; }
};

// A page that edits and keeps its edits until saved.
class EditorPage {
public:
    virtual ~EditorPage() = default;
    virtual QWidget* Widget() = 0;
    // Its "Save ..." button is enabled.
    virtual bool HasPendingEdits() const = 0;
    virtual void SavePendingEdits() = 0;
    // Its ribbon tab became current.
    virtual void Activated() = 0;
};

class AccountsPage : public EditorPage {
public:
    virtual void AddAccount() = 0;
    virtual void DeleteAccount() = 0;
    virtual void TestAccount() = 0;
    virtual bool CanDelete() const = 0;  // "Delete Account", "Test Account"
};

class OptionsPage : public EditorPage {
public:
    // Option page number (0 "Interval" .. 9 "Plug-Ins"), -1 none.
    virtual void OpenPage(int number) = 0;
};

class RulesPage : public EditorPage {
public:
    virtual void AddRule() = 0;
    virtual void DeleteRule() = 0;
    virtual void ImportRules() = 0;
    virtual void FillRuleAccounts() = 0;  // the account list changed
    // The engine's rules were read or added to elsewhere: the list shows
    // them anew, the selected rule (when it is still there) stays selected.
    virtual void ShowRules() = 0;
    virtual bool CanDelete() const { return false; }  // "Delete Rule"
};

// Made by the options side; the main window asks for each page once.
class PageFactory {
public:
    virtual ~PageFactory() = default;
    virtual std::unique_ptr<AccountsPage> MakeAccountsPage(MainWindowServices&, QWidget* parent) = 0;
    virtual std::unique_ptr<OptionsPage> MakeOptionsPage(MainWindowServices&, QWidget* parent) = 0;
    virtual std::unique_ptr<RulesPage> MakeRulesPage(MainWindowServices&, QWidget* parent) = 0;
    // Translates a window built elsewhere (dialogs, preview, info pop-up)
    // into the current language; the main window calls it for its own.
    virtual void TranslateForm(QWidget* form) = 0;
    // "&Customize...": the toolbar customize dialog for the main window's
    // bars (preview false) or the preview's.
    virtual void ShowCustomizeDlg(MainWindowServices&, bool preview) = 0;
    // Applies the saved bar layouts (the user's, else the program
    // folder's) once the bars exist.
    virtual void LoadCustomizeFiles(MainWindowServices&) {}
};

// The program's factory (notifier/ui/pagefactory.cpp).
std::unique_ptr<PageFactory> MakePageFactory();

}  // namespace telvo::notifier::ui
