/*
 * Builds two status-bar widgets: a progress panel made of a stop button and fixed-width progress
 * bars, and a status bar with fixed-width plain-text label panels, an alternative single label,
 * and widgets kept at the right edge. The progress panel's start and finish reset every bar and
 * switch running_, the panel's visibility and its own stop action's enabled state together; the
 * stop button raises stopRequested only while running_ is set. The status bar keeps each panel's
 * full text apart from the shortened text its label shows, and it shortens every panel again on
 * each resize. Every index-taking method here ignores an out-of-range index, or returns an empty,
 * zero or null result.
 */
#include "platform/ui/qtsetup.h"
#include "platform/ui/statusbar.h"

#include "platform/ui/bars.h"

#include <QAction>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QStyle>
#include <algorithm>

namespace telvo::ui {

ProgressPanel::ProgressPanel(int bars, const QString& stopHint, QWidget* parent) : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 0, 2, 0);
    layout->setSpacing(4);
    button_ = new QToolButton(this);
    button_->setAutoRaise(true);
    button_->setFocusPolicy(Qt::TabFocus);
    // The own action is parented to the panel, so it survives while a shared action takes its
    // place and can be restored later by setStopAction(nullptr).
    ownStop_ = new QAction(standardIcon(QStyle::SP_BrowserStop), tr("Stop"), this);
    ownStop_->setShortcut(Qt::Key_Escape);
    // With the window context, Escape works from any widget of the top-level window, not only
    // while the panel has focus, as long as the action sits on a visible widget.
    ownStop_->setShortcutContext(Qt::WindowShortcut);
    if (!stopHint.isEmpty()) ownStop_->setToolTip(stopHint);
    // This must come after button_ exists, because it sets the button's default action; stop_ is
    // still null here, so nothing is disconnected first.
    setStopAction(ownStop_);  // its shortcut lives while the panel is shown
    layout->addWidget(button_);
    // A negative count is treated as zero, so the panel then holds only the stop button.
    for (int i = 0; i < std::max(bars, 0); ++i) {
        auto* bar = new QProgressBar(this);
        bar->setRange(0, 100);
        bar->setFixedWidth(81);
        bar->setTextVisible(false);
        bars_.push_back(bar);
        layout->addWidget(bar);
    }
    // Starts the panel idle: bars at 0, running_ false, the own action disabled and the panel
    // hidden.
    finish();
}

void ProgressPanel::setStopAction(QAction* action) {
    QAction* previous = stop_;
    // Drops only the connections from the old action to this panel, so the old action stops
    // raising stopRequested here while its other receivers keep working.
    if (previous) disconnect(previous, nullptr, this, nullptr);
    stop_ = action ? action : ownStop_;
    // The old action is taken off the button only when it really changes; setting the same action
    // twice keeps it.
    if (previous && previous != stop_) button_->removeAction(previous);
    // A shared action brings its own keys: Escape on the panel as well
    // would make the window's Escape ambiguous, and then neither runs.
    if (stop_ == ownStop_)
        addAction(ownStop_);
    else
        removeAction(ownStop_);
    // The default action makes the button take on the action's icon, text, tooltip and enabled
    // state, so a stopHint set on the own action becomes the button's tooltip.
    button_->setDefaultAction(stop_);
    // running_ is read when the action fires, not when it is connected, so a trigger while idle
    // emits nothing. Because the old connection was removed above, setting the same action again
    // still leaves only one connection.
    connect(stop_, &QAction::triggered, this, [this] {
        if (running_) emit stopRequested();
    });
}

void ProgressPanel::setValue(int bar, int percent) {
    if (bar < 0 || bar >= barCount()) return;
    // Percentages are clamped into the bar's range: 250 shows as 100 and -5 as 0.
    bars_[static_cast<size_t>(bar)]->setValue(std::clamp(percent, 0, 100));
}

int ProgressPanel::value(int bar) const {
    // An unknown bar reads as 0, the same value a reset bar has.
    if (bar < 0 || bar >= barCount()) return 0;
    return bars_[static_cast<size_t>(bar)]->value();
}

void ProgressPanel::start() {
    for (QProgressBar* b : bars_) b->setValue(0);
    running_ = true;
    // Only the own action is enabled; a shared action's enabled state is left to whoever owns it.
    ownStop_->setEnabled(true);
    show();
}

