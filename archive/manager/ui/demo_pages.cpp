// TelvoZip's windows on the UI kit's demo pages.

#include <QComboBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>

#include "archive/manager/ui/adddialogs.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "common/datetime.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/statusbar.h"

namespace telvo::zipman {
namespace {

std::vector<EntryRow> SampleRows() {
    struct Sample {
        const char* path;
        int64_t size, packed;
    } samples[] = {
        {"report-2026.odt", 48211, 40102},     {"budget.ods", 18734, 9120},
        {"photos/holiday 2026.jpg", 2811502, 2790114}, {"photos/harbour.png", 912330, 901877},
        {"notes/todo.txt", 1530, 611},           {"notes/meeting minutes for the spring planning.txt", 8344, 3012},
        {"src/main.cpp", 4120, 1488},            {"src/archive.h", 2210, 902},
        {"backup/database.sql", 5400000000LL, 611000000LL},
        {"photos/latest.jpg", 17, 17},
    };
    std::vector<EntryRow> rows;
    int day = 1;
    for (const Sample& s : samples) {
        arc::TCurrentEntry e;
        e.FileName = s.path;
        e.FileDate = EncodeDateTime(2026, 3, day, 9 + day, 5 * day, 0);
        e.UnpackedSize = s.size;
        e.PackedSize = s.packed;
        e.CompressionRatio = uint8_t(arc::Ratio64(s.size, s.packed));
        e.EntryVolume = "/home/user/Documents/work.zip";
        if (e.FileName == "photos/latest.jpg") {
            e.Link = true;
            e.LinkTarget = "holiday 2026.jpg";
        }
        rows.push_back(RowFromEntry(e, 0));
        ++day;
    }
    return rows;
}

TfrmMain* SampleWindow() {
    auto* w = new TfrmMain({}, "/nonexistent/telvozip-demo-registry.ini");
    w->ListView1->Model()->AddRows(SampleRows());
    w->setWindowTitle("/home/user/Documents/work.zip");
    w->ComboBox1->addItem("/home/user/Documents/work.zip");
    w->ComboBox1->addItem("/home/user/Downloads/photos-2025.tar.gz");
    w->ComboBox1->setCurrentIndex(0);
    const Totals t = SumRows(w->ListView1->Model()->Rows(), {});
    const arc::TArcType kind = WriterKind(NewArchiveWriter("/home/user/Documents/work.zip", Writer::None));
    const std::vector<std::string> panels = StatusPanels(kind, t);
    for (size_t i = 0; i < panels.size(); ++i) w->StatusBar1->setPanelText(int(i), QString::fromStdString(panels[i]));
    w->StatusBar1->setSimpleMode(false);
    return w;
}

const bool registered = [] {
    using ui::demo::Page;
    ui::demo::registerPage(Page{"telvozip-main", [] { return SampleWindow(); }, {}, {900, 480}});
    ui::demo::registerPage(Page{"telvozip-errors",
                                [] {
                                    auto* d = new TfrmErrorMsgs;
                                    d->AddRow(ErrorRow{"tarclister", "/home/user/old.zip", "old.zip", 25192,
                                                       "File not found", ""});
                                    d->AddRow(ErrorRow{"tunzip", "/home/user/Documents/work.zip", "harbour.png",
                                                       25151, "File fails CRC check", ""});
                                    return d;
                                },
                                {},
                                {720, 260}});
    ui::demo::registerPage(Page{"telvozip-extract",
                                [] {
                                    auto* d = new TfrmExtract;
                                    d->Prepare("/usr/share", true);
                                    return d;
                                },
                                {},
                                {600, 400}});
    // The box an extraction ends with when it skipped or failed entries:
    // links refused and a failed check; then a read-only medium and a disk
    // that failed, each entry under the system's reason.
    const std::string outside = "Invalid file name (Link target outside the target folder)";
    const std::string readOnly = "Error creating file (Read-only file system)";
    const struct {
        const char* page;
        RunEnd end;
    } extractEnds[] = {
        {"telvozip-extract-end",
         {2,
          {{"bad_symlink", outside},
           {"links/bad_link", outside},
           {"links/dir_junction", outside},
           {"photos/harbour.png", "File fails CRC check"}}}},
        {"telvozip-extract-end-reasons",
         {0,
          {{"photos/harbour.png", readOnly},
           {"photos/lighthouse at dawn.jpg", readOnly},
           {"notes.txt", "Error writing to file (Input/output error)"},
           {"links/b.txt", "Error creating file (No space left on device)"}}}},
    };
    for (const auto& e : extractEnds)
        ui::demo::registerPage(Page{e.page,
                                    [end = e.end] {
                                        auto* box =
                                            new QMessageBox(QMessageBox::Warning, "TelvoZip", {}, QMessageBox::Ok);
                                        box->setTextFormat(Qt::PlainText);
                                        box->setText(QString::fromStdString(ExtractEndText(end)));
                                        return box;
                                    },
                                    {},
                                    {520, 240}});
    // The boxes a write ends with when it wrote nothing: a New over an old
    // archive on a full disk, an Add to a read-only folder, a Delete declined.
    struct NotWrittenBox {
        const char* page;
        QMessageBox::Icon icon;
        std::string text;
    };
    // gZip's end: where its files went, and a Default Folder that took none.
    AddEnd gzipWritten;
    gzipWritten.count = 2;
    gzipWritten.folder = "/home/user/Documents/";
    gzipWritten.written = {"/home/user/Documents/report-2026.gz", "/home/user/Documents/budget.gz"};
    AddEnd gzipNone;
    gzipNone.folder = "/media/cdrom/";
    gzipNone.notWritten = {"report-2026.odt: Error opening file (Read-only file system)",
                           "budget.ods: Error opening file (Read-only file system)"};
    const NotWrittenBox notWritten[] = {
        {"telvozip-new-gzip-written", QMessageBox::Information, PerFileEndText(gzipWritten)},
        {"telvozip-new-gzip-none", QMessageBox::Critical, PerFileEndText(gzipNone)},
        {"telvozip-new-not-written", QMessageBox::Critical,
         NotWrittenText("/home/user/Documents/work.zip", true,
                        {"Disk full", "Error updating archive: No space left on device"}) +
             "\n\n" + kEarlierPutBack},
        {"telvozip-add-not-written", QMessageBox::Warning,
         FilesAddedText(0) + "\n\n" +
             NotWrittenText("/media/cdrom/work.zip", false, {"Error updating archive: Read-only file system"})},
        {"telvozip-delete-not-written", QMessageBox::Critical,
         NotWrittenText("/home/user/.work.zip", false, {NonWriteableReason("/home/user/.work.zip")})},
        {"telvozip-add-refused", QMessageBox::Information, kAddWouldReplace},
        {"telvozip-new-trash-refused", QMessageBox::Critical,
         NotWrittenText("/media/usb/Documents/work.zip", true, {TrashRefusedText("Read-only file system")}) +
             "\n\n" + kEarlierKept},
        {"telvozip-new-names-left-out", QMessageBox::Warning,
         FilesCompressedText(1, {"абв.txt: Invalid file name (Name has characters the DOS code page (437) cannot hold)",
                                 "Zürich €.txt: Invalid file name (Name has characters the DOS code page (437) "
                                 "cannot hold)"})},
    };
    for (const NotWrittenBox& b : notWritten)
        ui::demo::registerPage(Page{b.page,
                                    [b] {
                                        auto* box = new QMessageBox(b.icon, "TelvoZip", {}, QMessageBox::Ok);
                                        box->setTextFormat(Qt::PlainText);
                                        box->setText(QString::fromStdString(b.text));
                                        return box;
                                    },
                                    {},
                                    {460, 200}});
    // Asked again for a password after one that did not fit.
    ui::demo::registerPage(Page{"telvozip-extract-password",
                                [] {
                                    auto* box = new QInputDialog;
                                    PreparePasswordBox(*box, PasswordQuestion{"/home/user/out/Secret Plan.TXT", true});
                                    return box;
                                },
                                {},
                                {320, 150}});
    // A list enciphered with a password whose question was canceled.
    ui::demo::registerPage(Page{"telvozip-list-needs-password",
                                [] {
                                    auto* box = new QMessageBox(QMessageBox::Warning, "TelvoZip", {}, QMessageBox::Ok);
                                    box->setTextFormat(Qt::PlainText);
                                    box->setText(QString::fromStdString(
                                        ListNeedsPasswordText("/home/user/Downloads/Harbour Photos 2026.rar", true)));
                                    return box;
                                },
                                {},
                                {460, 160}});
    ui::demo::registerPage(Page{"telvozip-overwrite",
                                [] {
                                    auto* d = new TfrmOverwrite;
                                    OverwriteQuestion q{"/home/user/Documents/photos/holiday 2026.jpg",
                                                        "photos/holiday 2026.jpg", 2811502, 5400000000LL};
                                    q.existingDate = EncodeDateTime(2026, 3, 14, 9, 26, 0);
                                    q.entryDate = EncodeDateTime(2026, 7, 2, 18, 45, 10);
                                    d->Fill(q);
                                    return d;
                                },
                                {},
                                {460, 300}});
    ui::demo::registerPage(Page{"telvozip-comment",
                                [] {
                                    auto* d = new TfrmComment;
                                    d->SetComment("Work files of March 2026\r\nBuilt for the spring planning.");
                                    return d;
                                },
                                {},
                                {480, 300}});
    ui::demo::registerPage(Page{"telvozip-test",
                                [] {
                                    auto* d = new TfrmTestArchive;
                                    d->Prepare("/home/user/Documents/work.zip", {}, "*.*");
                                    for (const auto& [name, pass] : std::vector<std::pair<const char*, bool>>{
                                             {"report-2026.odt", true},
                                             {"budget.ods", true},
                                             {"photos/holiday 2026.jpg", false},
                                             {"photos/harbour.png", true},
                                             {"notes/meeting minutes for the spring planning.txt", true}})
                                        d->Memo1->appendPlainText(QString::fromStdString(TestLine({name, pass})));
                                    d->StatusBar1->setSimpleText("Verifying:  notes/todo.txt");
                                    return d;
                                },
                                {},
                                {560, 380}});
    ui::demo::registerPage(Page{"telvozip-run",
                                [] {
                                    auto* d = new TfrmRunFile;
                                    d->Prepare("notes/meeting minutes for the spring planning.txt", false);
                                    return d;
                                },
                                {},
                                {460, 200}});
    ui::demo::registerPage(Page{"telvozip-run-program",
                                [] {
                                    auto* d = new TfrmRunFile;
                                    d->Prepare("tools/install.sh", true);
                                    return d;
                                },
                                {},
                                {460, 200}});
    ui::demo::registerPage(Page{"telvozip-encode",
                                [] {
                                    auto* d = new TfrmUUEncode;
                                    d->Prepare("/home/user/Documents/work.zip");
                                    return d;
                                },
                                {},
                                {480, 230}});
    ui::demo::registerPage(Page{"telvozip-comments",
                                [] {
                                    auto* d = new TfrmEditComments;
                                    CommentSet set;
                                    set.names = {"report-2026.odt", "budget.ods", "photos/holiday 2026.jpg"};
                                    set.comments = {"", "Figures as of March, second draft\nChecked by finance.", ""};
                                    set.archiveComment = "Work files of March 2026";
                                    d->Load(set, 1);
                                    d->lblArchive->setText("/home/user/Documents/work.zip");
                                    return d;
                                },
                                {},
                                {500, 320}});
    auto addDialog = [](bool large) {
        auto* d = new TfrmAddFiles;
        d->Prepare("/home/user/Documents/work.zip", arc::atNA, Writer::None, "/home/user/Documents");
        for (const char* mask : {"/home/user/Documents/notes/*.txt", "/home/user/Documents/report-2026.odt",
                                 "/home/user/Documents/photos/*.jpg"})
            d->lstFileSpec->addItem(mask);
        d->edtFileSpec->setText("*.ods");
        d->ShowSettings(large);
        return d;
    };
    ui::demo::registerPage(Page{"telvozip-add", [addDialog] { return addDialog(false); }, {}, {600, 360}});
    ui::demo::registerPage(Page{"telvozip-add-settings", [addDialog] { return addDialog(true); }, {}, {600, 600}});
    ui::demo::registerPage(Page{"telvozip-password",
                                [] {
                                    auto* d = new TfrmPassword;
                                    d->Edit1->setText("correct horse");
                                    d->Edit2->setText("correct horse");
                                    return d;
                                },
                                {},
                                {360, 320}});
    ui::demo::registerPage(Page{"telvozip-split",
                                [] {
                                    auto* d = new TfrmSplitArchive;
                                    d->Fill(SplitQuestion{5400000, arc::ptOtherSize, arc::stKB, 1400});
                                    return d;
                                },
                                {},
                                {460, 340}});
    return true;
}();

}  // namespace
}  // namespace telvo::zipman
