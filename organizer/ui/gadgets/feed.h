#pragma once
// The feed gadget ("RSS Feed") and the calendar-feed gadget ("ICS Feed"):
// the Feeds program fetches, the gadget shows its answer in its web browser
// (webview.h, loaded with the first page): Feeds' page, or the address
// itself when Feeds found no feed there. A followed link stays in the gadget or goes to the user's browser
// as the open-links choice says. A calendar answer shows on a calendar page
// of the gadget's own store.
// Builds without the web engine, or where its module cannot be loaded, show
// Feeds' pages in a text browser (no scripts, no remote loads, no local
// files beyond the page), and an address as a link with "Open in browser";
// links go to the user's browser, and only http, https and mailto.

#include <QDialog>
#include <QTextBrowser>
#include <QTimer>
#include <memory>

#include "gadget.h"
#include "organizer/feedgadget.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;
class QStackedWidget;
class QTabBar;
class QTreeWidget;

namespace telvo::calendar {
class TSchedulerStorage;
}

namespace telvo::ui::scheduler {
class SchedulerControl;
}

namespace telvo::ui::print {
class PreviewWindow;
class ReportLink;
}

namespace telvo::ui::gadgets {

class FeedWebView;

// A browser for pages of ours: resources load only from inside the page
// (data: addresses), links are handed to a handler and never followed.
class PageBrowser : public QTextBrowser {
    Q_OBJECT
public:
    explicit PageBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
};

class FeedGadget : public Gadget, private FeedEnvironment {
    Q_OBJECT
public:
    FeedGadget(GadgetBar& bar, FeedKind kind);
    ~FeedGadget() override;

    QString Caption() const override;
    void ReadKeys(const GadgetKeys& keys) override;
    GadgetKeys WriteKeys() const override;
    void Started() override;
    void AddedByUser() override { ShowFeedProperties(); }
    void ApplyColors() override;

    // Whether pages show in the web view where the build has one; off, the
    // text browser alone shows them (and the web view's module stays out).
    static bool webPages;

    FeedController& Controller() { return *controller_; }
    FeedKind Kind() const { return kind_; }
    // What the gadget shows: "", "page", "address" (the web view on the
    // address), "link" or "calendar".
    QString Shown() const { return shown_; }
    PageBrowser* Browser() const { return browser_; }
    // The web view, made with the first page it shows; none before, and
    // none where the text browser shows the pages.
    FeedWebView* WebView() const { return web_; }
    QLabel* AddressLabel() const { return address_; }
    QPushButton* OpenButton() const { return openButton_; }
    scheduler::SchedulerControl* Scheduler() const { return scheduler_; }
    QTreeWidget* EventsList() const { return events_; }
    QTabBar* CalendarTabs() const { return tabs_; }
    calendar::TSchedulerStorage& Store() const { return *store_; }

    // The properties dialog; OK takes its values and downloads.
    void ShowFeedProperties();
    // A link of the page was clicked.
    void LinkClicked(const QUrl& url);
    // The calendar page's tabs: 0 day .. 5 year, 6 the events list.
    void SetCalendarView(int index);
    // "Open in browser": the login address, when there is a login.
    void OpenInBrowser();
    // Text dropped on the page: the new address (Shift held: the same
    // feed again).
    void TakeDrop(const QString& text, bool shift);

protected:
    bool eventFilter(QObject* watched, QEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // FeedEnvironment
    bool StartFeeds(const std::vector<std::string>& args) override;
    bool Exists(const std::string& path) const override;
    bool Remove(const std::string& path) override;
    std::string Stamp(const std::string& path) const override;
    std::optional<std::string> FirstLine(const std::string& path) const override;
    bool WriteText(const std::string& path, const std::string& text) override;
    TColor Background() const override;
    void ShowPage(const std::string& file) override;
    void ShowLinkPage(const std::string& address, const std::string& openAddress) override;
    void ShowAddress(const std::string& address) override;
    bool ShowCalendar(const std::string& file) override;
    void ShowMessage(const std::string& text) override;
    void Animate(int image) override;
    void PollTimerChanged() override;
    void ReloadTimerChanged() override;
    bool Ending() const override;

    QWidget* BuildCalendarPage();
    // The web view when pages show there, made at first use; nullptr when
    // the text browser shows them.
    FeedWebView* Web();
    bool OnWeb() const;
    void ShowBrowserPage(QWidget* view, const QString& shown);
    void FillEventsList();
    void Print();

    FeedKind kind_;
    std::unique_ptr<FeedController> controller_;
    QTimer pollTimer_, reloadTimer_;
    QString shown_;
    std::string linkOpen_;
    QAction* download_ = nullptr;
    QLabel* address_;
    QStackedWidget* pages_;
    QStackedWidget* views_;
    PageBrowser* browser_;
    FeedWebView* web_ = nullptr;
    QPushButton* openButton_;
    std::unique_ptr<calendar::TSchedulerStorage> store_;
    scheduler::SchedulerControl* scheduler_ = nullptr;
    QTreeWidget* events_ = nullptr;
    QStackedWidget* calendarViews_ = nullptr;
    QTabBar* tabs_ = nullptr;
    TDateTime calendarDate_ = 0;
    std::unique_ptr<print::ReportLink> printLink_;
    QPointer<print::PreviewWindow> preview_;
};

// "RSS Feed Properties" and "ICS Feed Properties".
class FeedPropertiesDialog : public QDialog {
    Q_OBJECT
public:
    FeedPropertiesDialog(FeedKind kind, const FeedSettings& settings, QWidget* parent = nullptr);
    FeedSettings Settings() const;
    QLineEdit* Address() const { return address_; }
    QSpinBox* RefreshTime() const { return minutes_; }
    QComboBox* RefreshHow() const { return how_; }
    QCheckBox* OpenLinks() const { return openLinks_; }
    QLineEdit* UserName() const { return user_; }
    QLineEdit* Password() const { return password_; }
    // Dropped text, addresses or files become the address.
    void TakeDrop(const QString& text);
    // OK: refused (with the reason) while the password cannot be stored.
    void Ok();

protected:
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    FeedKind kind_;
    FeedSettings settings_;
    QLineEdit* address_;
    QSpinBox* minutes_;
    QComboBox* how_;
    QCheckBox* openLinks_;
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
};

extern const GadgetKind kRssFeedKind;
extern const GadgetKind kIcsFeedKind;

}  // namespace telvo::ui::gadgets
