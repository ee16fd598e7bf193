/*
 * Builds TelvoPop's small windows: a password prompt, a non-modal notice shown when no accounts
 * exist, a legend pairing status images with their meanings, and the "Email Info" pop-up. The
 * pop-up, TfrmInfo, reads and writes the engine's Options (tab, column widths, close delay) and
 * lists the accounts' mail. A caller fills it with Fill and then shows it with Popup. It closes on
 * a click on itself, on a row, or in any other window, on its close button, or when the auto-close
 * timer fires. Closing saves the New Mail column widths and deletes the frame.
 */
#include "notifier/ui/dialogs.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "notifier/mailview.h"
#include "platform/ui/popup.h"

namespace telvo::notifier::ui {

TfrmPassword::TfrmPassword(const QString& fontFamily, QWidget* parent) : QDialog(parent) {
    setObjectName("frmPassword");
    setWindowTitle("TelvoPop - Password");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    QFont f = font();
    f.setFamily(fontFamily);
    setFont(f);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("Please enter the password to open TelvoPop", this));
    edPassword = new QLineEdit(this);
    edPassword->setEchoMode(QLineEdit::Password);
    layout->addWidget(edPassword);
    auto* buttons = new QDialogButtonBox(this);
    auto* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    // As the default button, OK takes Enter, so typing the password and pressing Enter accepts.
    ok->setDefault(true);
    buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString TfrmPassword::Password() const { return edPassword->text(); }

void TfrmPassword::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Called after the base handler, once the window is on screen, so the prompt comes to the
    // front with the keyboard before shown is emitted.
    raise();
    activateWindow();
    emit shown();
}

TfrmNoAccounts::TfrmNoAccounts(const QColor& color, QWidget* parent) : QDialog(parent) {
    setObjectName("frmNoAccounts");
    setWindowTitle("No Accounts defined");
    setWindowFlag(Qt::WindowStaysOnTopHint);
    setModal(false);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    // Without this the palette's Window colour would not be painted behind the labels.
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    auto* head = new QLabel("No accounts defined", this);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    layout->addWidget(head);
    layout->addWidget(new QLabel("Select accounts tab to add an account", this));
    auto* ok = new QPushButton("Ok", this);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    layout->addWidget(ok, 0, Qt::AlignCenter);
}

TfrmLegend::TfrmLegend(const std::vector<QIcon>& images, const QString& fontFamily, QWidget* parent)
    : QDialog(parent) {
    setObjectName("frmLegend");
    setWindowTitle("Legend");
    QFont f = font();
    f.setFamily(fontFamily);
    setFont(f);
    auto* layout = new QGridLayout(this);
    auto* head = new QLabel("Icon meanings", this);
    QFont bold = head->font();
    bold.setBold(true);
    head->setFont(bold);
    layout->addWidget(head, 0, 0, 1, 2);
    // Each entry pairs an index into the caller's images with its text. Their "\r\n" breaks become
    // "\n" below.
    const std::pair<int, const char*> lines[] = {
        {0, "High priority"},
        {2, "Normal priority"},
        {3, "Low priority"},
        {12, "Protected Message. \r\nThis message is protected against being deleted or marked as spam. \r\n"
             "This can be done using the whitelist or a rule with a protect action."},
        {7, "New Message since the last check"},
        {6, "Message with a MIME Attachment"},
        {5, "Ignored Message. \r\nThis is a message that have been marked as ignore by a rule."},
        {9, "Important Message. \r\nThis is a message that have been marked as important by a rule."},
        {10, "Message is marked as Spam (either by rule or black list)."},
    };
    int row = 1;
    for (auto& [image, text] : lines) {
        auto* icon = new QLabel(this);
        // An index past the end of the images leaves the icon cell empty, but the row is still
        // added, so texts stay in order.
        if (image < int(images.size())) icon->setPixmap(images[size_t(image)].pixmap(16, 16));
        layout->addWidget(icon, row, 0, Qt::AlignTop);
        auto* label = new QLabel(QString(text).replace("\r\n", "\n"), this);
        // Plain text, so the message texts are never read as markup.
        label->setTextFormat(Qt::PlainText);
        layout->addWidget(label, row, 1);
        ++row;
    }
    auto* close = new QPushButton("Close", this);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    // Placed on the row after the last entry (row 10 for the nine entries) and spans both columns.
    layout->addWidget(close, row, 0, 1, 2, Qt::AlignCenter);
}

