#pragma once
// The "Rules" page of TelvoPop's main window: the rule list, the selected
// rule's fields, its condition grid with a row editor laid over the current
// row, and its actions. Every edit goes straight into the rule; "Save
// Rules" writes them, "Cancel" reads them back.

#include "notifier/model.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/translate.h"

#include <QWidget>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class QTableWidget;
class QTimer;
class QToolButton;

namespace telvo::notifier {
class Notifier;
}

namespace telvo::notifier::ui {

class ColorList;
struct PagesShared;

// The rules of a file in the layout of "Rules.ini" (nothing when it has no
// "NumRules").
std::vector<TRuleItemPtr> ReadRulesFile(const std::string& path);
// The programs the rules would start, each once, in rule order.
std::vector<std::string> ProgramsOf(const std::vector<TRuleItemPtr>& rules);

class RulesPageWidget : public QWidget, public RulesPage, public TranslatableItems {
    Q_OBJECT
public:
    RulesPageWidget(MainWindowServices& services, std::shared_ptr<PagesShared> shared,
                    QWidget* parent);
    ~RulesPageWidget() override;

    QWidget* Widget() override { return this; }
    bool HasPendingEdits() const override;
    void SavePendingEdits() override { SaveRules(); }
    void Activated() override;
    void AddRule() override;
    void DeleteRule() override;
    void ImportRules() override;
    void FillRuleAccounts() override;
    void ShowRules() override;
    void TranslateItems(const TrFn& tr) override;

    // Imports the rules of a file (asking first when they would start programs).
    void ImportRulesFrom(const std::string& path);
    void SaveRules();
    void CancelRules();
    void MoveRule(int from, int to);
    bool CanDelete() const;

    // Rule editor support.
    void ShowRule(int selected);
    void ShowRuleEdit(int column, int row);
    void SetupRuleGrid();
    void EnableRuleButtons();
    void TestRegExpr(const QString& text);
    // The area list ends with "Body" exactly while bodies are fetched.
    void UpdateAreaList();

    int SelectedRule() const;
    QListWidget* RuleList() const { return lstRules_; }
    QTableWidget* Grid() const { return grdRule_; }
    QWidget* RowEditor() const { return panRuleEdit_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    TRuleItem* Rule() const;
    TRuleRow* Condition() const;
    void BuildRuleGroup(QWidget* parent);
    void BuildActionGroup(QWidget* parent);
    void AddListRow(const TRuleItemPtr& rule);
    // The rule a list row shows (nullptr for none).
    const TRuleItem* RuleOfRow(int row) const;
    void FillGridRow(int row);
    void LayoutRowEditor();
    void PlaceRowEditor();
    void Edited();
    void ShowEditorControls();
    void AreaChosen(int index);
    void CompareChosen(int index);
    void SetCell(int column, const QString& text);
    void DragMove(const QPoint& pos);
    TrFn Tr() const { return TranslatorOf(engine_); }

    MainWindowServices& services_;
    Notifier& engine_;
    std::shared_ptr<PagesShared> sharedOwner_;
    PagesShared& shared_;
    bool filling_ = false;

    QListWidget* lstRules_ = nullptr;
    QPushButton *moveDown_ = nullptr, *moveUp_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QWidget* panRule_ = nullptr;
    QLineEdit* edRuleName_ = nullptr;
    QCheckBox *chkRuleEnabled_ = nullptr, *chkRuleNew_ = nullptr, *chkRuleNot_ = nullptr;
    QComboBox *cmbRuleAccount_ = nullptr, *cmbRuleOperator_ = nullptr, *cmbRuleArea_ = nullptr,
              *cmbRuleComp_ = nullptr, *cmbRuleStatus_ = nullptr;
    QTableWidget* grdRule_ = nullptr;
    QWidget* panRuleEdit_ = nullptr;
    QLineEdit* edRuleText_ = nullptr;
    QPushButton* btnTestRegExpr_ = nullptr;
    QPushButton *addRow_ = nullptr, *deleteRow_ = nullptr;
    QCheckBox *chkRuleWav_, *chkRuleEXE_, *chkRuleDelete_, *chkRuleIgnore_, *chkRuleImportant_,
        *chkRuleLog_, *chkRuleSpam_, *chkRuleProtect_, *chkRuleTrayColor_;
    QLineEdit *edRuleWav_ = nullptr, *edRuleEXE_ = nullptr;
    QToolButton *btnBrowseWav_ = nullptr, *btnBrowseEXE_ = nullptr;
    QPushButton* btnTestWav_ = nullptr;
    ColorList* colRuleTray_ = nullptr;
    QPushButton *save_ = nullptr, *cancel_ = nullptr;

    // Dragging with the right button.
    QPoint dragStart_;
    bool rightDown_ = false, dragging_ = false;
    QTimer* scrollTimer_ = nullptr;
    QPoint scrollPoint_;
};

} // namespace telvo::notifier::ui
