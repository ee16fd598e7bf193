/*
 * Lets the user edit the engine's mail rules: a list of rules on the left, and on the right the
 * selected rule's fields, its grid of condition rows and its actions, with Save and Cancel below.
 * Every edit goes straight into engine_.Rules; Save writes them with SaveRulesINI, and Cancel
 * reloads them from disk and rebuilds the list. Each list row holds a weak pointer to its rule,
 * and SelectedRule only accepts a row that still shows the rule at the same index, so every edit
 * goes through that check. The filling_ flag is set while code fills the controls, so that the
 * signals this raises are not taken as user edits. A floating editor panel sits over the grid's
 * current row, and dragging with the right mouse button in the list reorders the rules.
 */
#include "notifier/ui/rulespage.h"

#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/rules.h"
#include "notifier/settings.h"
#include "notifier/ui/colorlist.h"
#include "notifier/ui/optionpages.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/sound.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <set>

namespace telvo::notifier::ui {

using platform::MessageAnswer;
using platform::MessageKind;

// ImportRulesFrom calls this and takes an empty result to mean there is nothing to import.
std::vector<TRuleItemPtr> ReadRulesFile(const std::string& path) {
    // The file itself stands for both: no rules of the old layout are read.
    return LoadRules(path, path).Rules;
}

// Collects the distinct EXE paths of the rules, trimmed and in the order first seen, skipping
// blank ones. For example, " a.exe", "a.exe" and "" give just {"a.exe"}.
std::vector<std::string> ProgramsOf(const std::vector<TRuleItemPtr>& rules) {
    std::vector<std::string> programs;
    std::set<std::string> seen;
    for (const TRuleItemPtr& r : rules) {
        const std::string exe = Trim(r->EXE);
        // insert(...).second is true only the first time a path is seen, so repeats are dropped
        // and the order of first appearance is kept.
        if (!exe.empty() && seen.insert(exe).second)
            programs.push_back(exe);
    }
    return programs;
}

namespace {

// Area captions indexed by area ordinal. "Body" is index 8, past the end: UpdateAreaList adds it
// to the combo only when bodies are fetched, and FillGridRow shows "Body" for any ordinal beyond
// this list.
const QStringList kAreas = {"Header", "From",        "Subject",        "To",
                            "CC",     "From (name)", "From (address)", "Status"};
// Compare captions indexed by compare ordinal; FillGridRow leaves the cell empty for an ordinal
// beyond this list.
const QStringList kCompares = {"Contains", "Equals", "Wildcard", "Empty", "Reg Expr"};
// The status words in the order of their ordinals.
const QStringList kStatusWords = {"Protected", "To Be Deleted",  "Ignored", "Spam",
                                  "Important", "Has Attachment", "Viewed",  "New"};

// Combo indexes double as enum ordinals (AreaChosen and CompareChosen cast the index straight to
// the enum), so these compare a combo's current index against its special entries.
constexpr int kStatusArea = raStatus;
constexpr int kEmptyCompare = rcEmpty;
constexpr int kRegExprCompare = rcRegExpr;
// Default pixel widths of the Area, Compare, Text and Not columns. SetupRuleGrid widens the first
// two to fit their longest word, and the Text column stretches.
constexpr int kColWidths[] = {91, 74, 141, 25};

// The Not column's mark: "  X" for a negated condition, empty otherwise.
QString NotMark(bool ruleNot) {
    return ruleNot ? QStringLiteral("  X") : QString();
}

} // namespace

// Builds the list, the scrolling detail and the Save and Cancel buttons, wires the signals, and
// registers the account refresh in the shared state so other pages can call it.
RulesPageWidget::RulesPageWidget(MainWindowServices& services, std::shared_ptr<PagesShared> shared,
                                 QWidget* parent)
    : QWidget(parent), services_(services), engine_(services.Engine()),
      sharedOwner_(std::move(shared)), shared_(*sharedOwner_) {
    setObjectName("cRules");
    auto* layout = new QVBoxLayout(this);
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter->setObjectName("splRules");
    layout->addWidget(splitter, 1);

    auto* left = new QWidget(splitter);
    auto* leftLayout = new QVBoxLayout(left);
    leftLayout->setContentsMargins(0, 0, 0, 0);
    lstRules_ = new QListWidget(left);
    lstRules_->setObjectName("lstRules");
    lstRules_->setProperty(kNoTranslate, true);
    // Filters go on both the list and its viewport: key presses arrive at the list and mouse
    // events at the viewport, and eventFilter tells them apart.
    lstRules_->viewport()->installEventFilter(this);
    lstRules_->installEventFilter(this);
    leftLayout->addWidget(lstRules_, 1);
    auto* moves = new QHBoxLayout;
    moveDown_ = new QPushButton("Move Down", left);
    moveDown_->setObjectName("btnMoveDown");
    moveUp_ = new QPushButton("Move Up", left);
    moveUp_->setObjectName("btnMoveUp");
    moves->addWidget(moveDown_);
    moves->addWidget(moveUp_);
    leftLayout->addLayout(moves);

    // Holds the rule detail; ShowRule hides it while no rule is selected.
    scroll_ = new QScrollArea(splitter);
    scroll_->setObjectName("scrRule");
    scroll_->setWidgetResizable(true);
    panRule_ = new QWidget;
    panRule_->setObjectName("panRule");
    auto* detail = new QVBoxLayout(panRule_);
    BuildRuleGroup(panRule_);
    BuildActionGroup(panRule_);
    detail->addStretch(1);
    scroll_->setWidget(panRule_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 3);
    // Starts at 170 and 520 pixels; any extra width is split 1:3 by the stretch factors.
    splitter->setSizes({170, 520});

    auto* buttons = new QHBoxLayout;
    auto* help = new QPushButton("&Help", this);
    help->setObjectName("btnRulesHelp");
    help->hide();
    save_ = new QPushButton("Save Rules", this);
    save_->setObjectName("btnSaveRules");
    // As the default button, Save is what Enter triggers.
    save_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("btnCancelRules");
    buttons->addWidget(help);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);

    // Auto-scroll for a right-button drag; DragMove starts it, and each tick checks whether it
    // should go on.
    scrollTimer_ = new QTimer(this);
    scrollTimer_->setInterval(50);
    connect(scrollTimer_, &QTimer::timeout, this, [this] {
        // Scrolls while the mouse stays still near an edge with the right button held.
        if (!(QApplication::mouseButtons() & Qt::RightButton) || QCursor::pos() != scrollPoint_) {
            scrollTimer_->stop();
            return;
        }
        const QPoint local = lstRules_->viewport()->mapFromGlobal(scrollPoint_);
        QScrollBar* bar = lstRules_->verticalScrollBar();
        // One step per tick: up while the cursor is within 10 px of the top, otherwise down. At 50
        // ms that is 20 steps a second.
        bar->setValue(bar->value() + (local.y() < 10 ? -1 : 1));
    });

