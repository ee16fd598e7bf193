/*
 * A main window that runs the snipping commands, and an image view that shows a capture and
 * reports mouse drags on it. Commands hide the window, wait through SnipTimers, ask the Capturer
 * for a picture, then keep it in picture_, show it in the view and copy it to the clipboard.
 * Region capture shows the grabbed screen frameless over the whole desktop; the view's pressed,
 * dragged and released signals drive a selection that is cut from picture_ on release, and Esc
 * ends it. busy_ blocks a second capture while one runs; the capturer, timers and dialogs come in
 * through the constructor, each with a default when null.
 */
#include "snip/snipwindow.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "platform/hooks.h"
#include "platform/ui/funcsskin.h"

namespace telvo::snip {
namespace {

class QtTimers : public SnipTimers {
public:
    // Runs run once after ms; tied to context, so it does not run if context is destroyed first.
    void After(int ms, QObject* context, std::function<void()> run) override {
        QTimer::singleShot(ms, context, std::move(run));
    }
};

class FileDialogs : public SnipDialogs {
public:
    std::optional<QString> AskSaveName(QWidget* owner, const QString& folder) override {
        QFileDialog dialog(owner, "Enter the filename to save to", folder, "Windows Bitmap (*.bmp)");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix("bmp");
        // Cancel, or no file picked, gives nullopt; the default suffix adds .bmp when the typed
        // name has none.
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
        return dialog.selectedFiles().first();
    }
};

QLabel* WrappedText(const QString& text) {
    auto* label = new QLabel(text);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// Texts centred between two stretches, with the optional button below them; the layout parents
// every widget to the page.
QWidget* TextPage(const QStringList& lines, QPushButton* button = nullptr) {
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 24, 24, 24);
    layout->addStretch();
    for (const QString& line : lines) layout->addWidget(WrappedText(line));
    if (button) layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addStretch();
    return page;
}

}  // namespace

// --- the picture ----------------------------------------------------------

SnipImageView::SnipImageView(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    readout_ = new QLabel(this);
    readout_->setObjectName("lblSelectionSize");
    // Light text on a dark plate: readable on any picture.
    readout_->setStyleSheet("QLabel { color: white; background: rgba(0, 0, 0, 170); padding: 2px 5px; }");
    // Mouse events pass through the label to the view, so a drag goes on under it.
    readout_->setAttribute(Qt::WA_TransparentForMouseEvents);
    readout_->hide();
}

void SnipImageView::SetReadout(const QString& text, QPoint at) {
    // An empty text hides the readout; that is how a finished selection clears it.
    if (text.isEmpty()) {
        readout_->hide();
        return;
    }
    readout_->setText(text);
    readout_->adjustSize();
    // Below and right of the pointer, on the other side where the visible
    // part of the picture ends.
    QRect seen = visibleRegion().boundingRect();
    // When nothing of the view is visible, such as while the window is hidden, the whole widget is
    // used.
    if (seen.isEmpty()) seen = rect();
    const QSize size = readout_->size();
    QPoint place = at + QPoint(14, 14);
    // Flips to the other side of the pointer when the label would pass the visible edge: pointer x
    // 700, label 80 wide, visible right 760 gives 714 + 80 > 760, so x becomes 700 - 14 - 80 =
    // 606.
    if (place.x() + size.width() > seen.right()) place.setX(at.x() - 14 - size.width());
    if (place.y() + size.height() > seen.bottom()) place.setY(at.y() - 14 - size.height());
    // Then kept inside the visible area; std::max keeps the upper bound from falling below the
    // lower one when the label is wider than the area, which std::clamp needs.
    place.setX(std::clamp(place.x(), seen.left(), std::max(seen.left(), seen.right() + 1 - size.width())));
    place.setY(std::clamp(place.y(), seen.top(), std::max(seen.top(), seen.bottom() + 1 - size.height())));
    readout_->move(place);
    readout_->show();
    readout_->raise();
}

void SnipImageView::SetPicture(const QPixmap& picture) {
    picture_ = picture;
    // A new picture drops any rubber band, and the view resizes to the picture's logical size so
    // the scroll area can scroll over it.
    band_.reset();
    resize(sizeHint());
    update();
}

void SnipImageView::SetRubberBand(std::optional<QRect> band) {
    band_ = band;
    update();
}

// Logical size is device pixels divided by the pixmap's ratio: 3840 by 2160 at ratio 2 shows as
// 1920 by 1080.
QSize SnipImageView::sizeHint() const { return picture_.isNull() ? QSize(0, 0) : picture_.deviceIndependentSize().toSize(); }

void SnipImageView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    if (!picture_.isNull()) painter.drawPixmap(0, 0, picture_);
    if (band_) {
        // Inverted against the picture, so the rectangle shows on any colour.
        painter.setCompositionMode(QPainter::RasterOp_NotSourceXorDestination);
        painter.setPen(QPen(Qt::blue, 1, Qt::DashDotDotLine));
        painter.setBrush(Qt::NoBrush);
        // normalized keeps a drag up or to the left drawn as a proper rectangle.
        painter.drawRect(band_->normalized());
    }
}

