#pragma once
// Small windows that appear without disturbing the user: a pop-up (the
// tray's balloon where there is no tray, new-mail summaries) and a hint
// window showing several lines at a point. Neither takes the focus; both
// are frameless and stay on top. Outside text is shown as plain text.

#include <QFrame>
#include <QTimer>
#include <functional>

class QLabel;

namespace telvo::ui {

class PopupWindow : public QFrame {
    Q_OBJECT
public:
    // Where the window goes, given its size (screen coordinates). The
    // default puts it at the bottom right of the work area, 16 pixels from
    // the right edge and 4 from the bottom.
    using Placer = std::function<QPoint(const QSize&)>;

    explicit PopupWindow(QWidget* parent = nullptr);

    // The window's content; the pop-up takes ownership.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // A title line over a text, with an icon (null: none).
    void setMessage(const QString& title, const QString& text, const QIcon& icon = {});
    QString title() const;
    QString text() const;

    void setPlacer(Placer placer) { placer_ = std::move(placer); }
    static QPoint defaultPlace(const QSize& size);
    // A click anywhere on the window closes it (default on).
    void setCloseOnClick(bool on) { closeOnClick_ = on; }

    // Shows the window, placed, for timeoutMs (0: until closed).
    void popUp(int timeoutMs);
    bool closeTimerActive() const { return timer_.isActive(); }

signals:
    void clicked();
    void closed();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* content_ = nullptr;
    QLabel* title_ = nullptr;
    QLabel* text_ = nullptr;
    QLabel* icon_ = nullptr;
    Placer placer_;
    QTimer timer_;
    bool closeOnClick_ = true;
};

// Lines of text at a point: a title line in bold, then the others.
class HintWindow : public QFrame {
    Q_OBJECT
public:
    explicit HintWindow(QWidget* parent = nullptr);

    // Colours of the hint style (null colours keep the palette's).
    void setColors(const QColor& background, const QColor& border, const QColor& text);
    // How long a hint stays (0: until hidden); hints stay 8000 ms by default.
    void setHideAfter(int ms) { hideAfterMs_ = ms; }

    // Shows the lines with their top left at point (moved onto the screen
    // when they would leave it); the first line is bold when withTitle.
    void showHint(const QPoint& point, const QStringList& lines, bool withTitle = true);
    // "Title|line\rline" as hint texts are written.
    void showHint(const QPoint& point, const QString& hint);
    void hideHint() { hide(); }
    QStringList lines() const { return lines_; }
    bool hideTimerActive() const { return timer_.isActive(); }

private:
    QLabel* title_;
    QLabel* body_;
    QStringList lines_;
    QTimer timer_;
    int hideAfterMs_ = 8000;
};

}  // namespace telvo::ui