// The window flags, together with WA_ShowWithoutActivating, let the pop-up show without taking
// focus from the user's window. fade_ animates the windowOpacity property.
TfrmInfo::TfrmInfo(Notifier& engine, const std::vector<QIcon>& listImages,
                   const std::vector<QIcon>& accountImages, Buttons buttons, const QColor& color,
                   const QString& fontFamily, QWidget* parent)
    : QFrame(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                         Qt::WindowDoesNotAcceptFocus),
      engine_(engine),
      listImages_(listImages),
      accountImages_(accountImages),
      fade_(this, "windowOpacity") {
    setObjectName("frmInfo");
    setWindowTitle("Email Info");
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_DeleteOnClose);
    setFrameShape(QFrame::Box);
    QFont f = font();
    f.setFamily(fontFamily);
    setFont(f);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, color);
    setPalette(pal);
    setAutoFillBackground(true);
    // A content area of 388 × 237 plus the 8-pixel margins set below on each side.
    setFixedSize(388 + 16, 237 + 16);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    auto* top = new QHBoxLayout;
    top->addStretch();
    auto* close = new QToolButton(this);
    close->setObjectName("imgClose");
    close->setText("x");
    close->setAutoRaise(true);
    connect(close, &QToolButton::clicked, this, &QWidget::close);
    top->addWidget(close);
    layout->addLayout(top);

    pgInfo = new QTabWidget(this);
    lvInfo = new QTreeWidget(pgInfo);
    lvInfo->setHeaderLabels({"Account", "From", "Subject", "Size"});
    lvInfo->setRootIsDecorated(false);
    lvInfo->headerItem()->setTextAlignment(3, Qt::AlignRight);
    lvInfoSummary = new QTreeWidget(pgInfo);
    lvInfoSummary->setHeaderLabels({"Account", "Messages", "New", "Size"});
    lvInfoSummary->setRootIsDecorated(false);
    lvInfoSummary->headerItem()->setTextAlignment(3, Qt::AlignRight);
    pgInfo->addTab(lvInfo, "New Mail");
    pgInfo->addTab(lvInfoSummary, "Summary");
    // A stored tab outside 0 to 1 is clamped: 5 opens Summary, -1 opens New Mail.
    pgInfo->setCurrentIndex(std::clamp(int(engine.Options.InfoTab), 0, 1));
    // Only the New Mail list's widths are restored here and saved in closeEvent. The summary keeps
    // its default widths.
    for (int i = 0; i < 4; ++i) lvInfo->setColumnWidth(i, engine.Options.InfoCol[i]);
    connect(pgInfo, &QTabWidget::currentChanged, this, [this](int index) {
        // Once the user switches tabs, the auto-close timer stops, so the pop-up stays until
        // clicked.
        autoClose_.stop();
        engine_.Options.InfoTab = index;
    });
    // a click on a row closes the window
    for (QTreeWidget* list : {lvInfo, lvInfoSummary}) {
        // Filtering the viewports lets eventFilter tell a press on a row from other presses.
        list->viewport()->installEventFilter(this);
        list->setFocusPolicy(Qt::NoFocus);
    }
    layout->addWidget(pgInfo, 1);

    auto* row = new QHBoxLayout;
    for (QAction* a : {buttons.runClient, buttons.showMessages, buttons.markViewed}) {
        // A null action gets no button, so a caller can leave any of the three out.
        if (!a) continue;
        auto* b = new QToolButton(this);
        b->setDefaultAction(a);
        b->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        b->setFocusPolicy(Qt::NoFocus);
        row->addWidget(b);
    }
    layout->addLayout(row);

    autoClose_.setSingleShot(true);
    connect(&autoClose_, &QTimer::timeout, this, &QWidget::close);
    // An application-wide filter sees presses in other windows. The destructor removes it.
    qApp->installEventFilter(this);
}

