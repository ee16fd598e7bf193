// Every control of the UI kit on a page of sample data.
//   telvo-uikit-demo                      browse the pages
//   telvo-uikit-demo --screenshots DIR    render each page in skins 6 and 23

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QListWidget>
#include <QStackedWidget>
#include <algorithm>
#include <cstdio>

#include "pages.h"
#include "platform/ui/localeformat.h"

namespace telvo::ui::demo {
namespace {
// The function-local static is built on first use, so registerPage calls from other files' static
// initialisers work whatever order the files are initialised in.
std::vector<Page>& registry() {
    static std::vector<Page> all;
    return all;
}
// Function-local for the same reason: the skin code registers its applier from a static
// initialiser.
std::function<void(int)>& skinApplier() {
    static std::function<void(int)> apply;
    return apply;
}
}  // namespace

// Returns true so a file can register from the initialiser of a namespace-scope const bool.
bool registerPage(Page page) {
    registry().push_back(std::move(page));
    return true;
}

const std::vector<Page>& pages() {
    std::vector<Page>& all = registry();
    // Sorts in place on every call. stable_sort keeps pages with equal names in registration
    // order.
    std::stable_sort(all.begin(), all.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
    return all;
}

bool registerSkinApplier(std::function<void(int)> apply) {
    skinApplier() = std::move(apply);
    return true;
}

// Does nothing when no skin code has registered an applier.
void applySkin(int n) {
    if (skinApplier()) skinApplier()(n);
}

namespace {
// Renders every page in skins 6 and 23. Returns 1 if the folder can't be created or any page fails
// to render or save.
int renderScreenshots(const QString& folder) {
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "cannot create %s\n", qPrintable(folder));
        return 1;
    }
    int failures = 0;
    for (int skin : {6, 23}) {
        applySkin(skin);
        for (const Page& page : pages()) {
            QWidget* w = page.make();
            w->resize(page.size);
            w->show();
            // Lets layout and painting run before the picture is taken.
            QApplication::processEvents();
            QPixmap shot = page.shoot ? page.shoot(w) : w->grab();
            const QString file =
                QDir(folder).filePath(QString::fromStdString(page.name) + QString("-skin%1.png").arg(skin));
            if (shot.isNull() || !shot.save(file)) {
                std::fprintf(stderr, "could not render %s\n", qPrintable(file));
                ++failures;
            }
            w->close();
            // Each page is built fresh for each skin and freed after its shot, so no page carries
            // state into the next file.
            delete w;
        }
    }
    std::printf("%zu pages in 2 skins to %s\n", pages().size(), qPrintable(folder));
    return failures ? 1 : 0;
}
}  // namespace
}  // namespace telvo::ui::demo

int main(int argc, char** argv) {
    using namespace telvo::ui::demo;
    QApplication app(argc, argv);
    QApplication::setApplicationName("Telvo UI kit");
    // Texts made away from the windows show dates as the programs do.
    telvo::SetUserFormat(telvo::ui::LocaleFormatSettings());
    const QStringList args = QApplication::arguments();
    const int at = static_cast<int>(args.indexOf("--screenshots"));
    // The folder is the argument after the flag, or "screenshots" when the flag comes last.
    if (at >= 0) return renderScreenshots(at + 1 < args.size() ? args[at + 1] : "screenshots");

    QWidget window;
    auto* list = new QListWidget;
    auto* stack = new QStackedWidget;
    // Every page is built up front. List row i and stack index i name the same page because both
    // are filled in one pass.
    for (const Page& page : pages()) {
        list->addItem(QString::fromStdString(page.name));
        stack->addWidget(page.make());
    }
    QObject::connect(list, &QListWidget::currentRowChanged, stack, &QStackedWidget::setCurrentIndex);
    auto* layout = new QHBoxLayout(&window);
    layout->addWidget(list, 1);
    layout->addWidget(stack, 4);
    // Setting row 0 emits currentRowChanged, which shows the first page in the stack.
    list->setCurrentRow(0);
    window.resize(1200, 700);
    window.show();
    return QApplication::exec();
}
