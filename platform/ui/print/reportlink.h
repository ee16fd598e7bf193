#pragma once
// A report link: one printable thing (a grid, a calendar) with its page
// setup, titles and page header and footer. It lays out every page as
//
//   paper edge ─ header distance ─ header texts ─ top margin
//   report title, then the content's body
//   bottom margin ─ footer texts ─ footer distance ─ paper edge
//
// and sends the pages to a printer, a PDF file or the preview.
//
//   ReportLink link("Tasks", {.paperCode = 9});
//   link.setContent(std::make_unique<GridLink>(grid));
//   link.setReportTitle("Tasks");
//   link.setFooter({"[Date & Time Printed]", "", "[Page # of Pages #]"});
//   link.loadSetup(registry);      // the user's page setup, if kept
//   link.exportPdf("/tmp/tasks.pdf");
//
// Painting is in points (1/72 inch): printers and PDF writers are set to
// 72 dots per inch, so fonts given in points come out at their size.

#include "platform/ui/print/printcontent.h"

#include <QDateTime>
#include <QFont>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <memory>

class QPagedPaintDevice;
class QPainter;
class QPrinter;

namespace telvo::platform {
class Registry;
}

namespace telvo::ui::print {

// Paper codes as printers number them; others are kept as given.
inline constexpr int kPaperLetter = 1;
inline constexpr int kPaperA4 = 9;

// Lengths in thousandths of a millimetre. The page size is the portrait
// sheet; the orientation turns it.
struct PageSetup {
    int paperCode = kPaperA4;
    int pageWidth = 210000;
    int pageHeight = 297000;
    bool landscape = false;
    int marginLeft = 12700;
    int marginTop = 12700;
    int marginRight = 12700;
    int marginBottom = 12700;
    int header = 5080;  // paper edge to the header texts
    int footer = 5080;  // paper edge to the footer texts

    bool operator==(const PageSetup&) const = default;
};

// The sheet of a paper code: A4 and Letter by their standard sizes, any
// other code by the stored size.
QPageSize paperPageSize(const PageSetup& setup);

// Why a setup cannot be printed on (no room inside the margins, a sheet
// out of reason); empty when it can.
QString pageSetupProblem(const PageSetup& setup);

// Left, centre and right parts of a page header or footer.
struct PageTexts {
    QString left;
    QString center;
    QString right;
    bool empty() const { return left.isEmpty() && center.isEmpty() && right.isEmpty(); }
};

inline constexpr const char* kDatePrintedField = "[Date & Time Printed]";
inline constexpr const char* kPageOfPagesField = "[Page # of Pages #]";

// Fills the fields into a header or footer text; page is 1-based.
QString expandPageText(const QString& text, int page, int pages, const QDateTime& printed);

class ReportLink {
public:
    // The registry key the page setup of every link is kept under.
    static constexpr const char* kRegistryKey = "Software\\Quennock";

    explicit ReportLink(QString name, PageSetup defaults = {});
    virtual ~ReportLink();
    ReportLink(const ReportLink&) = delete;
    ReportLink& operator=(const ReportLink&) = delete;

    const QString& name() const { return name_; }

    const PageSetup& pageSetup() const { return setup_; }
    void setPageSetup(const PageSetup& setup) { setup_ = setup; }

    // What is printed; the link owns it. Null prints empty pages.
    void setContent(std::unique_ptr<PrintContent> content) { content_ = std::move(content); }
    PrintContent* content() const { return content_.get(); }

    // Printed above the body of every page.
    const QString& reportTitle() const { return reportTitle_; }
    void setReportTitle(const QString& title) { reportTitle_ = title; }
    // The job's name: the printer queue's entry and the PDF's title.
    const QString& printTitle() const { return printTitle_; }
    void setPrintTitle(const QString& title) { printTitle_ = title; }

    const PageTexts& header() const { return header_; }
    void setHeader(const PageTexts& texts) { header_ = texts; }
    const PageTexts& footer() const { return footer_; }
    void setFooter(const PageTexts& texts) { footer_ = texts; }

    // "Now" for "[Date & Time Printed]"; tests fix it.
    void setClock(std::function<QDateTime()> clock) { clock_ = std::move(clock); }
    QDateTime now() const { return clock_(); }

    // The page setup kept in the registry store under kRegistryKey\name.
    // Loading keeps the current values of what was never saved, and all of
    // them when the stored ones leave no room to print. Both throw the
    // registry's std::runtime_error when its store cannot be read or written.
    void loadSetup(const platform::Registry& registry);
    void saveSetup(platform::Registry& registry) const;

    // Layout, in points on the turned sheet.
    QSizeF paperSize() const;
    QPageLayout pageLayout() const;
    QRectF headerRect() const;
    QRectF footerRect() const;
    QRectF bodyRect() const;     // inside the margins, under the title
    QRectF contentRect() const;  // inside the margins

    // Lays the content out again; call after changing it or the setup.
    int pageCount();
    // Paints page `index` (0-based) on a painter in points.
    void paintPage(QPainter& painter, int index, int pages, const QDateTime& printed);

    // The pages from..to (1-based, 0 for all) on a printer the caller has
    // chosen; the link sets its sheet and 72 dots per inch. False when the
    // printer could not be opened.
    bool print(QPrinter& printer, int fromPage = 0, int toPage = 0);
    // Every page to a PDF file; false with a message when it cannot be written.
    bool exportPdf(const QString& path, QString* error = nullptr);

private:
    qreal titleHeight() const;
    void paintTexts(QPainter& painter, const QRectF& rect, const PageTexts& texts, int vertical,
                    int page, int pages, const QDateTime& printed);
    bool render(QPainter& painter, QPagedPaintDevice& device, int from, int to);

    QString name_;
    PageSetup setup_;
    std::unique_ptr<PrintContent> content_;
    QString reportTitle_;
    QString printTitle_;
    PageTexts header_;
    PageTexts footer_;
    std::function<QDateTime()> clock_;
};

// A font of `points` on paper, with ligatures off so that the words of a
// PDF can be searched and copied as typed.
QFont printFont(const QFont& base, qreal points, bool bold = false);

// Points from thousandths of a millimetre.
inline qreal pointsOf(int micrometres) { return micrometres * 72.0 / 25400.0; }

}  // namespace telvo::ui::print
