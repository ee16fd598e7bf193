#pragma once
// The print preview of a report link: one page at a time, zoomed to the
// width, the whole page or a percentage, with print and page setup. Page
// setup changes are kept for the link in the registry store; the window
// keeps its size there too.
//
//   PreviewWindow preview(link, &registry);
//   preview.show();

#include "platform/ui/print/reportlink.h"

#include <QDialog>
#include <QMainWindow>
#include <functional>

class QAction;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class QRadioButton;
class QScrollArea;

namespace telvo::platform {
class Registry;
}

namespace telvo::ui::print {

// Where the preview is: the page shown and the zoom, kept apart from the
// window so it is tested without one.
class PreviewState {
public:
    enum class Zoom { FitWidth, WholePage, Percent };

    void setPageCount(int pages);  // keeps the page in range
    int pageCount() const { return pages_; }
    int page() const { return page_; }  // 0-based
    void setPage(int page);
    void first() { setPage(0); }
    void previous() { setPage(page_ - 1); }
    void next() { setPage(page_ + 1); }
    void last() { setPage(pages_ - 1); }

    Zoom zoom() const { return zoom_; }
    void setZoom(Zoom zoom) { zoom_ = zoom; }
    int percent() const { return percent_; }
    void setPercent(int percent);  // switches to Percent; 10..500
    void zoomIn();
    void zoomOut();

    // Paper points to screen pixels for a page of `paper` points in a
    // viewport of `view` pixels; the percentages count 96 pixels an inch.
    qreal factor(const QSizeF& paper, const QSize& view) const;

private:
    int pages_ = 1;
    int page_ = 0;
    Zoom zoom_ = Zoom::WholePage;
    int percent_ = 100;
};

// Paper, orientation, margins and header and footer distances in mm. A
// paper code other than A4 and Letter is offered as it was and kept.
class PageSetupDialog : public QDialog {
    Q_OBJECT
public:
    explicit PageSetupDialog(const PageSetup& setup, QWidget* parent = nullptr);

    PageSetup pageSetup() const;
    // Empty when the values leave room to print; else why not.
    QString problem() const;

    QComboBox* paperBox() const { return paper_; }
    QRadioButton* landscapeButton() const { return landscape_; }
    QDoubleSpinBox* marginBox(int side) const { return margins_[side]; }  // left, top, right, bottom
    QDoubleSpinBox* headerBox() const { return header_; }
    QDoubleSpinBox* footerBox() const { return footer_; }

    void accept() override;

private:
    void refresh();

    PageSetup original_;
    QComboBox* paper_;
    QRadioButton* portrait_;
    QRadioButton* landscape_;
    QDoubleSpinBox* margins_[4];
    QDoubleSpinBox* header_;
    QDoubleSpinBox* footer_;
    QLabel* problemLabel_;
    QPushButton* ok_ = nullptr;
};

class PageView;

class PreviewWindow : public QMainWindow {
    Q_OBJECT
public:
    // The link must outlive the window; registry may be null (nothing kept).
    explicit PreviewWindow(ReportLink& link, platform::Registry* registry = nullptr,
                           QWidget* parent = nullptr);
    ~PreviewWindow() override;

    const PreviewState& state() const { return state_; }
    void setZoom(PreviewState::Zoom zoom);
    void setPercent(int percent);
    void goToPage(int page);

    // Lays the pages out again after the content or setup changed.
    void relayout();
    // Takes a new page setup: kept for the link and the pages laid out again.
    void applyPageSetup(const PageSetup& setup);

    // Asks for a printer; replaced in tests. False when cancelled.
    std::function<bool(QPrinter&, QWidget*)> choosePrinter;
    // Asks for the file a PDF goes to; replaced in tests. Empty when cancelled.
    std::function<QString(const QString& suggested, QWidget*)> choosePdfFile;
    // Asks for a page setup; replaced in tests. False when cancelled.
    std::function<bool(PageSetup&, QWidget*)> askPageSetup;
    // Shows a failure; replaced in tests.
    std::function<void(const QString&)> showError;

    QAction* action(const QString& name) const;
    QString statusText() const;
    // The page as shown, for tests and screenshots.
    QImage renderedPage() const;

    static constexpr const char* kRegistryKey = "Software\\Quennock\\Preview";

public slots:
    void printPages();
    void exportPdf();
    void pageSetup();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void refresh();

    ReportLink& link_;
    platform::Registry* registry_;
    PreviewState state_;
    QDateTime printed_;
    QScrollArea* scroll_;
    PageView* view_;
    QComboBox* zoomBox_;
    QLabel* status_;
    QSize fittedTo_;
};

}  // namespace telvo::ui::print
