#include "notifier/ui/images.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <functional>

#include "notifier/traymodel.h"
#include "notifier/userfiles.h"

namespace telvo::notifier::ui {

namespace {

QImage Blank(int size) {
    QImage img(size, size, QImage::Format_ARGB32);
    img.fill(Qt::transparent);
    return img;
}

QImage Draw(int size, const std::function<void(QPainter&)>& f) {
    QImage img = Blank(size);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    f(p);
    return img;
}

void Envelope(QPainter& p, const QColor& paper = QColor(255, 250, 225)) {
    p.setPen(QColor(90, 80, 60));
    p.setBrush(paper);
    p.drawRect(QRectF(1.5, 4.5, 13, 9));
    p.setBrush(Qt::NoBrush);
    QPainterPath flap;
    flap.moveTo(1.5, 4.5);
    flap.lineTo(8, 9.5);
    flap.lineTo(14.5, 4.5);
    p.drawPath(flap);
}

void Arrow(QPainter& p, QPointF from, QPointF to, const QColor& c) {
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(from, to);
    QLineF l(to, from);
    QLineF a = l;
    a.setLength(4);
    a.setAngle(l.angle() + 35);
    QLineF b = l;
    b.setLength(4);
    b.setAngle(l.angle() - 35);
    p.drawLine(a);
    p.drawLine(b);
}

void Cross(QPainter& p, QRectF r, const QColor& c) {
    p.setPen(QPen(c, 2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(r.topLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomLeft());
}

void Person(QPainter& p, const QColor& c) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(4, 1, 6, 6));
    p.drawRoundedRect(QRectF(2, 8, 10, 7), 3, 3);
}

void Badge(QPainter& p, const QColor& c, const QString& sign) {
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    p.drawEllipse(QRectF(8, 8, 8, 8));
    p.setPen(QPen(Qt::white, 1.6));
    if (sign == "+") {
        p.drawLine(QPointF(12, 9.8), QPointF(12, 14.2));
        p.drawLine(QPointF(9.8, 12), QPointF(14.2, 12));
    } else if (sign == "-") {
        p.drawLine(QPointF(9.8, 12), QPointF(14.2, 12));
    } else if (sign == "v") {
        p.drawLine(QPointF(9.6, 12), QPointF(11.5, 14));
        p.drawLine(QPointF(11.5, 14), QPointF(14.5, 10));
    }
}

void Page(QPainter& p) {
    p.setPen(QColor(90, 90, 110));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
    p.setPen(QColor(150, 150, 170));
    for (int y = 4; y <= 12; y += 2) p.drawLine(QPointF(5, y + 0.5), QPointF(11, y + 0.5));
}

std::vector<QImage> DrawActions() {
    const QColor green(40, 150, 60), red(200, 40, 40), blue(40, 90, 200), grey(110, 110, 110),
        gold(240, 180, 0), purple(170, 60, 150);
    std::vector<QImage> v(kCommandImageCount);
    v[ciCheckMail] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Arrow(p, {12, 1}, {12, 7}, green);
    });
    v[ciStop] = Draw(16, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(red);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(4, 6.5, 8, 3));
    });
    v[ciRunClient] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Arrow(p, {4, 14}, {13, 5}, blue);
    });
    v[ciToTray] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(grey, 1));
        p.setBrush(QColor(220, 225, 235));
        p.drawRect(QRectF(1.5, 11.5, 13, 3));
        Arrow(p, {8, 1}, {8, 10}, blue);
    });
    v[ciLegend] = Draw(16, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        p.setPen(QPen(Qt::white, 2));
        p.drawLine(QPointF(8, 7), QPointF(8, 12));
        p.drawPoint(QPointF(8, 4.3));
    });
    v[ciPreview] = Draw(16, [&](QPainter& p) {
        Page(p);
        p.setPen(QPen(grey, 1.5));
        p.setBrush(QColor(200, 230, 255, 180));
        p.drawEllipse(QRectF(6, 6, 6, 6));
        p.drawLine(QPointF(11.5, 11.5), QPointF(14.5, 14.5));
    });
    v[ciDelete] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Cross(p, {8, 1, 7, 7}, red);
    });
    v[ciUndelete] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Arrow(p, {14, 4}, {8, 4}, green);
    });
    v[ciNewMail] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Badge(p, green, "+");
    });
    v[ciReply] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Arrow(p, {14, 3}, {6, 3}, blue);
    });
    v[ciOpen] = Draw(16, [&](QPainter& p) {
        p.setPen(QColor(150, 110, 30));
        p.setBrush(QColor(250, 215, 110));
        p.drawRect(QRectF(1.5, 4.5, 13, 9));
        p.drawRect(QRectF(1.5, 2.5, 6, 2));
    });
    v[ciHide] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(grey, 1.5));
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(2, 5, 12, 6));
        p.drawLine(QPointF(3, 13), QPointF(13, 3));
    });
    v[ciMarkViewed] = Draw(16, [&](QPainter& p) {
        Envelope(p);
        Badge(p, green, "v");
    });
    v[ciMarkSpam] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1.5, 4.5, 11, 8), 2, 2);
        Badge(p, red, "+");
    });
    v[ciUnmarkSpam] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1.5, 4.5, 11, 8), 2, 2);
        Badge(p, green, "-");
    });
    v[ciDeleteSpam] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1.5, 4.5, 11, 8), 2, 2);
        Cross(p, {9, 1, 6, 6}, red);
    });
    v[ciSpam] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(QColor(60, 60, 60), 1));
        p.setBrush(purple);
        p.drawRoundedRect(QRectF(1.5, 3.5, 13, 9), 2, 2);
    });
    v[ciWhiteList] = Draw(16, [&](QPainter& p) {
        Person(p, QColor(180, 180, 180));
        Badge(p, green, "+");
    });
    v[ciBlackList] = Draw(16, [&](QPainter& p) {
        Person(p, QColor(40, 40, 40));
        Badge(p, red, "+");
    });
    v[ciRule] = Draw(16, [&](QPainter& p) {
        Page(p);
        p.setPen(QPen(blue, 1.5));
        p.drawLine(QPointF(5, 8), QPointF(11, 8));
    });
    v[ciOptions] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(grey, 3, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 4; ++i) {
            QLineF l(QPointF(8, 8), QPointF(8, 1));
            l.setAngle(90 + 45 * i);
            QLineF both(l.pointAt(1), QPointF(16, 16) - l.pointAt(1));
            p.drawLine(both);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        p.drawEllipse(QRectF(3.5, 3.5, 9, 9));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(6, 6, 4, 4));
    });
    v[ciAbout] = v[ciLegend];
    v[ciHelp] = Draw(16, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(blue);
        p.drawEllipse(QRectF(1, 1, 14, 14));
        QFont f;
        f.setBold(true);
        f.setPixelSize(11);
        p.setFont(f);
        p.setPen(Qt::white);
        p.drawText(QRectF(1, 1, 14, 14), Qt::AlignCenter, "?");
    });
    v[ciQuit] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(red, 2, Qt::SolidLine, Qt::RoundCap));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(2, 3, 12, 12), 120 * 16, 300 * 16);
        p.drawLine(QPointF(8, 1), QPointF(8, 8));
    });
    v[ciCustomize] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(grey, 1));
        p.setBrush(QColor(230, 230, 240));
        p.drawRect(QRectF(1.5, 4.5, 13, 6));
        p.setBrush(blue);
        p.drawRect(QRectF(3.5, 6.5, 2, 2));
        p.drawRect(QRectF(7.5, 6.5, 2, 2));
    });
    v[ciSound] = Draw(16, [&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(grey);
        QPainterPath s;
        s.moveTo(2, 6);
        s.lineTo(5, 6);
        s.lineTo(9, 2);
        s.lineTo(9, 14);
        s.lineTo(5, 10);
        s.lineTo(2, 10);
        s.closeSubpath();
        p.drawPath(s);
        p.setPen(QPen(grey, 1.2));
        p.setBrush(Qt::NoBrush);
        p.drawArc(QRectF(7, 4, 6, 8), -60 * 16, 120 * 16);
    });
    v[ciAddAccount] = Draw(16, [&](QPainter& p) {
        Person(p, blue);
        Badge(p, green, "+");
    });
    v[ciDeleteAccount] = Draw(16, [&](QPainter& p) {
        Person(p, blue);
        Badge(p, red, "-");
    });
    v[ciTestAccount] = Draw(16, [&](QPainter& p) {
        Person(p, blue);
        Badge(p, green, "v");
    });
    v[ciAddRule] = Draw(16, [&](QPainter& p) {
        Page(p);
        Badge(p, green, "+");
    });
    v[ciDeleteRule] = Draw(16, [&](QPainter& p) {
        Page(p);
        Badge(p, red, "-");
    });
    v[ciImportRules] = Draw(16, [&](QPainter& p) {
        Page(p);
        Arrow(p, {15, 4}, {9, 10}, green);
    });
    v[ciAutoCheck] = Draw(16, [&](QPainter& p) {
        p.setPen(QPen(grey, 1.5));
        p.setBrush(Qt::white);
        p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
        p.drawLine(QPointF(8, 8), QPointF(8, 4));
        p.drawLine(QPointF(8, 8), QPointF(11, 9));
    });
    return v;
}

