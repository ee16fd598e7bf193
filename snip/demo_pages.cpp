// TelvoSnip's window on the UI kit's demo pages: each of its pages.

#include <QPainter>

#include "platform/ui/demo/pages.h"
#include "snip/snipwindow.h"

namespace telvo::snip {
namespace {

// The demo captures nothing.
class NoCapture : public Capturer {
public:
    // Answers at once with an empty result and no error, which the window takes as nothing
    // captured, so no warning shows and the picture stays.
    void Capture(CaptureKind, QWidget*, std::function<void(CaptureResult)> done) override { done({}); }
};

// A desktop with a window on it, as a capture would show it.
QImage SampleDesktop() {
    // A 640 by 400 picture painted by hand: a gradient sky, a grey window with a dark title bar
    // and lines of text, and a dark strip along the bottom.
    QImage desktop(640, 400, QImage::Format_RGB32);
    QPainter p(&desktop);
    QLinearGradient sky(0, 0, 0, 400);
    sky.setColorAt(0, QColor(40, 90, 150));
    sky.setColorAt(1, QColor(120, 170, 210));
    p.fillRect(desktop.rect(), sky);
    p.fillRect(QRect(80, 60, 360, 240), QColor(236, 236, 236));
    p.fillRect(QRect(80, 60, 360, 24), QColor(60, 60, 70));
    p.setPen(Qt::white);
    p.drawText(QRect(90, 60, 340, 24), Qt::AlignVCenter, "Quarterly report.txt");
    p.setPen(QColor(40, 40, 40));
    // Line lengths cycle through 140, 210 and 280 pixels as line % 3 runs 0, 1, 2.
    for (int line = 0; line < 8; ++line) p.drawLine(100, 110 + line * 22, 100 + (line % 3 + 2) * 70, 110 + line * 22);
    p.fillRect(QRect(0, 376, 640, 24), QColor(30, 30, 30));
    return desktop;
}

// Puts the window on the requested page by calling the same commands the menus call; StartPage
// needs none, as the constructor opens on it.
SnipWindow* WindowOn(SnipWindow::Page page) {
    auto* w = new SnipWindow(std::make_unique<NoCapture>());
    if (page == SnipWindow::WindowPage) w->WindowCommand();
    if (page == SnipWindow::RegionPage) w->Region();
    if (page == SnipWindow::PicturePage) w->ShowPicture(SampleDesktop());
    return w;
}

// Runs during static initialisation, registering four pages; each gives the window's default size,
// 439 by 328, as its last field.
const bool registered = [] {
    using ui::demo::Page;
    ui::demo::registerPage(Page{"snip-start", [] { return WindowOn(SnipWindow::StartPage); }, {}, {439, 328}});
    ui::demo::registerPage(Page{"snip-window", [] { return WindowOn(SnipWindow::WindowPage); }, {}, {439, 328}});
    ui::demo::registerPage(Page{"snip-region", [] { return WindowOn(SnipWindow::RegionPage); }, {}, {439, 328}});
    ui::demo::registerPage(Page{"snip-picture", [] { return WindowOn(SnipWindow::PicturePage); }, {}, {439, 328}});
    return true;
}();

}  // namespace
}  // namespace telvo::snip
