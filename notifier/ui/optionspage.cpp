/*
 * Hosts one option page at a time inside the "Options" group box, with "Save Options", "Cancel"
 * and a quick-help mode. Opening a page deletes the previous frame, builds a new one through
 * CreateOptionFrame, loads it from the engine's options and installs this widget as event filter
 * on every control. Frames edit the engine's options in place and report each change through the
 * context's callback, which enables both buttons. Save writes the options file. Cancel reads the
 * stored options and plug-in choice back and reopens the page. The enabled state of the Save
 * button is the pending-edit flag the main window reads.
 */
#include "notifier/ui/optionspage.h"

#include "notifier/engine.h"
#include "notifier/languages.h"
#include "notifier/settings.h"
#include "notifier/ui/pagesshared.h"
#include "notifier/ui/pluginspage.h"

#include <QApplication>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace telvo::notifier::ui {

// ctx_ reads shared_->plugins while it is built, so shared_ must stay declared before ctx_. Each
// change a frame reports enables Save and Cancel.
OptionsPageWidget::OptionsPageWidget(MainWindowServices& services,
                                     std::shared_ptr<PagesShared> shared, QWidget* parent)
    : QWidget(parent), services_(services),
      shared_(std::move(shared)), ctx_{services.Engine(), services, [this] { EnableButtons(true); },
                                       shared_->plugins} {
    setObjectName("cOptions");
    auto* layout = new QVBoxLayout(this);
    panOptions_ = new QGroupBox(" Options", this);
    panOptions_->setObjectName("panOptions");
    auto* host = new QVBoxLayout(panOptions_);
    host->setContentsMargins(2, 2, 2, 2);
    layout->addWidget(panOptions_, 1);

    auto* buttons = new QHBoxLayout;
    save_ = new QPushButton("Save Options", this);
    save_->setObjectName("btnSaveOptions");
    save_->setDefault(true);
    cancel_ = new QPushButton("Cancel", this);
    cancel_->setObjectName("btnCancelOptions");
    auto* help = new QPushButton("&Help", this);
    help->setObjectName("btnOptionsHelp");
    help->hide();
    quickHelp_ = new QPushButton("Quick Help", this);
    quickHelp_->setObjectName("btnQuickHelp");
    quickHelp_->hide();
    buttons->addWidget(help);
    buttons->addWidget(quickHelp_);
    buttons->addStretch(1);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    // A new page has nothing pending, so HasPendingEdits starts false.
    EnableButtons(false);

    // The navigation is kept (its width is stored with the window) but not shown.
    tvOptions_ = new QTreeWidget(this);
    tvOptions_->setObjectName("tvOptions");
    tvOptions_->setHeaderHidden(true);
    tvOptions_->hide();
    // The two group items carry no Qt::UserRole data, so the click handler below ignores clicks on
    // them and opens only the leaf pages.
    auto* options = new QTreeWidgetItem(tvOptions_, {"Options"});
    auto* advanced = new QTreeWidgetItem(tvOptions_, {"Advanced Options"});
    for (int n : {optInterval, optDefaults, optGeneralOptions, optMouseButtons, optHotKeys,
                  optWhiteBlack, optPlugins}) {
        auto* item = new QTreeWidgetItem(options, {QString::fromStdString(OptionPageCaption(n))});
        item->setData(0, Qt::UserRole, n);
    }
    for (int n : {optAdvancedOptions, optAdvancedInterface, optAdvancedMisc}) {
        auto* item = new QTreeWidgetItem(advanced, {QString::fromStdString(OptionPageCaption(n))});
        item->setData(0, Qt::UserRole, n);
    }
    connect(tvOptions_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        const QVariant n = item->data(0, Qt::UserRole);
        if (n.isValid())
            tvOptionsChanged(n.toInt(), item->text(0));
    });
    connect(save_, &QPushButton::clicked, this, [this] { Save(); });
    connect(cancel_, &QPushButton::clicked, this, [this] { Cancel(); });
    connect(quickHelp_, &QPushButton::clicked, this, [this] { StartQuickHelp(); });
}

// The override cursor is restored only if quick help is still waiting for its click, because each
// setOverrideCursor needs exactly one restore. hint_ is a QPointer, so it is null here if the hint
// window has already gone.
OptionsPageWidget::~OptionsPageWidget() {
    delete frame_;
    if (helpCursor_)
        QApplication::restoreOverrideCursor();
    if (hint_)
        delete hint_;
}

// The Save button's enabled state is the only record of unsaved edits.
bool OptionsPageWidget::HasPendingEdits() const {
    return save_->isEnabled();
}

void OptionsPageWidget::EnableButtons(bool on) {
    save_->setEnabled(on);
    cancel_->setEnabled(on);
}

void OptionsPageWidget::OpenPage(int number) {
    tvOptionsChanged(number, QString::fromStdString(OptionRibbonCaption(number)));
}

// The old frame goes first, so at most one frame sits in the group box. A negative number, or a
// number CreateOptionFrame does not know, leaves the box empty. The translation strings are read
// before Load, and WatchControls runs after Load, so every control the frame creates gets the
// filter.
void OptionsPageWidget::tvOptionsChanged(int number, const QString& caption) {
    delete frame_;
    frame_ = nullptr;
    number_ = number;
    const TrFn tr = TranslatorOf(ctx_.engine);
    // The caption is English: the walk below shows it translated.
    panOptions_->setTitle(number < 0 ? QString("Options") : caption);
    if (number >= 0) {
        frame_ = CreateOptionFrame(number, ctx_, panOptions_);
        if (frame_) {
            // Uses the main window's font family but keeps the frame's own point size.
            frame_->setFont(QFont(services_.FontFamily(), frame_->font().pointSize()));
            ReadTranslateStrings(ctx_.engine);
            frame_->Load();
            panOptions_->layout()->addWidget(frame_);
            frame_->show();
            WatchControls(frame_);
        }
    }
    TranslateTree(panOptions_, tr);
}

