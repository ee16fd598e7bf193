#include "notifier/ui/colorlist.h"

#include "notifier/utils.h"

#include <QPainter>
#include <QPixmap>

namespace telvo::notifier::ui {

namespace {

QColor QtColor(TColor c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
TColor StoredColor(const QColor& c) {
    return TColor(c.red() | (c.green() << 8) | (c.blue() << 16));
}

QIcon Swatch(TColor c) {
    QPixmap pm(16, 12);
    pm.fill(QtColor(c));
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.drawRect(0, 0, 15, 11);
    return QIcon(pm);
}

} // namespace

ColorList::ColorList(QWidget* parent) : QComboBox(parent) {
    static const char* const classic[] = {
        "clBlack",  "clMaroon", "clGreen", "clOlive",  "clNavy", "clPurple",  "clTeal", "clGray",
        "clSilver", "clRed",    "clLime",  "clYellow", "clBlue", "clFuchsia", "clAqua", "clWhite"};
    for (const char* name : classic) {
        const TColor c = StringToColorDef2(name, 0);
        addItem(Swatch(c), QString(name).mid(2), c);
    }
    for (const QString& name : QColor::colorNames()) {
        const TColor c = StoredColor(QColor::fromString(name));
        addItem(Swatch(c), name, c);
    }
    setMaxVisibleItems(16);
}

TColor ColorList::color() const {
    return currentIndex() < 0 ? TColor(0x808080) : TColor(currentData().toInt());
}

void ColorList::setColor(TColor color) {
    int index = findData(color);
    if (index < 0) {
        addItem(Swatch(color), QString::fromStdString(ColorToString2(color)), color);
        index = count() - 1;
    }
    setCurrentIndex(index);
}

std::string ColorList::colorText() const {
    return ColorToString2(color());
}

} // namespace telvo::notifier::ui
