// The pages the main window hosts, translation of its windows and the
// toolbar customising, made for one main window.

#include "notifier/engine.h"
#include "notifier/ui/accountspage.h"
#include "notifier/ui/customize.h"
#include "notifier/ui/optionspage.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/rulespage.h"
#include "notifier/ui/translate.h"
#include "notifier/utils.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QToolBar>

namespace telvo::notifier::ui {

namespace {

// The actions a bar may show: the window's and those already on its bars.
std::vector<QAction*> Available(MainWindowServices& services, bool preview) {
    // The preview's bars start with no window actions. The main bars start with all of them.
    // Named, non-separator actions already on the bars are then added once each; std::find skips
    // any duplicate.
    std::vector<QAction*> available = preview ? std::vector<QAction*>{} : services.Actions();
    for (QToolBar* bar : services.ToolBars(preview))
        for (QAction* a : bar->actions())
            if (!a->isSeparator() && !a->objectName().isEmpty() &&
                std::find(available.begin(), available.end(), a) == available.end())
                available.push_back(a);
    return available;
}

// One factory makes all three pages, and each page gets the same shared_. They therefore share the
// plug-in state and the fillRuleAccounts hook. services_ is only remembered from the calls below.
class Factory final : public PageFactory {
public:
    std::unique_ptr<AccountsPage> MakeAccountsPage(MainWindowServices& services,
                                                   QWidget* parent) override {
        services_ = &services;
        return std::make_unique<AccountsPageWidget>(services, shared_, parent);
    }
    std::unique_ptr<OptionsPage> MakeOptionsPage(MainWindowServices& services,
                                                 QWidget* parent) override {
        services_ = &services;
        return std::make_unique<OptionsPageWidget>(services, shared_, parent);
    }
    std::unique_ptr<RulesPage> MakeRulesPage(MainWindowServices& services,
                                             QWidget* parent) override {
        services_ = &services;
        return std::make_unique<RulesPageWidget>(services, shared_, parent);
    }

    void TranslateForm(QWidget* form) override {
        // Does nothing until a page or the customize dialog has been made, because only those
        // calls set services_.
        if (!services_ || !form)
            return;
        Notifier& engine = services_->Engine();
        ReadTranslateStrings(engine);
        TranslateTree(form, TranslatorOf(engine));
    }

    void ShowCustomizeDlg(MainWindowServices& services, bool preview) override {
        services_ = &services;
        // This is a reference to the member, so the assignment below keeps the dialog for later
        // calls. A dialog built for another set of bars is deleted and rebuilt.
        QPointer<CustomizeDialog>& dialog = preview ? previewDialog_ : mainDialog_;
        Notifier& engine = services.Engine();
        if (dialog && !dialog->MadeFor(services.ToolBars(preview))) delete dialog;
        if (!dialog) {
            dialog = new CustomizeDialog(services.ToolBars(preview), Available(services, preview),
                                         AddBackSlash(engine.IniPath) + CustomizeFileName(preview),
                                         services.Window());
            TranslateTree(dialog, TranslatorOf(engine));
        }
        // Left of the main window at its top, kept on the screen.
        QWidget* main = services.Window();
        QScreen* screen = main ? main->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        // The dialog is placed so its right edge meets the main window's left edge. For example, a
        // window at x 300 and a dialog 400 wide give x -100, which the clamp moves to the screen's
        // left edge.
        QPoint at(main ? main->frameGeometry().left() - dialog->frameGeometry().width() : 0,
                  main ? main->frameGeometry().top() : 0);
        if (!area.isNull()) {
            at.setX(std::max(at.x(), area.left()));
            at.setY(std::min(at.y(), area.bottom() - dialog->frameGeometry().height()));
            // The top clamp runs last, so a dialog taller than the screen area keeps its top edge
            // visible.
            at.setY(std::max(at.y(), area.top()));
        }
        dialog->move(at);
        dialog->SelectBar(0);
        dialog->show();
        dialog->raise();
    }

    void LoadCustomizeFiles(MainWindowServices& services) override {
        services_ = &services;
        Notifier& engine = services.Engine();
        // The main bars are handled before the preview's. Each set gets its own file and its own
        // list of available actions.
        for (bool preview : {false, true})
            ApplyCustomizeFile(CustomizeFileToRead(engine.IniPath, engine.ProgramFolder, preview),
                               services.ToolBars(preview), Available(services, preview));
    }

private:
    std::shared_ptr<PagesShared> shared_ = std::make_shared<PagesShared>();
    MainWindowServices* services_ = nullptr;
    QPointer<CustomizeDialog> mainDialog_, previewDialog_;
};

} // namespace

std::unique_ptr<PageFactory> MakePageFactory() {
    return std::make_unique<Factory>();
}

} // namespace telvo::notifier::ui
