#pragma once
// TelvoPop's option pages. Each page edits fields of the options record in
// place: it copies them into its controls when made and copies every
// control back whenever one changes ("Save Options" makes them lasting).
// Pages 2..7 are tables of rows, each row one control bound to one field;
// the other pages add what a table cannot say.

#include <QKeySequence>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "notifier/model.h"
#include "notifier/ui/translate.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace telvo::notifier {
class Notifier;
}

namespace telvo::notifier::ui {

class MainWindowServices;
class PluginState;

// Page numbers; the ribbon's option buttons carry them.
enum OptionPage : int {
    optInterval, optDefaults, optGeneralOptions, optAdvancedOptions, optAdvancedInterface,
    optAdvancedMisc, optMouseButtons, optHotKeys, optWhiteBlack, optPlugins
};
inline constexpr int kOptionPageCount = 10;

// What a page works with.
struct OptionsContext {
    Notifier& engine;
    MainWindowServices& services;
    // A control changed an option: enables "Save Options" and "Cancel".
    std::function<void()> changed;
    // The plug-ins' load state across page openings.
    PluginState& plugins;
};

class OptionFrame : public QWidget, public TranslatableItems {
    Q_OBJECT
public:
    OptionFrame(OptionsContext& ctx, QWidget* parent);
    // Copies the options into the controls; nothing counts as a change.
    void Load();
    void TranslateItems(const TrFn&) override {}

protected:
    virtual void LoadControls() = 0;
    // Copies every control into the options.
    virtual void StoreControls() = 0;
    // A change of any control: the options take the controls (unless the
    // page is filling them) and the buttons are enabled.
    void Changed();
    OptionsContext& ctx_;
};

// One row of a table page.
enum class RowKind {
    Check,        // a check box for a flag
    Number,       // caption, a field for an integer, unit
    CheckNumber,  // a check box and a field: ticked while the integer is above 0
    CheckField,   // a check box for a flag and a field for an integer beside it
    CheckText,    // a check box for a flag and a hidden-text field beside it
    Combo,        // caption and a drop-down list whose index is the integer
};

struct OptionRow {
    RowKind kind = RowKind::Check;
    const char* name = nullptr;     // the control's object name
    const char* caption = nullptr;  // check box or label
    const char* unit = nullptr;     // after the field, or nullptr
    const char* hint = nullptr;     // of the check box (or the label of a combo)
    const char* fieldHint = nullptr;
    bool TOptionsRecord::* flag = nullptr;
    int32_t& (*number)(TOptionsRecord&) = nullptr;
    std::string TOptionsRecord::* text = nullptr;
    int unreadable = 0;              // what a field that is no number stores
    int fill = 0;                    // what ticking a CheckNumber row puts into its field
    const char* enabledBy = nullptr; // the check box the row depends on
    std::vector<const char*> items = {};  // of a combo
};

// The rows of a table page (empty for the others).
const std::vector<OptionRow>& OptionRows(int page);
// The captions of the pages as the navigation and the ribbon show them.
std::string OptionPageCaption(int page);
std::string OptionRibbonCaption(int page);

// Makes page number (0..9) filled from the options; nullptr for others.
OptionFrame* CreateOptionFrame(int number, OptionsContext& ctx, QWidget* parent);

// A stored hot key (a key code plus shift $2000, control $4000, alt $8000)
// and the key sequence a hot-key field shows. Keys the desktop's key grabs
// cannot take are none (0, an empty sequence).
int ShortCutFromKeySequence(const QKeySequence& sequence);
QKeySequence KeySequenceFromShortCut(int shortCut);

// Browsing for files: programs among all files, sounds among "*.wav" in
// any letter case. Empty when cancelled.
QString BrowseProgram(QWidget* parent, const TrFn& tr, const QString& current);
QString BrowseSound(QWidget* parent, const TrFn& tr, const QString& current, const std::string& programFolder);

}  // namespace telvo::notifier::ui
