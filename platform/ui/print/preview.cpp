/*
 * Drives the print preview of a report link. PreviewState holds the page index and zoom mode apart
 * from any widget, and the window's actions, zoom box and viewport resizes change that state and
 * then call refresh(), which renders the current page to an image through the link's paintPage and
 * updates the status text, zoom box and navigation actions. The page count is read from the link
 * only in relayout(), so it must run after the content or page setup changes. PageSetupDialog
 * edits a PageSetup in millimetres, stores micrometres, and keeps OK disabled while
 * pageSetupProblem reports a problem. Printing, PDF export, page setup and error reporting go
 * through std::function hooks that default to the standard dialogs.
 */
#include "preview.h"

#include "platform/registry.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QFileDialog>
#include <QRegularExpression>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace telvo::ui::print {

// ---- state

void PreviewState::setPageCount(int pages) {
    // A count below one becomes one, so setPage's clamp to 0..pages_-1 always has a valid range;
    // re-setting the page pulls it back in when the page count shrinks, for example from page 7 to
    // page 2 when only 3 pages remain.
    pages_ = std::max(pages, 1);
    setPage(page_);
}

void PreviewState::setPage(int page) { page_ = std::clamp(page, 0, pages_ - 1); }

// Any call switches the mode to Percent, even from a fitting zoom. Out-of-range input is clamped,
// so typing 1000 gives 500 and typing 0 gives 10.
void PreviewState::setPercent(int percent) {
    zoom_ = Zoom::Percent;
    percent_ = std::clamp(percent, 10, 500);
}

namespace {
// These are the zoom steps used by zoomIn and zoomOut. They must stay in ascending order because
// both loops rely on it.
constexpr int kSteps[] = {10, 25, 50, 75, 100, 125, 150, 200, 300, 400, 500};
constexpr int kGap = 16;  // pixels around the page
}  // namespace

// Goes to the first step above the current percent, so 110 becomes 125 and 100 becomes 125. At 500
// nothing is larger and it stays at 500. The stored percent is used even when a fitting mode is in
// force, and the mode becomes Percent.
void PreviewState::zoomIn() {
    for (int step : kSteps)
        if (step > percent_) return setPercent(step);
    setPercent(500);
}

// Goes to the largest step below the current percent, walking the table from its end, so 110
// becomes 100. At 10 it stays at 10.
void PreviewState::zoomOut() {
    for (auto it = std::rbegin(kSteps); it != std::rend(kSteps); ++it)
        if (*it < percent_) return setPercent(*it);
    setPercent(10);
}

// The fitting zooms divide the viewport, less a kGap margin on each side, by the paper size in
// points. An 800 pixel wide view and 595 point wide paper give (800 - 32) / 595, about 1.29. The
// free room never counts as less than 40 pixels, so a tiny window still gives a positive factor.
qreal PreviewState::factor(const QSizeF& paper, const QSize& view) const {
    const qreal width = std::max(view.width() - 2 * kGap, 40) / paper.width();
    const qreal height = std::max(view.height() - 2 * kGap, 40) / paper.height();
    switch (zoom_) {
    case Zoom::FitWidth: return width;
    case Zoom::WholePage: return std::min(width, height);
    case Zoom::Percent: break;
    }
    // Percent mode ignores the view. 100 percent gives 96/72, so a 595 point wide page is about
    // 793 pixels wide, as on a 96 pixels-per-inch screen.
    return percent_ / 100.0 * 96.0 / 72.0;
}

// ---- page setup dialog

namespace {

// The box shows millimetres and is built from micrometres, so 12500 shows as 12.50 mm. The range
// is limited to 0 through 500 mm.
QDoubleSpinBox* mmBox(int micrometres) {
    auto* box = new QDoubleSpinBox;
    box->setRange(0, 500);
    box->setDecimals(2);
    box->setSingleStep(1);
    box->setSuffix(QStringLiteral(" mm"));
    box->setValue(micrometres / 1000.0);
    return box;
}

// The result is rounded, not truncated, so a value such as 12.345 mm reliably becomes 12345
// micrometres despite floating point error.
int micrometres(const QDoubleSpinBox* box) { return static_cast<int>(std::lround(box->value() * 1000)); }

}  // namespace

