/*
 * Chooses the look a scheduler widget paints in and the colours of each look. HeaderStrip asks
 * Paint for those colours on every repaint, either through its look source or, when none is set,
 * through CurrentSchedulerLook of itself. The strip's height is fixed from its font and is worked
 * out again whenever the font or palette changes.
 */
#include "calendar/ui/headerstrip.h"

#include <QEvent>
#include <QLinearGradient>
#include <QPainter>

#include "platform/ui/skins.h"

namespace telvo::ui::scheduler {

SchedulerLook CurrentSchedulerLook(const QWidget* scheduler) {
    // A null widget counts as not unskinned. Only Skin or Native ever comes back from here, never
    // Office2003 or Flat.
    const bool unskinned = scheduler && isUnskinned(scheduler->window());
    return skinController().hasUserSkin() && !unskinned ? SchedulerLook::Skin : SchedulerLook::Native;
}

StripPaint StripPaintFor(SchedulerLook look, const Skin* skin) {
    // The Skin look without a loaded skin falls through to the blue gradient. A skin that lacks
    // either colour gets gray 112,112,112 for the header or white for the text.
    if (look == SchedulerLook::Skin && skin) {
        const QColor header = skin->color("HeaderBackgroundColor").value_or(QColor(112, 112, 112));
        return {header, header, skin->color("ButtonText").value_or(QColor(Qt::white))};
    }
    if (look == SchedulerLook::Flat) return {QColor(112, 112, 112), QColor(112, 112, 112), Qt::white};
    // The Office 2003 header blue, light at the top.
    return {QColor(89, 135, 214), QColor(4, 57, 148), Qt::white};
}

HeaderStrip::HeaderStrip(const QString& text, QWidget* parent) : QWidget(parent), text_(text) {
    setObjectName("headerStrip");
    QFont f = font();
    f.setBold(true);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // The fixed height comes from sizeHint, so it is at least 24 pixels tall.
    setFixedHeight(sizeHint().height());
}

void HeaderStrip::setText(const QString& text) {
    text_ = text;
    update();
}

void HeaderStrip::SetLookSource(std::function<SchedulerLook()> source) {
    lookSource_ = std::move(source);
    update();
}

StripPaint HeaderStrip::Paint() const {
    const SchedulerLook look = lookSource_ ? lookSource_() : CurrentSchedulerLook(this);
    const std::optional<Skin>& skin = skinController().userSkin();
    return StripPaintFor(look, skin ? &*skin : nullptr);
}

QSize HeaderStrip::sizeHint() const {
    // Adds 6 pixels to the text width to cover the 3-pixel left inset in paintEvent. The height is
    // the font's line height plus 6, but never below 24.
    return {fontMetrics().horizontalAdvance(text_) + 6, std::max(24, fontMetrics().height() + 6)};
}

void HeaderStrip::paintEvent(QPaintEvent*) {
    const StripPaint look = Paint();
    QPainter p(this);
    // Equal top and bottom colours mean a plain brush, so no gradient is built.
    if (look.top == look.bottom) {
        p.fillRect(rect(), look.top);
    } else {
        QLinearGradient g(0, 0, 0, height());
        g.setColorAt(0, look.top);
        g.setColorAt(1, look.bottom);
        p.fillRect(rect(), g);
    }
    p.setPen(look.text);
    p.setFont(font());
    // The text starts 3 pixels from the left edge, and anything that does not fit is cut off with
    // an ellipsis on the right.
    const QRect area = rect().adjusted(3, 0, 0, 0);
    p.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
               fontMetrics().elidedText(text_, Qt::ElideRight, area.width()));
}

void HeaderStrip::changeEvent(QEvent* e) {
    // A skin loaded or dropped reaches the strip as a palette change.
    if (e->type() == QEvent::PaletteChange || e->type() == QEvent::FontChange) {
        // A font change alters the line height, so the fixed height is recomputed before the
        // repaint.
        setFixedHeight(sizeHint().height());
        update();
    }
    QWidget::changeEvent(e);
}

}  // namespace telvo::ui::scheduler