std::vector<QImage> DrawOptionImages() {
    std::vector<QImage> v;
    const QColor colors[] = {QColor(40, 90, 200), QColor(40, 150, 60), QColor(200, 120, 30),
                             QColor(170, 60, 150), QColor(60, 160, 170), QColor(200, 40, 40),
                             QColor(110, 110, 110), QColor(90, 70, 40), QColor(40, 40, 40),
                             QColor(120, 90, 200)};
    for (const QColor& c : colors)
        v.push_back(Draw(24, [&](QPainter& p) {
            p.setPen(QPen(c.darker(130), 1));
            p.setBrush(c);
            p.drawRoundedRect(QRectF(2.5, 2.5, 19, 19), 4, 4);
            p.setBrush(Qt::white);
            p.setPen(Qt::NoPen);
            p.drawRoundedRect(QRectF(7, 7, 10, 10), 2, 2);
        }));
    return v;
}

QIcon IconOf(const std::vector<QImage>& list, int i) {
    if (i < 0 || i >= int(list.size())) return {};
    return QIcon(QPixmap::fromImage(list[size_t(i)]));
}

}  // namespace

ImageLists::ImageLists()
    : actions(DrawActions()),
      listView(DrawListImages()),
      popTrueColor(DrawPopImages(true)),
      pop16(DrawPopImages(false)),
      options(DrawOptionImages()) {}

