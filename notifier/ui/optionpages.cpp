/*
 * Builds the pages of the options dialog, keeps each control in step with the engine's
 * TOptionsRecord, and converts hot-keys between QKeySequence and the integer codes stored in the
 * options. Each page is an OptionFrame: Load fills the controls with Options.Busy set, and every
 * later user edit goes through Changed, which writes all of the page's controls back with
 * StoreControls and then calls the context's changed callback. Most check-box and number pages
 * come from OptionRows tables that TableFrame turns into widgets. Pages with their own controls
 * (interval, defaults, time window, hot-keys, white/black lists) are separate frames, and
 * CreateOptionFrame picks one by page number. The browse helpers at the end open the file dialogs
 * used by the defaults page.
 */
#include "notifier/ui/optionpages.h"

#include "common/datetime.h"
#include "common/text.h"
#include "notifier/engine.h"
#include "notifier/languages.h"
#include "notifier/ui/pages.h"
#include "notifier/ui/pluginspage.h"
#include "notifier/ui/sound.h"
#include "notifier/utils.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeySequenceEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSplitter>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <map>

namespace telvo::notifier::ui {

namespace {

// Turns a pointer to an int32_t member into a plain function returning a reference, so a table row
// can point at any numeric option. Example: Field<&O::TimeOut>(o) is o.TimeOut.
template <int32_t TOptionsRecord::*M> int32_t& Field(TOptionsRecord& o) {
    return o.*M;
}

// Returns the parsed number only when it parses and fits in 32 bits. Anything else gives the
// caller's `unreadable` value, for example 120 for the connection time-out row.
int ReadInt(const QString& text, int unreadable) {
    auto v = StrToIntOpt(text.toStdString());
    return v && *v >= INT32_MIN && *v <= INT32_MAX ? int(*v) : unreadable;
}

// Holds the options busy while a page fills its controls, so that the
// fill is no edit.
class BusyScope {
public:
    // Saves the earlier Busy flag and restores it on destruction rather than clearing it, so
    // nested scopes (Load inside a busy TranslateItems, say) leave Busy set until the outermost
    // one ends.
    explicit BusyScope(TOptionsRecord& o) : o_(o), was_(o.Busy) { o_.Busy = true; }
    ~BusyScope() { o_.Busy = was_; }

private:
    TOptionsRecord& o_;
    bool was_;
};

QLabel* MakeLabel(const char* text, QWidget* parent, const char* name = nullptr) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    if (name)
        l->setObjectName(name);
    return l;
}

// Fields are only as wide as their numbers need.
QLineEdit* MakeNumberField(QWidget* parent, const QString& name) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setFixedWidth(60);
    return e;
}

} // namespace

// ------------------------------------------------------------ frame base

OptionFrame::OptionFrame(OptionsContext& ctx, QWidget* parent) : QWidget(parent), ctx_(ctx) {}

// While Busy is set, the signals that setting the controls fires reach Changed and are ignored, so
// loading never writes back or calls the changed callback.
void OptionFrame::Load() {
    BusyScope busy(ctx_.engine.Options);
    LoadControls();
}

// Stores every control of the page, not only the one that changed. A user edit therefore leaves
// the whole page's options in step with the controls before the callback runs.
void OptionFrame::Changed() {
    if (ctx_.engine.Options.Busy)
        return;
    StoreControls();
    if (ctx_.changed)
        ctx_.changed();
}

// ------------------------------------------------------------ tables