TfrmInfo::~TfrmInfo() { qApp->removeEventFilter(this); }

void TfrmInfo::Fill(bool onlyWithMail, const std::string& kb) {
    lvInfo->clear();
    lvInfoSummary->clear();
    const TAccountList& accounts = engine_.Accounts;
    auto Q = [](const std::string& s) { return QString::fromStdString(s); };
    // Accounts are numbered from 1 to Count(). Accounts with no Mail list are skipped.
    for (int n = 1; n <= accounts.Count(); ++n) {
        auto a = accounts.Get(n);
        if (!a->Mail) continue;
        for (auto& m : *a->Mail) {
            // Only messages that are new, not ignored and not marked for deletion are listed.
            if (!m->New || m->Ignored || m->ToDelete) continue;
            auto* item = new QTreeWidgetItem(
                lvInfo, {Q(a->Name), Q(m->Fields().From), Q(m->Fields().Subject), QString::number(m->Size) + " " + Q(kb)});
            item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
            const int image = GetStatusIcon(*m);
            if (image < int(listImages_.size())) item->setIcon(0, listImages_[size_t(image)]);
        }
    }
    // Disabled accounts are never summarised. With onlyWithMail, accounts with no messages are
    // also left out, and a null Mail counts as 0.
    for (int n = 1; n <= accounts.Count(); ++n) {
        auto a = accounts.Get(n);
        const int count = a->Mail ? a->Mail->Count() : 0;
        if (!a->Enabled || (onlyWithMail && count == 0)) continue;
        auto* item = new QTreeWidgetItem(lvInfoSummary, {Q(a->Name), QString::number(count),
                                                         QString::number(accounts.CountNew(n)),
                                                         QString::number(a->Size) + " " + Q(kb)});
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
        // Account n takes image n - 1. For example, with two images, account 3 gets no icon.
        if (n - 1 < int(accountImages_.size())) item->setIcon(0, accountImages_[size_t(n - 1)]);
    }
}

void TfrmInfo::Popup() {
    // Set to 0 before show so the first frame drawn is invisible.
    setWindowOpacity(0);
    move(telvo::ui::PopupWindow::defaultPlace(size()));
    show();
    // faded in by the animation, never by running events
    fade_.stop();
    fade_.setDuration(260);
    fade_.setStartValue(0.0);
    fade_.setEndValue(1.0);
    fade_.start();
    // The delay is in seconds: 5 starts a 5000 ms timer. Zero or less starts no timer.
    if (engine_.Options.AdvInfoDelay > 0) autoClose_.start(engine_.Options.AdvInfoDelay * 1000);
}

void TfrmInfo::mousePressEvent(QMouseEvent* event) {
    QFrame::mousePressEvent(event);
    close();
}

bool TfrmInfo::eventFilter(QObject* watched, QEvent* event) {
    // closing_ queues only one close, however many presses follow before it runs.
    if (event->type() == QEvent::MouseButtonPress && !closing_) {
        auto* w = qobject_cast<QWidget*>(watched);
        // a row, or a click outside the window (it never takes the focus,
        // so this is its deactivation)
        const bool row = w && (w == lvInfo->viewport() || w == lvInfoSummary->viewport());
        // Presses on the tabs or buttons are neither a row nor outside the pop-up, so those
        // controls still work.
        const bool outside = w && w->window() != this;
        if (row || outside) {
            // Deferred so the press finishes its delivery before the frame closes and is deleted.
            QTimer::singleShot(0, this, &QWidget::close);
            closing_ = true;
        }
    }
    // The event is not consumed here, so the click still reaches its target.
    return QFrame::eventFilter(watched, event);
}

void TfrmInfo::closeEvent(QCloseEvent* event) {
    autoClose_.stop();
    // Saved into Options for the next pop-up's constructor to restore.
    for (int i = 0; i < 4; ++i) engine_.Options.InfoCol[i] = lvInfo->columnWidth(i);
    emit closedInfo();
    QFrame::closeEvent(event);
}

}  // namespace telvo::notifier::ui