    connect(save_, &QPushButton::clicked, this, [this] { SaveRules(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { CancelRules(); });
    // ShowRule disables Move Up on the first rule and Move Down on the last; MoveRule does nothing
    // when engine_.MoveRule refuses.
    connect(moveDown_, &QPushButton::clicked, this,
            [this] { MoveRule(SelectedRule(), SelectedRule() + 1); });
    connect(moveUp_, &QPushButton::clicked, this,
            [this] { MoveRule(SelectedRule(), SelectedRule() - 1); });
    // A click shows the rule; changes made with the keyboard are picked up on KeyRelease in
    // eventFilter.
    connect(lstRules_, &QListWidget::itemClicked, this, [this] { ShowRule(SelectedRule()); });
    // itemChanged fires for text changes as well as check toggles; this handler copies only the
    // check state into Enabled.
    connect(lstRules_, &QListWidget::itemChanged, this, [this](QListWidgetItem* item) {
        // Set while rows are added by code, so the check state set by AddListRow does not count as
        // an edit.
        if (filling_)
            return;
        const int i = lstRules_->row(item);
        // The row must still show the rule at that index (weak pointer compared with the
        // engine's), otherwise the change is ignored.
        if (i < 0 || i >= int(engine_.Rules.size()) || RuleOfRow(i) != engine_.Rules[size_t(i)].get())
            return;
        engine_.Rules[size_t(i)]->Enabled = item->checkState() == Qt::Checked;
        if (i == SelectedRule()) {
            // Blocked so the checkbox's toggled handler does not write back into the list.
            const QSignalBlocker block(chkRuleEnabled_);
            chkRuleEnabled_->setChecked(engine_.Rules[size_t(i)]->Enabled);
        }
        Edited();
    });

    // The destructor clears this again, so the shared object never calls into a page that is gone.
    shared_.fillRuleAccounts = [this] { FillRuleAccounts(); };
    // Save and Cancel start disabled; Edited enables them, and HasPendingEdits reads Save's state.
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    FillRuleAccounts();
    UpdateAreaList();
    // Nothing is selected yet, so ShowRules lists the rules and keeps the detail hidden; it
    // enables Save when the rules came from the old layout.
    ShowRules();
}

RulesPageWidget::~RulesPageWidget() {
    shared_.fillRuleAccounts = nullptr;
}

// Builds the name, enabled, new-only, account and operator controls, the condition grid with its
// overlay editor and the Add and Delete Row buttons, and connects each control so that it writes
// into the selected rule.
void RulesPageWidget::BuildRuleGroup(QWidget* parent) {
    auto* group = new QGroupBox("Rule", parent);
    group->setObjectName("grpRule");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(4);
    auto* nameLabel = new QLabel("&Name", group);
    edRuleName_ = new QLineEdit(group);
    edRuleName_->setObjectName("edRuleName");
    nameLabel->setBuddy(edRuleName_);
    chkRuleEnabled_ = new QCheckBox("&Enabled", group);
    chkRuleEnabled_->setObjectName("chkRuleEnabled");
    chkRuleNew_ = new QCheckBox("New Messages &Only", group);
    chkRuleNew_->setObjectName("chkRuleNew");
    auto* accountLabel = new QLabel("Acco&unt", group);
    cmbRuleAccount_ = new QComboBox(group);
    cmbRuleAccount_->setObjectName("cmbRuleAccount");
    accountLabel->setBuddy(cmbRuleAccount_);
    auto* neededLabel = new QLabel("Nee&ded", group);
    cmbRuleOperator_ = new QComboBox(group);
    cmbRuleOperator_->setObjectName("cmbRuleOperator");
    // The operator combo's index is cast to TRuleOperator when chosen, so the items follow the
    // enum's order.
    SetComboItems(cmbRuleOperator_, {"ANY Row", "ALL Rows"}, Tr());
    neededLabel->setBuddy(cmbRuleOperator_);
    grid->addWidget(nameLabel, 0, 0);
    grid->addWidget(edRuleName_, 0, 1, 1, 3);
    grid->addWidget(chkRuleEnabled_, 1, 1);
    grid->addWidget(chkRuleNew_, 1, 2, 1, 2);
    grid->addWidget(accountLabel, 2, 0);
    grid->addWidget(cmbRuleAccount_, 2, 1);
    grid->addWidget(neededLabel, 2, 2);
    grid->addWidget(cmbRuleOperator_, 2, 3);

    // Four columns (Area, Compare, Text, Not) whose cells are read-only; editing happens in
    // panRuleEdit_, which lies over the current row.
    grdRule_ = new QTableWidget(0, 4, group);
    grdRule_->setObjectName("grdRule");
    grdRule_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdRule_->setSelectionMode(QAbstractItemView::SingleSelection);
    grdRule_->setSelectionBehavior(QAbstractItemView::SelectItems);
    grdRule_->verticalHeader()->hide();
    grdRule_->verticalHeader()->setDefaultSectionSize(24);
    // Fixed at five 24-px rows plus 22 px for the header and frame, 142 px in all.
    grdRule_->setMinimumHeight(24 * 5 + 22);
    grdRule_->setMaximumHeight(24 * 5 + 22);
    // With the bar always present, the viewport width that LayoutRowEditor gives the panel does
    // not jump when rows are added.
    grdRule_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetupRuleGrid();
    grid->addWidget(grdRule_, 3, 0, 1, 4);

    // As a child of the viewport, the panel uses viewport coordinates, the same ones visualRect
    // returns in PlaceRowEditor.
    panRuleEdit_ = new QWidget(grdRule_->viewport());
    panRuleEdit_->setObjectName("panRuleEdit");
    panRuleEdit_->setAutoFillBackground(true);
    cmbRuleArea_ = new QComboBox(panRuleEdit_);
    cmbRuleArea_->setObjectName("cmbRuleArea");
    cmbRuleComp_ = new QComboBox(panRuleEdit_);
    cmbRuleComp_->setObjectName("cmbRuleComp");
    SetComboItems(cmbRuleComp_, kCompares, Tr());
    edRuleText_ = new QLineEdit(panRuleEdit_);
    edRuleText_->setObjectName("edRuleText");
    cmbRuleStatus_ = new QComboBox(panRuleEdit_);
    cmbRuleStatus_->setObjectName("cmbRuleStatus");
    SetComboItems(cmbRuleStatus_, kStatusWords, Tr());
    chkRuleNot_ = new QCheckBox(panRuleEdit_);
    chkRuleNot_->setObjectName("chkRuleNot");
    btnTestRegExpr_ = new QPushButton("Test", panRuleEdit_);
    btnTestRegExpr_->setObjectName("btnTestRegExpr");
    btnTestRegExpr_->setToolTip("Test the Reg Expr syntax");
    // ShowEditorControls shows the Test button only for Reg Expr, and the status picker only for
    // the Status area.
    btnTestRegExpr_->hide();
    cmbRuleStatus_->hide();

    auto* rowButtons = new QHBoxLayout;
    addRow_ = new QPushButton("Add Row", group);
    addRow_->setObjectName("btnAddRow");
    deleteRow_ = new QPushButton("Delete Row", group);
    deleteRow_->setObjectName("btnDeleteRow");
    rowButtons->addWidget(addRow_);
    rowButtons->addWidget(deleteRow_);
    rowButtons->addStretch(1);
    grid->addLayout(rowButtons, 4, 0, 1, 4);
    parent->layout()->addWidget(group);

    // The rule's fields.
    connect(edRuleName_, &QLineEdit::textEdited, this, [this](const QString& t) {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->Name = t.toStdString();
            // Blocked so the new row text does not reach the itemChanged handler.
            const QSignalBlocker block(lstRules_);
            lstRules_->item(SelectedRule())->setText(t);
            Edited();
        }
    });
    // toggled also fires from ShowRule's setChecked; the write then stores the value just read,
    // and Edited does nothing while filling_ is set.
    connect(chkRuleEnabled_, &QCheckBox::toggled, this, [this](bool on) {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->Enabled = on;
            const QSignalBlocker block(lstRules_);
            lstRules_->item(SelectedRule())->setCheckState(on ? Qt::Checked : Qt::Unchecked);
            Edited();
        }
    });
    connect(chkRuleNew_, &QCheckBox::toggled, this, [this](bool on) {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->New = on;
            Edited();
        }
    });
    // activated fires only on a user's pick. Index 0 is "All Accounts" and index n is account n,
    // as FillRuleAccounts lays them out.
    connect(cmbRuleAccount_, &QComboBox::activated, this, [this](int i) {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->Account = i;
            Edited();
        }
    });
    connect(cmbRuleOperator_, &QComboBox::activated, this, [this](int i) {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            // An index of -1 (no pick) is stored as operator 0.
            r->Operator = TRuleOperator(std::max(0, i));
            Edited();
        }
    });

    // The condition rows.
    connect(cmbRuleArea_, &QComboBox::activated, this, [this](int i) { AreaChosen(i); });
    connect(cmbRuleComp_, &QComboBox::activated, this, [this](int i) { CompareChosen(i); });
    // textChanged also fires on setText and clear, hence the filling_ guard; for a Status row the
    // status combo owns the text.
    connect(edRuleText_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_)
            return;
        TRuleRow* c = Condition();
        if (!c || c->Area == raStatus)
            return;
        c->Text = t.toStdString();
        SetCell(2, t);
        Edited();
    });
    connect(cmbRuleStatus_, &QComboBox::activated, this, [this](int i) {
        TRuleRow* c = Condition();
        if (!c)
            return;
        // The status is stored as its ordinal in decimal, so "Spam" (index 3) is stored as "3".
        c->Text = std::to_string(i);
        SetCell(2, cmbRuleStatus_->itemText(i));
        Edited();
    });
    connect(chkRuleNot_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        TRuleRow* c = Condition();
        if (!c)
            return;
        c->RuleNot = on;
        SetCell(3, NotMark(on));
        Edited();
    });
    connect(btnTestRegExpr_, &QPushButton::clicked, this,
            [this] { TestRegExpr(edRuleText_->text()); });
    // Moving the current cell, by click or by key, moves the editor to that row and focuses the
    // control of that column.
    connect(grdRule_, &QTableWidget::currentCellChanged, this, [this](int row, int column) {
        if (!filling_ && row >= 0)
            ShowRuleEdit(column, row);
    });
    // The editor follows scrolling; PlaceRowEditor hides it once its row leaves the view.
    connect(grdRule_->verticalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { PlaceRowEditor(); });
    grdRule_->viewport()->installEventFilter(this);
    connect(addRow_, &QPushButton::clicked, this, [this] {
        TRuleItem* r = Rule();
        if (!r)
            return;
        // A new row is a default TRuleRow, appended both to the rule and to the grid.
        r->Rows.push_back(TRuleRow{});
        const int row = grdRule_->rowCount();
        grdRule_->insertRow(row);
        FillGridRow(row);
        // The new row comes into view (the scroll range first takes it in).
        QMetaObject::invokeMethod(grdRule_, "updateGeometries", Qt::DirectConnection);
        grdRule_->scrollToItem(grdRule_->item(row, 0), QAbstractItemView::PositionAtBottom);
        ShowRuleEdit(0, row);
        Edited();
    });
    connect(deleteRow_, &QPushButton::clicked, this, [this] {
        TRuleItem* r = Rule();
        const int row = grdRule_->currentRow();
        // A rule keeps at least one condition, so its last row cannot be deleted.
        if (!r || r->Rows.size() < 2 || row < 0 || row >= int(r->Rows.size()))
            return;
        r->Rows.erase(r->Rows.begin() + row);
        grdRule_->removeRow(row);
        // Goes to the row that took its place, or to the new last row: deleting row 2 of rows 0–2
        // gives min(2, 1) = 1.
        ShowRuleEdit(0, std::min(row, grdRule_->rowCount() - 1));
        Edited();
    });
}