const std::vector<OptionRow>& OptionRows(int page) {
    using O = TOptionsRecord;
    using K = RowKind;
    // The empty table is returned for pages that have no entry. Both it and the map are function
    // statics, so TableFrame can keep a reference to the rows for the life of the program.
    static const std::vector<OptionRow> none;
    // Each row names its kind, the object name, caption, unit, tooltip, field tooltip, a bool
    // member (flag), a number accessor, a string member (text), the fallback for unreadable input,
    // the value filled in when a check-box turns on, the check-box it depends on (enabledBy) and
    // combo items. In this table, chkTopLines fills 50 when checked, and FirstWait, chkGetBodySize
    // and chkGetBodyLines depend on other boxes.
    static const std::map<int, std::vector<OptionRow>> tables = {
        {optGeneralOptions,
         {
             {K::Check, "chkStartUp", "Check for New Mail on Start&up", nullptr,
              "Immediately check for mail when TelvoPop starts.", nullptr, &O::StartUp},
             {K::Number, "FirstWait", "First Wait", "seconds", nullptr,
              "When starting TelvoPop, first wait a few seconds\r\nbefore checking for mail.",
              nullptr, &Field<&O::FirstWait>, nullptr, 0, 0, "chkStartUp"},
             {K::Check, "chkMinimized", "Start &Minimized", nullptr,
              "TelvoPop will startup in minimized state.\r\nThus the window will be hidden and "
              "only the "
              "trayicon\r\nwill be visible.",
              nullptr, &O::Minimized},
             {K::Check, "chkAnimated", "&Animated Tray Icon", nullptr,
              "Animate the Tray Icon when you receive new mail.\r\nThis will produce a flashing "
              "indicator "
              "instead of the normal static one.",
              nullptr, &O::Animated},
             {K::Check, "chkRotateIcon", "&Rotate Icon for each Account", nullptr,
              "Rotate Icon to show messages in each account", nullptr, &O::RotateIcon},
             {K::Check, "chkResetTray", "Reset Mail Count in Tra&y when Viewing", nullptr,
              "Reset the Tray Icon message count when you view the TelvoPop\r\nwindow.  When new "
              "mail "
              "arrives only the new count since last \r\nview will be shown.",
              nullptr, &O::ResetTray},
             {K::Check, "chkBalloon", "Info &Balloon on Notification", nullptr,
              "Show Info Balloon or Advanced Info when new mail arrives.", nullptr, &O::Balloon},
             {K::Check, "chkShowForm", "Show Window on &Notification", nullptr,
              "Show the TelvoPop window when new mail arrives.", nullptr, &O::ShowForm},
             {K::Check, "chkDeleteNextCheck", "Delete Mail only on Next Check", nullptr,
              "When deleting mail they will get marked for deletion\r\nand only physically deleted "
              "when "
              "the next check runs.",
              nullptr, &O::DeleteNextCheck},
         }},
        {optAdvancedOptions,
         {
             {K::Number, "TimeOut", "Connection TimeOut:", "seconds", nullptr,
              "Number of seconds to wait during connection\r\nbefore giving an error.", nullptr,
              &Field<&O::TimeOut>, nullptr, 120},
             {K::Check, "chkQuickCheck", "Enable &Quick Checking", nullptr,
              "Use the POP3 UIDL command to quickly check if the mail on the server has changed.",
              nullptr, &O::QuickCheck},
             {K::Check, "chkNoError", "Ignore Connection &Errors", nullptr,
              "When a connect error occurs, TelvoPop will display an error message.\r\nIf this "
              "option is "
              "enabled, the error message will only be displayed in the status bar and Tray Hint.",
              nullptr, &O::NoError},
             {K::Check, "chkIgnoreRetrieveErrors", "Ignore Retrie&ve Errors", nullptr,
              "Ignore errors that occurs while retrieving the header info.", nullptr,
              &O::IgnoreRetrieveErrors},
             {K::Check, "chkCheckWhileMinimized", "&AutoCheck only while Minimized", nullptr,
              "Do not run the AutoCheck timer event while viewing the TelvoPop Window.\r\nThis is "
              "useful "
              "to prevent an AutoCheck from happening\r\nwhile you are manually checking for mail.",
              nullptr, &O::CheckWhileMinimized},
             {K::Check, "chkOnline", "&Check if On-Line", nullptr,
              "First check if you are on-line before checking for e-mail.\r\nUsed by dial-up users "
              "who "
              "don't want the dial-up dialog \r\nto pop-up when you are not connected.\r\nMakes "
              "checking "
              "a little bit slower.",
              nullptr, &O::Online},
             {K::CheckNumber, "chkTopLines", "&Preview Top Lines", nullptr,
              "When previewing a message, only load the\r\nspecified number of lines.",
              "Number of message lines to preview.", nullptr, &Field<&O::TopLines>, nullptr, 0, 50},
             {K::Check, "chkGetBody", "Retrieve &Body while Checking", nullptr,
              "While checking for new mail, also retrieve the message body.\r\nThis will slow down "
              "checking, but if gives you the option to check\r\nthe body contents in the rules.",
              nullptr, &O::GetBody},
             {K::CheckNumber, "chkGetBodySize", "Only download if size less than", "KB",
              "Retrieve complete message while checking,\r\nif message smaller than specified "
              "size.",
              "Retrieve complete message while checking,\r\nif message smaller than specified "
              "size.",
              nullptr, &Field<&O::GetBodySize>, nullptr, 0, 20, "chkGetBody"},
             {K::CheckNumber, "chkGetBodyLines", "Limit download to the first", "lines",
              "Maximum number of lines to download.", "Maximum number of lines to download.",
              nullptr, &Field<&O::GetBodyLines>, nullptr, 0, 50, "chkGetBody"},
         }},
        {optAdvancedInterface,
         {
             {K::Combo,
              "cmbCheckingIcon",
              "TrayIcon while Checking",
              nullptr,
              "What to show on the TrayIcon\r\nwhile checking for new mail.",
              nullptr,
              nullptr,
              &Field<&O::CheckingIcon>,
              nullptr,
              0,
              0,
              nullptr,
              {"None", "Lightning Bolt", "Star", "Animated Star"}},
             {K::Check, "chkShowViewed", "&Indicate Viewed and Unviewed Messages", nullptr,
              "Unviewed messages will be shown in Bold.", nullptr, &O::ShowViewed},
             {K::Check, "chkDeleteConfirm", "Deletion C&onfirmation", nullptr,
              "Ask for confirmation before deleting any e-mails.\r\nThis only works for the Delete "
              "button.  Deleting messages\r\nusing rules will not ask for confirmation.",
              nullptr, &O::DeleteConfirm},
             {K::Check, "chkDeleteConfirmProtected",
              "&Extra Confirmation when Deleting Protected Messages", nullptr,
              "Extra confirmation when you try to delete messages\r\nprotected by rules or the "
              "WhiteList.",
              nullptr, &O::DeleteConfirmProtected},
             {K::CheckText, "chkPasswordProtect", "&Password Protect", nullptr,
              "Requires that you enter the specified password to open TelvoPop.", nullptr,
              &O::PasswordProtect, nullptr, &O::Password},
             {K::Check, "chkCloseMinimize", "X &Button Minimizes", nullptr,
              "The X close button in the top right-hand corner will minimize\r\nTelvoPop instead "
              "of "
              "closing it.\r\nTo close use the \"Quit\" button.",
              nullptr, &O::CloseMinimize},
             {K::Check, "chkMinimizeTray", "Minimi&ze to Tray", nullptr,
              "Minimize TelvoPop to the System Tray instead of the Taskbar.", nullptr,
              &O::MinimizeTray},
             {K::Check, "chkMultilineAccounts", "&Multi-line Account Tabs", nullptr,
              "Display the tabs for the different accounts in\r\nmultiple lines instead of one "
              "scrolling "
              "line.",
              nullptr, &O::MultilineAccounts},
             {K::Check, "chkOnTop", "Stay on &Top", nullptr,
              "Show the TelvoPop window always on top of other windows.", nullptr, &O::OnTop},
             {K::CheckField, "chkAdvInfo", "&Advanced Show Info", "seconds",
              "Show Info dialog with message details and buttons.",
              "Number of seconds to display the Info window\r\nbefore closing it.", &O::AdvInfo,
              &Field<&O::AdvInfoDelay>},
             {K::Check, "chkHideViewed", "Hide Viewed Messages", nullptr,
              "Once a message has been viewed, don't show it again.", nullptr, &O::HideViewed},
             {K::Check, "chkDoubleClickDelay", "&Double Click delay on Click", nullptr,
              "Delay on a SingleClick to wait and see if a DoubleClick is coming.", nullptr,
              &O::DoubleClickDelay},
             {K::Check, "chkShowWhileChecking", "&Show Messages while Checking", nullptr,
              "While checking, show each message as it is downloaded.", nullptr,
              &O::ShowWhileChecking},
         }},
        {optAdvancedMisc,
         {
             {K::Check, "chkUseMAPI", "&MAPI instead of mailto:", nullptr,
              "Use the Simple MAPI interface of you e-mail client,\r\ninstead of using a "
              "\"mailto:\" link "
              "for replies and new messages.",
              nullptr, &O::UseMAPI},
             {K::Check, "chkSafeDelete", "&Safe Delete (using UIDL)", nullptr,
              "Use the POP3 UIDL command to check that message is still the same\r\nbefore "
              "deleting it.",
              nullptr, &O::SafeDelete},
             {K::Check, "chkLogRules", "Log &Rules", nullptr,
              "Write all rules actions to a log file.\r\nFilename: Rules.log in TelvoPop's user "
              "folder, "
              "beside TelvoPop.ini.",
              nullptr, &O::LogRules},
             {K::Check, "chkRememberViewed", "Remember &Viewed Messages", nullptr,
              "Remember which messages on the server has already been viewed\r\neven after closing "
              "TelvoPop.",
              nullptr, &O::RememberViewed},
             {K::Check, "chkBlackListSpam", "&Black List mark as Spam", nullptr,
              "Black List will mark the messages as Spam\r\ninstead of deleting them.", nullptr,
              &O::BlackListSpam},
         }},
        {optMouseButtons,
         {
             {K::Combo, "cmbLeftClick", "Left Click:", nullptr, nullptr, nullptr, nullptr,
              &Field<&O::LeftClick>},
             {K::Combo, "cmbRightClick", "Right Click:", nullptr, nullptr, nullptr, nullptr,
              &Field<&O::RightClick>},
             {K::Combo, "cmbMiddleClick", "Middle Click:", nullptr, nullptr, nullptr, nullptr,
              &Field<&O::MiddleClick>},
             {K::Combo, "cmbDblClick", "Double Click:", nullptr, nullptr, nullptr, nullptr,
              &Field<&O::DblClick>},
             {K::Combo, "cmbShiftLeftClick", "Shift Left Click:", nullptr, nullptr, nullptr,
              nullptr, &Field<&O::ShiftLeftClick>},
             {K::Combo, "cmbShiftRightClick", "Shift Right Click:", nullptr, nullptr, nullptr,
              nullptr, &Field<&O::ShiftRightClick>},
             {K::Combo, "cmbShiftMiddleClick", "Shift Middle Click:", nullptr, nullptr, nullptr,
              nullptr, &Field<&O::ShiftMiddleClick>},
         }},
    };
    // Any page number without a table, such as the interval or hot-key pages, gets the shared
    // empty vector.
    auto it = tables.find(page);
    return it == tables.end() ? none : it->second;
}

