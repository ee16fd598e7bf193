// Plain pages for the accounts, options and rules tabs, used while the
// editor pages are not part of the build.

#include <QLabel>
#include <QVBoxLayout>

#include "notifier/ui/pages.h"

namespace telvo::notifier::ui {

namespace {

// Shows a single label with the tab's name and a stretch, offering no editing. Its widget is
// parented to the caller's widget, so Qt deletes it along with that parent.
template <class Base>
class PlainPage final : public Base {
public:
    PlainPage(QWidget* parent, const QString& text) : widget_(new QWidget(parent)) {
        auto* layout = new QVBoxLayout(widget_);
        layout->addWidget(new QLabel(text, widget_));
        layout->addStretch();
    }
    QWidget* Widget() override { return widget_; }
    bool HasPendingEdits() const override { return false; }
    void SavePendingEdits() override {}
    void Activated() override {}

private:
    QWidget* widget_;
};

// The pages hold a PlainPage and forward Widget() to it. They report no pending edits, and their
// commands do nothing.
class PlainAccounts final : public AccountsPage {
public:
    explicit PlainAccounts(QWidget* parent) : page_(parent, "Accounts") {}
    QWidget* Widget() override { return page_.Widget(); }
    bool HasPendingEdits() const override { return false; }
    void SavePendingEdits() override {}
    void Activated() override {}
    void AddAccount() override {}
    void DeleteAccount() override {}
    void TestAccount() override {}
    // Returning false means the account commands never find anything to delete or test.
    bool CanDelete() const override { return false; }

private:
    PlainPage<EditorPage> page_;
};

class PlainOptions final : public OptionsPage {
public:
    explicit PlainOptions(QWidget* parent) : page_(parent, "Options") {}
    QWidget* Widget() override { return page_.Widget(); }
    bool HasPendingEdits() const override { return false; }
    void SavePendingEdits() override {}
    void Activated() override {}
    void OpenPage(int) override {}

private:
    PlainPage<EditorPage> page_;
};

class PlainRules final : public RulesPage {
public:
    explicit PlainRules(QWidget* parent) : page_(parent, "Rules") {}
    QWidget* Widget() override { return page_.Widget(); }
    bool HasPendingEdits() const override { return false; }
    void SavePendingEdits() override {}
    void Activated() override {}
    void AddRule() override {}
    void DeleteRule() override {}
    void ImportRules() override {}
    void FillRuleAccounts() override {}

private:
    PlainPage<EditorPage> page_;
};

// Each call makes a fresh page and ignores the window's services. Translation and customizing do
// nothing, and LoadCustomizeFiles keeps the base class's empty body.
class PlainFactory final : public PageFactory {
public:
    std::unique_ptr<AccountsPage> MakeAccountsPage(MainWindowServices&, QWidget* parent) override {
        return std::make_unique<PlainAccounts>(parent);
    }
    std::unique_ptr<OptionsPage> MakeOptionsPage(MainWindowServices&, QWidget* parent) override {
        return std::make_unique<PlainOptions>(parent);
    }
    std::unique_ptr<RulesPage> MakeRulesPage(MainWindowServices&, QWidget* parent) override {
        return std::make_unique<PlainRules>(parent);
    }
    void TranslateForm(QWidget*) override {}
    void ShowCustomizeDlg(MainWindowServices&, bool) override {}
};

}  // namespace

std::unique_ptr<PageFactory> MakePageFactory() { return std::make_unique<PlainFactory>(); }

}  // namespace telvo::notifier::ui
