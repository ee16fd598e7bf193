// The message preview: fetching the message (a network job), showing it and
// the preview's commands.

#include <QAbstractTextDocumentLayout>
#include <QFileDialog>
#include <QFileInfo>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextDocument>

#include <cstdio>
#include <sys/stat.h>

#include "common/inifile.h"
#include "common/text.h"
#include "notifier/pop3.h"
#include "notifier/preview.h"
#include "notifier/ui/maillist.h"
#include "notifier/ui/mainwindow.h"
#include "notifier/ui/previewform.h"
#include "notifier/userfiles.h"
#include "notifier/utils.h"
#include "platform/folders.h"
#include "platform/job.h"
#include "platform/launcher.h"
#include "platform/posix_util.h"

namespace telvo::notifier::ui {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

// What the download job reports: bytes so far.
struct DownloadProgress {
    int bytes = 0;
};

// A download of one message: connect, size, fetch (whole or the top lines),
// disconnect. Runs on a worker over a copy of the account.
struct Download {
    TAccountItem account;
    int msgNum = 0;
    int topLines = 0;  // 0: the whole message
    int timeOutMs = 120000;
    std::function<std::string(const std::string&)> translate;
    // results
    int size = 0;
    std::string text;
    std::string error;
    bool ok = false;

    void Run(platform::JobContext& ctx) {
        TPluginProtocol* prot = account.Prot;
        if (!prot) {
            error = translate("No protocol defined for account");
            return;
        }
        auto hook = ctx.onCancel([prot] {
            if (auto* pop = dynamic_cast<TPluginPOP3*>(prot)) pop->POP.Interrupt();
        });
        prot->SetOnWork([&ctx](int count) { ctx.notify(DownloadProgress{count}); });
        try {
            if (prot->Connected()) prot->Disconnect();
            prot->Connect(account.Server, account.Port, account.Protocol, account.Login, account.Password,
                          timeOutMs);
            std::string err = prot->LastErrorMsg();
            if (!err.empty()) throw Pop3Error(translate("Plug-in Error:") + " " + err);
            ctx.checkpoint();
            size = prot->RetrieveMsgSize(msgNum);
            ctx.notify(DownloadProgress{-size - 1});  // the maximum
            ok = topLines < 1 ? prot->RetrieveRaw(msgNum, text) : prot->RetrieveTop(msgNum, topLines, text);
            if (!ok) error = translate("Unable to Retrieve Message");
        } catch (const platform::JobCancelled&) {
            error.clear();
            ok = false;
        } catch (const std::exception& e) {
            error = e.what();
            ok = false;
        }
        try {
            if (prot->Connected()) prot->DisconnectWithQuit();
        } catch (...) {
            // The message is fetched (or its error kept); a failed QUIT of a read-only session loses nothing.
        }
        prot->SetOnWork(nullptr);
    }
};

}  // namespace

void PopMainWindow::Preview(MailGrid* grid) {
    Notifier& e = *engine_;
    if (e.FBusy) {
        if (!e.Options.NoError)
            Balloon("TelvoPop", T("Error:") + " " + T("Still Busy Checking"), platform::MessageKind::Error, 15);
        return;
    }
    if (previewRunning_) return;  // one preview at a time
    const Notifier::MailRef ref = grid->FocusedRef();
    TMailItemPtr item = e.FindMail(ref);
    if (!item) return;
    const bool download = Trim(item->Fields().Body).empty();

    // the last preview's settings and temporary files go first
    const TMemIniFile ini = ReadIni(e.IniName);
    previewState = PreviewState{};
    previewState.tab = ini.ReadInteger("Preview", "Tab", 0);
    preview->SetReadOnly(ini.ReadBool("Preview", "ReadOnly", true));
    previewState.accountNum = ref.account;
    previewState.msgNum = ref.msgNum;
    previewState.isProtected = item->Protect;
    preview->btnOk->setEnabled(false);
    if (!item->UID.empty() && !StartsText("Error", item->UID) && e.Options.SafeDelete) {
        preview->SetDeleteAllowed(true, TQ("Delete this message from server"));
        previewState.uid = item->UID;
    } else {
        preview->SetDeleteAllowed(false, TQ("Delete Button only available when using Safe Delete option"));
    }
    factory_->TranslateForm(preview);
    preview->setWindowTitle(TQ("Preview") + " - Telvo Spam Killer");
    preview->show();
    previewState.stop = false;
    preview->ShowProgress(true);
    preview->SetProgress(0, 0);
    if (!download) {
        // the stored header and body: no connection
        FinishPreview(ref.account, item, item->Fields().Header + "\r\n" + item->Fields().Body, false);
        return;
    }
    StartPreviewDownload(ref.account, item);
}