PageSetupDialog::PageSetupDialog(const PageSetup& setup, QWidget* parent)
    : QDialog(parent), original_(setup) {
    setWindowTitle(tr("Page Setup"));

    paper_ = new QComboBox;
    paper_->addItem(tr("A4 (210 x 297 mm)"), kPaperA4);
    paper_->addItem(tr("Letter (8.5 x 11 in)"), kPaperLetter);
    // A paper code that is neither A4 nor Letter gets its own item, labelled with its stored size
    // and carrying its code. This lets findData select it and lets pageSetup() keep it.
    if (setup.paperCode != kPaperA4 && setup.paperCode != kPaperLetter)
        paper_->addItem(tr("Other (%1 x %2 mm)")
                            .arg(setup.pageWidth / 1000.0, 0, 'g', 6)
                            .arg(setup.pageHeight / 1000.0, 0, 'g', 6),
                        setup.paperCode);
    paper_->setCurrentIndex(paper_->findData(setup.paperCode));

    portrait_ = new QRadioButton(tr("&Portrait"));
    landscape_ = new QRadioButton(tr("&Landscape"));
    (setup.landscape ? landscape_ : portrait_)->setChecked(true);

    // The array order is left, top, right, bottom, the same indexing marginBox() documents.
    const int sides[] = {setup.marginLeft, setup.marginTop, setup.marginRight, setup.marginBottom};
    for (int i = 0; i < 4; ++i) margins_[i] = mmBox(sides[i]);
    header_ = mmBox(setup.header);
    footer_ = mmBox(setup.footer);

    auto* paperLabel = new QLabel(tr("Pape&r:"));
    paperLabel->setBuddy(paper_);
    auto* top = new QHBoxLayout;
    top->addWidget(paperLabel);
    top->addWidget(paper_, 1);

    auto* orientation = new QGroupBox(tr("Orientation"));
    auto* orientationLayout = new QHBoxLayout(orientation);
    orientationLayout->addWidget(portrait_);
    orientationLayout->addWidget(landscape_);

    auto* margins = new QGroupBox(tr("Margins"));
    auto* form = new QGridLayout(margins);
    // QT_TR_NOOP only marks the strings for translation. tr() translates them when each label is
    // built.
    const char* names[] = {QT_TR_NOOP("L&eft:"), QT_TR_NOOP("&Top:"), QT_TR_NOOP("R&ight:"),
                           QT_TR_NOOP("&Bottom:")};
    for (int i = 0; i < 4; ++i) {
        auto* label = new QLabel(tr(names[i]));
        label->setBuddy(margins_[i]);
        // i / 2 picks the row and (i % 2) * 2 the column pair. Left and top share row 0, right and
        // bottom share row 1, each label sits just before its box, and the header and footer take
        // row 2.
        form->addWidget(label, i / 2, (i % 2) * 2);
        form->addWidget(margins_[i], i / 2, (i % 2) * 2 + 1);
    }
    auto* headerLabel = new QLabel(tr("&Header:"));
    headerLabel->setBuddy(header_);
    auto* footerLabel = new QLabel(tr("&Footer:"));
    footerLabel->setBuddy(footer_);
    form->addWidget(headerLabel, 2, 0);
    form->addWidget(header_, 2, 1);
    form->addWidget(footerLabel, 2, 2);
    form->addWidget(footer_, 2, 3);

    // The label is plain text, so characters in a problem message are never read as markup.
    problemLabel_ = new QLabel;
    problemLabel_->setTextFormat(Qt::PlainText);
    problemLabel_->setWordWrap(true);
    problemLabel_->setStyleSheet(QStringLiteral("color: #b00000"));

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    ok_ = buttons->button(QDialogButtonBox::Ok);
    connect(buttons, &QDialogButtonBox::accepted, this, &PageSetupDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &PageSetupDialog::reject);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(orientation);
    layout->addWidget(margins);
    layout->addWidget(problemLabel_);
    layout->addStretch(1);
    layout->addWidget(buttons);

    connect(paper_, &QComboBox::currentIndexChanged, this, &PageSetupDialog::refresh);
    connect(landscape_, &QRadioButton::toggled, this, &PageSetupDialog::refresh);
    for (QDoubleSpinBox* box : {margins_[0], margins_[1], margins_[2], margins_[3], header_, footer_})
        connect(box, &QDoubleSpinBox::valueChanged, this, &PageSetupDialog::refresh);
    // Called once after the signals are connected, so the problem label and the OK button already
    // match the starting values before any edit.
    refresh();
}