std::string OptionPageCaption(int page) {
    // Indexed by page number. Any number outside 0 to kOptionPageCount - 1 falls back to
    // "Options".
    static const char* const captions[] = {"Interval",      "Defaults",       "General Options",
                                           "Options",       "User Interface", "Miscellaneous",
                                           "Mouse Buttons", "Hot-Keys",       "White / Black List",
                                           "Plug-Ins"};
    return page >= 0 && page < kOptionPageCount ? captions[page] : "Options";
}

// The same pages with shorter ribbon labels ("Advanced", "White/Black List"). Out-of-range numbers
// also give "Options".
std::string OptionRibbonCaption(int page) {
    static const char* const captions[] = {
        "Interval",      "Defaults",      "General Options", "Advanced",         "User Interface",
        "Miscellaneous", "Mouse Buttons", "Hot-Keys",        "White/Black List", "Plug-Ins"};
    return page >= 0 && page < kOptionPageCount ? captions[page] : "Options";
}

namespace {

// The command names of the mouse and hot-key pages.
QStringList CommandNames() {
    // Item i of the result is command i from ActionNames. The mouse and hot-key combos store that
    // index, so the order of ActionNames is the meaning of the stored numbers.
    QStringList names;
    for (const std::string& n : ActionNames())
        names << QString::fromStdString(n);
    return names;
}

// ------------------------------------------------------------ table page

class TableFrame : public OptionFrame {
public:
    // Builds one line of controls per table row, in table order. controls_[i] always belongs to
    // rows_[i], which every loop in this class relies on.
    TableFrame(int page, OptionsContext& ctx, QWidget* parent)
        : OptionFrame(ctx, parent), rows_(OptionRows(page)) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        layout->setSpacing(4);
        // The mouse page (every row a combo) gets a heading and a form layout with right-aligned
        // labels. An empty table also counts as all combos.
        const bool allCombos = std::all_of(rows_.begin(), rows_.end(), [](const OptionRow& r) {
            return r.kind == RowKind::Combo;
        });
        QFormLayout* form = nullptr;
        if (allCombos) {
            layout->addWidget(MakeLabel("Mouse Action:", this, "lblMouseAction"));
            form = new QFormLayout;
            form->setLabelAlignment(Qt::AlignRight | Qt::AlignVCenter);
            form->setHorizontalSpacing(4);
            layout->addLayout(form);
        }
        for (const OptionRow& row : rows_)
            AddRow(row, layout, form);
        layout->addStretch(1);
    }

protected:
    // The widgets of one row. Only the members that the row's kind needs are created: a Check row
    // has only `check`, a Number row has `label` and `field`, and a Combo row has `label` and
    // `combo`.
    struct Controls {
        QCheckBox* check = nullptr;
        QLabel* label = nullptr;
        QLineEdit* field = nullptr;
        QLabel* unit = nullptr;
        QComboBox* combo = nullptr;
    };

    // Hooks for subclasses that add controls outside the table (MiscFrame). They run after the
    // table's own load, store and enabling steps.
    virtual void LoadExtra() {}
    virtual void StoreExtra() {}
    virtual void EnableExtra() {}

