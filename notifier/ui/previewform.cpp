#include "notifier/ui/previewform.h"

#include <QAction>
#include <QApplication>
#include <QFontDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QToolBar>
#include <QVBoxLayout>

#include "common/datetime.h"

namespace telvo::notifier::ui {

MailBrowser::MailBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
    setReadOnly(true);
}

QVariant MailBrowser::loadResource(int, const QUrl&) {
    ++requests_;
    return {};
}

bool MayOpenLink(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == "http" || scheme == "https" || scheme == "mailto");
}

QString LinkedPlainText(const QString& text) {
    static const QRegularExpression link(
        R"((?:https?://|mailto:|www\.)[^\s<>"]+)", QRegularExpression::CaseInsensitiveOption);
    QString out;
    qsizetype at = 0;
    auto plain = [](const QString& s) {
        QString e = s.toHtmlEscaped();
        e.replace("\r\n", "<br>");
        e.replace('\n', "<br>");
        e.replace('\r', "<br>");
        e.replace("  ", "&nbsp; ");
        return e;
    };
    for (auto it = link.globalMatch(text); it.hasNext();) {
        auto m = it.next();
        QString address = m.captured();
        // trailing punctuation ends a sentence, not the address
        while (!address.isEmpty() && QString(".,;:!?)]'").contains(address.back())) address.chop(1);
        out += plain(text.mid(at, m.capturedStart() - at));
        QString target = address.startsWith("www.", Qt::CaseInsensitive) ? "http://" + address : address;
        out += "<a href=\"" + QUrl(target).toString(QUrl::FullyEncoded).toHtmlEscaped() + "\">" +
               address.toHtmlEscaped() + "</a>";
        at = m.capturedStart() + address.size();
    }
    out += plain(text.mid(at));
    return "<html><body style=\"white-space: pre-wrap\">" + out + "</body></html>";
}

PreviewForm::PreviewForm(QWidget* parent) : QWidget(parent) {
    setObjectName("frmPreview");
    setWindowTitle("Preview Message - TelvoPop");
    setMinimumHeight(200);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    toolbar = new QToolBar("Preview", this);
    toolbar->setObjectName("Preview");
    toolbar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    auto make = [this](const char* name, const QString& text) {
        auto* a = new QAction(text, this);
        a->setObjectName(name);
        a->setProperty("category", "Preview");
        return a;
    };
    actSave = make("actSave", "&Save");
    actPrint = make("actPrint", "&Print");
    actReply = make("actReply", "&Reply");
    actDelete = make("actDelete", "&Delete");
    actOpen = make("actOpen", "&Open");
    actOpen->setToolTip("Open Message");
    actReadOnly = make("actReadOnly", "Read Only");
    actReadOnly->setCheckable(true);
    actReadOnly->setChecked(true);
    actCustomize = make("actCustomize", "&Customize...");
    actAttachOpen = make("actAttachOpen", "&Open...");
    actAttachSave = make("actAttachSave", "&Save...");
    actAttachSaveAll = make("actAttachSaveAll", "Save &All Attachments...");
    actFont = make("actFont", "Select &Font...");
    for (QAction* a : {actSave, actPrint, actReply, actDelete, actOpen}) toolbar->addAction(a);
    toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(toolbar, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        menu.addAction(actCustomize);
        menu.exec(toolbar->mapToGlobal(at));
    });
    layout->addWidget(toolbar);

    auto* header = new QGridLayout;
    header->setContentsMargins(4, 0, 4, 0);
    header->setVerticalSpacing(1);
    auto row = [&](int r, const QString& caption, QLineEdit*& edit, QLabel** label = nullptr) {
        auto* l = new QLabel(caption, this);
        QFont bold = l->font();
        bold.setBold(true);
        l->setFont(bold);
        edit = new QLineEdit(this);
        edit->setReadOnly(true);
        edit->setFrame(false);
        edit->installEventFilter(this);
        header->addWidget(l, r, 0);
        header->addWidget(edit, r, 1);
        if (label) *label = l;
    };
    row(0, "From", edFrom);
    row(1, "To", edTo);
    row(2, "CC", edCC, &lblCC);
    row(3, "Date", edDate);
    row(4, "Subject", edSubject);
    row(5, "X-Mailer", edXMailer, &lblXMailer);
    layout->addLayout(header);

    pages = new QTabWidget(this);
    memMail = new QTextBrowser(this);
    memMail->setObjectName("memMail");
    memMail->setOpenLinks(false);
    memMail->setReadOnly(true);
    memMail->setLineWrapMode(QTextEdit::NoWrap);
    memMail->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(memMail, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) {
        QMenu menu(this);
        const bool ro = memMail->isReadOnly();
        auto item = [&](const QString& text, const QKeySequence& key, auto call, bool enabled) {
            QAction* a = menu.addAction(text);
            a->setShortcut(key);
            a->setEnabled(enabled);
            connect(a, &QAction::triggered, memMail, call);
        };
        item("&Undo", QKeySequence::Undo, [this] { memMail->undo(); }, !ro);
        item("Cu&t", QKeySequence::Cut, [this] { memMail->cut(); }, !ro);
        item("&Copy", QKeySequence::Copy, [this] { memMail->copy(); }, true);
        item("&Paste", QKeySequence::Paste, [this] { memMail->paste(); }, !ro);
        item("&Delete", QKeySequence::Delete, [this] { memMail->textCursor().removeSelectedText(); }, !ro);
        item("Select &All", QKeySequence::SelectAll, [this] { memMail->selectAll(); }, true);
        menu.addSeparator();
        menu.addAction(actReadOnly);
        menu.addAction(actFont);
        menu.exec(memMail->viewport()->mapToGlobal(at));
    });
    connect(actReadOnly, &QAction::toggled, this, [this](bool on) { memMail->setReadOnly(on); });
    connect(actFont, &QAction::triggered, this, [this] {
        bool ok = false;
        QFontDialog::getFont(&ok, memMail->font(), this);  // the choice is not applied
    });
    connect(memMail, &QTextBrowser::anchorClicked, this, &PreviewForm::linkActivated);
    browser = new MailBrowser(this);
    browser->setObjectName("EmbeddedWB1");
    connect(browser, &QTextBrowser::anchorClicked, this, &PreviewForm::linkActivated);
    pages->addTab(memMail, "Text");
    pages->addTab(browser, "HTML");
    layout->addWidget(pages, 1);

    panProgress = new QWidget(this);
    panProgress->setObjectName("panProgress");
    panProgress->setAutoFillBackground(true);
    auto* pl = new QGridLayout(panProgress);
    btnStop = new QPushButton("Stop", panProgress);
    lblProgress = new QLabel("Downloading...", panProgress);
    progress = new QProgressBar(panProgress);
    progress->setTextVisible(false);
    pl->addWidget(lblProgress, 0, 0);
    pl->addWidget(btnStop, 0, 1);
    pl->addWidget(progress, 1, 0, 1, 2);
    panProgress->resize(260, 64);
    panProgress->hide();
    connect(btnStop, &QPushButton::clicked, this, &PreviewForm::stopRequested);
    btnOk = new QPushButton("OK", this);
    btnOk->hide();  // its panel is never shown
    ClearAll();
}

