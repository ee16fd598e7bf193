/*
 * Converts the bar's palette and skin look into Qt colours and applies them. MakeBarStyle does
 * each TColor conversion once into a BarStyle, which the other functions read to paint a widget's
 * background, text and font, to build a header gradient, to pick a header caption colour and to
 * format tool tips.
 */
#include "barstyle.h"

#include "platform/ui/bars.h"
#include "platform/ui/skins.h"

namespace telvo::ui {

BarStyle MakeBarStyle(const bar::BarPalette& p, const bar::SkinLook& look, const QString& fontName) {
    BarStyle s;
    s.palette = p;
    s.look = look;
    s.panel = ToQColor(p.panel);
    s.border = ToQColor(p.border);
    s.frame = ToQColor(p.colors.frame);
    s.background = ToQColor(p.colors.background);
    s.font = ToQColor(p.colors.font);
    s.headerStart = ToQColor(p.headerStart);
    s.headerStop = ToQColor(p.headerStop);
    s.stripStart = ToQColor(look.stripStart);
    s.stripEnd = ToQColor(look.stripEnd);
    s.stripFont = ToQColor(look.stripFont);
    s.footer = ToQColor(look.footer);
    s.footerFont = ToQColor(look.footerFont);
    s.fontName = fontName;
    return s;
}

// Auto-fill is what makes the widget paint the Window colour at all. The font family changes only
// when the style names one, so an empty name keeps the widget's font.
void PaintWithPanelColor(QWidget* w, const BarStyle& style) {
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, style.panel);
    pal.setColor(QPalette::WindowText, style.font);
    w->setPalette(pal);
    w->setAutoFillBackground(true);
    if (!style.fontName.isEmpty()) {
        QFont f = w->font();
        f.setFamily(style.fontName);
        w->setFont(f);
    }
}

QString HeaderBackground(const BarStyle& style) {
    // A horizontal gradient: x runs from 0 to 1 while y stays at 0, so headerStart shows at the
    // left edge and headerStop at the right.
    return QString("qlineargradient(x1:0, y1:0, x2:1, y2:0, stop:0 %1, stop:1 %2)")
        .arg(style.headerStart.name(QColor::HexRgb), style.headerStop.name(QColor::HexRgb));
}

QColor HeaderTextColor(const BarStyle& style) {
    // A theme's inverted font colour may not read on the header: a shade of
    // it that does.
    return readableOn(ToQColor(style.palette.tabSelectedText), style.headerStart);
}

QString HintText(const QString& hint) {
    // The split is at the first '|'. "Open|Line one\rLine two" gives the title "Open" and the text
    // "Line one\nLine two". "Open" alone, or "Open|Open", gives a plain tip with only the title.
    const int bar = hint.indexOf('|');
    QString title = bar >= 0 ? hint.left(bar) : hint;
    QString text = bar >= 0 ? hint.mid(bar + 1) : QString();
    text.replace('\r', '\n');
    if (text.isEmpty() || text == title) return plainToolTip(title);
    // The hint breaks its own lines: the tip keeps them and wraps no more.
    return "<p style='white-space:pre'>" + screenTip(title, text) + "</p>";
}

}  // namespace telvo::ui
