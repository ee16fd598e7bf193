#pragma once
// The "Accounts" page of TelvoPop's main window: a tab per account and the
// fields of the selected one. Edits stay in the fields until "Save
// Account"; "Test Account" logs in with the fields on a copy, as a job.

#include "notifier/engine.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/translate.h"
#include "platform/job.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QDoubleSpinBox;
class QStackedWidget;
class QTabBar;
class QToolButton;

namespace telvo::ui {
class JobFace;
}

namespace telvo::notifier::ui {

class ColorList;
struct PagesShared;
struct TestAccountInput;
struct TestAccountResult;

class AccountsPageWidget : public QWidget, public AccountsPage {
    Q_OBJECT
public:
    AccountsPageWidget(MainWindowServices& services, std::shared_ptr<PagesShared> shared,
                       QWidget* parent);
    ~AccountsPageWidget() override;

    QWidget* Widget() override { return this; }
    bool HasPendingEdits() const override;
    void SavePendingEdits() override { SaveAccount(); }
    // Shows the account of the current mail tab, or the no-accounts sheet.
    void Activated() override;
    void AddAccount() override;
    void DeleteAccount() override;
    void TestAccount() override;
    bool CanDelete() const override;

    // Shows account num (1-based) in the fields.
    void ShowAccount(int num);
    bool SaveAccount();
    void CancelEdits();
    // The selected tab (0-based), -1 none.
    int SelectedTab() const;
    void SelectTab(int tab);
    bool TestRunning() const { return testing_; }
    // Where the test's connections go (tests: a scripted server).
    void SetDialer(std::function<int(const std::string&, int, int)> dial) {
        dial_ = std::move(dial);
    }
    // The report window of the last test, while it is open.
    QWidget* ReportWindow() const { return report_; }

    TAccountFields Fields() const;
    bool AccChanged() const { return accChanged_; }

signals:
    // A test ended (after its report or error was shown).
    void testFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildEditor(QWidget* sheet);
    void SetFields(const TAccountFields& f);
    void EnableFields(bool on);
    void FieldChanged();
    void ProtocolChosen(int row);
    void RebuildTabs(int select);
    void DiscardNewAccount();
    // Asks about unsaved edits; false when the user cancels.
    bool AskToSave();
    void FillProtocols();
    void ShowSheet();
    void UpdateIntervalRow();
    bool PortAcceptable() const;
    TrFn Tr() const { return TranslatorOf(engine_); }
    struct TestTicket;
    platform::JobListener EngineListener(std::shared_ptr<TestTicket> ticket);
    void TestEnded(platform::JobStatus status, const QString& message);
    void EndTest(); // the cursor and the counts back, the test no longer running

    MainWindowServices& services_;
    Notifier& engine_;
    std::shared_ptr<PagesShared> sharedOwner_;
    PagesShared& shared_;
    QTabBar* tabs_ = nullptr;
    QStackedWidget* sheets_ = nullptr;
    QLabel* noAccounts_ = nullptr;
    QLineEdit *name_ = nullptr, *server_ = nullptr, *port_ = nullptr, *login_ = nullptr,
              *password_ = nullptr, *program_ = nullptr, *sound_ = nullptr;
    QComboBox* protocol_ = nullptr;
    ColorList* color_ = nullptr;
    QCheckBox* enabled_ = nullptr;
    QWidget* intervalRow_ = nullptr;
    QDoubleSpinBox* interval_ = nullptr;
    QPushButton *save_ = nullptr, *cancel_ = nullptr, *testSound_ = nullptr;
    QToolButton *browseProgram_ = nullptr, *browseSound_ = nullptr;
    bool accChanged_ = false;
    bool filling_ = false;
    int shownTab_ = -1;
    std::unique_ptr<telvo::ui::JobFace> face_;
    std::shared_ptr<platform::Job> testJob_;
    std::shared_ptr<TestAccountResult> testResult_;
    bool testing_ = false;
    bool testPlugin_ = false; // counted in the plug-ins' protocol jobs
    std::function<int(const std::string&, int, int)> dial_;
    QPointer<QWidget> report_;
};

} // namespace telvo::notifier::ui