// Builds the action checkboxes. The sound and program fields show only while their box is checked,
// and the six yes/no actions are bound to TRuleItem's bool members through member pointers.
void RulesPageWidget::BuildActionGroup(QWidget* parent) {
    auto* group = new QGroupBox("Actions", parent);
    group->setObjectName("grpActions");
    auto* grid = new QGridLayout(group);
    grid->setHorizontalSpacing(4);
    auto check = [&](const char* caption, const char* name) {
        auto* c = new QCheckBox(caption, group);
        c->setObjectName(name);
        return c;
    };
    chkRuleWav_ = check("Play &Sound", "chkRuleWav");
    edRuleWav_ = new QLineEdit(group);
    edRuleWav_->setObjectName("edRuleWav");
    btnBrowseWav_ = new QToolButton(group);
    btnBrowseWav_->setObjectName("btnBrowseRuleWav");
    btnBrowseWav_->setText("...");
    btnTestWav_ = new QPushButton("Test", group);
    btnTestWav_->setObjectName("btnTestRuleWav");
    btnTestWav_->setToolTip("Test the sound file");
    chkRuleEXE_ = check("E&xecute File", "chkRuleEXE");
    edRuleEXE_ = new QLineEdit(group);
    edRuleEXE_->setObjectName("edRuleEXE");
    btnBrowseEXE_ = new QToolButton(group);
    btnBrowseEXE_->setObjectName("btnBrowseRuleEXE");
    btnBrowseEXE_->setText("...");
    chkRuleDelete_ = check("Delete &from server", "chkRuleDelete");
    chkRuleIgnore_ = check("Igno&re (don't notify)", "chkRuleIgnore");
    chkRuleImportant_ = check("Important (&Balloon Pop-up)", "chkRuleImportant");
    chkRuleLog_ = check("&Log Rule", "chkRuleLog");
    chkRuleSpam_ = check("&Mark as Spam", "chkRuleSpam");
    chkRuleProtect_ = check("&Protect against auto-delete", "chkRuleProtect");
    chkRuleTrayColor_ = check("Tray &Color", "chkRuleTrayColor");
    colRuleTray_ = new ColorList(group);
    colRuleTray_->setObjectName("colRuleTray");
    grid->addWidget(chkRuleWav_, 0, 0);
    grid->addWidget(edRuleWav_, 0, 1);
    grid->addWidget(btnBrowseWav_, 0, 2);
    grid->addWidget(btnTestWav_, 0, 3);
    grid->addWidget(chkRuleEXE_, 1, 0);
    grid->addWidget(edRuleEXE_, 1, 1);
    grid->addWidget(btnBrowseEXE_, 1, 2);
    grid->addWidget(chkRuleDelete_, 2, 0);
    grid->addWidget(chkRuleIgnore_, 2, 1);
    grid->addWidget(chkRuleImportant_, 3, 0);
    grid->addWidget(chkRuleLog_, 3, 1);
    grid->addWidget(chkRuleSpam_, 4, 0);
    grid->addWidget(chkRuleProtect_, 4, 1);
    grid->addWidget(chkRuleTrayColor_, 5, 0);
    grid->addWidget(colRuleTray_, 5, 1);
    grid->setColumnStretch(1, 1);
    parent->layout()->addWidget(group);

    // Toggling clears the path, and clear's textChanged then stores an empty Wav, which is how
    // ShowRule reads "no sound"; it also shows or hides the sound fields.
    connect(chkRuleWav_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        edRuleWav_->clear();
        for (QWidget* w : {static_cast<QWidget*>(edRuleWav_), static_cast<QWidget*>(btnBrowseWav_),
                           static_cast<QWidget*>(btnTestWav_)})
            w->setVisible(on);
    });
    connect(edRuleWav_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_)
            return;
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->Wav = t.toStdString();
            Edited();
        }
    });
    connect(btnBrowseWav_, &QToolButton::clicked, this, [this] {
        // Starts from the current path and the program folder; an empty result means the dialog
        // was cancelled and the field is kept.
        const QString file = BrowseSound(this, Tr(), edRuleWav_->text(), engine_.ProgramFolder);
        if (!file.isEmpty())
            edRuleWav_->setText(file);
    });
    connect(btnTestWav_, &QPushButton::clicked, this,
            [this] { services_.Player().PlayWav(edRuleWav_->text().toStdString()); });
    // Works like the sound box: unchecking empties EXE through the clear below.
    connect(chkRuleEXE_, &QCheckBox::toggled, this, [this](bool on) {
        if (filling_)
            return;
        edRuleEXE_->clear();
        edRuleEXE_->setVisible(on);
        btnBrowseEXE_->setVisible(on);
    });
    connect(edRuleEXE_, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (filling_)
            return;
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->EXE = t.toStdString();
            Edited();
        }
    });
    connect(btnBrowseEXE_, &QToolButton::clicked, this, [this] {
        const QString file = BrowseProgram(this, Tr(), edRuleEXE_->text());
        if (!file.isEmpty())
            edRuleEXE_->setText(file);
    });
    // Pairs each checkbox with the TRuleItem member it sets; the single handler below writes
    // through r->*field.
    const std::pair<QCheckBox*, bool TRuleItem::*> flags[] = {
        {chkRuleDelete_, &TRuleItem::Delete},       {chkRuleIgnore_, &TRuleItem::Ignore},
        {chkRuleImportant_, &TRuleItem::Important}, {chkRuleLog_, &TRuleItem::Log},
        {chkRuleSpam_, &TRuleItem::Spam},           {chkRuleProtect_, &TRuleItem::Protect}};
    for (auto [box, field] : flags)
        connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
            if (filling_)
                return;
            EnableRuleButtons();
            if (TRuleItem* r = Rule()) {
                r->*field = on;
                Edited();
            }
        });
    // The color list follows the box even while filling; unchecking stores kNoColor, which
    // ShowRule reads as "no tray color".
    connect(chkRuleTrayColor_, &QCheckBox::toggled, this, [this](bool on) {
        colRuleTray_->setVisible(on);
        if (filling_)
            return;
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->TrayColor = on ? colRuleTray_->color() : kNoColor;
            Edited();
        }
    });
    // activated fires only on a user's pick, not on ShowRule's setColor.
    connect(colRuleTray_, &QComboBox::activated, this, [this] {
        EnableRuleButtons();
        if (TRuleItem* r = Rule()) {
            r->TrayColor = colRuleTray_->color();
            Edited();
        }
    });
}