// Positions are logical pixels of the view; the window scales them to device pixels through
// SelectionRect.
void SnipImageView::mousePressEvent(QMouseEvent* event) { emit pressed(event->position().toPoint()); }

void SnipImageView::mouseMoveEvent(QMouseEvent* event) {
    // Only moves with the left button held are reported; hovering emits nothing.
    if (event->buttons() & Qt::LeftButton) emit dragged(event->position().toPoint());
}

void SnipImageView::mouseReleaseEvent(QMouseEvent* event) { emit released(event->position().toPoint()); }

// --- the window -----------------------------------------------------------

SnipWindow::SnipWindow(std::unique_ptr<Capturer> capturer, std::unique_ptr<SnipTimers> timers,
                       std::unique_ptr<SnipDialogs> dialogs, QWidget* parent)
    : QMainWindow(parent),
      capturer_(capturer ? std::move(capturer) : MakeCapturer()),
      timers_(timers ? std::move(timers) : std::make_unique<QtTimers>()),
      dialogs_(dialogs ? std::move(dialogs) : std::make_unique<FileDialogs>()) {
    setObjectName("frmSnip");
    setWindowTitle("Telvo Snipper");
    QPalette palette = this->palette();
    // Background from the skin's content colour, filled by the widget itself.
    palette.setColor(QPalette::Window, skinloader::ContentColor());
    setPalette(palette);
    setAutoFillBackground(true);

    QMenu* file = menuBar()->addMenu("File");
    connect(file->addAction("Save as"), &QAction::triggered, this, &SnipWindow::SaveAs);
    connect(file->addAction("Clear"), &QAction::triggered, this, &SnipWindow::Clear);
    file->addSeparator();
    connect(file->addAction("Exit"), &QAction::triggered, this, &QWidget::close);
    connect(menuBar()->addAction("Screen"), &QAction::triggered, this, &SnipWindow::Screen);
    connect(menuBar()->addAction("Window"), &QAction::triggered, this, &SnipWindow::WindowCommand);
    connect(menuBar()->addAction("Region"), &QAction::triggered, this, &SnipWindow::Region);
    auto* clientArea = new QAction("Client Area", this);
    // Ctrl+C triggers Client Area; the action sits on the window rather than a menu, so only the
    // shortcut reaches it.
    clientArea->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
    connect(clientArea, &QAction::triggered, this, &SnipWindow::ClientArea);
    addAction(clientArea);

    // ShowPage uses the Page value as the stack index, so pages must be added in the enum's order.
    pages_ = new QStackedWidget;
    pages_->addWidget(TextPage({"Click on a menu option to capture a part of the screen",
                                "You can then save it to a file or paste it to an application"}));
    windowStart_ = new QPushButton("Start capture");
    connect(windowStart_, &QPushButton::clicked, this, &SnipWindow::StartWindowCapture);
    pages_->addWidget(TextPage({"You have 5 seconds after pressing \"Start Capture\" to click in a window you want "
                                "to capture"},
                               windowStart_));
    regionStart_ = new QPushButton("Start capture");
    connect(regionStart_, &QPushButton::clicked, this, &SnipWindow::StartRegionCapture);
    pages_->addWidget(TextPage({"Drag the cursor around the area you want to capture after pressing \"Start capture\""},
                               regionStart_));
    scroll_ = new QScrollArea;
    // No frame: in full screen the picture's top-left is the screen's.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view_ = new SnipImageView;
    scroll_->setWidget(view_);
    // Not resizable: the view keeps the picture's size and the scroll area scrolls it.
    scroll_->setWidgetResizable(false);
    connect(view_, &SnipImageView::pressed, this, &SnipWindow::SelectionPressed);
    connect(view_, &SnipImageView::dragged, this, &SnipWindow::SelectionDragged);
    connect(view_, &SnipImageView::released, this, &SnipWindow::SelectionReleased);
    pages_->addWidget(scroll_);
    pages_->addWidget(new QWidget);
    setCentralWidget(pages_);

    resize(439, 328);
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - QPoint(439 / 2, 328 / 2));
    // Stores these bounds so leaving full screen has somewhere to return to.
    SaveBounds();
    // Keyboard preview: Esc reaches the window whichever child has the focus.
    qApp->installEventFilter(this);
    ShowPage(StartPage);
}

