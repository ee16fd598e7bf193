// The tray icon's image cycle, a balloon in the pop-up window (as shown
// where the desktop has no tray) and a hint window.

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "pages.h"
#include "platform/ui/popup.h"
#include "platform/ui/tray.h"

namespace telvo::ui::demo {
namespace {

// A new-mail count on a coloured disc, as the notifier draws them.
QIcon countIcon(int count, QColor disc) {
    // A transparent 16 x 16 pixmap; a light rectangle is drawn first, then the count's shape over
    // it.
    QPixmap pix(16, 16);
    pix.fill(Qt::transparent);
    QPainter p(&pix);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(250, 240, 200));
    p.setPen(QColor(120, 100, 60));
    p.drawRect(1, 4, 13, 9);
    p.setBrush(disc);
    p.setPen(disc);
    // Counts up to 9, negatives included, get an ellipse. Counts of 10 or more get a rectangle
    // with the same bounds.
    if (count <= 9) p.drawEllipse(QRect(3, 1, 10, 14));
    else p.drawRect(QRect(3, 1, 10, 14));
    QFont f("DejaVu Sans", 6, QFont::Bold);
    p.setFont(f);
    // White text when the disc's lightness is below 128, black otherwise. The red (200, 30, 30)
    // disc has lightness 115 and gets white; the yellow (240, 200, 40) one has 140 and gets black.
    p.setPen(disc.lightness() < 128 ? Qt::white : Qt::black);
    p.drawText(QRect(0, 0, 16, 16), Qt::AlignCenter, QString::number(count));
    return QIcon(pix);
}

struct TrayPage : QWidget {
    TrayIcon tray{nullptr, [] { return false; }};
    HintWindow hint;
    // The three preview labels. The layouts parent them to the page, so the array does not own
    // them.
    QLabel* frames[3]{};

    TrayPage() {
        auto* layout = new QVBoxLayout(this);
        // Chosen once, at construction.
        auto* state = new QLabel(tray.available() ? "A tray is available." : "No tray on this desktop: balloons use the pop-up window.");
        layout->addWidget(state);

        auto* cycle = new QGroupBox("Tray images (cycling every 1500 ms)");
        auto* row = new QHBoxLayout(cycle);
        const QList<QIcon> images{countIcon(3, QColor(200, 30, 30)), countIcon(12, QColor(30, 60, 200)),
                                  countIcon(7, QColor(240, 200, 40))};
        // The same icons go to the tray, cycling every 1500 ms, and to the previews below. The
        // loop relies on images holding three entries.
        tray.setImages(images, 1500);
        tray.setToolTip("22 messages in 3 accounts.\nChecked: 12/14/2026 9:30 AM");
        for (int i = 0; i < 3; ++i) {
            frames[i] = new QLabel;
            // Scaled from 16 to 64 pixels without smoothing, so the pixels stay sharp.
            frames[i]->setPixmap(images[i].pixmap(16, 16).scaled(64, 64, Qt::KeepAspectRatio, Qt::FastTransformation));
            frames[i]->setFrameShape(QFrame::Box);
            row->addWidget(frames[i]);
        }
        auto* tip = new QLabel("Tool tip:\n" + tray.toolTip());
        tip->setTextFormat(Qt::PlainText);
        row->addWidget(tip, 1);
        layout->addWidget(cycle);

        auto* buttons = new QHBoxLayout;
        auto* balloon = new QPushButton("Show balloon");
        auto* hintButton = new QPushButton("Show hint");
        buttons->addWidget(balloon);
        buttons->addWidget(hintButton);
        buttons->addStretch();
        layout->addLayout(buttons);
        layout->addStretch();
        connect(balloon, &QPushButton::clicked, this, [this] { showBalloon(); });
        connect(hintButton, &QPushButton::clicked, this, [this] { showHint(); });
        // Places pop-ups at the page's bottom right, 16 px from the right and 4 px from the
        // bottom, in global coordinates. A 300 x 100 pop-up on an 820 x 520 page lands at local
        // (504, 416).
        tray.setPopupPlacer([this](const QSize& size) { return mapToGlobal(QPoint(width() - size.width() - 16, height() - size.height() - 4)); });
    }

    void showBalloon() {
        tray.showBalloon("TelvoPop - Mail Info",
                         "Work\t3 msgs.\t(2 new)\t48 KB\nHome\t12 msgs.\t(1 new)\t310 KB\n"
                         "Subject shown as text: <b>Lunch?</b> <img src=\"http://example.invalid/x.png\">",
                         TrayIcon::Information, 30);
    }
    void showHint() {
        // The hint's position is (40, 200) inside this page, mapped to global coordinates.
        hint.showHint(mapToGlobal(QPoint(40, 200)),
                      "Resend Email|To Resend your email,\rdrag and drop the email message\rfrom your email client onto this button");
    }
};

// Opens both pop-ups and lets events run so they are shown and placed. It then grabs the page and
// paints each pop-up's own grab at its position mapped back into page coordinates, since separate
// top-level windows are not part of the page's grab.
QPixmap shootTrayPage(QWidget* w) {
    // The cast relies on w coming from this page's factory, which registerPage pairs with this
    // function below.
    auto* page = static_cast<TrayPage*>(w);
    page->showBalloon();
    page->showHint();
    QApplication::processEvents();
    QPixmap shot = page->grab();
    QPainter p(&shot);
    for (QWidget* pop : {static_cast<QWidget*>(page->tray.popup()), static_cast<QWidget*>(&page->hint)})
        p.drawPixmap(page->mapFromGlobal(pop->pos()), pop->grab());
    // Painting on shot is finished before the pop-ups close and the pixmap is returned.
    p.end();
    // Both pop-ups are closed again, so taking the shot leaves nothing open.
    page->tray.popup()->close();
    page->hint.hide();
    return shot;
}

const bool registered = registerPage({"tray", [] { return new TrayPage; }, shootTrayPage, {820, 520}});

}  // namespace
}  // namespace telvo::ui::demo