// ------------------------------------------------------------ state

bool RulesPageWidget::HasPendingEdits() const {
    // An enabled Save button is what marks unsaved edits.
    return save_->isEnabled();
}

int RulesPageWidget::SelectedRule() const {
    const int row = lstRules_->currentRow();
    // A row edits only the rule it shows.
    return row >= 0 && row < int(engine_.Rules.size()) && lstRules_->currentItem() &&
                   lstRules_->currentItem()->isSelected() &&
                   RuleOfRow(row) == engine_.Rules[size_t(row)].get()
               ? row
               : -1;
}

// The rule a row points at, or null for a missing row or a weak pointer that has expired.
const TRuleItem* RulesPageWidget::RuleOfRow(int row) const {
    const QListWidgetItem* item = lstRules_->item(row);
    return item ? item->data(Qt::UserRole).value<std::weak_ptr<TRuleItem>>().lock().get() : nullptr;
}

bool RulesPageWidget::CanDelete() const {
    return SelectedRule() >= 0;
}

TRuleItem* RulesPageWidget::Rule() const {
    const int i = SelectedRule();
    return i < 0 ? nullptr : engine_.Rules[size_t(i)].get();
}

// The condition under the grid's current row of the selected rule, or null when either is missing
// or out of range.
TRuleRow* RulesPageWidget::Condition() const {
    TRuleItem* r = Rule();
    const int row = grdRule_->currentRow();
    if (!r || row < 0 || row >= int(r->Rows.size()))
        return nullptr;
    return &r->Rows[size_t(row)];
}