// Removes the application-wide filter the constructor installed.
SnipWindow::~SnipWindow() { qApp->removeEventFilter(this); }

int SnipWindow::CurrentPage() const { return pages_->currentIndex(); }

void SnipWindow::ShowPage(Page page) { pages_->setCurrentIndex(page); }

// Searches every child, menus included, and returns the first action with exactly this text.
QAction* SnipWindow::ActionNamed(const QString& text) const {
    for (QAction* action : findChildren<QAction*>())
        if (action->text() == text) return action;
    return nullptr;
}

QPushButton* SnipWindow::StartButton(Page page) const {
    // Only the window and region pages have a start button; any other page gives null.
    return page == WindowPage ? windowStart_ : page == RegionPage ? regionStart_ : nullptr;
}

void SnipWindow::Capture(CaptureKind kind, std::function<void(bool)> then) {
    capturer_->Capture(kind, this, [this, then = std::move(then)](CaptureResult result) {
        // busy_ clears whatever the outcome, so the next command can run.
        busy_ = false;
        // An error or an empty image both count as not captured; only a captured picture replaces
        // picture_.
        const bool captured = result.error.isEmpty() && !result.image.isNull();
        if (captured) TakePicture(result.image);
        // then runs before any warning, so the window is shown again before the message.
        then(captured);
        if (!result.error.isEmpty()) platform::showMessage(platform::MessageKind::Warning, result.error.toStdString());
    });
}

void SnipWindow::TakePicture(const QImage& picture) {
    picture_ = picture;
    QPixmap shown = QPixmap::fromImage(picture_);
    // The shown pixmap carries the screen's ratio so it displays at logical size, while picture_
    // keeps every device pixel.
    shown.setDevicePixelRatio(capturer_->DevicePixelRatio());
    view_->SetPicture(shown);
}

void SnipWindow::ShowPicture(const QImage& picture) {
    TakePicture(picture);
    ShowPage(PicturePage);
}

void SnipWindow::ToClipboard() {
    // With no picture the clipboard keeps what it had.
    if (!picture_.isNull()) QGuiApplication::clipboard()->setImage(picture_);
}

void SnipWindow::Screen() {
    if (busy_) return;
    busy_ = true;
    // Set before hiding, so the window returns showing the new picture or the earlier one.
    ShowPage(PicturePage);
    hide();
    // The grab waits kGrabDelayMs after hiding, tied to this window.
    timers_->After(kGrabDelayMs, this, [this] {
        Capture(CaptureKind::Screen, [this](bool captured) {
            if (captured) ToClipboard();
            // The window comes back whether or not anything was captured.
            show();
        });
    });
}

void SnipWindow::WindowCommand() { ShowPage(WindowPage); }

void SnipWindow::StartWindowCapture() {
    if (busy_) return;
    busy_ = true;
    hide();
    // kWindowDelayMs is the time left to click the window to capture before the grab.
    timers_->After(kWindowDelayMs, this, [this] {
        Capture(CaptureKind::Window, [this](bool captured) {
            show();
            if (captured) ToClipboard();
            ShowPage(PicturePage);
        });
    });
}

void SnipWindow::ClientArea() {
    // Also ignored during a region selection, so Ctrl+C there starts no other capture.
    if (busy_ || selecting_) return;
    busy_ = true;
    hide();
    timers_->After(kWindowDelayMs, this, [this] {
        Capture(CaptureKind::ClientArea, [this](bool captured) {
            if (captured) ToClipboard();
            show();
            ShowPage(PicturePage);
        });
    });
}

void SnipWindow::Region() { ShowPage(RegionPage); }

void SnipWindow::StartRegionCapture() {
    if (busy_) return;
    busy_ = true;
    // Hiding the menu bar and processing events before hiding lets the layout settle without the
    // bar, so the full-screen picture starts at the window's top.
    menuBar()->hide();
    QApplication::processEvents();
    hide();
    timers_->After(kGrabDelayMs, this, [this] {
        Capture(CaptureKind::Screen, [this](bool captured) {
            // A failed or cancelled grab brings back the menu bar and the window and starts no
            // selection.
            if (!captured) {
                menuBar()->show();
                show();
                return;
            }
            // Set before the window appears, so the first press already starts a selection.
            selecting_ = true;
            EnterFullScreen();
            ShowPage(PicturePage);
            show();
            raise();
            // Raising and activating bring the frameless window to the front for the drag and for
            // Esc.
            activateWindow();
        });
    });
}