void ProgressPanel::finish() {
    for (QProgressBar* b : bars_) b->setValue(0);
    running_ = false;
    // With the own action disabled, Escape does nothing after finish, in addition to the running_
    // check.
    ownStop_->setEnabled(false);
    hide();
}

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    setSizeGripEnabled(false);
    panelRow_ = new QWidget(this);
    auto* row = new QHBoxLayout(panelRow_);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    // The trailing stretch keeps the panels packed to the left; addPanel inserts each new label
    // before it.
    row->addStretch(1);
    simpleLabel_ = new QLabel(this);
    simpleLabel_->setTextFormat(Qt::PlainText);
    // A minimum width of 1 lets the single label shrink below its text's width instead of widening
    // the bar.
    simpleLabel_->setMinimumWidth(1);
    addWidget(panelRow_, 1);
    addWidget(simpleLabel_, 1);
    // Both rows are added with stretch 1, but setSimpleMode keeps only one of them visible.
    simpleLabel_->hide();
}

int StatusBar::addPanel(int width, const QString& hint) {
    auto* label = new QLabel(panelRow_);
    label->setTextFormat(Qt::PlainText);
    label->setFrameShape(QFrame::StyledPanel);
    label->setFrameShadow(QFrame::Sunken);
    label->setFixedWidth(width);
    label->setToolTip(plainToolTip(hint));
    auto* row = static_cast<QHBoxLayout*>(panelRow_->layout());
    // Inserting at count() - 1 places the label before the stretch: with two panels the row holds
    // p0, p1 and the stretch, count is 3, and the new label goes to position 2.
    row->insertWidget(row->count() - 1, label);
    panels_.push_back({label, {}});
    return panelCount() - 1;
}

void StatusBar::showPanelText(Panel& p) {
    const QFontMetrics fm(p.label->font());
    // The available room is the contents width minus both margins and 2 pixels of slack; a
    // negative result is clamped to 0 so that elidedText gets a valid width. Only the label gets
    // the shortened text; p.text keeps the full text.
    const int room = p.label->contentsRect().width() - 2 * p.label->margin() - 2;
    p.label->setText(fm.elidedText(p.text, Qt::ElideRight, std::max(room, 0)));
}

void StatusBar::setPanelText(int i, const QString& text) {
    if (i < 0 || i >= panelCount()) return;
    Panel& p = panels_[static_cast<size_t>(i)];
    p.text = text;
    showPanelText(p);
}

QString StatusBar::panelText(int i) const {
    if (i < 0 || i >= panelCount()) return {};
    return panels_[static_cast<size_t>(i)].text;
}

void StatusBar::setPanelHint(int i, const QString& hint) {
    if (i < 0 || i >= panelCount()) return;
    panels_[static_cast<size_t>(i)].label->setToolTip(plainToolTip(hint));
}

bool StatusBar::textFits(int i) const {
    if (i < 0 || i >= panelCount()) return true;
    const Panel& p = panels_[static_cast<size_t>(i)];
    // Uses the same room formula as showPanelText, so the result says whether the shown text was
    // cut. An out-of-range index reports true, so a caller adds no hint for it.
    const int room = p.label->contentsRect().width() - 2 * p.label->margin() - 2;
    return QFontMetrics(p.label->font()).horizontalAdvance(p.text) <= room;
}

QLabel* StatusBar::panelLabel(int i) const {
    if (i < 0 || i >= panelCount()) return nullptr;
    return panels_[static_cast<size_t>(i)].label;
}

void StatusBar::setSimpleMode(bool on) {
    simple_ = on;
    // Hidden panels keep their texts, so switching back shows them unchanged.
    panelRow_->setVisible(!on);
    simpleLabel_->setVisible(on);
}

void StatusBar::setSimpleText(const QString& text) {
    simpleText_ = text;
    simpleLabel_->setText(text);
}

QWidget* StatusBar::addContainerPanel(QWidget* content) {
    // A permanent widget sits right of panelRow_ and outside it, so it stays visible in both
    // modes.
    addPermanentWidget(content);
    return content;
}

ProgressPanel* StatusBar::addProgressPanel(int bars, const QString& stopHint) {
    auto* panel = new ProgressPanel(bars, stopHint, this);
    addPermanentWidget(panel);
    // The panel is hidden again after being added, so it stays out of sight until start().
    panel->hide();
    return panel;
}

void StatusBar::resizeEvent(QResizeEvent* e) {
    QStatusBar::resizeEvent(e);
    // Elision depends on the labels' current geometry, so each resize rebuilds every panel's shown
    // text from its stored full text.
    for (Panel& p : panels_) showPanelText(p);
}

}  // namespace telvo::ui
