/*
 * Lays out a report's pages and sends them to a printer or PDF file. The page setup is kept in
 * thousandths of a millimetre: it is checked, loaded from and saved to the registry, and turned
 * into point rectangles for the header band, footer band, title and body on the turned sheet.
 * render counts pages through the content first and then paints each page of a 1-based range:
 * header and footer texts and the title under a saved painter state, then the content clipped to
 * the body. print and exportPdf set their device to the link's sheet at 72 dots per inch before
 * rendering, so one painter unit is one point.
 */
#include "reportlink.h"

#include "platform/registry.h"

#include <QFont>
#include <QGuiApplication>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QSaveFile>
#include <algorithm>

namespace telvo::ui::print {

namespace {

// titleHeight reserves twice this size, so a title takes 28 points off the top of the body.
constexpr qreal kTitlePoints = 14;
constexpr qreal kPageTextPoints = 8;

// Starts from the application font, so only size, weight and shaping differ from the screen's
// text.
QFont fontOf(qreal points, bool bold = false) { return printFont(QGuiApplication::font(), points, bold); }

// Each named link gets its own key: kRegistryKey, a backslash, then the name.
std::string keyOf(const QString& name) {
    return std::string(ReportLink::kRegistryKey) + "\\" + name.toStdString();
}

// Value names under the link's key, with the member each one keeps.
struct SetupValue {
    const char* name;
    // A pointer to member lets loadSetup and saveSetup walk one table. Orientation is kept apart
    // because landscape is a bool and is stored as 1 or 2.
    int PageSetup::*member;
};
constexpr SetupValue kSetupValues[] = {
    {"PaperCode", &PageSetup::paperCode},       {"PageWidth", &PageSetup::pageWidth},
    {"PageHeight", &PageSetup::pageHeight},     {"MarginLeft", &PageSetup::marginLeft},
    {"MarginTop", &PageSetup::marginTop},       {"MarginRight", &PageSetup::marginRight},
    {"MarginBottom", &PageSetup::marginBottom}, {"Header", &PageSetup::header},
    {"Footer", &PageSetup::footer},
};

}  // namespace

QFont printFont(const QFont& base, qreal points, bool bold) {
    QFont font = base;
    font.setPointSizeF(points);
    font.setBold(bold);
    // Latin text needs no shaping; without it there are no ligatures.
    font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::PreferNoShaping));
    return font;
}

QString pageSetupProblem(const PageSetup& s) {
    // A page side must lie between 10 mm (10'000) and two metres, and every margin and distance
    // between 0 and two metres.
    constexpr int kMaxSide = 2'000'000;  // two metres
    if (s.pageWidth < 10'000 || s.pageHeight < 10'000 || s.pageWidth > kMaxSide || s.pageHeight > kMaxSide)
        return QStringLiteral("The paper size is not usable.");
    for (int v : {s.marginLeft, s.marginTop, s.marginRight, s.marginBottom, s.header, s.footer})
        if (v < 0 || v > kMaxSide) return QStringLiteral("Margins and distances must be between 0 and 2000 mm.");
    // Margins are checked against the real sheet. For the A4 and Letter codes the stored width and
    // height only have to pass the range check above.
    const QSizeF sheet = paperPageSize(s).size(QPageSize::Millimeter) * 1000;
    // Margins apply to the turned sheet. For A4 landscape, left plus right must stay under 297000;
    // 148500 on each side adds up to 297000 and is refused.
    const qreal width = s.landscape ? sheet.height() : sheet.width();
    const qreal height = s.landscape ? sheet.width() : sheet.height();
    if (s.marginLeft + s.marginRight >= width)
        return QStringLiteral("The left and right margins leave no room on the paper.");
    if (s.marginTop + s.marginBottom >= height)
        return QStringLiteral("The top and bottom margins leave no room on the paper.");
    return {};
}

QPageSize paperPageSize(const PageSetup& setup) {
    switch (setup.paperCode) {
    case kPaperA4: return QPageSize(QPageSize::A4);
    case kPaperLetter: return QPageSize(QPageSize::Letter);
    default:
        // Micrometres become millimetres. ExactMatch keeps a custom size as given instead of
        // snapping it to a nearby standard sheet.
        return QPageSize(QSizeF(setup.pageWidth / 1000.0, setup.pageHeight / 1000.0),
                         QPageSize::Millimeter, QString(), QPageSize::ExactMatch);
    }
}