void PopMainWindow::StartPreviewDownload(int num, TMailItemPtr item) {
    Notifier& e = *engine_;
    auto job = std::make_shared<Download>();
    job->account = e.AccountSnapshot(num);
    job->msgNum = item->MsgNum;
    job->topLines = std::max(0, int(e.Options.TopLines));
    job->timeOutMs = e.Options.TimeOut * 1000;
    job->translate = e.Translator();
    previewRunning_ = true;
    preview->SetProgressText(TQ("Downloading..."));
    SetWaitCursor(true);
    platform::JobListener listener;
    listener.notice = [this](const platform::JobNotice& n) {
        platform::visitNotice<std::variant<DownloadProgress>>(n, [this](const DownloadProgress& p) {
            if (p.bytes < 0)
                preview->SetProgress(0, -p.bytes - 1);
            else
                preview->SetProgress(p.bytes, preview->progress->maximum());
        });
    };
    listener.finished = [this, job, num, item](platform::JobStatus, const std::string& message) {
        SetWaitCursor(false);
        previewRunning_ = false;
        if (!job->ok) {
            preview->btnOk->setEnabled(true);
            const std::string error = !job->error.empty() ? job->error : message;
            if (previewState.stop || error.empty()) {
                preview->ShowProgress(false);
                return;
            }
            if (engine_->Options.IgnoreRetrieveErrors)
                preview->ShowProgress(false);
            else
                PreviewError(error);
            return;
        }
        FinishPreview(num, item, job->text, job->topLines > 0);
    };
    if (!e.RequestNetworkJob([job](platform::JobContext& ctx) { job->Run(ctx); }, std::move(listener))) {
        previewRunning_ = false;
        SetWaitCursor(false);
        preview->ShowProgress(false);
    }
}

void PopMainWindow::PreviewError(const std::string& text) {
    preview->ShowProgress(false);
    platform::showMessage(platform::MessageKind::Error, T("Unable to Retrieve message.") + "\r\n\r\n" + T(text));
}

void PopMainWindow::FinishPreview(int num, const TMailItemPtr& item, const std::string& fetched, bool partial) {
    Notifier& e = *engine_;
    preview->SetProgressText(TQ("Processing..."));
    const std::string raw = PreviewRawText(fetched);
    previewState.rawMsg = fetched;
    previewState.partial = partial;
    previewState.message = ReadPreviewMessage(raw, partial);
    // a whole message keeps its body for the next preview; the top lines are not the body
    if (!partial) {
        const size_t blank = fetched.find("\r\n\r\n");
        if (blank != std::string::npos && Trim(item->Fields().Body).empty()) {
            std::string body = fetched.substr(blank + 4);
            if (!body.empty()) body.pop_back();
            item->EditFields().Body = body;
        }
    }
    const PreviewMessage& m = previewState.message;
    previewState.replyTo = !m.header.ReplyTo.empty() ? m.header.ReplyTo : m.header.FromAddress;
    const std::string body =
        PreviewBody(m, partial ? e.Options.TopLines : 0, fetched, [this](const std::string& s) { return T(s); });
    preview->ShowMessage(m, body, previewState.tab == 0,
                         preview->windowTitle() + " [" + Q(m.header.Subject) + "]");
    preview->ShowProgress(false);
    e.MarkViewedMessage({num, previewState.msgNum});
    source->Changed();
}

// ------------------------------------------------------------ commands

void PopMainWindow::OnPreviewSave() {
    const PreviewMessage& m = previewState.message;
    QString selected;
    const QString file = QFileDialog::getSaveFileName(
        this, QString(), Q(SaveFileName(m.header.Subject)),
        "Outlook Express (*.eml);;Text File (*.txt);;E-Mail Message (*.msg);;All Files (*.*)", &selected);
    if (file.isEmpty()) return;
    QString target = file;
    if (QFileInfo(target).suffix().isEmpty()) {
        if (selected.contains("*.txt")) target += ".txt";
        else if (selected.contains("*.msg")) target += ".msg";
        else target += ".eml";
    }
    SavePreviewAs(target);
}

void PopMainWindow::SavePreviewAs(const QString& target) {
    const PreviewMessage& m = previewState.message;
    if (QFileInfo(target).suffix().toUpper() == "TXT") {
        WriteSavedMessage(target, SavedTextForm(m.header.FromText, m.header.MailTo, m.header.Subject,
                                                preview->Text().toStdString()));
        return;
    }
    if (!previewState.partial) {
        WriteSavedMessage(target, previewState.rawMsg);
        return;
    }
    // only the top lines are here: the whole message first
    Notifier& e = *engine_;
    auto job = std::make_shared<Download>();
    job->account = e.AccountSnapshot(previewState.accountNum);
    job->msgNum = previewState.msgNum;
    job->timeOutMs = e.Options.TimeOut * 1000;
    job->translate = e.Translator();
    platform::JobListener listener;
    listener.finished = [this, job, target](platform::JobStatus, const std::string& message) {
        if (!job->ok) {
            const std::string error = !job->error.empty() ? job->error : message;
            platform::showMessage(platform::MessageKind::Error,
                                  T("Unable to Retrieve message.") + "\r\n\r\n" + (error.empty() ? T("User Aborted.") : error));
            return;
        }
        WriteSavedMessage(target, job->text);
    };
    e.RequestNetworkJob([job](platform::JobContext& ctx) { job->Run(ctx); }, std::move(listener));
}

