#pragma once
// TelvoSnip's window: captures the screen, the foreground window (whole or
// its client area) or a dragged rectangle, shows the picture, puts it on
// the clipboard and saves it as a bitmap on request.
//
// Its waits, its capture source and its save dialog are seams, so tests
// drive it without a display server or with a fake one.

#include <QImage>
#include <QMainWindow>
#include <QPixmap>
#include <functional>
#include <memory>
#include <optional>

#include "snip/capture.h"

class QAction;
class QLabel;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace telvo::snip {

// The window's waits (before a grab, before a window capture).
class SnipTimers {
public:
    virtual ~SnipTimers() = default;
    // Runs run after ms milliseconds unless context is gone by then.
    virtual void After(int ms, QObject* context, std::function<void()> run) = 0;
};

// The save dialog, opened in folder: the chosen path, or nullopt when
// cancelled.
class SnipDialogs {
public:
    virtual ~SnipDialogs() = default;
    virtual std::optional<QString> AskSaveName(QWidget* owner, const QString& folder) = 0;
};

// The picture on the picture page; while selecting, the rectangle being
// dragged.
class SnipImageView : public QWidget {
    Q_OBJECT
public:
    explicit SnipImageView(QWidget* parent = nullptr);
    void SetPicture(const QPixmap& picture);
    void SetRubberBand(std::optional<QRect> band);
    // The size of the part being selected, beside the pointer at; an empty
    // text hides it.
    void SetReadout(const QString& text, QPoint at = {});
    QLabel* Readout() const { return readout_; }
    QSize sizeHint() const override;

signals:
    void pressed(QPoint at);
    void dragged(QPoint to);
    void released(QPoint at);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    QPixmap picture_;
    std::optional<QRect> band_;
    QLabel* readout_ = nullptr;
};

class SnipWindow : public QMainWindow {
    Q_OBJECT
public:
    enum Page { StartPage, WindowPage, RegionPage, PicturePage, EmptyPage };
    static constexpr int kGrabDelayMs = 50;
    static constexpr int kWindowDelayMs = 5000;

    // Null seams take the real ones: the capturer for this session, Qt
    // timers and the file dialog.
    explicit SnipWindow(std::unique_ptr<Capturer> capturer = nullptr, std::unique_ptr<SnipTimers> timers = nullptr,
                        std::unique_ptr<SnipDialogs> dialogs = nullptr, QWidget* parent = nullptr);
    ~SnipWindow() override;

    // The commands.
    void Screen();
    void WindowCommand();
    void StartWindowCapture();
    void ClientArea();
    void Region();
    void StartRegionCapture();
    void SaveAs();
    void Clear();

    // A picture shown as if captured (demo pages).
    void ShowPicture(const QImage& picture);
    void ShowPage(Page page);

    // State, for tests.
    const QImage& Picture() const { return picture_; }
    int CurrentPage() const;
    bool Selecting() const { return selecting_; }
    bool IsFullScreen() const { return fullScreen_; }
    QAction* ActionNamed(const QString& text) const;
    QPushButton* StartButton(Page page) const;
    SnipImageView* ImageView() const { return view_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Capture(CaptureKind kind, std::function<void(bool captured)> then);
    void TakePicture(const QImage& picture);
    void ToClipboard();
    void SaveBounds();
    void RestoreBounds();
    void EnterFullScreen();
    void LeaveFullScreen();
    void EndSelection();
    void SelectionPressed(QPoint at);
    void SelectionDragged(QPoint to);
    void SelectionReleased(QPoint at);
    void ShowSelectionSize();

    std::unique_ptr<Capturer> capturer_;
    std::unique_ptr<SnipTimers> timers_;
    std::unique_ptr<SnipDialogs> dialogs_;
    QStackedWidget* pages_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    SnipImageView* view_ = nullptr;
    QPushButton* windowStart_ = nullptr;
    QPushButton* regionStart_ = nullptr;
    QImage picture_;
    QString saveFolder_;  // where the last picture went; empty: none yet
    QRect savedBounds_;
    QPoint selStart_, selEnd_;
    bool selecting_ = false;
    bool pressed_ = false;
    bool fullScreen_ = false;
    bool busy_ = false;
};

}  // namespace telvo::snip
