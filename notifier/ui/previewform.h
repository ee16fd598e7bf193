#pragma once
// The message preview's widgets (embedded in the main window's preview
// panel): the header rows, the command bar, the text page and the HTML
// page, and the progress panel of a download. What its commands do is the
// main window's (previewcmds.cpp); this class shows and reports.

#include <QTextBrowser>
#include <QUrl>
#include <QWidget>
#include <string>

#include "notifier/preview.h"

class QAction;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QToolBar;

namespace telvo::notifier::ui {

// A browser for pages the mail brings: it loads nothing (no remote or
// local images, style sheets or frames) and runs nothing; links are only
// reported.
class MailBrowser final : public QTextBrowser {
    Q_OBJECT
public:
    explicit MailBrowser(QWidget* parent = nullptr);
    QVariant loadResource(int type, const QUrl& name) override;
    int ResourceRequests() const { return requests_; }

private:
    int requests_ = 0;
};

// Links of a plain text made clickable: http, https and mailto addresses
// (and "www." ones, as http); the rest of the text stays plain.
QString LinkedPlainText(const QString& text);
// The schemes a click may open: http, https and mailto.
bool MayOpenLink(const QUrl& url);

class PreviewForm final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewForm(QWidget* parent = nullptr);

    // Empty header fields and the "No email text available" text.
    void ClearAll();
    // Header rows, caption and pages of a message; showBody false leaves
    // the pages empty (the [Preview] "Tab" setting).
    void ShowMessage(const PreviewMessage& m, const std::string& body, bool showBody, const QString& caption);
    // The text page's text (all, or the selection when at least two
    // characters are selected, for a reply).
    QString Text() const;
    QString ReplyText() const;

    void ShowProgress(bool shown);
    void SetProgress(int pos, int max);
    void SetProgressText(const QString& text);
    bool ProgressShown() const;

    void SetReadOnly(bool on);
    bool ReadOnly() const;
    void SetDeleteAllowed(bool allowed, const QString& hint);

    QLineEdit *edFrom, *edTo, *edCC, *edDate, *edSubject, *edXMailer;
    QLabel *lblCC, *lblXMailer;
    QToolBar* toolbar;
    QAction *actSave, *actPrint, *actReply, *actDelete, *actOpen, *actReadOnly, *actCustomize;
    QAction *actAttachOpen, *actAttachSave, *actAttachSaveAll, *actFont;
    QTabWidget* pages;
    QTextBrowser* memMail;
    MailBrowser* browser;
    QWidget* panProgress;
    QPushButton* btnStop;
    QLabel* lblProgress;
    QProgressBar* progress;
    QPushButton* btnOk;

signals:
    void stopRequested();
    void linkActivated(const QUrl& url);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void PlaceProgress();
    bool enterSelect_ = false;
};

}  // namespace telvo::notifier::ui