    // Runs inside Load's BusyScope, so the toggled and textChanged signals fired here do not store
    // anything.
    void LoadControls() override {
        TOptionsRecord& o = ctx_.engine.Options;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const OptionRow& r = rows_[i];
            Controls& c = controls_[i];
            switch (r.kind) {
            case RowKind::Check:
                c.check->setChecked(o.*r.flag);
                break;
            case RowKind::Number:
                c.field->setText(QString::number(r.number(o)));
                break;
            // Zero means off for these rows: a value of 0 shows an unchecked box and an empty
            // field, and any positive value shows a checked box with the number.
            case RowKind::CheckNumber: {
                const int v = r.number(o);
                c.check->setChecked(v > 0);
                c.field->setText(v > 0 ? QString::number(v) : QString());
                break;
            }
            case RowKind::CheckField:
                c.check->setChecked(o.*r.flag);
                c.field->setText(QString::number(r.number(o)));
                break;
            case RowKind::CheckText:
                c.check->setChecked(o.*r.flag);
                c.field->setText(QString::fromStdString(o.*r.text));
                break;
            // A stored index outside the combo's range gives QComboBox no current item.
            case RowKind::Combo:
                c.combo->setCurrentIndex(r.number(o));
                break;
            }
        }
        LoadExtra();
        UpdateEnabling();
    }

    // Writes every row back, each by its own rule. The subclass hook runs last.
    void StoreControls() override {
        TOptionsRecord& o = ctx_.engine.Options;
        for (size_t i = 0; i < rows_.size(); ++i) {
            const OptionRow& r = rows_[i];
            Controls& c = controls_[i];
            switch (r.kind) {
            case RowKind::Check:
                o.*r.flag = c.check->isChecked();
                break;
            case RowKind::Number:
                // A Number field that was cleared or holds text that does not parse stores the
                // row's unreadable value.
                r.number(o) = ReadInt(c.field->text(), r.unreadable);
                break;
            case RowKind::CheckNumber:
                // An unchecked box stores 0 whatever the field holds, which matches how
                // LoadControls reads 0 as off.
                r.number(o) = c.check->isChecked() ? ReadInt(c.field->text(), r.unreadable) : 0;
                break;
            case RowKind::CheckField:
                o.*r.flag = c.check->isChecked();
                r.number(o) = ReadInt(c.field->text(), r.unreadable);
                break;
            case RowKind::CheckText:
                o.*r.flag = c.check->isChecked();
                o.*r.text = c.field->text().toStdString();
                break;
            case RowKind::Combo:
                // A combo with no current item (index -1) stores 0.
                r.number(o) = std::max(0, c.combo->currentIndex());
                break;
            }
        }
        StoreExtra();
    }

    // Finds a row's check-box by its object name. It returns null when no row has that name or the
    // row has no check-box, for example a Number row.
    QCheckBox* Box(const char* name) const {
        for (size_t i = 0; i < rows_.size(); ++i)
            if (qstrcmp(rows_[i].name, name) == 0)
                return controls_[i].check;
        return nullptr;
    }

    // Enables each row according to its own box and the box it depends on. It is called after
    // loading and after every toggle, so the state of the controls always follows the check-boxes.
    void UpdateEnabling() {
        for (size_t i = 0; i < rows_.size(); ++i) {
            const OptionRow& r = rows_[i];
            Controls& c = controls_[i];
            // A row with no enabledBy counts as switched on. A row whose named box does not exist
            // counts as switched off.
            const bool parentOn =
                !r.enabledBy || (Box(r.enabledBy) && Box(r.enabledBy)->isChecked());
            switch (r.kind) {
            // Number rows are only touched when they depend on a box. FirstWait, for example,
            // follows chkStartUp.
            case RowKind::Number:
                if (!r.enabledBy)
                    break;
                for (QWidget* w : {static_cast<QWidget*>(c.label), static_cast<QWidget*>(c.field),
                                   static_cast<QWidget*>(c.unit)})
                    if (w)
                        w->setEnabled(parentOn);
                // An enabled empty field shows 0, a disabled one nothing.
                if (parentOn && c.field->text().isEmpty())
                    c.field->setText("0");
                if (!parentOn && !c.field->text().isEmpty())
                    c.field->clear();
                break;
            // The dependent box follows its parent box, and the field also needs the row's own
            // box. For example, chkGetBodySize's field is enabled only when both chkGetBody and
            // chkGetBodySize are checked.
            case RowKind::CheckNumber:
                c.check->setEnabled(parentOn);
                c.field->setEnabled(parentOn && c.check->isChecked());
                if (c.unit)
                    c.unit->setEnabled(parentOn);
                break;
            // These fields, and their unit label, simply follow the row's own box.
            case RowKind::CheckField:
            case RowKind::CheckText:
                c.field->setEnabled(c.check->isChecked());
                if (c.unit)
                    c.unit->setEnabled(c.check->isChecked());
                break;
            default:
                break;
            }
        }
        EnableExtra();
    }

    // Runs on each user toggle of a row's box. It first fixes the field text, then the dependent
    // rows and the enabling, and only then stores. Changed therefore sees the final state once,
    // instead of a half-updated page.
    void Toggled(size_t index, bool on) {
        const OptionRow& r = rows_[index];
        Controls& c = controls_[index];
        // Checking the box fills the row's fill value (50 for chkTopLines). Unchecking empties the
        // field. Signals are blocked so this text change does not trigger a separate store.
        if (r.kind == RowKind::CheckNumber) {
            const QSignalBlocker block(c.field);
            c.field->setText(on ? QString::number(r.fill) : QString());
        }
        // Rows that hang on this box go off with it.
        if (!on)
            for (size_t i = 0; i < rows_.size(); ++i)
                if (rows_[i].enabledBy && qstrcmp(rows_[i].enabledBy, r.name) == 0 &&
                    controls_[i].check) {
                    // Signals are blocked so that the dependent row's own Toggled does not run.
                    // Its field is cleared here directly. Unchecking chkGetBody this way ends with
                    // 0 stored for both chkGetBodySize and chkGetBodyLines.
                    const QSignalBlocker block(controls_[i].check);
                    controls_[i].check->setChecked(false);
                    const QSignalBlocker blockField(controls_[i].field);
                    controls_[i].field->clear();
                }
        // Refreshes the enabling after the dependents change, so any field that is now off is
        // disabled before Changed stores the page.
        UpdateEnabling();
        // Focus moves to the password field only when the user turns the box on while the page is
        // visible.
        if (on && r.kind == RowKind::CheckText && isVisible())
            c.field->setFocus();
        Changed();
    }

private:
    // `index` is taken before the push_back at the end, so it is the position this row's Controls
    // will have. The toggled lambda captures it to find the row again later.
    void AddRow(const OptionRow& r, QVBoxLayout* layout, QFormLayout* form) {
        const size_t index = controls_.size();
        Controls c;
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        // Dependent rows are indented by 20 pixels under the box they hang on.
        if (r.enabledBy)
            line->addSpacing(20);
        const QString hint = r.hint ? QString::fromUtf8(r.hint) : QString();
        const QString fieldHint = r.fieldHint ? QString::fromUtf8(r.fieldHint) : hint;
        if (r.kind == RowKind::Combo) {
            // The combo's label name is made by replacing the first three characters of the row
            // name. For example, "cmbLeftClick" gives "lblLeftClick".
            c.label = MakeLabel(r.caption, this, (std::string("lbl") + (r.name + 3)).c_str());
            c.label->setToolTip(hint);
            c.combo = new QComboBox(this);
            c.combo->setObjectName(r.name);
            QStringList items;
            for (const char* item : r.items)
                items << item;
            // Rows without their own items (the mouse rows) list the command names. Items are
            // given to SetComboItems together with the engine's translator.
            SetComboItems(c.combo, items.isEmpty() ? CommandNames() : items,
                          TranslatorOf(ctx_.engine));
            c.label->setBuddy(c.combo);
            connect(c.combo, &QComboBox::currentIndexChanged, this, [this] { Changed(); });
            if (form) {
                form->addRow(c.label, c.combo);
            } else {
                line->addWidget(c.label);
                line->addWidget(c.combo);
            }
        } else if (r.kind == RowKind::Number) {
            c.label = MakeLabel(r.caption, this, (std::string("lbl") + r.name).c_str());
            line->addWidget(c.label);
        } else {
            c.check = new QCheckBox(QString::fromUtf8(r.caption), this);
            c.check->setObjectName(r.name);
            c.check->setToolTip(hint);
            line->addWidget(c.check);
            connect(c.check, &QCheckBox::toggled, this,
                    [this, index](bool on) { Toggled(index, on); });
        }
        // Every kind except Check and Combo gets a text field. It is named "ed" + name for Number
        // rows (for example "edFirstWait") and name + "Field" otherwise (for example
        // "chkTopLinesField").
        if (r.kind != RowKind::Check && r.kind != RowKind::Combo) {
            const QString fieldName =
                r.kind == RowKind::Number ? QString("ed") + r.name : QString(r.name) + "Field";
            c.field = MakeNumberField(this, fieldName);
            // The CheckText row holds the password, so its text is masked and its field is wider
            // than a number field.
            if (r.kind == RowKind::CheckText) {
                c.field->setEchoMode(QLineEdit::Password);
                c.field->setFixedWidth(140);
            }
            c.field->setToolTip(fieldHint);
            if (c.label)
                c.label->setBuddy(c.field);
            line->addWidget(c.field);
            connect(c.field, &QLineEdit::textChanged, this, [this] { Changed(); });
        }
        if (r.unit) {
            c.unit = MakeLabel(r.unit, this);
            line->addWidget(c.unit);
        }
        line->addStretch(1);
        // In form mode the combo and label were already added to the form, so the unused line
        // layout is deleted instead of being added.
        if (!form)
            layout->addLayout(line);
        else
            delete line;
        controls_.push_back(c);
    }

    const std::vector<OptionRow>& rows_;
    std::vector<Controls> controls_;
};

