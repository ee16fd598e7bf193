/*
 * Builds two frameless windows that never take focus, both made from plain labels. PopupWindow
 * wraps content that can be replaced, or a title, text and icon built by setMessage. It places
 * itself through a Placer callback and closes on a single-shot timer or on a click. HintWindow
 * fills a bold title label and a body label from lines, then shifts itself onto the work area with
 * the geometry from onscreen.h and hides on its own timer. Each show restarts the window's timer,
 * so showing it again lengthens the time it stays.
 */
#include "platform/ui/popup.h"
#include "platform/ui/onscreen.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>

namespace telvo::ui {

namespace {

// Frameless, on top, shown without being activated, never focused.
void makeUnobtrusive(QWidget* w) {
    // With FramelessWindowHint set, framed() in onscreen.cpp is false for these windows, so the
    // first-show placer leaves their placing to the code here.
    w->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                      Qt::WindowDoesNotAcceptFocus);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setFocusPolicy(Qt::NoFocus);
}

QLabel* plainLabel() {
    auto* label = new QLabel;
    // Plain text, so markup in outside text is shown literally and never rendered.
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setFocusPolicy(Qt::NoFocus);
    return label;
}

QRect workArea(const QPoint& near) {
    QScreen* screen = QGuiApplication::screenAt(near);
    if (!screen) screen = QGuiApplication::primaryScreen();
    // Uses the screen under near, else the primary one; with no screen at all, a fixed rectangle
    // at the origin is used.
    return screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// ---- PopupWindow --------------------------------------------------------

PopupWindow::PopupWindow(QWidget* parent) : QFrame(parent), placer_(&PopupWindow::defaultPlace) {
    makeUnobtrusive(this);
    // Closing only hides the window, so one PopupWindow can be popped up again with its
    // connections intact.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    timer_.setSingleShot(true);
    // When the single-shot timer fires, the window closes, which hides it and so emits closed.
    connect(&timer_, &QTimer::timeout, this, &QWidget::close);
}

void PopupWindow::setContent(QWidget* content) {
    if (content_) {
        layout()->removeWidget(content_);
        // Deleting the old content also deletes any labels setMessage built inside it, so the
        // label pointers are cleared just below.
        delete content_;
    }
    content_ = content;
    title_ = text_ = icon_ = nullptr;
    if (content_) {
        content_->setFocusPolicy(Qt::NoFocus);
        layout()->addWidget(content_);
    }
}

void PopupWindow::setMessage(const QString& title, const QString& text, const QIcon& icon) {
    auto* box = new QWidget;
    auto* row = new QHBoxLayout(box);
    row->setContentsMargins(0, 0, 0, 0);
    QLabel* iconLabel = nullptr;
    if (!icon.isNull()) {
        iconLabel = plainLabel();
        const int side = style()->pixelMetric(QStyle::PM_MessageBoxIconSize);
        iconLabel->setPixmap(icon.pixmap(side, side));
        row->addWidget(iconLabel, 0, Qt::AlignTop);
    }
    auto* column = new QVBoxLayout;
    auto* titleLabel = plainLabel();
    QFont bold = titleLabel->font();
    bold.setBold(true);
    titleLabel->setFont(bold);
    titleLabel->setText(title);
    auto* textLabel = plainLabel();
    textLabel->setText(text);
    textLabel->setWordWrap(true);
    // Word wrap with a width cap makes long texts take more lines instead of widening the window
    // past 420 pixels.
    textLabel->setMaximumWidth(420);
    column->addWidget(titleLabel);
    column->addWidget(textLabel);
    row->addLayout(column, 1);
    // setContent clears title_, text_ and icon_, so they can only be set after it.
    setContent(box);
    title_ = titleLabel;
    text_ = textLabel;
    icon_ = iconLabel;
}

QString PopupWindow::title() const { return title_ ? title_->text() : QString(); }
QString PopupWindow::text() const { return text_ ? text_->text() : QString(); }

QPoint PopupWindow::defaultPlace(const QSize& size) {
    const QRect area = workArea(QPoint());
    // right() and bottom() are one less than the far edges, hence the +1. For an area of 1920 by
    // 1040 at the origin and a 300 by 100 window, x = 1920 - 16 - 300 = 1604 and y = 1040 - 4 -
    // 100 = 936.
    return QPoint(area.right() + 1 - 16 - size.width(), area.bottom() + 1 - 4 - size.height());
}

void PopupWindow::popUp(int timeoutMs) {
    // adjustSize runs first, so the size the placer is given matches the current content.
    adjustSize();
    // An empty placer set through setPlacer falls back to the default corner.
    move(placer_ ? placer_(size()) : defaultPlace(size()));
    show();
    raise();
    // The timer is stopped before it starts again, so a pop-up shown again restarts its timeout; a
    // timeout of 0 or less leaves no timer running.
    timer_.stop();
    if (timeoutMs > 0) timer_.start(timeoutMs);
}

void PopupWindow::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    // clicked is emitted before the close; the close then hides the window, and hideEvent emits
    // closed.
    emit clicked();
    if (closeOnClick_) close();
}

void PopupWindow::hideEvent(QHideEvent* event) {
    QFrame::hideEvent(event);
    // Every hide stops the timer and emits closed, whether it comes from the timer, a click or
    // outside code.
    timer_.stop();
    emit closed();
}

// ---- HintWindow ---------------------------------------------------------

HintWindow::HintWindow(QWidget* parent) : QFrame(parent), title_(plainLabel()), body_(plainLabel()) {
    makeUnobtrusive(this);
    setWindowFlag(Qt::ToolTip, true);
    setFrameShape(QFrame::Box);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    title_->setForegroundRole(QPalette::ToolTipText);
    body_->setForegroundRole(QPalette::ToolTipText);
    QFont bold = title_->font();
    bold.setBold(true);
    title_->setFont(bold);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(2);
    layout->addWidget(title_);
    layout->addWidget(body_);
    timer_.setSingleShot(true);
    // When their time runs out, hints hide rather than close.
    connect(&timer_, &QTimer::timeout, this, &QWidget::hide);
}

void HintWindow::setColors(const QColor& background, const QColor& border, const QColor& text) {
    QPalette pal = palette();
    if (background.isValid()) pal.setColor(QPalette::ToolTipBase, background);
    if (text.isValid()) pal.setColor(QPalette::ToolTipText, text);
    if (border.isValid()) pal.setColor(QPalette::WindowText, border);  // the frame's line
    setPalette(pal);
}

void HintWindow::showHint(const QPoint& point, const QStringList& lines, bool withTitle) {
    lines_ = lines;
    QStringList body = lines;
    // lines_ keeps every line, the title included. For {"Due", "today", "at noon"} with a title,
    // the title reads "Due" and the body "today\nat noon"; an empty list hides both labels.
    title_->setVisible(withTitle && !body.isEmpty());
    if (withTitle && !body.isEmpty()) title_->setText(body.takeFirst());
    body_->setText(body.join('\n'));
    body_->setVisible(!body.isEmpty());
    adjustSize();
    const QRect area = workAreaAt(point);
    // windowPlace moves only the top left, just far enough to keep the whole hint on the work
    // area; an empty area leaves the hint at point.
    move(area.isEmpty() ? point : windowPlace(area, point, size()));
    show();
    raise();
    timer_.stop();
    if (hideAfterMs_ > 0) timer_.start(hideAfterMs_);
}

void HintWindow::showHint(const QPoint& point, const QString& hint) {
    QString text = hint;
    // CR LF is replaced first, then a lone CR, so each line break becomes exactly one LF.
    text.replace("\r\n", "\n").replace('\r', '\n');
    const qsizetype bar = text.indexOf('|');
    QStringList lines;
    // Only the first bar splits. "Due|today\rat noon" gives the lines "Due", "today" and "at noon"
    // with a title; text without a bar becomes body lines only, with no title.
    if (bar >= 0) {
        lines << text.left(bar);
        lines << text.mid(bar + 1).split('\n');
    } else {
        lines = text.split('\n');
    }
    showHint(point, lines, bar >= 0);
}

}  // namespace telvo::ui