QString expandPageText(const QString& text, int page, int pages, const QDateTime& printed) {
    QString out = text;
    // Every occurrence of each field is replaced. The date uses the current locale's short format,
    // so the same page reads differently per locale.
    out.replace(QLatin1String(kDatePrintedField),
                QLocale().toString(printed, QLocale::ShortFormat));
    out.replace(QLatin1String(kPageOfPagesField), QStringLiteral("Page %1 of %2").arg(page).arg(pages));
    return out;
}

ReportLink::ReportLink(QString name, PageSetup defaults)
    : name_(std::move(name)), setup_(defaults), clock_([] { return QDateTime::currentDateTime(); }) {}

ReportLink::~ReportLink() = default;

void ReportLink::loadSetup(const platform::Registry& registry) {
    const std::string key = keyOf(name_);
    // Starts from the current setup: each ReadInteger defaults to the value already there, so
    // names never saved keep it.
    PageSetup loaded = setup_;
    for (const SetupValue& v : kSetupValues)
        loaded.*v.member = static_cast<int>(
            std::clamp<int64_t>(registry.ReadInteger(key, v.name, loaded.*v.member), INT32_MIN, INT32_MAX));
    // Only a stored 2 means landscape; any other number reads as portrait.
    loaded.landscape = registry.ReadInteger(key, "Orientation", loaded.landscape ? 2 : 1) == 2;
    // A damaged entry must not leave the link without a body to print on.
    if (pageSetupProblem(loaded).isEmpty()) setup_ = loaded;
}

void ReportLink::saveSetup(platform::Registry& registry) const {
    const std::string key = keyOf(name_);
    for (const SetupValue& v : kSetupValues) registry.WriteInteger(key, v.name, setup_.*v.member);
    registry.WriteInteger(key, "Orientation", setup_.landscape ? 2 : 1);
}

QSizeF ReportLink::paperSize() const {
    const QSizeF mm = paperPageSize(setup_).size(QPageSize::Millimeter);
    // 72 points per inch over 25.4 mm per inch, so A4's 210 × 297 mm becomes about 595.3 × 841.9
    // points.
    const QSizeF points(mm.width() * 72.0 / 25.4, mm.height() * 72.0 / 25.4);
    // The size is turned after conversion, so landscape A4 is about 841.9 × 595.3.
    return setup_.landscape ? points.transposed() : points;
}

QPageLayout ReportLink::pageLayout() const {
    // The layout has zero margins because the link draws its own margins in points from the
    // paper's corner.
    return QPageLayout(paperPageSize(setup_),
                       setup_.landscape ? QPageLayout::Landscape : QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0));
}

QRectF ReportLink::contentRect() const {
    const QSizeF paper = paperSize();
    const qreal left = pointsOf(setup_.marginLeft);
    const qreal top = pointsOf(setup_.marginTop);
    const qreal width = paper.width() - left - pointsOf(setup_.marginRight);
    const qreal height = paper.height() - top - pointsOf(setup_.marginBottom);
    // A width and height of at least 1 point keep the body from going empty or negative when
    // setPageSetup is given margins that pageSetupProblem would refuse.
    return QRectF(left, top, std::max<qreal>(width, 1), std::max<qreal>(height, 1));
}

qreal ReportLink::titleHeight() const { return reportTitle_.isEmpty() ? 0 : kTitlePoints * 2; }

QRectF ReportLink::bodyRect() const {
    QRectF body = contentRect();
    // The top moves down by the title but stays at least 1 point above the bottom. With A4
    // defaults, 36 + 28 puts the body's top at 64 points.
    body.setTop(std::min(body.top() + titleHeight(), body.bottom() - 1));
    return body;
}

QRectF ReportLink::headerRect() const {
    const QRectF content = contentRect();
    const qreal top = pointsOf(setup_.header);
    // The band runs from the header distance down to the content's top. With the defaults, 5080 µm
    // is 14.4 points, leaving 21.6 points above 36. A header distance below the top margin gives
    // height 0.
    return QRectF(content.left(), top, content.width(), std::max<qreal>(content.top() - top, 0));
}

