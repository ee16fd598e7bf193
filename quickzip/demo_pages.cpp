// TelvoQuickZip's dialogs on the UI kit's demo pages.

#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>

#include "archive/engine/messages.h"
#include "platform/ui/demo/pages.h"
#include "quickzip/core.h"
#include "quickzip/dialogs.h"

namespace telvo::quickzip {
namespace {

StartInfo SampleStart() {
    StartInfo s;
    s.command = 3;
    s.folder = "/home/user/Docs";
    s.items = {"/home/user/Docs/report.txt", "/home/user/Docs/budget.ods", "/home/user/Docs/Photos"};
    return s;
}

const bool registered = [] {
    using ui::demo::Page;
    ui::demo::registerPage(Page{"quickzip-zip", [] { return new ZipDialog(SampleStart(), 3); }, {}, {403, 491}});
    ui::demo::registerPage(Page{"quickzip-unzip",
                                [] {
                                    StartInfo s;
                                    s.command = 8;
                                    s.items = {"/usr/share/Photos.zip"};
                                    return new UnzipDialog(s);
                                },
                                {},
                                {539, 510}});
    ui::demo::registerPage(Page{"quickzip-password",
                                [] {
                                    auto* d = new PasswordDialog;
                                    d->Edit1->setText("secret phrase");
                                    d->Edit2->setText("secret phrase");
                                    return d;
                                },
                                {},
                                {553, 185}});
    ui::demo::registerPage(Page{"quickzip-overwrite",
                                [] {
                                    auto* d = new OverwriteDialog;
                                    d->lblFilename->setText("/home/user/Docs/Photos/holiday 2026.jpg");
                                    return d;
                                },
                                {},
                                {408, 211}});
    // The box of an extraction's failures, each with the system's reason.
    ui::demo::registerPage(Page{"quickzip-unzip-errors",
                                [] {
                                    auto* box = new QMessageBox(QMessageBox::Critical, "TelvoQuickZip", {},
                                                                QMessageBox::Ok);
                                    box->setTextFormat(Qt::PlainText);
                                    box->setText(QString::fromStdString(
                                        ErrorText("/media/usb/Photos/harbour at dawn.jpg", "Read-only file system",
                                                  arc::msg::ErrorCreating) +
                                        "\n\n" +
                                        ErrorText("/home/user/Downloads/fifo.zip", "Not a regular file",
                                                  arc::msg::ErrorOpening)));
                                    return box;
                                },
                                {},
                                {460, 300}});
    // A folder typed into the archive's name.
    ui::demo::registerPage(Page{"quickzip-name-only",
                                [] {
                                    auto* box = new QMessageBox(QMessageBox::Information, "TelvoQuickZip", {},
                                                                QMessageBox::Ok);
                                    box->setTextFormat(Qt::PlainText);
                                    box->setText(QString::fromStdString(
                                        RefuseTypedFolder("/home/user/Backups/Docs.zip", "/home/user/Docs/")->text));
                                    return box;
                                },
                                {},
                                {460, 200}});
    return true;
}();

}  // namespace
}  // namespace telvo::quickzip