void SnipWindow::SaveAs() {
    // Never the folder the program happened to start in.
    const std::optional<QString> chosen =
        dialogs_->AskSaveName(this, saveFolder_.isEmpty() ? PicturesFolder() : saveFolder_);
    // A cancelled dialog or empty name does nothing, not even the no-picture warning, since the
    // dialog is asked first.
    if (!chosen || chosen->isEmpty()) return;
    if (picture_.isNull()) {
        platform::showMessage(platform::MessageKind::Warning, "There is no picture to save.");
        return;
    }
    const QString path = BitmapFileName(*chosen);
    const QString error = SaveBitmap(picture_, path);
    if (!error.isEmpty()) {
        platform::showMessage(platform::MessageKind::Error, error.toStdString());
        return;
    }
    // Only a successful save moves the next dialog's start to this file's folder.
    saveFolder_ = QFileInfo(path).absolutePath();
}

void SnipWindow::Clear() {
    picture_ = QImage();
    // The page stays as it is; the view shrinks to zero size.
    view_->SetPicture(QPixmap());
}

void SnipWindow::SaveBounds() { savedBounds_ = geometry(); }

void SnipWindow::RestoreBounds() { setGeometry(savedBounds_); }

void SnipWindow::EnterFullScreen() {
    SaveBounds();
    QScreen* screen = QGuiApplication::primaryScreen();
    // New flags hide the window; StartRegionCapture shows it again afterwards.
    setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // The whole desktop, as the picture is.
    if (screen) setGeometry(screen->virtualGeometry());
    // No scroll bars, so the view's top-left stays at the window's top-left and selection
    // coordinates match the picture.
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fullScreen_ = true;
}

void SnipWindow::LeaveFullScreen() {
    const bool shown = isVisible();
    setWindowFlags(Qt::Window);
    // Clears any full-screen or maximised state before the saved bounds go back.
    setWindowState(Qt::WindowNoState);
    RestoreBounds();
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    fullScreen_ = false;
    if (shown) show();  // new window flags hide a window
}

void SnipWindow::EndSelection() {
    selecting_ = false;
    pressed_ = false;
    view_->SetRubberBand(std::nullopt);
    view_->SetReadout({});
    // Only shown when hidden, so a selection begun with a visible bar changes nothing.
    if (menuBar()->isHidden()) menuBar()->show();
    if (fullScreen_) LeaveFullScreen();
}

bool SnipWindow::eventFilter(QObject* watched, QEvent* event) {
    // The filter sees events for every object in the application; only an Esc release on a widget
    // of this window counts.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == this) {
        // A release reaches the filter once for each widget it passes on
        // its way up; act once.
        if (watched == QApplication::focusWidget() || watched == this || !QApplication::focusWidget()) {
            // Unlike EndSelection, this runs with or without a selection and always shows the menu
            // bar.
            if (fullScreen_) LeaveFullScreen();
            selecting_ = false;
            pressed_ = false;
            view_->SetRubberBand(std::nullopt);
            view_->SetReadout({});
            menuBar()->show();
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void SnipWindow::SelectionPressed(QPoint at) {
    // Presses outside a region selection are ignored.
    if (!selecting_) return;
    pressed_ = true;
    // A press starts a zero-size band at the pointer, so the readout first shows 0 × 0.
    selStart_ = selEnd_ = at;
    view_->SetRubberBand(QRect(selStart_, selEnd_));
    ShowSelectionSize();
}

void SnipWindow::SelectionDragged(QPoint to) {
    if (!selecting_ || !pressed_) return;
    selEnd_ = to;
    view_->SetRubberBand(QRect(selStart_, selEnd_));
    ShowSelectionSize();
}

void SnipWindow::ShowSelectionSize() {
    // In the picture's pixels, as the cut will be.
    const QSize size = SelectionRect(selStart_, selEnd_, capturer_->DevicePixelRatio(), picture_.size()).size();
    // The readout follows the band's moving corner.
    view_->SetReadout(QString("%1 \u00D7 %2").arg(size.width()).arg(size.height()), selEnd_);
}

void SnipWindow::SelectionReleased(QPoint at) {
    if (!selecting_ || !pressed_) return;
    // Uses the release point, which may differ from the last drag position.
    const QRect part = SelectionRect(selStart_, at, capturer_->DevicePixelRatio(), picture_.size());
    // Ends the selection before cutting, so the window leaves full screen whatever the result.
    EndSelection();
    // A click without a drag keeps the whole picture and the clipboard.
    if (part.isEmpty()) return;
    // The cut is a copy in device pixels and replaces the whole screen as picture_; TakePicture
    // shows it at the screen's ratio.
    TakePicture(picture_.copy(part));
    ToClipboard();
}

}  // namespace telvo::snip
