// The preview: page and zoom state, the page setup dialog, and the window
// offscreen driven by its keys, printing through a PDF printer and keeping
// page setup and size in the registry store.

#include "platform/ui/print/preview.h"

#include "lines_content.h"
#include "pdf_tools.h"
#include "platform/registry.h"
#include "platform/ui/tests/onscreen_check.h"
#include "platform/ui/tests/ui_test_app.h"

#include <QAction>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFile>
#include <QLineEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QToolBar>
#include <gtest/gtest.h>

namespace telvo::ui::print {
namespace {

using test::LinesContent;
using test::pdfInfo;
using test::pdfText;
using Zoom = PreviewState::Zoom;

// The walk checks that previous on the first page and next on the last page leave the page where
// it is, so 0 stays 0 and 3 stays 3 out of four pages; after that, shrinking the page count pulls
// the current page back inside the new range.
TEST(PreviewState, PagesStayInRange) {
    PreviewState s;
    s.setPageCount(4);
    const struct {
        // A pointer to a PreviewState method with no arguments, so each row names a step and the
        // table can call it through (s.*w.step)().
        void (PreviewState::*step)();
        int page;
    } walk[] = {
        {&PreviewState::previous, 0}, {&PreviewState::next, 1}, {&PreviewState::last, 3},
        {&PreviewState::next, 3},     {&PreviewState::previous, 2}, {&PreviewState::first, 0},
    };
    for (const auto& w : walk) {
        (s.*w.step)();
        EXPECT_EQ(s.page(), w.page);
    }
    s.last();
    // The page was 3 (the last of four). With only two pages it must drop to 1, the new last page,
    // instead of pointing past the end.
    s.setPageCount(2);
    EXPECT_EQ(s.page(), 1) << "fewer pages after a new setup";
    // Zero pages is raised to one page, so page() stays a valid index, 0.
    s.setPageCount(0);
    EXPECT_EQ(s.pageCount(), 1);
    EXPECT_EQ(s.page(), 0);
}

TEST(PreviewState, ZoomFactors) {
    const QSizeF a4(595.28, 841.89);
    // The view minus 32 pixels in each direction leaves 600 by 500 for the sheet. Fit width
    // therefore gives 600 / 595.28 ≈ 1.008 and whole page gives 500 / 841.89 ≈ 0.594.
    const QSize view(632, 532);  // 600 x 500 inside the gaps
    PreviewState s;
    s.setZoom(Zoom::FitWidth);
    EXPECT_NEAR(s.factor(a4, view), 600 / 595.28, 1e-6);
    s.setZoom(Zoom::WholePage);
    EXPECT_NEAR(s.factor(a4, view), 500 / 841.89, 1e-6);
    s.setPercent(100);
    EXPECT_NEAR(s.factor(a4, view), 96.0 / 72, 1e-6) << "100% is the paper's size on a 96-dpi screen";

    // Zooming steps to the next stop in a fixed ladder: from 100 it goes in to 125 and out to 75.
    // From 110, which is not a stop, it goes in to 125 and out to 100. The ends hold at 500 and
    // 10, and an out-of-range 3 comes back as 10 after zooming out.
    const struct {
        int from;
        bool in;
        int to;
    } steps[] = {{100, true, 125}, {100, false, 75}, {110, true, 125}, {110, false, 100},
                 {500, true, 500}, {10, false, 10},  {3, false, 10}};
    for (const auto& c : steps) {
        s.setPercent(c.from);
        c.in ? s.zoomIn() : s.zoomOut();
        EXPECT_EQ(s.percent(), c.to) << c.from << (c.in ? " in" : " out");
    }
}

// Every test gets its own temporary directory, with the registry store file inside it, and a
// 150-line report, so the output has several pages. The link's page-of-pages footer field supplies
// the "Page n of m" text that the tests look for.
struct PreviewFixture : ::testing::Test {
    void SetUp() override {
        ui::test::ensureApp();
        ASSERT_TRUE(dir.isValid());
        registry = std::make_unique<platform::Registry>(dir.filePath("registry.ini").toStdString());
        link.setContent(std::make_unique<LinesContent>(150));
        link.setReportTitle("Tasks");
        link.setFooter({"", "", kPageOfPagesField});
    }
    // Members are destroyed in reverse order, so the link and registry go before the directory
    // that holds the store file.
    QTemporaryDir dir;
    std::unique_ptr<platform::Registry> registry;
    ReportLink link{"ComponentPrinter1Tasks"};
};

TEST_F(PreviewFixture, PageSetupDialogKeepsWhatItDoesNotChange) {
    // Page sizes are in thousandths of a millimetre, so this sheet is 105 mm by 148 mm with a 5 mm
    // left margin. The dialog does not list its paper code, so it must offer it as an extra
    // "Other" entry, the third item, rather than drop it.
    const PageSetup odd{.paperCode = 70, .pageWidth = 105000, .pageHeight = 148000, .marginLeft = 5000};
    PageSetupDialog kept(odd);
    EXPECT_EQ(kept.paperBox()->count(), 3);
    EXPECT_TRUE(kept.paperBox()->currentText().startsWith("Other"));
    EXPECT_EQ(kept.pageSetup(), odd) << "an unknown paper and its size survive the dialog";

    PageSetupDialog changed(odd);
    // Choosing Letter replaces the stored size with 215.9 mm by 279.4 mm, which is 215900 by
    // 279400. Spin box values are millimetres, so 20.5 in the second margin box becomes marginTop
    // 20500 and a 7.62 footer becomes 7620.
    changed.paperBox()->setCurrentIndex(changed.paperBox()->findData(kPaperLetter));
    changed.landscapeButton()->setChecked(true);
    changed.marginBox(1)->setValue(20.5);
    changed.footerBox()->setValue(7.62);
    const PageSetup s = changed.pageSetup();
    EXPECT_EQ(s.paperCode, kPaperLetter);
    EXPECT_EQ(s.pageWidth, 215900);
    EXPECT_EQ(s.pageHeight, 279400);
    EXPECT_TRUE(s.landscape);
    EXPECT_EQ(s.marginTop, 20500);
    EXPECT_EQ(s.footer, 7620);
    // The left margin was never touched in the dialog, so it keeps its 5 mm from the original
    // setup.
    EXPECT_EQ(s.marginLeft, 5000);
    // Going back to the kept "Other" entry restores its own 105 mm width, not the Letter width
    // chosen a moment ago.
    changed.paperBox()->setCurrentIndex(2);
    EXPECT_EQ(changed.pageSetup().pageWidth, 105000) << "the kept paper brings its size back";
}

TEST_F(PreviewFixture, PageSetupDialogRefusesMarginsWithoutRoom) {
    PageSetupDialog dialog(PageSetup{});
    auto* ok = dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
    EXPECT_TRUE(dialog.problem().isEmpty());
    EXPECT_TRUE(ok->isEnabled());
    // The left and right margins, 150 mm plus 70 mm, leave no body on a 210 mm portrait sheet. The
    // dialog reports a problem, disables Ok, and even a direct accept() does not give Accepted.
    dialog.marginBox(0)->setValue(150);
    dialog.marginBox(2)->setValue(70);  // 220 mm on a 210 mm sheet
    EXPECT_FALSE(dialog.problem().isEmpty());
    EXPECT_FALSE(ok->isEnabled());
    dialog.accept();
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    // Turning the same margins to landscape gives 297 − 220 = 77 mm of body, so the problem clears
    // and Ok comes back on.
    dialog.landscapeButton()->setChecked(true);  // 297 mm wide now
    EXPECT_TRUE(dialog.problem().isEmpty());
    EXPECT_TRUE(ok->isEnabled());
}

TEST_F(PreviewFixture, KeysWalkThePages) {
    // This window is passed the registry, as the page setup and size tests do.
    PreviewWindow window(link, registry.get());
    window.show();
    window.activateWindow();
    // Key clicks go to the focus widget, so the window must really be active before any keys are
    // sent.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const int pages = window.state().pageCount();
    ASSERT_GE(pages, 3);
    EXPECT_EQ(window.statusText(), QString("Page 1 of %1").arg(pages));
    EXPECT_FALSE(window.action("previous")->isEnabled());

    // Every key goes to whichever widget holds focus at startup; the test checks that the
    // shortcuts work from there.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    // PageDown on the last page stays on it. Ctrl+End and Ctrl+Home jump to the ends. Pages here
    // are 0-based, while the status text counts from 1.
    const struct {
        int key;
        Qt::KeyboardModifiers mods;
        int page;
    } keys[] = {
        {Qt::Key_PageDown, {}, 1},
        {Qt::Key_PageDown, {}, 2},
        {Qt::Key_PageUp, {}, 1},
        {Qt::Key_End, Qt::ControlModifier, pages - 1},
        {Qt::Key_PageDown, {}, pages - 1},
        {Qt::Key_Home, Qt::ControlModifier, 0},
    };
    for (const auto& k : keys) {
        QTest::keyClick(focus, static_cast<Qt::Key>(k.key), k.mods);
        EXPECT_EQ(window.state().page(), k.page) << QKeySequence(k.key | k.mods).toString().toStdString();
    }
    // Ctrl+1 chooses fit width. Ctrl+0 returns to a fixed 100 percent.
    QTest::keyClick(focus, Qt::Key_1, Qt::ControlModifier);
    EXPECT_EQ(window.state().zoom(), Zoom::FitWidth);
    QTest::keyClick(focus, Qt::Key_0, Qt::ControlModifier);
    EXPECT_EQ(window.state().zoom(), Zoom::Percent);
    EXPECT_EQ(window.state().percent(), 100);
}

TEST_F(PreviewFixture, ZoomBoxAndRenderedPage) {
    // This window is built without a registry store.
    PreviewWindow window(link);
    window.resize(700, 800);
    window.show();
    auto* zoom = window.findChild<QComboBox*>();
    ASSERT_NE(zoom, nullptr);
    // The viewport is measured before zooming; whole page must fit the rendered sheet inside it in
    // both directions.
    const QSize viewport = window.findChild<QScrollArea*>()->viewport()->size();

    window.setZoom(Zoom::WholePage);
    QImage page = window.renderedPage();
    EXPECT_LE(page.deviceIndependentSize().height(), viewport.height());
    EXPECT_LE(page.deviceIndependentSize().width(), viewport.width());
    EXPECT_EQ(zoom->currentText(), "Whole Page");

    // Emitting textActivated stands for choosing the entry. A bare "150" is accepted, and the box
    // then shows it in its normalised "150%" form.
    zoom->setCurrentText("150");
    emit zoom->textActivated("150");
    EXPECT_EQ(window.state().percent(), 150);
    EXPECT_EQ(zoom->currentText(), "150%");
    page = window.renderedPage();
    // A4 width at 150 percent on a 96-dpi screen: 595.28 × 1.5 × 96 / 72 ≈ 1190.6, allowing 1.5
    // for rounding.
    EXPECT_NEAR(page.deviceIndependentSize().width(), 595.28 * 1.5 * 96 / 72, 1.5);

    zoom->lineEdit()->selectAll();
    QTest::keyClicks(zoom->lineEdit(), "80");
    QTest::keyClick(zoom->lineEdit(), Qt::Key_Return);
    EXPECT_EQ(window.state().percent(), 80) << "typed and entered";
    EXPECT_EQ(zoom->currentText(), "80%");

    // Text that is not a zoom value leaves the zoom as it was, and the box goes back to the
    // current percent.
    window.setPercent(150);
    emit zoom->textActivated("big");
    EXPECT_EQ(window.state().percent(), 150) << "text that is no zoom changes nothing";
    EXPECT_EQ(zoom->currentText(), "150%");

    // Not a blank sheet: the title and lines are drawn.
    window.setZoom(Zoom::FitWidth);
    // Every second pixel in each direction is sampled, and any pixel with gray below 128 counts as
    // dark, so more than 100 dark samples mean ink on the page.
    page = window.renderedPage();
    int dark = 0;
    for (int y = 0; y < page.height(); y += 2)
        for (int x = 0; x < page.width(); x += 2) dark += qGray(page.pixel(x, y)) < 128;
    EXPECT_GT(dark, 100);
}

TEST_F(PreviewFixture, PageSetupIsKeptAndLaysOutAgain) {
    PreviewWindow window(link, registry.get());
    window.show();
    const int portraitPages = window.state().pageCount();
    // The page is moved to the last one first, so the later layout must cope with a current page
    // that may move.
    window.goToPage(portraitPages - 1);
    // This hook replaces the real dialog. Returning true applies the edited setup, which lays the
    // report out again and saves it.
    window.askPageSetup = [](PageSetup& s, QWidget*) {
        s.landscape = true;
        s.paperCode = kPaperLetter;
        return true;
    };
    window.action("pageSetup")->trigger();
    // Landscape Letter has a shorter body, so the same 150 lines need more pages than in portrait.
    EXPECT_GT(window.state().pageCount(), portraitPages) << "shorter pages";
    const QImage page = window.renderedPage();
    EXPECT_GT(page.width(), page.height());

    // A second Registry is opened on the same store file and the setup is loaded into a new link
    // of the same name; this shows that the setup reached the file.
    platform::Registry restarted(registry->StoreFile());
    ReportLink again("ComponentPrinter1Tasks");
    again.loadSetup(restarted);
    EXPECT_TRUE(again.pageSetup().landscape);
    EXPECT_EQ(again.pageSetup().paperCode, kPaperLetter);

    // The hook changes the setup but answers false. The link must ignore that change and stay
    // landscape.
    window.askPageSetup = [](PageSetup& s, QWidget*) {
        s.landscape = false;
        return false;  // cancelled
    };
    window.action("pageSetup")->trigger();
    EXPECT_TRUE(link.pageSetup().landscape);
}

TEST_F(PreviewFixture, PrintsTheChosenRange) {
    PreviewWindow window(link);
    const int pages = window.state().pageCount();
    const QString file = dir.filePath("printed.pdf");
    // This printer hook sends output to a PDF file and asks for page 2 only, using the printer's
    // 1-based page range.
    window.choosePrinter = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(file);
        printer.setPrintRange(QPrinter::PageRange);
        printer.setFromTo(2, 2);
        return true;
    };
    QStringList errors;
    window.showError = [&](const QString& e) { errors << e; };
    window.action("print")->trigger();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(pdfInfo(file).value("Pages"), "1");
    // The one printed page still numbers itself against the whole report, so it reads "Page 2 of"
    // the full count.
    EXPECT_TRUE(pdfText(file).contains(QString("Page 2 of %1").arg(pages)));