// Enables Save and Cancel; this does nothing while controls are being filled.
void RulesPageWidget::Edited() {
    if (filling_)
        return;
    save_->setEnabled(true);
    cancel_->setEnabled(true);
}

void RulesPageWidget::EnableRuleButtons() {
    // An edit of a shown rule counts; filling the controls does not.
    if (!filling_ && Rule())
        Edited();
}

// Appends a checkable row named after the rule; it holds only a weak pointer, so the list never
// keeps a rule alive.
void RulesPageWidget::AddListRow(const TRuleItemPtr& rule) {
    auto* item = new QListWidgetItem(QString::fromStdString(rule->Name), lstRules_);
    item->setData(Qt::UserRole, QVariant::fromValue(std::weak_ptr<TRuleItem>(rule)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(rule->Enabled ? Qt::Checked : Qt::Unchecked);
}

// Rebuilds the combo with signals blocked: "All Accounts" at 0, then accounts 1..NumAccounts at
// their own numbers. The old index stays if it still fits, so index 3 with two accounts (count 3)
// becomes -1.
void RulesPageWidget::FillRuleAccounts() {
    const int index = cmbRuleAccount_->currentIndex();
    const QSignalBlocker block(cmbRuleAccount_);
    cmbRuleAccount_->clear();
    AddComboItem(cmbRuleAccount_, "All Accounts", Tr());
    for (int n = 1; n <= engine_.NumAccounts(); ++n)
        cmbRuleAccount_->addItem(QString::fromStdString(engine_.Accounts.Get(n)->Name));
    cmbRuleAccount_->setCurrentIndex(index < cmbRuleAccount_->count() ? index : -1);
}

// Body is added only while bodies are fetched. The old index stays if it is still present, so a
// Body row (index 8) shows a blank area while body fetching is off.
void RulesPageWidget::UpdateAreaList() {
    QStringList areas = kAreas;
    if (engine_.Options.GetBody)
        areas << "Body";
    const int index = cmbRuleArea_->currentIndex();
    SetComboItems(cmbRuleArea_, areas, Tr());
    cmbRuleArea_->setCurrentIndex(index < cmbRuleArea_->count() ? index : -1);
}

// Settings on other pages may have changed accounts or body fetching, so both lists are rebuilt
// when the page is shown.
void RulesPageWidget::Activated() {
    UpdateAreaList();
    FillRuleAccounts();
}

// The argument goes unused; FillGridRow translates through Tr() itself.
void RulesPageWidget::TranslateItems(const TrFn&) {
    // The grid shows translated words of the shown rule.
    if (Rule())
        for (int row = 0; row < grdRule_->rowCount(); ++row)
            FillGridRow(row);
}

// ------------------------------------------------------------ display

void RulesPageWidget::SetupRuleGrid() {
    // Header captions come through the current translation, and widths follow the current area and
    // compare words.
    const TrFn tr = Tr();
    const char* const heads[] = {"Area", "Compare", "Text", "Not"};
    // The area and compare columns also fit their words in this font and language.
    auto widest = [this](const QComboBox* combo) {
        int w = 0;
        for (int i = 0; combo && i < combo->count(); ++i)
            w = std::max(w, grdRule_->fontMetrics().horizontalAdvance(combo->itemText(i)) + 30);
        return w;
    };
    // For example, if the longest area word is 100 px wide, column 0 gets max(91, 130) = 130.
    const int widths[] = {std::max(kColWidths[0], widest(cmbRuleArea_)),
                          std::max(kColWidths[1], widest(cmbRuleComp_)), kColWidths[2], kColWidths[3]};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(ui::Tr(tr, heads[c]));
        grdRule_->setHorizontalHeaderItem(c, item);
        grdRule_->setColumnWidth(c, widths[c]);
    }
    grdRule_->horizontalHeader()->setFixedHeight(19);
    grdRule_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
}

// Writes one condition's four cells, creating any items that are missing; it does nothing when no
// rule is shown or the row is out of range.
void RulesPageWidget::FillGridRow(int row) {
    TRuleItem* r = Rule();
    if (!r || row < 0 || row >= int(r->Rows.size()))
        return;
    const TRuleRow& c = r->Rows[size_t(row)];
    const TrFn tr = Tr();
    QString text = QString::fromStdString(c.Text);
    if (c.Area == raStatus) {
        // Only the number's low 8 bits are used as the status ordinal, so "4" shows "Important";
        // non-numeric or out-of-range text leaves the cell empty.
        const auto n = StrToIntOpt(c.Text);
        const int s = n ? int(*n & 0xFF) : -1;
        text = s >= 0 && s < kStatusWords.size() ? ui::Tr(tr, kStatusWords[s].toStdString())
                                                 : QString();
    }
    // Any area ordinal past kAreas shows as Body.
    const QString area = c.Area < kAreas.size() ? kAreas[c.Area] : QString("Body");
    const QString cells[] = {
        ui::Tr(tr, area.toStdString()),
        c.Compare < kCompares.size() ? ui::Tr(tr, kCompares[c.Compare].toStdString()) : QString(),
        text, NotMark(c.RuleNot)};
    for (int col = 0; col < 4; ++col) {
        QTableWidgetItem* item = grdRule_->item(row, col);
        if (!item)
            grdRule_->setItem(row, col, item = new QTableWidgetItem);
        item->setText(cells[col]);
    }
}

// Sets one column of the current row, creating the item if needed; with no current row it does
// nothing.
void RulesPageWidget::SetCell(int column, const QString& text) {
    const int row = grdRule_->currentRow();
    if (row < 0)
        return;
    QTableWidgetItem* item = grdRule_->item(row, column);
    if (!item)
        grdRule_->setItem(row, column, item = new QTableWidgetItem);
    item->setText(text);
}

// Fills every control from the rule under filling_, hides the detail for an index out of range,
// and sets which move buttons apply.
void RulesPageWidget::ShowRule(int selected) {
    filling_ = true;
    const bool any = selected >= 0 && selected < int(engine_.Rules.size());
    scroll_->setVisible(any);
    moveUp_->setEnabled(any && selected > 0);
    moveDown_->setEnabled(any && selected < int(engine_.Rules.size()) - 1);
    if (!any) {
        filling_ = false;
        return;
    }
    {
        // The current row is set without list signals; the caller already deals with the change.
        const QSignalBlocker block(lstRules_);
        lstRules_->setCurrentRow(selected);
    }
    const TRuleItem& r = *engine_.Rules[size_t(selected)];
    // Rerun so the column widths follow the current language and area list.
    SetupRuleGrid();
    edRuleName_->setText(QString::fromStdString(r.Name));
    chkRuleEnabled_->setChecked(r.Enabled);
    chkRuleNew_->setChecked(r.New);
    // An account number beyond the combo's items shows a blank account.
    cmbRuleAccount_->setCurrentIndex(r.Account < cmbRuleAccount_->count() ? r.Account : -1);
    cmbRuleOperator_->setCurrentIndex(r.Operator);
    grdRule_->clearContents();
    grdRule_->setRowCount(int(r.Rows.size()));
    for (int row = 0; row < int(r.Rows.size()); ++row)
        FillGridRow(row);
    // The toggled handlers return early while filling_ is set, so the fields' visibility is set
    // here from whether the paths are empty.
    chkRuleWav_->setChecked(!r.Wav.empty());
    edRuleWav_->setText(QString::fromStdString(r.Wav));
    for (QWidget* w : {static_cast<QWidget*>(edRuleWav_), static_cast<QWidget*>(btnBrowseWav_),
                       static_cast<QWidget*>(btnTestWav_)})
        w->setVisible(!r.Wav.empty());
    chkRuleEXE_->setChecked(!r.EXE.empty());
    edRuleEXE_->setText(QString::fromStdString(r.EXE));
    edRuleEXE_->setVisible(!r.EXE.empty());
    btnBrowseEXE_->setVisible(!r.EXE.empty());
    chkRuleDelete_->setChecked(r.Delete);
    chkRuleIgnore_->setChecked(r.Ignore);
    chkRuleImportant_->setChecked(r.Important);
    chkRuleLog_->setChecked(r.Log);
    chkRuleSpam_->setChecked(r.Spam);
    chkRuleProtect_->setChecked(r.Protect);
    chkRuleTrayColor_->setChecked(r.TrayColor != kNoColor);
    colRuleTray_->setVisible(r.TrayColor != kNoColor);
    if (r.TrayColor != kNoColor)
        colRuleTray_->setColor(r.TrayColor);
    // Cleared before ShowRuleEdit, which sets filling_ itself; the editor goes to the first row,
    // or is hidden when the rule has no rows.
    filling_ = false;
    ShowRuleEdit(0, r.Rows.empty() ? -1 : 0);
}

// Puts the editor on a condition row and loads the row's values into it; it hides the editor for a
// row out of range or when no rule is selected.
void RulesPageWidget::ShowRuleEdit(int column, int row) {
    TRuleItem* r = Rule();
    if (!r || row < 0 || row >= int(r->Rows.size())) {
        panRuleEdit_->hide();
        return;
    }
    filling_ = true;
    {
        // Blocked so setting the cell does not re-enter this method through currentCellChanged.
        const QSignalBlocker block(grdRule_);
        grdRule_->setCurrentCell(row, std::max(0, column));
    }
    const TRuleRow& c = r->Rows[size_t(row)];
    // Body, when it is not in the combo, shows as no area.
    cmbRuleArea_->setCurrentIndex(c.Area < cmbRuleArea_->count() ? c.Area : -1);
    cmbRuleComp_->setCurrentIndex(c.Compare);
    chkRuleNot_->setChecked(c.RuleNot);
    if (c.Area == raStatus) {
        const auto n = StrToIntOpt(c.Text);
        // The same low-8-bit reading that FillGridRow uses.
        cmbRuleStatus_->setCurrentIndex(n ? int(*n & 0xFF) : -1);
    } else {
        edRuleText_->setText(QString::fromStdString(c.Text));
    }
    ShowEditorControls();
    filling_ = false;
    PlaceRowEditor();
    QWidget* focus[] = {cmbRuleArea_, cmbRuleComp_,
                        c.Area == raStatus ? static_cast<QWidget*>(cmbRuleStatus_) : edRuleText_,
                        chkRuleNot_};
    // Focus moves only while the page is shown; the column picks the control (0 area, 1 compare, 2
    // text or status, 3 Not), clamped to that range.
    if (isVisible())
        focus[std::clamp(column, 0, 3)]->setFocus();
}

// For Status the status picker replaces the text field and the compare is locked (AreaChosen sets
// Equals); Empty disables the text, and Test shows only for Reg Expr.
void RulesPageWidget::ShowEditorControls() {
    const bool status = cmbRuleArea_->currentIndex() == kStatusArea;
    cmbRuleStatus_->setVisible(status);
    edRuleText_->setVisible(!status);
    cmbRuleComp_->setEnabled(!status);
    edRuleText_->setEnabled(cmbRuleComp_->currentIndex() != kEmptyCompare);
    btnTestRegExpr_->setVisible(!status && cmbRuleComp_->currentIndex() == kRegExprCompare);
    LayoutRowEditor();
}

// Lines the controls up with the grid's columns at the panel's top; the panel is one row high and
// as wide as the viewport.
void RulesPageWidget::LayoutRowEditor() {
    QHeaderView* h = grdRule_->horizontalHeader();
    const int rowHeight = grdRule_->verticalHeader()->defaultSectionSize();
    const int x0 = h->sectionViewportPosition(0), x1 = h->sectionViewportPosition(1),
              x2 = h->sectionViewportPosition(2);
    const int w0 = h->sectionSize(0), w1 = h->sectionSize(1), w2 = h->sectionSize(2);
    cmbRuleArea_->setGeometry(x0, 0, w0, rowHeight);
    cmbRuleComp_->setGeometry(x1, 0, w1, rowHeight);
    const int testWidth = 40;
    // With Test shown the text gets w2 - 39, so a 141-px column gives text 102 px and Test 39 px
    // right after it; without it the text gets w2 + 2 = 143.
    const int textWidth = btnTestRegExpr_->isVisible() ? w2 - testWidth + 1 : w2 + 2;
    edRuleText_->setGeometry(x2, 0, textWidth, rowHeight);
    cmbRuleStatus_->setGeometry(x2, 0, textWidth, rowHeight);
    btnTestRegExpr_->setGeometry(x2 + textWidth, 0, testWidth - 1, rowHeight);
    // The Not box sits 8 px into the Not column (x2 + w2) and is 20 px wide.
    chkRuleNot_->setGeometry(x2 + w2 + 8, 0, 20, rowHeight);
    panRuleEdit_->resize(std::max(0, grdRule_->viewport()->width()), rowHeight);
}

void RulesPageWidget::PlaceRowEditor() {
    const int row = grdRule_->currentRow();
    if (!Rule() || row < 0) {
        panRuleEdit_->hide();
        return;
    }
    // The row's rectangle in viewport coordinates, which are the panel's own coordinates.
    const QRect rect = grdRule_->visualRect(grdRule_->model()->index(row, 0));
    // A row scrolled (partly) out of the grid has no editor over it.
    if (rect.top() < 0 || rect.bottom() > grdRule_->viewport()->height()) {
        panRuleEdit_->hide();
        return;
    }
    LayoutRowEditor();
    panRuleEdit_->move(0, rect.top());
    panRuleEdit_->show();
    panRuleEdit_->raise();
}

// The grid's geometry may change with the page, so the editor is placed again.
void RulesPageWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceRowEditor();
}

