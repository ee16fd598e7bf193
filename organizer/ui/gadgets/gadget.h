#pragma once
// The gadgets a page of the side bar holds, one class per kind, and the one
// list of kinds that the bar, the layout, the manager and gadget creation
// read. A kind is a file of its own (its window, the layout keys it reads
// and writes, its menu) and one line in registry.cpp.
//
//   const GadgetKind* kind = FindKind("Keys");
//   Gadget* g = kind->make(bar);          // bar: what the gadget asks of the side bar
//   g->ReadKeys(layoutGadget.keys);
//   ... later: layoutGadget.keys = g->WriteKeys();
//
// The rules a gadget follows live window-free in organizer/ (folder rules,
// key files, desktop entries, the feed controller); a gadget wires them to
// its widgets.

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStyle>
#include <functional>
#include <string>
#include <vector>

#include "organizer/layout.h"

class QMenu;
class QToolButton;

namespace telvo {
class TMemData;
namespace gadgets {}
}

namespace telvo::ui {

class TelvoBar;
struct BarStyle;
class ToolBar;

namespace gadgets {

// The window-free rules the gadgets wire (organizer/).
using namespace ::telvo::gadgets;

class Gadget;

// What a gadget asks of the side bar.
class GadgetBar {
public:
    virtual ~GadgetBar() = default;
    virtual const BarStyle& Style() const = 0;
    // The settings table (the folders where "up" stops).
    virtual TMemData& SettingsTable() = 0;
    virtual void ShowHelp(const QString& topic, bool force) = 0;
    virtual void ShowProperties(const QString& pageName) = 0;
    // "Dock/Undock Folder": floats the gadget in a window, or docks it back.
    virtual void ToggleFloat(Gadget* gadget) = 0;
    // "Close Folder": the gadget's group goes, and the gadget with it.
    virtual void CloseGadget(Gadget* gadget) = 0;
    // A click on the gadget's bar makes its group the active one.
    virtual void ActivateGadget(Gadget* gadget) = 0;
    // The templates gadget's choice of the mail-merge file.
    virtual void MergeFileChosen(const std::string& path) = 0;
    // The bar window, owner of dialogs; may be null.
    virtual TelvoBar* Window() = 0;
    // Off in tests that drive the gadgets' timers themselves.
    virtual bool TimersOn() const = 0;
    // The registry store the folder root dialog reads (empty: the user's).
    virtual std::string RegistryFile() const = 0;
};

class Gadget : public QFrame {
    Q_OBJECT
public:
    explicit Gadget(GadgetBar& bar, QWidget* parent = nullptr);

    virtual QString Caption() const = 0;
    // The kind's own layout keys: read once when made, written at every save.
    virtual void ReadKeys(const GadgetKeys& keys) = 0;
    virtual GadgetKeys WriteKeys() const = 0;
    // After the bar placed it (a feed downloads as its refresh mode says).
    virtual void Started() {}
    // The user added it from the pages manager: a feed asks for its address.
    virtual void AddedByUser() {}
    // The bar's colours changed.
    virtual void ApplyColors();
    // The list's or page's pop-up menu; null without one.
    virtual QMenu* Menu() const { return nullptr; }

    GadgetBar& Bar() const { return bar_; }
    ToolBar* Tools() const { return tools_; }
    // A tool bar entry by its caption or its short hint.
    QAction* ToolAction(const QString& text) const;

protected:
    // A tool button: text is the caption or the hint "short|long".
    QAction* AddTool(const QString& text, QStyle::StandardPixmap icon, std::function<void()> run,
                     bool showCaption = false);
    // "Dock/Undock Folder" and "Close Folder", the end of every bar.
    void AddDockAndClose(const QString& closeHint = "Close Folder");
    // Ends a gadget's construction: the tool bar, then its body.
    void SetBody(QWidget* body);

private:
    GadgetBar& bar_;
    ToolBar* tools_;
};

struct GadgetKind {
    const char* caption;      // the group caption, also the layout's kind
    const char* description;  // the manager's catalogue text; null: not offered
    int panelHeight;          // of a gadget the manager adds
    GadgetKeys (*newKeys)();  // the keys of a gadget the manager adds
    Gadget* (*make)(GadgetBar& bar);
};

// The one list of kinds, in the manager's order.
const std::vector<const GadgetKind*>& GadgetKinds();
// The kind a caption names (compared exactly); null for none.
const GadgetKind* FindKind(const std::string& caption);

// A gadget of a kind this program does not show: its caption and an arrow.
// The bar keeps its layout section as it was read.
class UnknownGadget : public Gadget {
    Q_OBJECT
public:
    UnknownGadget(GadgetBar& bar, const QString& caption);
    QString Caption() const override { return caption_; }
    void ReadKeys(const GadgetKeys&) override {}
    GadgetKeys WriteKeys() const override { return {}; }

private:
    QString caption_;
};

}  // namespace gadgets
}  // namespace telvo::ui