// ------------------------------------------------------------ page 0

// Shows minutes without trailing zeros.
class MinutesBox : public QDoubleSpinBox {
public:
    using QDoubleSpinBox::QDoubleSpinBox;
    // The 'g' format with 10 significant digits shows 5 as "5" and 0.25 as "0.25", even though the
    // box keeps three decimals.
    QString textFromValue(double value) const override { return locale().toString(value, 'g', 10); }
};

// The page for the check interval. When the per-account check-box is on, the minutes row is hidden
// and only the check-box stays.
class IntervalFrame : public OptionFrame {
public:
    IntervalFrame(OptionsContext& ctx, QWidget* parent) : OptionFrame(ctx, parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        timerAccount_ = new QCheckBox("Timer &Interval per Account", this);
        timerAccount_->setObjectName("chkTimerAccount");
        timerAccount_->setToolTip("Specify a different timer interval for each account.\r\nSet the "
                                  "intervals on the Accounts tab.");
        layout->addWidget(timerAccount_);
        row_ = new QWidget(this);
        row_->setObjectName("panInterval");
        auto* line = new QHBoxLayout(row_);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* label = MakeLabel("C&heck for new mail every ", row_, "lblInterval");
        minutes_ = new MinutesBox(row_);
        minutes_->setObjectName("edInterval");
        minutes_->setRange(0, 10000);
        minutes_->setDecimals(3);
        label->setBuddy(minutes_);
        auto* never = new QPushButton("Only when I click", row_);
        never->setObjectName("btnNever");
        line->addWidget(label);
        line->addWidget(minutes_);
        line->addWidget(MakeLabel("minutes.", row_));
        line->addWidget(MakeLabel("or", row_));
        line->addWidget(never);
        line->addStretch(1);
        layout->addWidget(row_);
        layout->addStretch(1);
        // Hides the minutes row while per-account intervals are on, then stores the page. The
        // stored Interval keeps whatever the spin box holds.
        connect(timerAccount_, &QCheckBox::toggled, this, [this] {
            row_->setVisible(!timerAccount_->isChecked());
            Changed();
        });
        connect(minutes_, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
        // Sets the minutes to 0. The spin box's valueChanged then stores the value through
        // Changed.
        connect(never, &QPushButton::clicked, this, [this] { minutes_->setValue(0); });
    }

protected:
    // Runs inside Load's busy scope. The row's visibility is set here directly because the toggled
    // handler's own update is part of the same busy fill.
    void LoadControls() override {
        const TOptionsRecord& o = ctx_.engine.Options;
        timerAccount_->setChecked(o.TimerAccount);
        row_->setVisible(!o.TimerAccount);
        minutes_->setValue(o.Interval);
    }
    void StoreControls() override {
        TOptionsRecord& o = ctx_.engine.Options;
        o.TimerAccount = timerAccount_->isChecked();
        o.Interval = minutes_->value();
    }

private:
    QCheckBox* timerAccount_;
    QWidget* row_;
    QDoubleSpinBox* minutes_;
};

// ------------------------------------------------------------ page 1

class DefaultsFrame : public OptionFrame {
public:
    // The page for the e-mail program, the default sound and the language. Each file row has a
    // browse button and a test button.
    DefaultsFrame(OptionsContext& ctx, QWidget* parent) : OptionFrame(ctx, parent) {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(8, 8, 8, 8);
        grid->setHorizontalSpacing(4);
        program_ = AddFileRow(grid, 0, "&E-Mail Program:", "MailProgram",
                              "Default e-mail program to open.", "Test to run the e-mail program",
                              testProgram_);
        sound_ = AddFileRow(grid, 1, "Def&ault sound:", "DefSound",
                            "Default sound to play when new mail arrives.", "Test the sound file",
                            testSound_);
        auto* langLabel = MakeLabel("Language:", this, "lblLanguage");
        language_ = new QComboBox(this);
        language_->setObjectName("cmbLanguage");
        langLabel->setBuddy(language_);
        auto* refresh = new QPushButton("Refresh", this);
        refresh->setObjectName("btnRefreshLanguages");
        refresh->setToolTip("Refresh the list of languages");
        refresh->setProperty("showToolTip", true);
        grid->addWidget(langLabel, 2, 0);
        grid->addWidget(language_, 2, 1);
        grid->addWidget(refresh, 2, 3);
        grid->setColumnStretch(1, 1);
        grid->setRowStretch(3, 1);

        connect(program_, &QLineEdit::textChanged, this, [this] { Changed(); });
        connect(sound_, &QLineEdit::textChanged, this, [this] { Changed(); });
        // `activated` fires only on a user's choice, so refilling the combo in code never counts
        // as an edit.
        connect(language_, &QComboBox::activated, this, [this] { Changed(); });
        // Reloads the engine's language list, retranslates every widget under the main window, and
        // then refills the combo with the newly translated names.
        connect(refresh, &QPushButton::clicked, this, [this] {
            ctx_.engine.RefreshLanguages();
            TranslateTree(ctx_.services.Window(), TranslatorOf(ctx_.engine));
            FillLanguages();
        });
        // The program test is handed to the engine's ExecuteProgram with -1.
        connect(testProgram_, &QPushButton::clicked, this,
                [this] { ctx_.engine.ExecuteProgram(-1); });
        // Plays the sound stored in the options. Every edit of the sound field has already been
        // stored there through Changed.
        connect(testSound_, &QPushButton::clicked, this,
                [this] { ctx_.services.Player().PlayWav(ctx_.engine.Options.DefSound); });
    }

    // Refills the language combo with the new translation under a busy scope, so the refill is not
    // stored as an edit.
    void TranslateItems(const TrFn&) override {
        BusyScope busy(ctx_.engine.Options);
        FillLanguages();
    }

protected:
    void LoadControls() override {
        const TOptionsRecord& o = ctx_.engine.Options;
        program_->setText(QString::fromStdString(o.MailProgram));
        sound_->setText(QString::fromStdString(o.DefSound));
        FillLanguages();
        ShowProgramIcon();
    }