// Starts from the original setup, so fields the dialog does not show pass through unchanged.
PageSetup PageSetupDialog::pageSetup() const {
    PageSetup s = original_;
    const int code = paper_->currentData().toInt();
    if (code != s.paperCode) {
        s.paperCode = code;
        // Switching to A4 or Letter sets the standard size in micrometres, for example 210 x 297
        // mm becomes 210000 x 297000.
        if (code == kPaperA4) s.pageWidth = 210000, s.pageHeight = 297000;
        if (code == kPaperLetter) s.pageWidth = 215900, s.pageHeight = 279400;
    }
    // Picking the kept paper again brings its stored size back.
    if (code == original_.paperCode) s.pageWidth = original_.pageWidth, s.pageHeight = original_.pageHeight;
    // Margins, header and footer are always read back from the boxes, rounded to whole
    // micrometres.
    s.landscape = landscape_->isChecked();
    s.marginLeft = micrometres(margins_[0]);
    s.marginTop = micrometres(margins_[1]);
    s.marginRight = micrometres(margins_[2]);
    s.marginBottom = micrometres(margins_[3]);
    s.header = micrometres(header_);
    s.footer = micrometres(footer_);
    return s;
}

QString PageSetupDialog::problem() const { return pageSetupProblem(pageSetup()); }

// Runs on every edit. OK stays disabled for as long as pageSetupProblem gives a non-empty reason.
void PageSetupDialog::refresh() {
    const QString why = problem();
    problemLabel_->setText(why);
    problemLabel_->setVisible(!why.isEmpty());
    if (ok_) ok_->setEnabled(why.isEmpty());
}

// Checks again on accept, so a dialog holding a problem is never accepted, whatever path reached
// accept().
void PageSetupDialog::accept() {
    if (!problem().isEmpty()) return;
    QDialog::accept();
}

// ---- page view

class PageView : public QWidget {
public:
    PageView() {
        // paintEvent fills the whole rectangle itself, so Qt need not erase the background first.
        setAttribute(Qt::WA_OpaquePaintEvent);
        setFocusPolicy(Qt::StrongFocus);
    }
    // The minimum size is the page plus kGap on each side. The scroll area scrolls once the page
    // is larger than its viewport.
    void setPageImage(QImage image) {
        image_ = std::move(image);
        setMinimumSize(shown() + QSize(2 * kGap, 2 * kGap));
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().color(QPalette::Mid));
        // The page is centred horizontally and placed kGap from the top. The shadow is drawn
        // first, 3 pixels down and right, so only its offset edge shows past the page.
        const QPoint at((width() - shown().width()) / 2, kGap);
        painter.fillRect(QRect(at + QPoint(3, 3), shown()), QColor(0, 0, 0, 90));
        painter.drawImage(at, image_);
        painter.setPen(palette().color(QPalette::Dark));
        // The rectangle is shrunk by one pixel so the border stays inside the page's own area.
        painter.drawRect(QRect(at, shown()).adjusted(0, 0, -1, -1));
    }
    // The image's device-independent size, meaning pixels divided by the device pixel ratio, so a
    // 2x image of 1586 pixels is laid out as 793.
    QSize shown() const { return image_.deviceIndependentSize().toSize(); }

private:
    QImage image_;
};

// ---- window

namespace {

const QString kFitWidthText = QStringLiteral("Page Width");
const QString kWholePageText = QStringLiteral("Whole Page");

// Limits the page range offered to 1 through the current page count and enables the range option
// in the dialog.
bool defaultChoosePrinter(QPrinter& printer, QWidget* parent, int pages) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QObject::tr("Print"));
    dialog.setMinMax(1, pages);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange);
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

