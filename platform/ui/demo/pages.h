#pragma once
// The demo's pages: each control file registers its own page(s) with
// sample data, so pages land without touching a shared list.
//
//   static const bool registered = demo::registerPage({"grid-grouped", [] { return new ...; }});

#include <QPixmap>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

namespace telvo::ui::demo {

struct Page {
    std::string name;                        // file name stem, e.g. "ribbon-gallery"
    std::function<QWidget*()> make;          // builds the page with sample data
    // Optional: takes the picture once the page is shown and laid out (to
    // open a drop-down first, or to include a pop-up); default grab().
    std::function<QPixmap(QWidget*)> shoot;
    QSize size{900, 600};
};

bool registerPage(Page page);
const std::vector<Page>& pages();

// Applies skin number n (0-24) to the application; set by the skin code.
bool registerSkinApplier(std::function<void(int)> apply);
void applySkin(int n);

}  // namespace telvo::ui::demo