// If writing fails, the error is shown and the method returns before EnableButtons(false). The
// edits then stay pending and can be saved again.
void OptionsPageWidget::Save() {
    try {
        ctx_.engine.SaveOptionsFile();
    } catch (const std::exception& e) {
        platform::showMessage(platform::MessageKind::Error, e.what());
        return;
    }
    ReadTranslateStrings(ctx_.engine);
    EnableButtons(false);
    services_.OptionsSaved();
    TranslateTree(services_.Window(), TranslatorOf(ctx_.engine));
}

void OptionsPageWidget::Cancel() {
    Notifier& engine = ctx_.engine;
    // The engine's in-memory options are replaced wholesale by the stored ones, which drops every
    // edit made since the last save.
    StoredOptions stored = LoadOptions(engine.IniName, engine.ProgramFolder);
    engine.Options = stored.Options;
    if (engine.Options.Languages.size() <= 1)
        GetLanguages(engine.ProgramFolder, engine.Options, engine.Lang);
    // The stored plug-in choice, unless a check or a test uses the libraries.
    if (!services_.CheckRunning() && ctx_.plugins.ProtocolJobs == 0) {
        for (auto& p : engine.Plugins) {
            // A plug-in counts as enabled only if some stored entry with the same name is enabled.
            // Names missing from the stored list are disabled.
            bool on = false;
            for (const PluginEntry& e : stored.Plugins)
                if (e.Name == p->Name && e.Enabled)
                    on = true;
            SetPluginsEnabled(engine, ctx_.plugins, p->Name, on);
        }
        RenewProtocols(engine);
    }
    ReadTranslateStrings(engine);
    EnableButtons(false);
    services_.OptionsSaved();
    TranslateTree(services_.Window(), TranslatorOf(engine));
    // Reopening the current page rebuilds its controls from the restored options. The caption is
    // taken from the group box's "_trEn_title" property.
    if (number_ >= 0)
        tvOptionsChanged(number_, panOptions_->property("_trEn_title").toString());
}

// ------------------------------------------------------------ quick help

void OptionsPageWidget::StartQuickHelp() {
    // Repeated clicks must not stack a second override cursor.
    if (helpCursor_)
        return;
    helpCursor_ = true;
    QApplication::setOverrideCursor(Qt::WhatsThisCursor);
}

void OptionsPageWidget::WatchControls(QWidget* frame) {
    frame->installEventFilter(this);
    for (QWidget* w : frame->findChildren<QWidget*>())
        w->installEventFilter(this);
}

bool OptionsPageWidget::eventFilter(QObject* watched, QEvent* event) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w)
        return false;
    // Returning true swallows the tool tip. Only widgets whose "showToolTip" property is true show
    // theirs, because the hints are meant for quick help.
    if (event->type() == QEvent::ToolTip) {
        // The pages' hints are for the quick help; only a few buttons show theirs.
        return !w->property("showToolTip").toBool();
    }
    // The first press after StartQuickHelp shows the hint and ends the help mode. The press is
    // consumed, so a button under the cursor does not act.
    if (event->type() == QEvent::MouseButtonPress && helpCursor_) {
        ShowHint(w, static_cast<QMouseEvent*>(event)->globalPosition().toPoint());
        helpCursor_ = false;
        QApplication::restoreOverrideCursor();
        return true; // the press goes no further
    }
    return false;
}

void OptionsPageWidget::ShowHint(QWidget* control, const QPoint& globalPos) {
    // A control's hint, or that of the row it sits in.
    QString text = control->toolTip();
    if (text.isEmpty())
        if (auto* label = qobject_cast<QLabel*>(control); label && label->buddy())
            text = label->buddy()->toolTip();
    if (text.isEmpty())
        return;
    if (hint_)
        delete hint_;
    Qt::WindowFlags flags = Qt::ToolTip | Qt::FramelessWindowHint;
    if (ctx_.engine.Options.OnTop)
        flags |= Qt::WindowStaysOnTopHint;
    // The hint is a parentless top-level window placed 20 px below the click. For example, a click
    // at (100, 200) puts it at (100, 220). The old hint is deleted first, so only one is shown at
    // a time.
    hint_ = new QLabel(text.replace("\r\n", "\n"), nullptr, flags);
    hint_->setObjectName("quickHelpHint");
    hint_->setAttribute(Qt::WA_DeleteOnClose);
    hint_->setTextFormat(Qt::PlainText);
    hint_->setWordWrap(true);
    hint_->setMargin(4);
    hint_->setForegroundRole(QPalette::ToolTipText);
    hint_->setBackgroundRole(QPalette::ToolTipBase);
    hint_->setAutoFillBackground(true);
    hint_->setFrameShape(QFrame::Box);
    hint_->setMaximumWidth(500);
    hint_->adjustSize();
    hint_->move(globalPos + QPoint(0, 20));
    hint_->show();
}

} // namespace telvo::notifier::ui
