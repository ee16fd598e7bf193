/*
 * Manages the plug-in libraries for the options dialog and provides its "Plug-Ins" page.
 * PluginState records which plug-ins were initialised or unloaded, so Free unloads a library at
 * most once before releasing it. Rescanning first gives every account a protocol from the built-in
 * POP3 alone, because the libraries are freed afterwards; the new set then gets the old enabled
 * names back. The page lists engine.Plugins with their indexes in a hidden column. Ticking a row
 * enables or disables every plug-in of that name. All of this is skipped while a check runs or
 * protocol jobs use the libraries.
 */
#include "notifier/ui/pluginspage.h"

#include "notifier/engine.h"
#include "notifier/plugins.h"
#include "notifier/ui/optionpages.h"
#include "notifier/ui/pages.h"
#include "notifier/utils.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace telvo::notifier::ui {

void PluginState::Free(TPlugin& p) {
    // Unload runs only for a loaded library that has not already been unloaded. FreeLibrary always
    // follows, and the record is dropped so a later plug-in at the same address starts clean.
    if (p.hPlugin && !unloaded_.count(&p))
        p.Unload();
    p.FreeLibrary();
    unloaded_.erase(&p);
}

void RenewProtocols(Notifier& engine) {
    engine.Protocols = RefreshProtocols(engine.BuiltInPOP3(), engine.Plugins);
    // Accounts are numbered from 1, so the loop runs through NumAccounts inclusive.
    for (int n = 1; n <= engine.NumAccounts(); ++n)
        engine.SetProtocol(n);
}

bool RescanPlugins(Notifier& engine, PluginState& state,
                   const std::function<void(const std::string&)>& warn) {
    // Plug-ins are matched by name, because the rescan below replaces every TPlugin object.
    std::set<std::string> enabled;
    for (auto& p : engine.Plugins)
        if (p->Enabled)
            enabled.insert(p->Name);
    const size_t before = engine.Plugins.size();
    // No account may hold a protocol object of a library about to go.
    engine.Protocols = RefreshProtocols(engine.BuiltInPOP3(), {});
    for (int n = 1; n <= engine.NumAccounts(); ++n)
        engine.SetProtocol(n);
    for (auto& p : engine.Plugins)
        state.Free(*p);
    engine.Plugins.clear();
    engine.Plugins = ScanPlugins(AddBackSlash(engine.ProgramFolder) + "plugins/", warn);
    for (auto& p : engine.Plugins) {
        // Each new plug-in is recorded as initialised in state. It is enabled only if a plug-in of
        // the same name was enabled before the rescan.
        p->Enabled = enabled.count(p->Name) > 0;
        state.Inited(p.get());
    }
    RenewProtocols(engine);
    // Reports only a change in count. A rescan that swaps one library for another of equal count
    // returns false.
    return engine.Plugins.size() != before;
}

bool SetPluginsEnabled(Notifier& engine, PluginState& state, const std::string& name, bool on) {
    bool changed = false;
    for (auto& p : engine.Plugins) {
        // Every plug-in with that name is switched, which covers duplicate names. Those already in
        // the wanted state are left alone.
        if (p->Name != name || p->Enabled == on)
            continue;
        p->Enabled = on;
        if (on) {
            p->Init();
            state.Inited(p.get());
        } else {
            p->Unload();
            state.Unloaded(p.get());
        }
        changed = true;
    }
    // The protocols are renewed even when nothing changed.
    RenewProtocols(engine);
    return changed;
}

void UnloadDisabledPlugins(Notifier& engine, PluginState& state) {
    for (auto& p : engine.Plugins)
        if (!p->Enabled && p->hPlugin)
            state.Free(*p);
}

namespace {

// The type images of the list: our own small drawings.
QIcon TypeIcon(int type) {
    static const QColor colours[] = {QColor(0x2e, 0x7d, 0x32), QColor(0x15, 0x65, 0xc0),
                                     QColor(0xc6, 0x28, 0x28)};
    static const char* const letters[] = {"N", "P", "R"};
    // Out-of-range types are clamped to the nearest image. For example, type 5 becomes 2 and draws
    // the "R" image, and -1 becomes 0.
    type = std::clamp(type, 0, 2);
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(colours[type]);
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRectF(1, 1, 14, 14), 3, 3);
    QFont f = p.font();
    f.setPixelSize(11);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, letters[type]);
    return QIcon(pm);
}

// Returns its argument unchanged, so the plug-in's options dialog gets back the window passed to
// ShowOptions.
void* MainWindowOf(void* context) {
    return context;
}

