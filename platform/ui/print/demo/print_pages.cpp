// The print preview over sample grids: the tasks list scaled to an A4
// page, and the same list grouped by category on Letter paper.

#include "platform/ui/demo/pages.h"
#include "platform/ui/grid.h"
#include "platform/ui/grid_memsource.h"
#include "platform/ui/print/gridlink.h"
#include "platform/ui/print/preview.h"
#include "platform/ui/print/reportlink.h"

#include <QDate>
#include <QVBoxLayout>
#include <memory>

namespace telvo::ui::print::demo {
namespace {

// Owns the tasks, the grid and the link its preview shows.
class PreviewPage : public QWidget {
public:
    // link is built in the initializer list from its name and page setup; the source, the grid and
    // the preview are made in the body, and the grid is built over the source after it has been
    // filled.
    PreviewPage(const QString& linkName, const PageSetup& setup, GridLinkOptions options, bool grouped)
        : link(linkName, setup) {
        // The field order matters: the row styler below reads field 3, COMPLETED, so completed
        // tasks print struck out.
        tasks = std::make_unique<MemorySource>(std::vector<FieldInfo>{{"SUBJECT", FieldKind::Text},
                                                                      {"DUEDATE", FieldKind::Date},
                                                                      {"CATEGORY", FieldKind::Text},
                                                                      {"COMPLETED", FieldKind::Boolean},
                                                                      {"NOTE", FieldKind::Memo}});
        fill();
        grid = std::make_unique<Grid>(*tasks);
        // At 0.75 points per pixel in GridLink, the ungrouped columns (824 px) come to 618 points
        // before fitting to the page; the grouped ones, with the narrower note (694 px), come to
        // 520.5 points.
        grid->setColumns({GridColumn("COMPLETED", "", ColumnKind::Check, 24).fixedWidth(),
                          GridColumn("SUBJECT", "Subject", ColumnKind::Text, 300),
                          GridColumn("DUEDATE", "Due", ColumnKind::Date, 130).withDateFormat("ddd d MMM yyyy"),
                          GridColumn("CATEGORY", "Category", ColumnKind::Text, 110),
                          GridColumn("NOTE", "Note", ColumnKind::Memo, grouped ? 130 : 260)});
        grid->setRowStyler([this](int row, bool) {
            RowStyle s;
            s.strikeOut = tasks->valueAt(row, 3).toBool();
            return s;
        });
        // Unscaled, the grouped page shows the columns at their own widths.
        if (grouped) grid->setGroupColumn(3);

        // The link owns the GridLink, which only refers to the grid, so the grid must outlive that
        // content.
        link.setContent(std::make_unique<GridLink>(*grid, options));
        link.setReportTitle(grouped ? "Events" : "Tasks");
        link.setPrintTitle("Telvo : " + QDateTime::currentDateTime().toString("dddd, MMMM d, yyyy, 'at' hh:mm AP"));
        // The middle of the three footer parts is left empty.
        link.setFooter({kDatePrintedField, "", kPageOfPagesField});

        preview = new PreviewWindow(link, nullptr, this);
        // Qt::Widget turns the preview from a top-level window into a child embedded in this
        // page's layout.
        preview->setWindowFlags(Qt::Widget);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(preview);
    }
    // The preview paints from the link, the link from the grid.
    ~PreviewPage() override {
        // The preview is deleted by hand because, as a child, it would otherwise be deleted only
        // in ~QWidget, after link, grid and tasks are already destroyed.
        delete preview;
        link.setContent(nullptr);
    }

private:
    void fill() {
        const QDate today = QDate::currentDate();
        const char* subjects[] = {"Renew the car insurance", "Book flights for the conference",
                                  "Order printer toner", "Water the office plants",
                                  "Prepare the quarterly report", "Call the landlord about the heating",
                                  "Update the project plan", "Collect the dry cleaning",
                                  "Send birthday card to Alex", "Back up the laptop"};
        const char* categories[] = {"Office", "Travel", "Home"};
        const char* notes[] = {"Quote from two companies", "", "Second floor printer", "",
                               "Figures in the shared folder", "Radiators in the bedroom", "", "", "", ""};
        std::vector<std::vector<QVariant>> rows;
        // Builds 64 rows. Subjects and notes repeat every 10 rows, categories every 3, and every
        // fourth row is completed. From the eleventh row on, a subject gets a suffix: i = 23 gives
        // "Water the office plants (3)". Due dates run from 20 days ago (i = 0) to 169 days ahead
        // (i = 63), in steps of 3 days.
        for (int i = 0; i < 64; ++i) {
            const int s = i % 10;
            rows.push_back({QString("%1%2").arg(subjects[s]).arg(i < 10 ? QString() : QString(" (%1)").arg(i / 10 + 1)),
                            today.addDays(i * 3 - 20), categories[i % 3], i % 4 == 0, notes[s]});
        }
        tasks->setRows(std::move(rows));
    }

    std::unique_ptr<MemorySource> tasks;
    std::unique_ptr<Grid> grid;
    ReportLink link;
    PreviewWindow* preview;
};

// The namespace-scope constant is initialized by this call, so the page is registered during
// static initialization.
const bool tasksPage = ui::demo::registerPage({"print-preview-tasks-grid", [] {
    // The tasks page uses A4 with scaleToFit and shrinkToPageWidth; the Letter page below uses
    // default options and prints unscaled.
    return new PreviewPage("ComponentPrinter1Tasks",
                           {.paperCode = kPaperA4, .pageWidth = 210010, .pageHeight = 297000},
                           {.scaleToFit = true, .shrinkToPageWidth = true}, false);
}, {}, {800, 1000}});

const bool groupedPage = ui::demo::registerPage({"print-preview-grouped-grid", [] {
    return new PreviewPage("ComponentPrinter1Events",
                           {.paperCode = kPaperLetter, .pageWidth = 215900, .pageHeight = 279400},
                           {}, true);
}, {}, {900, 1000}});

}  // namespace
}  // namespace telvo::ui::print::demo