    void StoreControls() override {
        TOptionsRecord& o = ctx_.engine.Options;
        o.MailProgram = program_->text().toStdString();
        o.DefSound = sound_->text().toStdString();
        // The first language whose shown name is the chosen one; none leaves it.
        const TrFn tr = TranslatorOf(ctx_.engine);
        const QString chosen = language_->currentText();
        // Matching is by translated name, so when two languages translate to the same text the
        // first index wins.
        for (size_t i = 0; i < o.Languages.size(); ++i)
            if (Tr(tr, o.Languages[i]) == chosen) {
                o.Language = int(i);
                break;
            }
    }

private:
    // Adds label, edit, browse and test button to one grid row. The test button comes back through
    // the reference parameter, and the edit is the return value.
    QLineEdit* AddFileRow(QGridLayout* grid, int row, const char* caption, const char* name,
                          const char* hint, const char* testHint, QPushButton*& test) {
        auto* label = MakeLabel(caption, this, (std::string("lbl") + name).c_str());
        auto* edit = new QLineEdit(this);
        edit->setObjectName(QString("ed") + name);
        edit->setToolTip(hint);
        label->setBuddy(edit);
        auto* browse = new QToolButton(this);
        browse->setObjectName(QString("btnBrowse") + name);
        browse->setText("...");
        test = new QPushButton("Test", this);
        test->setObjectName(QString("btnTest") + name);
        test->setToolTip(testHint);
        test->setProperty("showToolTip", true);
        grid->addWidget(label, row, 0);
        grid->addWidget(edit, row, 1);
        grid->addWidget(browse, row, 2);
        grid->addWidget(test, row, 3);
        // The browse handler tells the two rows apart by this name. Only "DefSound" opens the
        // sound browser, which filters to WAV files and starts in the Sounds folder.
        const bool isSound = std::string(name) == "DefSound";
        connect(browse, &QToolButton::clicked, this, [this, edit, isSound] {
            const TrFn tr = TranslatorOf(ctx_.engine);
            const QString file =
                isSound ? BrowseSound(this, tr, edit->text(), ctx_.engine.ProgramFolder)
                        : BrowseProgram(this, tr, edit->text());
            // A cancelled dialog returns an empty name, and the field keeps its text.
            if (file.isEmpty())
                return;
            edit->setText(file);
            if (!isSound)
                ShowProgramIcon();
        });
        return edit;
    }

    // Only the program part of the command line is checked. The test button shows that file's
    // system icon when the file exists and no icon otherwise.
    void ShowProgramIcon() {
        std::string exe, params;
        SplitExeParams(program_->text().toStdString(), exe, params);
        const QFileInfo info(QString::fromStdString(exe));
        testProgram_->setIcon(info.exists() ? QFileIconProvider().icon(info) : QIcon());
    }

    // "English" first, then the other languages by their shown names.
    void FillLanguages() {
        // Languages[0] is kept as the first item, passed through AddComboItem, or "English" when
        // the list is empty. The other languages are sorted case-insensitively by their translated
        // names.
        const TOptionsRecord& o = ctx_.engine.Options;
        const TrFn tr = TranslatorOf(ctx_.engine);
        QStringList others;
        for (size_t i = 1; i < o.Languages.size(); ++i)
            others << Tr(tr, o.Languages[i]);
        others.sort(Qt::CaseInsensitive);
        // Blocks the combo's signals while it is cleared and refilled.
        const QSignalBlocker block(language_);
        language_->clear();
        AddComboItem(language_,
                     QString::fromStdString(o.Languages.empty() ? "English" : o.Languages[0]), tr);
        language_->addItems(others);
        // The current item is found by translated name. An index outside the list leaves the combo
        // with no selection, since it was just cleared.
        if (o.Language >= 0 && o.Language < int(o.Languages.size()))
            language_->setCurrentIndex(
                language_->findText(Tr(tr, o.Languages[size_t(o.Language)])));
    }

    QLineEdit* program_;
    QLineEdit* sound_;
    QPushButton* testProgram_ = nullptr;
    QPushButton* testSound_ = nullptr;
    QComboBox* language_;
};

// ------------------------------------------------------------ page 5

class MiscFrame : public TableFrame {
public:
    // Adds the quiet-hours row to the misc table's layout, which the TableFrame constructor
    // created as a QVBoxLayout.
    MiscFrame(OptionsContext& ctx, QWidget* parent) : TableFrame(optAdvancedMisc, ctx, parent) {
        auto* layout = static_cast<QVBoxLayout*>(this->layout());
        auto* line = new QHBoxLayout;
        line->setSpacing(4);
        dontCheck_ = new QCheckBox("Don't Check between", this);
        dontCheck_->setObjectName("chkDontCheckTimes");
        dontCheck_->setToolTip("Disable AutoChecking between the hours specified.\r\nThis is "
                               "useful when you do not want noisy "
                               "notifications\r\nduring the night.");
        start_ = new QTimeEdit(this);
        start_->setObjectName("edDontCheckStart");
        end_ = new QTimeEdit(this);
        end_->setObjectName("edDontCheckEnd");
        for (QTimeEdit* t : {start_, end_}) {
            t->setDisplayFormat("HH:mm");
            connect(t, &QTimeEdit::timeChanged, this, [this] { Changed(); });
        }
        line->addWidget(dontCheck_);
        line->addWidget(start_);
        line->addWidget(MakeLabel("and", this));
        line->addWidget(end_);
        line->addStretch(1);
        // Inserted before the table's trailing stretch, so the time row sits right below the last
        // table row.
        layout->insertLayout(layout->count() - 1, line);
        // Toggling the quiet-hours box does not go through TableFrame::Toggled. It re-runs the
        // enabling (which calls EnableExtra) and stores the page itself.
        connect(dontCheck_, &QCheckBox::toggled, this, [this] {
            UpdateEnabling();
            Changed();
        });
    }

protected:
    // Called from LoadControls inside the busy scope. UpdateEnabling runs after it, so the time
    // edits are enabled according to the value just loaded.
    void LoadExtra() override {
        const TOptionsRecord& o = ctx_.engine.Options;
        dontCheck_->setChecked(o.DontCheckTimes);
        start_->setTime(ToTime(o.DontCheckStart));
        end_->setTime(ToTime(o.DontCheckEnd));
    }
    void StoreExtra() override {
        TOptionsRecord& o = ctx_.engine.Options;
        o.DontCheckTimes = dontCheck_->isChecked();
        o.DontCheckStart = FromTime(start_->time());
        o.DontCheckEnd = FromTime(end_->time());
    }
    void EnableExtra() override {
        start_->setEnabled(dontCheck_->isChecked());
        end_->setEnabled(dontCheck_->isChecked());
    }

private:
    // Keeps only the fraction of a day in the TDateTime and rounds it to whole minutes. For
    // example, 0.9375 becomes 1350 minutes, which is 22:30. The modulo turns a value that rounds
    // up to 1440 into 00:00.
    static QTime ToTime(TDateTime t) {
        const double frac = t - std::floor(t);
        const int minutes = int(std::lround(frac * 24 * 60)) % (24 * 60);
        return QTime(minutes / 60, minutes % 60);
    }
    // The reverse of ToTime: 22:30 is 1350 minutes, and 1350 / 1440 gives 0.9375. Seconds are not
    // kept.
    static TDateTime FromTime(const QTime& t) { return (t.hour() * 60 + t.minute()) / (24.0 * 60); }

