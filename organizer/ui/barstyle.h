#pragma once
// The bar's colours as Qt colours, handed to its panels, gadgets, dialogs
// and floating hosts whenever the colour application runs.

#include <QColor>
#include <QString>
#include <QWidget>

#include "organizer/barrules.h"

namespace telvo::ui {

inline QColor ToQColor(TColor c) { return QColor(GetRValue(c), GetGValue(c), GetBValue(c)); }
inline TColor FromQColor(const QColor& c) { return RGB(c.red(), c.green(), c.blue()); }

struct BarStyle {
    bar::BarPalette palette;
    bar::SkinLook look;
    QColor panel, border, frame, background, font, headerStart, headerStop;
    QColor stripStart, stripEnd, stripFont, footer, footerFont;
    QString fontName;
};

BarStyle MakeBarStyle(const bar::BarPalette& palette, const bar::SkinLook& look, const QString& fontName);

// Background, text and font of a dialog or panel in the bar's colours.
void PaintWithPanelColor(QWidget* w, const BarStyle& style);

// A group's header, the Home panels' and every gadget's: a gradient from
// the header colour, and the caption's colour, which reads where it starts.
QString HeaderBackground(const BarStyle& style);
QColor HeaderTextColor(const BarStyle& style);

// "Title|line\rline": a tool tip with its title over the lines, plain text.
QString HintText(const QString& hint);

}  // namespace telvo::ui