void PreviewForm::ClearAll() {
    for (QLineEdit* e : {edFrom, edTo, edCC, edDate, edSubject, edXMailer}) e->clear();
    lblCC->hide();
    edCC->hide();
    lblXMailer->hide();
    edXMailer->hide();
    memMail->setPlainText("No email text available\rDouble-click on email to download");
    browser->clear();
    pages->setCurrentWidget(memMail);
}

void PreviewForm::ShowMessage(const PreviewMessage& m, const std::string& body, bool showBody,
                              const QString& caption) {
    const ParsedMessage& h = m.header;
    setWindowTitle(caption);
    QString from = QString::fromStdString(h.FromText);
    edFrom->setText(from);
    edTo->setText(QString::fromStdString(h.MailTo.empty() ? h.ToRaw : h.MailTo));
    edSubject->setText(QString::fromStdString(h.Subject));
    edDate->setText(h.Date >= 1 ? QString::fromStdString(DateTimeToStr(h.Date)) : QString());
    const bool cc = !h.CC.empty();
    edCC->setText(QString::fromStdString(h.CC));
    lblCC->setVisible(cc);
    edCC->setVisible(cc);
    const bool mailer = !m.xMailer.empty();
    edXMailer->setText(QString::fromStdString(m.xMailer));
    lblXMailer->setVisible(mailer);
    edXMailer->setVisible(mailer);
    for (QLineEdit* e : {edFrom, edTo, edCC, edDate, edSubject, edXMailer}) e->setCursorPosition(0);
    memMail->clear();
    browser->clear();
    if (!showBody) return;
    const QString text = QString::fromStdString(body);
    memMail->setHtml(LinkedPlainText(text));
    if (IsHtmlBody(body)) {
        browser->setHtml(text);
        pages->setCurrentWidget(browser);
    } else {
        pages->setCurrentWidget(memMail);
    }
}

QString PreviewForm::Text() const { return memMail->toPlainText(); }

QString PreviewForm::ReplyText() const {
    const QString selected = memMail->textCursor().selectedText();
    QString text = selected.size() >= 2 ? selected : memMail->toPlainText();
    text.replace(QChar(0x2029), "\n");  // paragraph ends of a selection
    text.replace("\r\n", "\n");
    text.replace('\n', "\r\n");
    return text;
}

void PreviewForm::ShowProgress(bool shown) {
    panProgress->setVisible(shown);
    if (shown) {
        PlaceProgress();
        panProgress->raise();
    }
}

void PreviewForm::SetProgress(int pos, int max) {
    progress->setMaximum(std::max(0, max));
    progress->setValue(std::clamp(pos, 0, std::max(0, max)));
}

void PreviewForm::SetProgressText(const QString& text) { lblProgress->setText(text); }
bool PreviewForm::ProgressShown() const { return !panProgress->isHidden(); }

void PreviewForm::SetReadOnly(bool on) {
    actReadOnly->setChecked(on);
    memMail->setReadOnly(on);
}

bool PreviewForm::ReadOnly() const { return memMail->isReadOnly(); }

void PreviewForm::SetDeleteAllowed(bool allowed, const QString& hint) {
    actDelete->setEnabled(allowed);
    actDelete->setToolTip(hint);
}

bool PreviewForm::eventFilter(QObject* watched, QEvent* event) {
    // entering a header field selects its text; the first press after that selects it again
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
        if (event->type() == QEvent::FocusIn) {
            edit->selectAll();
            enterSelect_ = true;
        } else if (event->type() == QEvent::MouseButtonRelease && enterSelect_) {
            enterSelect_ = false;
            edit->selectAll();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void PreviewForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    PlaceProgress();
}

void PreviewForm::PlaceProgress() {
    // centred over the text page
    const QRect page = pages->geometry();
    panProgress->move(page.center() - QPoint(panProgress->width() / 2, panProgress->height() / 2));
}

}  // namespace telvo::notifier::ui
