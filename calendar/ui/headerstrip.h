#pragma once
// The strip above the calendar window's pages: one line of text on a
// background that follows the scheduler's look. With a skin loaded the
// skin paints it (its header colour, its button text); the Office 2003 and
// native looks give a gradient, any other look a gray brush, and both
// write in white.
//
//   auto* strip = new HeaderStrip("Daily");
//   strip->SetLookSource([view] { return CurrentSchedulerLook(view); });
//   strip->setText("Weekly");                 // repaints

#include <QColor>
#include <QWidget>
#include <functional>
#include <optional>

namespace telvo::ui {
struct Skin;
}

namespace telvo::ui::scheduler {

enum class SchedulerLook { Skin, Office2003, Native, Flat };

// The look a scheduler widget is painted in now: the skin's when the
// program has one and the widget's window is not marked unskinned, the
// native look otherwise.
SchedulerLook CurrentSchedulerLook(const QWidget* scheduler);

// What the strip paints: top and bottom of a vertical gradient (equal for a
// plain brush) and the text colour.
struct StripPaint {
    QColor top, bottom, text;
};
// skin: the loaded skin, read for SchedulerLook::Skin only (none: the
// native gradient).
StripPaint StripPaintFor(SchedulerLook look, const Skin* skin);

class HeaderStrip : public QWidget {
    Q_OBJECT
public:
    explicit HeaderStrip(const QString& text = {}, QWidget* parent = nullptr);

    QString text() const { return text_; }
    void setText(const QString& text);
    // Where the look comes from; unset: CurrentSchedulerLook of the strip.
    void SetLookSource(std::function<SchedulerLook()> source);
    StripPaint Paint() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void changeEvent(QEvent*) override;

private:
    QString text_;
    std::function<SchedulerLook()> lookSource_;
};

}  // namespace telvo::ui::scheduler