    QCheckBox* dontCheck_ = nullptr;
    QTimeEdit* start_ = nullptr;
    QTimeEdit* end_ = nullptr;
};

// ------------------------------------------------------------ page 7

class HotKeysFrame : public OptionFrame {
public:
    // Four fixed rows, each pairing a command combo with a key editor. Row i is stored in
    // Options.Action[i] and Options.HotKey[i].
    HotKeysFrame(OptionsContext& ctx, QWidget* parent) : OptionFrame(ctx, parent) {
        auto* grid = new QGridLayout(this);
        grid->setContentsMargins(8, 8, 8, 8);
        grid->setHorizontalSpacing(4);
        const TrFn tr = TranslatorOf(ctx_.engine);
        for (int i = 0; i < 4; ++i) {
            auto* actionLabel = MakeLabel("Action:", this);
            action_[i] = new QComboBox(this);
            action_[i]->setObjectName(QString("cmbAction%1").arg(i + 1));
            SetComboItems(action_[i], CommandNames(), tr);
            actionLabel->setBuddy(action_[i]);
            auto* keyLabel = MakeLabel("Hot-Key:", this);
            key_[i] = new QKeySequenceEdit(this);
            key_[i]->setObjectName(QString("edHotKey%1").arg(i + 1));
            key_[i]->setToolTip("System-wide hot-key to execute selected action.");
            keyLabel->setBuddy(key_[i]);
            grid->addWidget(actionLabel, i, 0);
            grid->addWidget(action_[i], i, 1);
            grid->addWidget(keyLabel, i, 2);
            grid->addWidget(key_[i], i, 3);
            connect(action_[i], &QComboBox::currentIndexChanged, this, [this] { Changed(); });
            connect(key_[i], &QKeySequenceEdit::keySequenceChanged, this,
                    [this, i](const QKeySequence& seq) {
                        // One key combination; one the desktop cannot grab is none.
                        const QKeySequence one =
                            KeySequenceFromShortCut(ShortCutFromKeySequence(seq));
                        // Round-tripping through the stored code keeps only the first key
                        // combination, and a key the tables do not know becomes empty. For
                        // example, the two-part sequence "Ctrl+A, B" is cut down to Ctrl+A. The
                        // signals are blocked so that the replacement does not run this handler
                        // again.
                        if (one != seq && !seq.isEmpty()) {
                            const QSignalBlocker block(key_[i]);
                            key_[i]->setKeySequence(one);
                        }
                        Changed();
                    });
        }
        grid->setColumnStretch(4, 1);
        grid->setRowStretch(4, 1);
    }

protected:
    // Each stored code is converted back to a key sequence. A code of 0, or any key the tables do
    // not list, shows an empty editor.
    void LoadControls() override {
        const TOptionsRecord& o = ctx_.engine.Options;
        for (int i = 0; i < 4; ++i) {
            action_[i]->setCurrentIndex(o.Action[i]);
            key_[i]->setKeySequence(KeySequenceFromShortCut(o.HotKey[i]));
        }
    }
    void StoreControls() override {
        TOptionsRecord& o = ctx_.engine.Options;
        for (int i = 0; i < 4; ++i) {
            // A combo with no selection stores 0. Each key is stored as its code, with an empty
            // editor giving 0.
            o.Action[i] = std::max(0, action_[i]->currentIndex());
            o.HotKey[i] = ShortCutFromKeySequence(key_[i]->keySequence());
        }
    }

private:
    QComboBox* action_[4] = {};
    QKeySequenceEdit* key_[4] = {};
};

// ------------------------------------------------------------ page 8

std::vector<std::string> LinesOf(const QPlainTextEdit* edit) {
    // Each line is trimmed, which also strips a trailing carriage return, and blank lines are
    // dropped. Loading and storing again therefore tidies the list.
    std::vector<std::string> lines;
    for (const QString& line : edit->toPlainText().split('\n')) {
        const QString t = line.trimmed();
        if (!t.isEmpty())
            lines.push_back(t.toStdString());
    }
    return lines;
}

// Joins the entries with plain newlines for the text editor.
QString TextOf(const std::vector<std::string>& lines) {
    QStringList out;
    for (const std::string& l : lines)
        out << QString::fromStdString(l);
    return out.join('\n');
}

// The white and black lists, one address per line, in two editors that share a vertical splitter
// equally.
class WhiteBlackFrame : public OptionFrame {
public:
    WhiteBlackFrame(OptionsContext& ctx, QWidget* parent) : OptionFrame(ctx, parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        auto* splitter = new QSplitter(Qt::Vertical, this);
        splitter->setObjectName("splWhiteBlack");
        splitter->setHandleWidth(6);
        white_ = AddList(splitter, "White List", "memWhiteList",
                         "When you receive mail from the following list of e-mail "
                         "addresses,\r\nthe messages won't "
                         "be deleted by rules.");
        black_ = AddList(splitter, "Black List", "memBlackList",
                         "Any mail received from the following e-mail addresses\r\nwill "
                         "automatically be deleted.");
        splitter->setStretchFactor(0, 1);
        splitter->setStretchFactor(1, 1);
        layout->addWidget(splitter);
    }

protected:
    void LoadControls() override {
        white_->setPlainText(TextOf(ctx_.engine.Options.WhiteList));
        black_->setPlainText(TextOf(ctx_.engine.Options.BlackList));
    }
    // Any keystroke in either editor stores both lists again in full.
    void StoreControls() override {
        ctx_.engine.Options.WhiteList = LinesOf(white_);
        ctx_.engine.Options.BlackList = LinesOf(black_);
    }

private:
    // Builds one labelled editor with line wrapping off inside the splitter. Its text changes are
    // connected to Changed.
    QPlainTextEdit* AddList(QSplitter* splitter, const char* caption, const char* name,
                            const char* hint) {
        auto* box = new QWidget(splitter);
        auto* l = new QVBoxLayout(box);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(2);
        auto* label = MakeLabel(caption, box);
        auto* edit = new QPlainTextEdit(box);
        edit->setObjectName(name);
        edit->setLineWrapMode(QPlainTextEdit::NoWrap);
        edit->setToolTip(hint);
        label->setBuddy(edit);
        l->addWidget(label);
        l->addWidget(edit);
        connect(edit, &QPlainTextEdit::textChanged, this, [this] { Changed(); });
        return edit;
    }

    QPlainTextEdit* white_;
    QPlainTextEdit* black_;
};

} // namespace

// Picks a frame class by page number. The four plain table pages share TableFrame, and the misc
// page adds its time row on top of the table.
OptionFrame* CreateOptionFrame(int number, OptionsContext& ctx, QWidget* parent) {
    OptionFrame* frame = nullptr;
    switch (number) {
    case optInterval:
        frame = new IntervalFrame(ctx, parent);
        break;
    case optDefaults:
        frame = new DefaultsFrame(ctx, parent);
        break;
    case optGeneralOptions:
    case optAdvancedOptions:
    case optAdvancedInterface:
    case optMouseButtons:
        frame = new TableFrame(number, ctx, parent);
        break;
    case optAdvancedMisc:
        frame = new MiscFrame(ctx, parent);
        break;
    case optHotKeys:
        frame = new HotKeysFrame(ctx, parent);
        break;
    case optWhiteBlack:
        frame = new WhiteBlackFrame(ctx, parent);
        break;
    case optPlugins:
        frame = CreatePluginsFrame(ctx, parent);
        break;
    // An unknown page number gives null and no frame is created.
    default:
        return nullptr;
    }
    // Frames are named "frame" followed by the page number, for example "frame7" for the hot-key
    // page.
    frame->setObjectName(QString("frame%1").arg(number));
    return frame;
}