// ------------------------------------------------------------ editing

void RulesPageWidget::AreaChosen(int index) {
    TRuleRow* c = Condition();
    if (!c || index < 0)
        return;
    c->Area = TRuleArea(index);
    SetCell(0, cmbRuleArea_->itemText(index));
    if (index == kStatusArea) {
        cmbRuleComp_->setCurrentIndex(rcEquals);
        c->Compare = rcEquals;
        SetCell(1, cmbRuleComp_->itemText(rcEquals));
        if (cmbRuleStatus_->currentIndex() < 0)
            cmbRuleStatus_->setCurrentIndex(0);
        c->Text = std::to_string(cmbRuleStatus_->currentIndex());
        SetCell(2, cmbRuleStatus_->currentText());
    } else {
        c->Text = edRuleText_->text().toStdString();
        SetCell(2, edRuleText_->text());
    }
    ShowEditorControls();
    Edited();
}

void RulesPageWidget::CompareChosen(int index) {
    TRuleRow* c = Condition();
    if (!c || index < 0)
        return;
    c->Compare = TRuleCompare(index);
    SetCell(1, cmbRuleComp_->itemText(index));
    // clear raises textChanged with filling_ off, which stores an empty Text in the condition.
    if (index == kEmptyCompare)
        edRuleText_->clear(); // the condition's text goes with it
    ShowEditorControls();
    Edited();
}

