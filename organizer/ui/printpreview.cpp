/*
 * Builds a printable report from a grid and shows it in Qt's print preview dialog. A ReportLink
 * wraps a GridLink scaled to fit, with a title, a dated print title and a footer of print date and
 * page count. Each time the preview asks for pages, SetupOf turns the dialog's current page layout
 * back into the link's page setup before the link prints. An empty grid is refused with a message
 * and false.
 */
#include "printpreview.h"

#include <QLocale>
#include <QPrintPreviewDialog>
#include <QPrinter>

#include "platform/hooks.h"
#include "platform/ui/grid.h"
#include "platform/ui/print/gridlink.h"
#include "platform/ui/print/reportlink.h"

namespace telvo::ui {

namespace {

// What the user chose in the preview's page setup, as the link keeps it.
print::PageSetup SetupOf(const QPageLayout& layout, print::PageSetup setup) {
    const QSizeF sheet = layout.pageSize().size(QPageSize::Millimeter);
    const QMarginsF m = layout.margins(QPageLayout::Millimeter);
    // Millimetres become whole thousandths, rounded: 210 mm gives 210000.
    auto um = [](qreal mm) { return static_cast<int>(mm * 1000 + 0.5); };
    const QPageSize::PageSizeId id = layout.pageSize().id();
    // Papers other than A4 and Letter get code 0. Width is the shorter side and height the longer,
    // with orientation kept apart, so a landscape A4 still stores 210000 by 297000.
    setup.paperCode = id == QPageSize::A4 ? print::kPaperA4 : id == QPageSize::Letter ? print::kPaperLetter : 0;
    setup.pageWidth = um(std::min(sheet.width(), sheet.height()));
    setup.pageHeight = um(std::max(sheet.width(), sheet.height()));
    setup.landscape = layout.orientation() == QPageLayout::Landscape;
    setup.marginLeft = um(m.left());
    setup.marginTop = um(m.top());
    setup.marginRight = um(m.right());
    setup.marginBottom = um(m.bottom());
    // A setup that pageSetupProblem finds fault with is replaced by a default PageSetup.
    return print::pageSetupProblem(setup).isEmpty() ? setup : print::PageSetup{};
}

}  // namespace

QString PrintTitle(const QDateTime& when) {
    const QLocale english(QLocale::English);
    return "Telvo : " + english.toString(when, "dddd, MMMM d, yyyy, ") + " at " +
           english.toString(when, " hh:mm AP");
}

bool PrintPreview(const Grid& grid, const QString& title, QWidget* parent,
                  const std::function<void(QPrintPreviewDialog&)>& run) {
    if (grid.gridModel()->visibleRowCount() == 0) {
        platform::showMessage(platform::MessageKind::Information, "There are no records to preview.");
        return false;
    }
    print::ReportLink link(title);
    link.setContent(std::make_unique<print::GridLink>(grid, print::GridLinkOptions{.scaleToFit = true}));
    link.setReportTitle(title);
    link.setPrintTitle(PrintTitle(QDateTime::currentDateTime()));
    link.setFooter({print::kDatePrintedField, "", print::kPageOfPagesField});
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(link.printTitle());
    QPrintPreviewDialog dialog(&printer, parent);
    dialog.setWindowTitle("Print preview - " + title);
    // The printer starts from the link's layout, so the preview opens with the link's paper and
    // margins.
    printer.setPageLayout(link.pageLayout());
    // link is captured by reference; it exists until this function returns, which is after run or
    // exec has finished with the dialog.
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog, [&link](QPrinter* p) {
        link.setPageSetup(SetupOf(p->pageLayout(), link.pageSetup()));
        link.print(*p);
    });
    if (run)
        run(dialog);
    else
        dialog.exec();
    return true;
}

}  // namespace telvo::ui