void PopMainWindow::WriteSavedMessage(const QString& file, const std::string& data) {
    try {
        WriteUserFile(file.toStdString(), data);
    } catch (const std::exception& ex) {
        platform::showMessage(platform::MessageKind::Error, ex.what());
    }
}

void PopMainWindow::PrintPreview(QPrinter& printer) {
    const PreviewMessage& m = previewState.message;
    QPainter p(&printer);
    if (!p.isActive()) return;
    // the page's pixels as the design counts them: 100 from the left
    QFont font("Courier New", 11);
    QFont bold = font;
    bold.setBold(true);
    p.setFont(font);
    const int rowHeight = QFontMetrics(font, p.device()).height();
    QFont small = font;
    small.setPointSize(9);
    const int lineHeight = QFontMetrics(small, p.device()).height();
    const QStringList lines = preview->Text().split('\n');
    const int pageHeight = p.device()->height();
    const int pageWidth = p.device()->width();
    PrintPlan plan = PlanPrint(int(lines.size()), rowHeight, lineHeight, pageHeight);
    const std::pair<const char*, std::string> rows[] = {{"From", m.header.FromText},
                                                        {"To", m.header.MailTo},
                                                        {"Date", m.header.Date >= 1 ? DateTimeToStr(m.header.Date) : m.header.RawDate},
                                                        {"Subject", m.header.Subject}};
    int y = 100;
    for (auto& [caption, value] : rows) {
        const QString head = TQ(caption) + ":  ";
        p.setFont(bold);
        const QFontMetrics fm(bold, p.device());
        p.drawText(100, y + fm.ascent(), head);
        p.setFont(font);
        p.drawText(100 + fm.horizontalAdvance(head), y + fm.ascent(), Q(value));
        y += rowHeight;
    }
    p.fillRect(QRect(QPoint(100, plan.barTop), QPoint(pageWidth - 100, plan.barBottom)), Qt::black);
    p.setFont(small);
    const QFontMetrics sm(small, p.device());
    for (size_t page = 0; page < plan.pages.size(); ++page) {
        if (page > 0) printer.newPage();
        for (const PrintLine& line : plan.pages[page])
            p.drawText(100, line.y + sm.ascent(), lines[line.line]);
    }
}

void PopMainWindow::OnPreviewPrint() {
    QPrinter printer;
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() != QDialog::Accepted) return;
    PrintPreview(printer);
}

void PopMainWindow::OnPreviewReply() {
    const std::string subject = ReplySubject(previewState.message.header.Subject);
    const std::string body = QuoteReply(preview->ReplyText().toStdString());
    engine_->SendMail(previewState.replyTo, subject, body, nullptr);
}

void PopMainWindow::OnPreviewDelete() {
    Notifier& e = *engine_;
    if (e.Options.DeleteConfirm &&
        platform::showMessage(platform::MessageKind::Confirmation, T("Delete Message from Server?")) !=
            platform::MessageAnswer::Yes)
        return;
    if (e.Options.DeleteConfirmProtected && previewState.isProtected &&
        platform::showMessage(platform::MessageKind::Confirmation, T("You are trying to delete protected messages.") +
                                                                       "\r\n\r\n" + T("Are you sure?")) !=
            platform::MessageAnswer::Yes)
        return;
    const int num = previewState.accountNum;
    if (e.DeleteMail(num, previewState.msgNum, previewState.uid)) {
        preview->ClearAll();
        if (!e.Options.DeleteNextCheck) {
            ShowIcon(num, itChecking);
            e.RequestCheck(num, false, true, [this, num](int result) {
                if (result < 0) ClearMailList();
                if (result != 0) return;
                // no check ran (stopped while it waited): nothing shows one
                auto acc = engine_->Accounts.Get(num);
                ShowIcon(num, acc && acc->Error ? itError : itNormal);
                ShowStatusBar(num);
                source->Changed();
            });
        } else {
            source->Changed();
        }
    }
    previewState = PreviewState{};
    preview->ClearAll();
}

void PopMainWindow::OnPreviewOpen() {
    const std::string path = engine_->IniPath + "temp.eml";
    try {
        WriteUserFile(path, previewState.rawMsg);
    } catch (const std::exception& ex) {
        platform::showMessage(platform::MessageKind::Error, ex.what());
        return;
    }
    platform::CurrentLauncher().OpenDocument(path);
}

void PopMainWindow::OnPreviewLink(const QUrl& url) {
    if (MayOpenLink(url)) platform::CurrentLauncher().OpenDocument(url.toString(QUrl::FullyEncoded).toStdString());
}

}  // namespace telvo::notifier::ui