// Shows "OK" when SyntaxError returns empty; otherwise it shows the message after its first ": ",
// so "abc: def" shows "def", or the whole message when there is no ": ".
void RulesPageWidget::TestRegExpr(const QString& text) {
    const std::string error = RegexCache::SyntaxError(text.toStdString());
    if (error.empty()) {
        platform::showMessage(MessageKind::Information, Tr()("Regular Expression Syntax OK"));
        return;
    }
    const size_t colon = error.find(": ");
    platform::showMessage(MessageKind::Error,
                          colon == std::string::npos ? error : error.substr(colon + 2));
}

// ------------------------------------------------------------ commands

void RulesPageWidget::AddRule() {
    // The engine makes a rule named with the translated "Rule"; one empty condition is added so
    // the grid has a row to edit.
    TRuleItemPtr r = engine_.AddRule(Tr()("Rule"));
    r->Rows.push_back(TRuleRow{});
    // Set around AddListRow so the new row's check state does not count as an edit; Edited at the
    // end marks the addition instead.
    filling_ = true;
    AddListRow(r);
    filling_ = false;
    lstRules_->setCurrentRow(lstRules_->count() - 1);
    ShowRule(lstRules_->count() - 1);
    edRuleName_->selectAll();
    if (isVisible())
        edRuleName_->setFocus();
    Edited();
}

// Asks for confirmation, removes the rule from the engine and its row from the list with signals
// blocked, then shows the neighbouring rule.
void RulesPageWidget::DeleteRule() {
    const int i = SelectedRule();
    if (i < 0) {
        platform::showMessage(MessageKind::Error, Tr()("No rule selected"));
    } else if (platform::showMessage(MessageKind::Confirmation,
                                     Tr()("Delete Rule:") + " " + engine_.Rules[size_t(i)]->Name +
                                         "\r\n" + Tr()("Are you sure?")) == MessageAnswer::Yes) {
        engine_.DeleteRule(i);
        {
            const QSignalBlocker block(lstRules_);
            delete lstRules_->takeItem(i);
        }
        // Keeps the same index, or the new last one: deleting index 4 of 5 selects 3, and deleting
        // the only rule gives -1, which hides the detail.
        const int next = std::min(i, lstRules_->count() - 1);
        if (next >= 0)
            lstRules_->setCurrentRow(next);
        ShowRule(next);
    }
    save_->setEnabled(true);
    cancel_->setEnabled(true);
}

// The engine moves first, and the list item moves only when it agrees, keeping list row i in step
// with Rules[i].
void RulesPageWidget::MoveRule(int from, int to) {
    if (!engine_.MoveRule(from, to))
        return;
    {
        const QSignalBlocker block(lstRules_);
        QListWidgetItem* item = lstRules_->takeItem(from);
        lstRules_->insertItem(to, item);
        lstRules_->setCurrentRow(to);
    }
    ShowRule(to);
    Edited();
}