    window.choosePrinter = [&](QPrinter& printer, QWidget*) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        // A file in a folder that does not exist cannot be written. This must show up as exactly
        // one error through showError.
        printer.setOutputFileName(dir.filePath("missing/folder/out.pdf"));
        return true;
    };
    window.action("print")->trigger();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains("nothing was printed"));

    // Answering false stands for a cancelled printer dialog: nothing is printed and no error is
    // added.
    window.choosePrinter = [&](QPrinter&, QWidget*) { return false; };
    window.action("print")->trigger();
    EXPECT_EQ(errors.size(), 1) << "a cancelled dialog is no failure";
}

TEST_F(PreviewFixture, SavesThePagesAsPdf) {
    PreviewWindow window(link);
    const int pages = window.state().pageCount();
    QStringList errors, suggested;
    window.showError = [&](const QString& e) { errors << e; };
    // Each case sets the file-dialog answer. An empty QString means the dialog was cancelled.
    struct Case { const char* name; QString answer; bool written; int errors; };
    const Case cases[] = {
        {"a chosen file gets every page", dir.filePath("tasks.pdf"), true, 0},
        {"cancelled: nothing written, no error", QString(), false, 0},
        {"an unwritable place is reported", dir.filePath("missing/folder/tasks.pdf"), false, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        // The lambda captures c by reference; it is replaced each time round the loop, so it never
        // outlives the case it reads.
        window.choosePdfFile = [&](const QString& name, QWidget*) {
            suggested << name;
            return c.answer;
        };
        window.action("pdf")->trigger();
        EXPECT_EQ(errors.size(), c.errors);
        if (c.errors) {
            EXPECT_TRUE(errors[0].contains("missing/folder")) << errors[0].toStdString();
        }
        if (c.written) {
            EXPECT_EQ(pdfInfo(c.answer).value("Pages"), QString::number(pages));
            // Only the last page's text is read; it must carry "Page n of n", which shows the file
            // holds every page.
            EXPECT_TRUE(pdfText(c.answer, pages, pages).contains(QString("Page %1 of %1").arg(pages)));
        } else if (!c.answer.isEmpty()) {
            EXPECT_FALSE(QFile::exists(c.answer));
        }
    }
    // The first suggested file name comes from the report title "Tasks" with a .pdf ending.
    EXPECT_EQ(suggested.value(0), "Tasks.pdf");
}

TEST_F(PreviewFixture, RemembersItsSize) {
    {
        PreviewWindow window(link, registry.get());
        window.show();
        window.resize(640, 480);
        window.close();
    }
    platform::Registry restarted(registry->StoreFile());
    PreviewWindow window(link, &restarted);
    EXPECT_EQ(window.size(), QSize(640, 480));
}

TEST_F(PreviewFixture, TheToolBarFitsANarrowWindow) {
    // At each width, each toolbar action must keep a visible widget whose right edge lies inside
    // the bar. None may be hidden or pushed past the edge.
    for (int width : {900, 800, 640}) {
        PreviewWindow window(link);
        window.resize(width, 700);
        window.show();
        QApplication::processEvents();
        // The toolbar is found by its object name, "previewBar".
        auto* bar = window.findChild<QToolBar*>("previewBar");
        ASSERT_NE(bar, nullptr);
        for (QAction* a : bar->actions()) {
            const QWidget* button = bar->widgetForAction(a);
            ASSERT_NE(button, nullptr);
            EXPECT_TRUE(button->isVisible()) << width << ": " << a->text().toStdString() << " left out";
            EXPECT_LE(button->geometry().right(), bar->contentsRect().right()) << width << ": " << a->text().toStdString();
        }
        // Buttons that show only an icon still say what they do.
        for (const char* name : {"first", "previous", "next", "last"})
            EXPECT_FALSE(window.action(name)->toolTip().isEmpty()) << name;
    }
}

// The preview and the page setup at their first show, on a large and a
// small screen: whole on the work area with room for the window manager's
// frame, and wide enough for their titles.
TEST_F(PreviewFixture, WindowsShowWholeAndWideEnoughForTheirTitles) {
    // A fresh preview and dialog are made for each screen in the list. SCOPED_TRACE labels any
    // failure with that screen's available height.
    for (const ScreenArea& screen : ui::test::kTriedScreens) {
        SCOPED_TRACE(screen.available.height());
        PreviewWindow preview(link, registry.get());
        EXPECT_EQ(ui::test::FirstShowFault(&preview, screen), "");
        PageSetupDialog setup(PageSetup{});
        EXPECT_EQ(ui::test::FirstShowFault(&setup, screen), "");
    }
}

}  // namespace
}  // namespace telvo::ui::print