QIcon ImageLists::Action(int image) const { return IconOf(actions, image); }
QIcon ImageLists::ListIcon(int image) const { return IconOf(listView, image); }
QIcon ImageLists::PopIcon(int image) const { return IconOf(popTrueColor, image); }

bool ImageLists::LoadSkin(const QString& file) {
    // read as TelvoPop reads its files: a pipe under the name is passed over
    std::string data;
    QImage strip;
    if (!ReadUserFile(file.toStdString(), data) ||
        !strip.loadFromData(reinterpret_cast<const uchar*>(data.data()), int(data.size())))
        return false;
    strip = strip.convertToFormat(QImage::Format_ARGB32);
    // Squares the picture does not wholly hold keep their images.
    struct Row {
        std::vector<QImage>* list;
        int top, size;
    } rows[] = {{&actions, 0, 16}, {&listView, 17, 16}, {&popTrueColor, 34, 16}, {&options, 51, 24}};
    std::vector<std::pair<QImage*, QImage>> replaced;
    const QRgb fuchsia = qRgb(255, 0, 255);
    for (const Row& r : rows) {
        for (size_t i = 0; i < r.list->size(); ++i) {
            const QRect square(50 + int(i) * r.size, r.top, r.size, r.size);
            if (!strip.rect().contains(square)) break;
            QImage img = strip.copy(square);
            for (int y = 0; y < img.height(); ++y) {
                auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
                for (int x = 0; x < img.width(); ++x)
                    if ((line[x] & 0xFFFFFF) == (fuchsia & 0xFFFFFF)) line[x] = 0;
            }
            replaced.emplace_back(&(*r.list)[i], std::move(img));
        }
    }
    for (auto& [target, img] : replaced) *target = std::move(img);
    return true;
}

}  // namespace telvo::notifier::ui