// A non-native dialog picks one existing file; the bracket pattern matches .ini in any letter
// case.
void RulesPageWidget::ImportRules() {
    QFileDialog dialog(this, ui::Tr(Tr(), "Open"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(ui::Tr(Tr(), "INI Files") + " (*.[iI][nN][iI])");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    ImportRulesFrom(dialog.selectedFiles().first().toStdString());
}

// Appends the file's rules after the current ones, asking first when any of them would start
// programs.
void RulesPageWidget::ImportRulesFrom(const std::string& path) {
    std::vector<TRuleItemPtr> rules = ReadRulesFile(path);
    if (rules.empty())
        return;
    // A rule file from elsewhere may start programs: the user sees which first.
    const std::vector<std::string> programs = ProgramsOf(rules);
    if (!programs.empty()) {
        std::string text = Tr()("The imported rules would start these programs:") + "\r\n";
        for (const std::string& p : programs)
            text += p + "\r\n";
        text += Tr()("Import the rules?");
        if (platform::showMessage(MessageKind::Confirmation, text) != MessageAnswer::Yes)
            return;
    }
    filling_ = true;
    // Each row is added before the pointer is moved into engine_.Rules, since AddListRow takes its
    // weak pointer from r while r still owns the rule.
    for (TRuleItemPtr& r : rules) {
        AddListRow(r);
        engine_.Rules.push_back(std::move(r));
    }
    filling_ = false;
    Edited();
}

void RulesPageWidget::SaveRules() {
    // A rule that every message meets acts on all mail (with "Delete from
    // server" it deletes it): it is saved enabled only when the user says so.
    std::vector<int> everyMessage;
    std::string names;
    for (size_t i = 0; i < engine_.Rules.size(); ++i)
        if (engine_.Rules[i]->Enabled && MatchesEveryMessage(*engine_.Rules[i])) {
            everyMessage.push_back(int(i));
            names += engine_.Rules[i]->Name + "\r\n";
        }
    platform::MessageRequest ask;
    ask.kind = MessageKind::Confirmation;
    ask.text = Tr()("These rules match every message:") + "\r\n" + names +
               Tr()("Save them enabled? (No saves them disabled.)");
    // Sets No as the default answer.
    ask.defaultNo = true;  // Enter keeps the mail on the server
    // Asks only when some enabled rule matches every message; any answer but Yes disables those
    // rules in the engine and in the list.
    if (!everyMessage.empty() && platform::showMessage(ask) != MessageAnswer::Yes) {
        for (int i : everyMessage) {
            engine_.Rules[size_t(i)]->Enabled = false;
            // Only list rows that still show that rule are unchecked.
            if (RuleOfRow(i) == engine_.Rules[size_t(i)].get()) {
                const QSignalBlocker block(lstRules_);
                lstRules_->item(i)->setCheckState(Qt::Unchecked);
            }
        }
        // Refreshes the detail so the Enabled box shows the change.
        ShowRule(SelectedRule());
    }
    // On failure the method returns with Save and Cancel still enabled, so the edits stay pending;
    // RulesFromOldFormat is cleared only after a save succeeds.
    try {
        engine_.SaveRulesINI();
    } catch (const std::exception& e) {
        platform::showMessage(MessageKind::Error,
                              std::string(e.what()) + "\r\n" +
                                  Tr()("The rules were not saved; the file stays as it was."));
        return;
    }
    engine_.RulesFromOldFormat = false;
    save_->setEnabled(false);
    cancel_->setEnabled(false);
}

// Rereads the rules from the rule file and the INI file and restores the old-format flag. Clearing
// the selection makes ShowRules select nothing, so the detail is hidden.
void RulesPageWidget::CancelRules() {
    LoadedRules loaded = LoadRules(engine_.RuleName, engine_.IniName);
    engine_.Rules = loaded.Rules;
    engine_.RulesFromOldFormat = loaded.OldFormat;
    save_->setEnabled(false);
    cancel_->setEnabled(false);
    lstRules_->clearSelection();
    ShowRules();
}

// Rebuilds the list under filling_ and selects the previously shown rule again by pointer, if
// engine_.Rules still holds it.
void RulesPageWidget::ShowRules() {
    const TRuleItem* selected = Rule();
    filling_ = true;
    lstRules_->clear();
    int keep = -1;
    for (const TRuleItemPtr& r : engine_.Rules) {
        if (r.get() == selected)
            keep = lstRules_->count();
        AddListRow(r);
    }
    filling_ = false;
    if (keep >= 0)
        lstRules_->setCurrentRow(keep);
    ShowRule(keep);
    // Rules read from the old layout are to be saved into their new file.
    if (engine_.RulesFromOldFormat) {
        save_->setEnabled(true);
        cancel_->setEnabled(true);
    }
}

// ------------------------------------------------------------ list events

void RulesPageWidget::DragMove(const QPoint& pos) {
    QWidget* vp = lstRules_->viewport();
    if (pos.y() < 10 || pos.y() > vp->height() - 10) {
        scrollPoint_ = vp->mapToGlobal(pos);
        if (!scrollTimer_->isActive())
            scrollTimer_->start();
    }
}

// Handles Delete and key releases in the list, resizes of the grid's viewport, and right-button
// drags that reorder rules in the list's viewport.
bool RulesPageWidget::eventFilter(QObject* watched, QEvent* event) {
    if (watched == lstRules_ && event->type() == QEvent::KeyPress) {
        // Delete asks and then deletes the selected rule; the key is consumed.
        if (static_cast<QKeyEvent*>(event)->key() == Qt::Key_Delete) {
            DeleteRule();
            return true;
        }
    }
    // After arrow keys and similar, the detail shows the rule now selected.
    if (watched == lstRules_ && event->type() == QEvent::KeyRelease)
        ShowRule(SelectedRule());
    if (grdRule_ && watched == grdRule_->viewport() && event->type() == QEvent::Resize)
        PlaceRowEditor();
    // Only the list viewport's mouse events go on to the drag handling below.
    if (watched != lstRules_->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Left and other buttons, and any press while an override cursor is set, get the list's
        // normal handling.
        if (e->button() != Qt::RightButton || QApplication::overrideCursor())
            break;
        const QPoint pos = e->position().toPoint();
        if (QListWidgetItem* item = lstRules_->itemAt(pos)) {
            lstRules_->setCurrentItem(item);
            ShowRule(lstRules_->row(item));
        }
        rightDown_ = true;
        dragging_ = false;
        dragStart_ = pos;
        // A right press selects the row under the cursor and arms a drag; it is consumed so the
        // list does not act on it.
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!rightDown_)
            break;
        const QPoint pos = e->position().toPoint();
        // A drag starts after 12 px of Manhattan distance, so a move of (5, 8) = 13 starts it.
        if (!dragging_ && (pos - dragStart_).manhattanLength() >= 12)
            dragging_ = true;
        if (dragging_)
            DragMove(pos);
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::RightButton || !rightDown_)
            break;
        rightDown_ = false;
        scrollTimer_->stop();
        // A right click without a drag only selects.
        if (!dragging_)
            return true;
        dragging_ = false;
        const QListWidgetItem* target = lstRules_->itemAt(e->position().toPoint());
        // The rule being dragged is the one selected at the press.
        const int from = SelectedRule();
        // Below the last row: to the end.
        const int to = target ? lstRules_->row(target) : lstRules_->count() - 1;
        if (from >= 0)
            MoveRule(from, to);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace telvo::notifier::ui