// ------------------------------------------------------------ hot keys

namespace {

// Modifier bits sit above the key code, which fits in the low byte. For example, Ctrl+Alt+P is
// 0x50 | 0x4000 | 0x8000, which is 0xC050.
constexpr int kShift = 0x2000, kCtrl = 0x4000, kAlt = 0x8000;

// Key codes the desktop's key grabs know, with their Qt keys.
const std::vector<std::pair<int, int>>& KeyTable() {
    // Built once, on the first call. Letters and digits use their ASCII codes, and F1 to F24 run
    // from 0x70 upward in order.
    static const std::vector<std::pair<int, int>> table = [] {
        std::vector<std::pair<int, int>> t = {
            {0x08, Qt::Key_Backspace}, {0x09, Qt::Key_Tab},      {0x0D, Qt::Key_Return},
            {0x13, Qt::Key_Pause},     {0x1B, Qt::Key_Escape},   {0x20, Qt::Key_Space},
            {0x21, Qt::Key_PageUp},    {0x22, Qt::Key_PageDown}, {0x23, Qt::Key_End},
            {0x24, Qt::Key_Home},      {0x25, Qt::Key_Left},     {0x26, Qt::Key_Up},
            {0x27, Qt::Key_Right},     {0x28, Qt::Key_Down},     {0x2D, Qt::Key_Insert},
            {0x2E, Qt::Key_Delete},
        };
        for (int c = 'A'; c <= 'Z'; ++c)
            t.push_back({c, Qt::Key_A + (c - 'A')});
        for (int c = '0'; c <= '9'; ++c)
            t.push_back({c, Qt::Key_0 + (c - '0')});
        for (int f = 0; f < 24; ++f)
            t.push_back({0x70 + f, Qt::Key_F1 + f});
        return t;
    }();
    return table;
}

// Keypad keys: the code and the Qt key, which carries the keypad modifier.
const std::vector<std::pair<int, int>>& KeypadTable() {
    // Keypad digits use codes 0x60 to 0x69. Qt reports them as the ordinary digit keys plus the
    // keypad modifier, which is how ShortCutFromKeySequence tells them apart.
    static const std::vector<std::pair<int, int>> table = [] {
        std::vector<std::pair<int, int>> t = {{0x6A, Qt::Key_Asterisk},
                                              {0x6B, Qt::Key_Plus},
                                              {0x6D, Qt::Key_Minus},
                                              {0x6E, Qt::Key_Period},
                                              {0x6F, Qt::Key_Slash}};
        for (int d = 0; d <= 9; ++d)
            t.push_back({0x60 + d, Qt::Key_0 + d});
        return t;
    }();
    return table;
}

} // namespace

// Converts only the first key combination of the sequence. An empty sequence, or a key missing
// from the table, gives 0.
int ShortCutFromKeySequence(const QKeySequence& sequence) {
    if (sequence.isEmpty())
        return 0;
    const QKeyCombination combo = sequence[0];
    const Qt::KeyboardModifiers mods = combo.keyboardModifiers();
    const int key = int(combo.key());
    int code = 0;
    // The keypad modifier chooses which table is searched, so keypad 5 gives 0x65 while the
    // main-row 5 gives 0x35.
    for (auto [vk, qt] : mods.testFlag(Qt::KeypadModifier) ? KeypadTable() : KeyTable())
        if (qt == key)
            code = vk;
    if (!code)
        return 0;
    // Only Shift, Ctrl and Alt are kept. Any other modifier, such as Meta, is dropped from the
    // code.
    if (mods.testFlag(Qt::ShiftModifier))
        code |= kShift;
    if (mods.testFlag(Qt::ControlModifier))
        code |= kCtrl;
    if (mods.testFlag(Qt::AltModifier))
        code |= kAlt;
    return code;
}

// The reverse of ShortCutFromKeySequence: the modifier bits become Qt modifiers, and the remaining
// code is looked up in the two tables.
QKeySequence KeySequenceFromShortCut(int shortCut) {
    const int vk = shortCut & ~(kShift | kCtrl | kAlt);
    Qt::KeyboardModifiers mods;
    if (shortCut & kShift)
        mods |= Qt::ShiftModifier;
    if (shortCut & kCtrl)
        mods |= Qt::ControlModifier;
    if (shortCut & kAlt)
        mods |= Qt::AltModifier;
    // The main table is searched first. The two tables use different codes, so at most one of them
    // matches.
    for (auto [code, qt] : KeyTable())
        if (code == vk)
            return QKeySequence(QKeyCombination(mods, Qt::Key(qt)));
    for (auto [code, qt] : KeypadTable())
        if (code == vk)
            return QKeySequence(QKeyCombination(mods | Qt::KeypadModifier, Qt::Key(qt)));
    // Code 0, or any code in neither table, gives an empty sequence.
    return {};
}

// ------------------------------------------------------------ browsing

namespace {

// Uses Qt's own dialog rather than the platform's and accepts only one existing file. Cancelling,
// or accepting with no file, gives an empty string.
QString Browse(QWidget* parent, const TrFn& tr, const QString& folder, const QString& filter) {
    QFileDialog dialog(parent, Tr(tr, "Open"), folder);
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilter(filter);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

// Gives a starting folder only when the name contains a '/' and its folder exists. A bare name
// such as "notepad" gives an empty string, which leaves the dialog's folder unset.
QString FolderOf(const QString& file) {
    if (file.isEmpty())
        return {};
    const QFileInfo info(file);
    return info.absoluteDir().exists() && file.contains('/') ? info.absolutePath() : QString();
}

} // namespace

// The dialog starts in the folder of the program part of the current command line, and its
// parameters are ignored.
QString BrowseProgram(QWidget* parent, const TrFn& tr, const QString& current) {
    std::string exe, params;
    SplitExeParams(current.toStdString(), exe, params);
    // Programs here carry no extension: every file is offered.
    return Browse(parent, tr, FolderOf(QString::fromStdString(exe)), Tr(tr, "All Files") + " (*)");
}

// Starts in the current sound's folder, or in the Sounds folder under the program folder when the
// current sound gives none.
QString BrowseSound(QWidget* parent, const TrFn& tr, const QString& current,
                    const std::string& programFolder) {
    QString folder = FolderOf(current);
    if (folder.isEmpty())
        folder = QString::fromStdString(AddBackSlash(programFolder)) + "Sounds";
    // The bracketed pattern matches the .wav extension in any mix of upper and lower case.
    return Browse(parent, tr, folder, Tr(tr, "WAV files") + " (*.[wW][aA][vV])");
}

} // namespace telvo::notifier::ui