QRectF ReportLink::footerRect() const {
    const QRectF content = contentRect();
    // The footer distance is measured up from the paper's bottom edge.
    const qreal bottom = paperSize().height() - pointsOf(setup_.footer);
    return QRectF(content.left(), content.bottom(), content.width(),
                  std::max<qreal>(bottom - content.bottom(), 0));
}

int ReportLink::pageCount() {
    // Content that reports zero pages still yields one sheet, so the header, footer and title are
    // printed.
    return content_ ? std::max(content_->pageCount(bodyRect().size()), 1) : 1;
}

void ReportLink::paintTexts(QPainter& painter, const QRectF& rect, const PageTexts& texts,
                            int vertical, int page, int pages, const QDateTime& printed) {
    if (texts.empty()) return;
    painter.setFont(fontOf(kPageTextPoints));
    // A band squeezed to nothing still shows its line, at the band's edge.
    vertical |= Qt::TextDontClip | Qt::TextSingleLine;
    const std::pair<const QString*, int> parts[] = {
        {&texts.left, Qt::AlignLeft}, {&texts.center, Qt::AlignHCenter}, {&texts.right, Qt::AlignRight}};
    for (const auto& [text, align] : parts)
        if (!text->isEmpty())
            painter.drawText(rect, vertical | align, expandPageText(*text, page, pages, printed));
}

void ReportLink::paintPage(QPainter& painter, int index, int pages, const QDateTime& printed) {
    // Saved and restored so the header font and pen do not reach the content.
    painter.save();
    painter.setPen(Qt::black);
    paintTexts(painter, headerRect(), header_, Qt::AlignTop, index + 1, pages, printed);
    paintTexts(painter, footerRect(), footer_, Qt::AlignBottom, index + 1, pages, printed);
    if (!reportTitle_.isEmpty()) {
        QRectF title = contentRect();
        title.setHeight(titleHeight());
        painter.setFont(fontOf(kTitlePoints, true));
        painter.drawText(title, Qt::AlignHCenter | Qt::AlignTop | Qt::TextSingleLine, reportTitle_);
    }
    painter.restore();
    // The content starts from the restored painter state and is clipped to the body, so it cannot
    // draw over the bands.
    if (content_) {
        const QRectF body = bodyRect();
        painter.save();
        painter.setClipRect(body);
        content_->paintPage(painter, index, body);
        painter.restore();
    }
}

bool ReportLink::render(QPainter& painter, QPagedPaintDevice& device, int from, int to) {
    // The page total and print time are taken once, so every page shows the same "of N" and the
    // same time.
    const int pages = pageCount();
    const QDateTime printed = clock_();
    // A range past the end prints the last page rather than a blank sheet.
    from = from <= 0 ? 1 : std::min(from, pages);
    to = to <= 0 ? pages : std::clamp(to, from, pages);
    if (!painter.begin(&device)) return false;
    for (int page = from; page <= to; ++page) {
        // begin already opened the first sheet, so a new page is started only between pages.
        if (page > from) device.newPage();
        paintPage(painter, page - 1, pages, printed);
    }
    return painter.end();
}

bool ReportLink::print(QPrinter& printer, int fromPage, int toPage) {
    printer.setFullPage(true);
    printer.setPageLayout(pageLayout());
    printer.setResolution(72);
    // Falls back to the report title when no print title is set.
    printer.setDocName(printTitle_.isEmpty() ? reportTitle_ : printTitle_);
    QPainter painter;
    return render(painter, printer, fromPage, toPage);
}

bool ReportLink::exportPdf(const QString& path, QString* error) {
    // Written aside and renamed, so a failed export leaves the old file.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error) *error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    {
        QPdfWriter writer(&file);
        writer.setPageLayout(pageLayout());
        writer.setResolution(72);
        writer.setTitle(printTitle_.isEmpty() ? reportTitle_ : printTitle_);
        writer.setCreator(QStringLiteral("Telvo"));
        QPainter painter;
        if (!render(painter, writer, 0, 0)) {
            if (error) *error = QStringLiteral("Could not write %1: the page could not be drawn").arg(path);
            // Returning without commit makes QSaveFile discard its temporary file.
            return false;
        }
    }
    if (!file.commit()) {
        if (error) *error = QStringLiteral("Could not write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace telvo::ui::print