class PluginsFrame : public OptionFrame {
public:
    PluginsFrame(OptionsContext& ctx, QWidget* parent) : OptionFrame(ctx, parent) {
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(8, 8, 8, 8);
        busy_ = new QLabel("Still Busy Checking", this);
        busy_->setObjectName("lblPluginsBusy");
        busy_->hide();
        list_ = new QTreeWidget(this);
        list_->setObjectName("lvPlugins");
        list_->setColumnCount(1);
        list_->setHeaderLabels({"Name"});
        list_->setHeaderHidden(true);
        list_->setRootIsDecorated(false);
        list_->setToolTip("This lists all the plugin DLLs found in your plugins "
                          "directory.\r\nSelect to load/unload. "
                          "Right-click for options.");
        list_->setContextMenuPolicy(Qt::CustomContextMenu);
        layout->addWidget(busy_);
        layout->addWidget(list_);

        menu_ = new QMenu(this);
        menu_->setObjectName("mnuPlugins");
        auto* refresh = menu_->addAction("&Refresh");
        refresh->setObjectName("actPluginsRefresh");
        refresh->setShortcut(Qt::Key_F5);
        refresh->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        addAction(refresh);
        menu_->addSeparator();
        auto* options = menu_->addAction("Plug-in &Options...");
        options->setObjectName("actPluginOptions");
        connect(refresh, &QAction::triggered, this, [this] { Refresh(); });
        connect(options, &QAction::triggered, this, [this] { ShowOptions(); });
        connect(list_, &QTreeWidget::customContextMenuRequested, this,
                [this](const QPoint& at) { menu_->popup(list_->viewport()->mapToGlobal(at)); });
        connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ShowOptions(); });
        connect(list_, &QTreeWidget::itemChanged, this,
                [this](QTreeWidgetItem* item) { RowChecked(item); });
        // The list is filled by rescanning as soon as the page is built.
        Refresh();
    }

    // Enabled plug-ins stay loaded. Disabled ones are freed with the page, unless a check or a
    // protocol job is using the libraries.
    ~PluginsFrame() override {
        // Enabled plug-ins stay loaded; the others go with the page.
        if (!Locked())
            UnloadDisabledPlugins(ctx_.engine, ctx_.plugins);
    }

    // Rescans the folder, unless a check or a test holds the libraries.
    void Refresh() {
        const bool locked = Locked();
        busy_->setVisible(locked);
        if (!locked) {
            // Each load warning is rebuilt from the translated "Incompatible Plugin:" and the part
            // of the text that StrAfter returns for the English prefix. A change in count counts
            // as an option change.
            const bool countChanged =
                RescanPlugins(ctx_.engine, ctx_.plugins, [this](const std::string& text) {
                    const std::string file = StrAfter(text, "Incompatible Plugin:  ");
                    TranslateMsg({platform::MessageKind::Warning,
                                  {},
                                  TranslatorOf(ctx_.engine)("Incompatible Plugin:") + "  " + file},
                                 TranslatorOf(ctx_.engine));
                });
            if (countChanged && ctx_.changed)
                ctx_.changed();
        }
        FillList();
    }

    void ShowOptions() {
        QTreeWidgetItem* item = list_->currentItem();
        if (!item)
            return;
        // The hidden second column holds the plug-in's index in engine.Plugins. The bounds check
        // ignores rows that no longer match the list.
        const int index = item->text(1).toInt();
        if (index < 0 || index >= int(ctx_.engine.Plugins.size()))
            return;
        TPlugin& p = *ctx_.engine.Plugins[size_t(index)];
        if (p.HasOptions())
            p.ShowOptions(&MainWindowOf, ctx_.services.Window());
    }

protected:
    void LoadControls() override {}
    void StoreControls() override {}
    void resizeEvent(QResizeEvent* e) override {
        OptionFrame::resizeEvent(e);
        // The name column fills the list less 24 px, and never goes below 0. For example, a list
        // 300 wide gives a column of 276.
        list_->setColumnWidth(0, std::max(0, list_->width() - 24));
    }

private:
    bool Locked() const { return ctx_.services.CheckRunning() || ctx_.plugins.ProtocolJobs > 0; }

    void FillList() {
        // Signals are blocked so that clearing the list and setting the check states does not
        // reach RowChecked.
        const QSignalBlocker block(list_);
        list_->clear();
        list_->setColumnCount(2);
        list_->setColumnHidden(1, true);
        const bool locked = Locked();
        for (size_t i = 0; i < ctx_.engine.Plugins.size(); ++i) {
            const TPlugin& p = *ctx_.engine.Plugins[i];
            auto* item = new QTreeWidgetItem(list_);
            item->setText(0, QString::fromStdString(p.Name));
            item->setText(1, QString::number(i));
            item->setIcon(0, TypeIcon(int(p.PluginType)));
            // While the libraries are locked, rows can be selected but not enabled or ticked, so
            // no check state can change.
            item->setFlags(locked ? Qt::ItemIsSelectable
                                  : Qt::ItemIsSelectable | Qt::ItemIsEnabled |
                                        Qt::ItemIsUserCheckable);
            item->setCheckState(0, p.Enabled ? Qt::Checked : Qt::Unchecked);
        }
    }

    void RowChecked(QTreeWidgetItem* item) {
        if (Locked())
            return;
        const bool on = item->checkState(0) == Qt::Checked;
        if (SetPluginsEnabled(ctx_.engine, ctx_.plugins, item->text(0).toStdString(), on) &&
            ctx_.changed)
            ctx_.changed();
        // Rows of the same name follow; the rows stay (one of them is being checked).
        const QSignalBlocker block(list_);
        for (int i = 0; i < list_->topLevelItemCount(); ++i) {
            QTreeWidgetItem* row = list_->topLevelItem(i);
            const int index = row->text(1).toInt();
            if (index >= 0 && index < int(ctx_.engine.Plugins.size()))
                row->setCheckState(0, ctx_.engine.Plugins[size_t(index)]->Enabled ? Qt::Checked
                                                                                  : Qt::Unchecked);
        }
    }

    QLabel* busy_;
    QTreeWidget* list_;
    QMenu* menu_;
};

} // namespace

OptionFrame* CreatePluginsFrame(OptionsContext& ctx, QWidget* parent) {
    return new PluginsFrame(ctx, parent);
}

} // namespace telvo::notifier::ui