PreviewWindow::PreviewWindow(ReportLink& link, platform::Registry* registry, QWidget* parent)
    : QMainWindow(parent), link_(link), registry_(registry), printed_(link.now()) {
    setWindowTitle(link.reportTitle().isEmpty() ? tr("Print Preview")
                                                : tr("Print Preview - %1").arg(link.reportTitle()));
    // The page count is read when the dialog opens, not when the hook is set, so it follows later
    // relayouts.
    choosePrinter = [this](QPrinter& printer, QWidget* parent) {
        return defaultChoosePrinter(printer, parent, state_.pageCount());
    };
    choosePdfFile = [](const QString& suggested, QWidget* parent) {
        return QFileDialog::getSaveFileName(parent, tr("Save as PDF"), suggested, tr("PDF files (*.pdf)"));
    };
    askPageSetup = [](PageSetup& setup, QWidget* parent) {
        PageSetupDialog dialog(setup, parent);
        if (dialog.exec() != QDialog::Accepted) return false;
        setup = dialog.pageSetup();
        return true;
    };
    showError = [this](const QString& text) { QMessageBox::warning(this, windowTitle(), text); };

    view_ = new PageView;
    scroll_ = new QScrollArea;
    scroll_->setWidget(view_);
    scroll_->setWidgetResizable(true);
    scroll_->setAlignment(Qt::AlignCenter);
    setCentralWidget(scroll_);
    // Resize events of the viewport reach eventFilter, which re-fits the page.
    scroll_->viewport()->installEventFilter(this);

    // Each action gets an object name so action(name) can find it. It is added to the window so
    // its shortcuts work anywhere in the window.
    auto add = [this](const QString& name, const QString& text, QList<QKeySequence> keys, auto slot) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setShortcuts(keys);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    QAction* print = add("print", tr("&Print..."), {QKeySequence::Print}, &PreviewWindow::printPages);
    QAction* pdf = add("pdf", tr("P&DF..."), {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
                       &PreviewWindow::exportPdf);
    pdf->setToolTip(tr("Save the pages as a PDF file"));
    QAction* setup = add("pageSetup", tr("Page Set&up..."), {QKeySequence(Qt::CTRL | Qt::Key_U)},
                         &PreviewWindow::pageSetup);
    QAction* close = add("close", tr("&Close"), {QKeySequence(Qt::Key_Escape), QKeySequence::Close},
                         &QWidget::close);
    QAction* first = add("first", tr("&First Page"), {QKeySequence(Qt::CTRL | Qt::Key_Home)},
                         [this] { goToPage(0); });
    QAction* previous = add("previous", tr("P&revious Page"), {QKeySequence(Qt::Key_PageUp)},
                            [this] { goToPage(state_.page() - 1); });
    QAction* next = add("next", tr("&Next Page"), {QKeySequence(Qt::Key_PageDown)},
                        [this] { goToPage(state_.page() + 1); });
    QAction* last = add("last", tr("&Last Page"), {QKeySequence(Qt::CTRL | Qt::Key_End)},
                        [this] { goToPage(state_.pageCount() - 1); });
    QAction* fitWidth = add("fitWidth", tr("Page &Width"), {QKeySequence(Qt::CTRL | Qt::Key_1)},
                            [this] { setZoom(PreviewState::Zoom::FitWidth); });
    QAction* wholePage = add("wholePage", tr("&Whole Page"), {QKeySequence(Qt::CTRL | Qt::Key_2)},
                             [this] { setZoom(PreviewState::Zoom::WholePage); });
    QAction* actual = add("actualSize", tr("&100%"), {QKeySequence(Qt::CTRL | Qt::Key_0)},
                          [this] { setPercent(100); });
    QAction* zoomIn = add("zoomIn", tr("Zoom &In"), {QKeySequence::ZoomIn, QKeySequence(Qt::CTRL | Qt::Key_Equal)},
                          [this] {
                              state_.zoomIn();
                              refresh();
                          });
    QAction* zoomOut = add("zoomOut", tr("Zoom &Out"), {QKeySequence::ZoomOut}, [this] {
        state_.zoomOut();
        refresh();
    });

    QMenu* file = menuBar()->addMenu(tr("&File"));
    file->addActions({print, pdf, setup});
    file->addSeparator();
    file->addAction(close);
    QMenu* viewMenu = menuBar()->addMenu(tr("&View"));
    viewMenu->addActions({fitWidth, wholePage, actual, zoomIn, zoomOut});
    QMenu* go = menuBar()->addMenu(tr("&Go"));
    go->addActions({first, previous, next, last});

    zoomBox_ = new QComboBox;
    zoomBox_->setEditable(true);
    // Typed text is never added as an item, so the item list stays fixed.
    zoomBox_->setInsertPolicy(QComboBox::NoInsert);
    zoomBox_->addItems({kFitWidthText, kWholePageText});
    for (int step : {50, 75, 100, 150, 200}) zoomBox_->addItem(QStringLiteral("%1%").arg(step));
    zoomBox_->setToolTip(tr("Zoom"));
    // Accepts the two mode names or a number with an optional percent sign, so " 150 %" gives 150.
    // Text that is not a number only re-shows the current zoom.
    const auto applyZoom = [this](const QString& text) {
        if (text == kFitWidthText) return setZoom(PreviewState::Zoom::FitWidth);
        if (text == kWholePageText) return setZoom(PreviewState::Zoom::WholePage);
        bool ok = false;
        const int percent = QString(text).remove('%').trimmed().toInt(&ok);
        if (ok) setPercent(percent);
        else refresh();  // shows the zoom in force again
    };
    connect(zoomBox_, &QComboBox::textActivated, this, applyZoom);
    // A typed percentage is never an item, so Enter is taken here.
    connect(zoomBox_->lineEdit(), &QLineEdit::returnPressed, this,
            [this, applyZoom] { applyZoom(zoomBox_->currentText()); });

    // The page walk shows as arrows, so the bar fits a window 640 pixels
    // wide; menus and tool tips keep the names.
    const struct {
        QAction* action;
        QStyle::StandardPixmap icon;
    } arrows[] = {{first, QStyle::SP_MediaSkipBackward},
                  {previous, QStyle::SP_ArrowLeft},
                  {next, QStyle::SP_ArrowRight},
                  {last, QStyle::SP_MediaSkipForward}};
    // Icons come from the current style. The actions keep their text for the menus and tool tips.
    for (const auto& a : arrows) a.action->setIcon(style()->standardIcon(a.icon));

    QToolBar* bar = addToolBar(tr("Preview"));
    bar->setObjectName("previewBar");
    bar->setMovable(false);
    bar->addActions({print, pdf, setup});
    bar->addSeparator();
    bar->addActions({first, previous, next, last});
    bar->addSeparator();
    bar->addWidget(zoomBox_);
    bar->addActions({zoomOut, zoomIn});
    bar->addSeparator();
    bar->addAction(close);

    status_ = new QLabel;
    statusBar()->addWidget(status_);

    // Without a registry, or with values missing, the window opens at 800 x 900. Stored values are
    // clamped, so a stored width of 100 opens at 320.
    int width = 800, height = 900;
    if (registry_) {
        width = static_cast<int>(registry_->ReadInteger(kRegistryKey, "Width", width));
        height = static_cast<int>(registry_->ReadInteger(kRegistryKey, "Height", height));
    }
    resize(std::clamp(width, 320, 8000), std::clamp(height, 240, 8000));
    // Reads the page count and renders the first page before the window is shown.
    relayout();
    view_->setFocus();
}

PreviewWindow::~PreviewWindow() = default;

QAction* PreviewWindow::action(const QString& name) const { return findChild<QAction*>(name); }

void PreviewWindow::relayout() {
    // This is the only place the link's page count is read. A setup or content change shows no new
    // pages until this runs.
    state_.setPageCount(link_.pageCount());
    refresh();
}

void PreviewWindow::setZoom(PreviewState::Zoom zoom) {
    state_.setZoom(zoom);
    refresh();
}

void PreviewWindow::setPercent(int percent) {
    state_.setPercent(percent);
    refresh();
}

void PreviewWindow::goToPage(int page) {
    state_.setPage(page);
    refresh();
}

QString PreviewWindow::statusText() const {
    return tr("Page %1 of %2").arg(state_.page() + 1).arg(state_.pageCount());
}

QImage PreviewWindow::renderedPage() const {
    const QSizeF paper = link_.paperSize();
    const qreal f = state_.factor(paper, scroll_->viewport()->size());
    // Sharp on high-density screens: the painter takes the ratio from the image.
    const qreal ratio = view_->devicePixelRatioF();
    QImage image((paper * f * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    // The pixel format starts undefined, so the page is filled white before anything is painted.
    image.fill(Qt::white);
    // At 72 dots per inch a font of n points is n units, as on paper.
    image.setDotsPerMeterX(2835);
    // 72 divided by 0.0254 metres per inch is about 2835.
    image.setDotsPerMeterY(2835);
    QPainter painter(&image);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    // After this scale the link paints in points, whatever the zoom.
    painter.scale(f, f);
    link_.paintPage(painter, state_.page(), state_.pageCount(), printed_);
    return image;
}

// Re-renders the page on every call, even for a page change alone.
void PreviewWindow::refresh() {
    view_->setPageImage(renderedPage());
    status_->setText(statusText());
    const QString zoomText = state_.zoom() == PreviewState::Zoom::FitWidth    ? kFitWidthText
                             : state_.zoom() == PreviewState::Zoom::WholePage ? kWholePageText
                                                                              : QStringLiteral("%1%").arg(state_.percent());
    zoomBox_->setCurrentText(zoomText);
    // With one page both ends are reached, so all four navigation actions are disabled.
    const bool atStart = state_.page() == 0, atEnd = state_.page() + 1 >= state_.pageCount();
    action("first")->setEnabled(!atStart);
    action("previous")->setEnabled(!atStart);
    action("next")->setEnabled(!atEnd);
    action("last")->setEnabled(!atEnd);
}

// The link takes the setup before it is saved, so a save that throws still leaves the setup in use
// for this preview.
void PreviewWindow::applyPageSetup(const PageSetup& setup) {
    link_.setPageSetup(setup);
    if (registry_) {
        try {
            link_.saveSetup(*registry_);
        } catch (const std::exception& e) {
            showError(tr("The page setup is used for this preview but could not be kept: %1")
                          .arg(QString::fromLocal8Bit(e.what())));
        }
    }
    // Relayout runs last because the new paper or margins can change the page count.
    relayout();
}

void PreviewWindow::pageSetup() {
    PageSetup setup = link_.pageSetup();
    if (askPageSetup(setup, this)) applyPageSetup(setup);
}

void PreviewWindow::printPages() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(link_.pageLayout());
    printer.setDocName(link_.printTitle().isEmpty() ? link_.reportTitle() : link_.printTitle());
    if (!choosePrinter(printer, this)) return;
    // Only an explicit page range passes its from and to pages. Any other choice passes 0 for
    // both.
    const bool range = printer.printRange() == QPrinter::PageRange;
    if (!link_.print(printer, range ? printer.fromPage() : 0, range ? printer.toPage() : 0))
        showError(tr("The printer could not be opened; nothing was printed."));
}

void PreviewWindow::exportPdf() {
    QString name = link_.printTitle().isEmpty() ? link_.reportTitle() : link_.printTitle();
    // Characters that Windows does not allow in file names become underscores, so "Q1/Q2: sales"
    // suggests "Q1_Q2_ sales.pdf". A blank title suggests "Report.pdf".
    name.replace(QRegularExpression(QStringLiteral("[\\\\/:*?\"<>|]")), QStringLiteral("_"));
    const QString path = choosePdfFile((name.trimmed().isEmpty() ? tr("Report") : name.trimmed()) + ".pdf", this);
    // An empty path means the file dialog was cancelled, and nothing is written.
    if (path.isEmpty()) return;
    QString error;
    if (!link_.exportPdf(path, &error))
        showError(tr("The PDF file was not saved. %1").arg(error));
}

void PreviewWindow::closeEvent(QCloseEvent* event) {
    if (registry_) {
        try {
            registry_->WriteInteger(kRegistryKey, "Width", width());
            registry_->WriteInteger(kRegistryKey, "Height", height());
        } catch (const std::exception&) {
            // The size is a convenience; closing never fails for it.
        }
    }
    QMainWindow::closeEvent(event);
}

// The fitting zooms follow the room the page has, which is known only
// once the window's layout has placed the scroll area.
bool PreviewWindow::eventFilter(QObject* watched, QEvent* event) {
    // In Percent mode the factor does not depend on the view, so resizes only re-render in the
    // fitting modes.
    if (watched == scroll_->viewport() && event->type() == QEvent::Resize &&
        state_.zoom() != PreviewState::Zoom::Percent) {
        const QSize room = scroll_->viewport()->size();
        // Re-rendering changes the view's minimum size, which can add or remove scroll bars and
        // resize the viewport again. The stored size skips the work when the room has not actually
        // changed.
        if (room != fittedTo_) {
            fittedTo_ = room;
            refresh();
        }
    }
    // The event is always passed on, so the viewport still handles its own resize.
    return QMainWindow::eventFilter(watched, event);
}

}  // namespace telvo::ui::print
