// The archive manager's window, offscreen, on archives made by the Debian
// archivers.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QLocale>
#include <QLabel>
#include <QLineEdit>
#include <QDropEvent>
#include <QHeaderView>
#include <QInputDialog>
#include <QPointer>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QRadioButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <condition_variable>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "archive/manager/ui/adddialogs.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/dialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "common/datetime.h"
#include "archive/manager/ui/tests/qtapp.h"
#include "archive/manager/ui/tests/session_end.h"
#include "common/tests/syscall_faults.h"
#include "platform/hooks.h"
#include "platform/registry.h"
#include "platform/ui/statusbar.h"
#include "archive/engine/tests/kindtype.h"

// Sanitizer builds: the font cache fontconfig keeps until exit is its own,
// not a leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace telvo::zipman {
namespace {

namespace fs = std::filesystem;

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        App();
        dir = fs::temp_directory_path() /
              ("zipman-ui-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir / "src" / "sub");
        Write("src/alpha.txt", std::string(3000, 'a'));
        Write("src/b.txt", "bb");
        Write("src/sub/c.dat", std::string(100, 'c'));
        store = (dir / "registry.ini").string();
    }
    void TearDown() override {
        platform::setMessageHook({});
        fs::remove_all(dir);
    }
    // Boxes answered Yes and recorded.
    void RecordBoxes() {
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::Yes
                                                                 : platform::MessageAnswer::Ok;
        });
    }
    void Select(TfrmMain& w, const std::vector<std::string>& paths) {
        const auto& rows = w.ListView1->Model()->Rows();
        for (size_t i = 0; i < rows.size(); ++i)
            for (const std::string& p : paths)
                if (rows[i].Path() == p)
                    w.ListView1->selectionModel()->select(w.ListView1->Model()->index(int(i), 0),
                                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
    std::vector<std::string> boxes;

    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
    void Run(const std::string& command) {
        ASSERT_EQ(std::system(("cd '" + (dir / "src").string() + "' && " + command + " >/dev/null 2>&1").c_str()),
                  0)
            << command;
    }
    // p.zip holding "Secret Plan.TXT" under the password "secret". Info-ZIP
    // draws the cipher header at random, and a wrong password passes its
    // check byte one time in 256: zip again until "wrong" fails.
    void ZipSecretPlanThatRejectsWrong() {
        for (int draw = 0;; ++draw) {
            ASSERT_LT(draw, 20);
            fs::remove(dir / "p.zip");
            Run("zip -q -P secret ../p.zip 'Secret Plan.TXT'");
            if (std::system(("/usr/bin/python3 -c \"import zipfile,sys\n"
                             "try: zipfile.ZipFile(sys.argv[1]).open('Secret Plan.TXT',pwd=b'wrong')\n"
                             "except RuntimeError: sys.exit(0)\n"
                             "sys.exit(1)\n\" '" +
                             (dir / "p.zip").string() + "'")
                                .c_str()) == 0)
                return;
        }
    }
    std::vector<std::string> Names(const TfrmMain& w) const {
        std::vector<std::string> names;
        for (const EntryRow& r : w.ListView1->Model()->Rows()) names.push_back(r.Path());
        return names;
    }

    fs::path dir;
    std::string store;
};

// Rows arriving in batches end in the order one sort of them all gives,
// however the batches run against the list's order (a fresh list sorts by
// name, descending); equal names keep the order they arrived in.
TEST(EntryModelTest, BatchesEndInTheOrderOfOneSortOfAllRows) {
    App();
    struct Case {
        const char* what;
        std::vector<std::vector<std::string>> batches;
    };
    const Case cases[] = {
        {"ascending, as an archive stores them", {{"a", "b"}, {"c", "d"}, {"e"}}},
        {"descending", {{"e", "d"}, {"c"}, {"b", "a"}}},
        {"interleaved", {{"a", "e"}, {"c"}, {"b", "d"}}},
        {"equal names across batches", {{"a", "b"}, {"b", "c"}, {"c", "d"}}},
    };
    for (const Case& c : cases) {
        EntryModel model;
        std::vector<EntryRow> all;
        int64_t arrival = 0;
        for (const auto& names : c.batches) {
            std::vector<EntryRow> batch;
            for (const std::string& name : names) {
                EntryRow r;
                r.name = name;
                r.size = arrival++;  // tells equal names apart
                batch.push_back(r);
            }
            all.insert(all.end(), batch.begin(), batch.end());
            model.AddRows(batch);
        }
        std::stable_sort(all.begin(), all.end(),
                         [&](const EntryRow& a, const EntryRow& b) { return model.Sort().Less(a, b); });
        std::vector<std::string> want, got;
        for (const EntryRow& r : all) want.push_back(r.name + std::to_string(r.size));
        for (const EntryRow& r : model.Rows()) got.push_back(r.name + std::to_string(r.size));
        EXPECT_EQ(got, want) << c.what;
    }
}

// A batch that goes before every shown row keeps the selection on its row.
TEST(EntryModelTest, ABatchBeforeTheShownRowsKeepsTheSelection) {
    App();
    EntryModel model;
    QItemSelectionModel selection(&model);
    auto rows = [](std::vector<std::string> names) {
        std::vector<EntryRow> batch;
        for (auto& n : names) {
            EntryRow row;
            row.name = n;
            batch.push_back(row);
        }
        return batch;
    };
    model.AddRows(rows({"a", "b"}));  // shown as b, a
    selection.select(model.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
    model.AddRows(rows({"c", "d"}));
    ASSERT_EQ(selection.selectedRows().size(), 1);
    EXPECT_EQ(model.Rows()[size_t(selection.selectedRows().front().row())].name, "a");
    EXPECT_EQ(model.rowCount(), 4);
}

TEST_F(MainWindowTest, AZipCommentShowsBeforeTheRowsThenTotalsAndHistory) {
    Run("printf 'Release 7\\nsecond line' | zip -q -z ../c.zip alpha.txt b.txt sub/c.dat");
    TfrmMain w({}, store);
    std::string shown;
    int rowsWhenShown = -1;
    w.ShowArchiveComment = [&](const std::string& comment) {
        shown = comment;
        rowsWhenShown = w.ListView1->Model()->rowCount();
    };
    const std::string archive = (dir / "c.zip").string();
    w.DisplayFile(archive);
    w.WaitForJob();

    EXPECT_EQ(shown, "Release 7\r\nsecond line");  // zip stores CR LF
    EXPECT_EQ(rowsWhenShown, 0);
    // A fresh list descends by name.
    EXPECT_EQ(Names(w), (std::vector<std::string>{"sub/c.dat", "b.txt", "alpha.txt"}));
    EXPECT_EQ(w.Kind(), arc::KindType("ZIP"));
    EXPECT_EQ(w.windowTitle().toStdString(), archive);
    EXPECT_EQ(w.History().Items(), std::vector<std::string>{archive});
    EXPECT_EQ(w.StatusBar1->panelText(1).toStdString(), "Files: 3");
    EXPECT_EQ(w.StatusBar1->panelText(3).toStdString(), "Unpacked: 3102");
    EXPECT_FALSE(w.StatusBar1->simpleMode());
    EXPECT_FALSE(w.Progress->running());

    // A zip without a comment shows none.
    Run("zip -q ../plain.zip b.txt");
    shown = "none";
    w.DisplayFile((dir / "plain.zip").string());
    w.WaitForJob();
    EXPECT_EQ(shown, "none");
    EXPECT_EQ(Names(w), std::vector<std::string>{"b.txt"});
}

TEST_F(MainWindowTest, TheWindowStaysLiveWhileAListingRunsAndItsCommandsAreOff) {
    Run("printf 'wait' | zip -q -z ../c.zip alpha.txt");
    TfrmMain w({}, store);
    bool busy = false, openOff = false, stopOn = false, timerRan = false;
    w.ShowArchiveComment = [&](const std::string&) {
        busy = w.Busy();
        openOff = !w.actOpen->isEnabled() && !w.ComboBox1->isEnabled();
        stopOn = w.Progress->running();
        // The worker waits for this answer; the window thread still runs
        // its timers.
        QTimer::singleShot(0, [&] { timerRan = true; });
        for (int i = 0; i < 100 && !timerRan; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    };
    w.DisplayFile((dir / "c.zip").string());
    w.WaitForJob();
    EXPECT_TRUE(busy);
    EXPECT_TRUE(openOff);
    EXPECT_TRUE(stopOn);
    EXPECT_TRUE(timerRan);
    EXPECT_TRUE(w.actOpen->isEnabled());
    EXPECT_FALSE(w.Busy());
}

TEST_F(MainWindowTest, StopEndsTheListingAndTheWindowSaysSo) {
    Run("printf 'stop here' | zip -q -z ../c.zip alpha.txt b.txt");
    TfrmMain w({}, store);
    w.ShowArchiveComment = [&](const std::string&) { emit w.Progress->stopRequested(); };
    w.DisplayFile((dir / "c.zip").string());
    w.WaitForJob();
    EXPECT_EQ(w.ListView1->Model()->rowCount(), 0);
    ASSERT_GE(w.ErrorMsgs->List()->topLevelItemCount(), 1);
    EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(3).toStdString(), "25443");
    EXPECT_FALSE(w.Busy());
    EXPECT_TRUE(w.actOpen->isEnabled());
}

TEST_F(MainWindowTest, ADroppedFileOpensWhateverItsKind) {
    Run("tar cf ../dropped.tar alpha.txt sub/c.dat");
    TfrmMain w({}, store);
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "dropped.tar").string()))});
    w.show();
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.ListView1->viewport(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(w.ListView1->viewport(), &drop);
    w.WaitForJob();
    EXPECT_EQ(w.Kind(), arc::KindType("TAR"));
    EXPECT_EQ(Names(w), (std::vector<std::string>{"sub/c.dat", "alpha.txt"}));
}

TEST_F(MainWindowTest, ADropAnywhereOnTheWindowOpensAndAFolderTakesTheMask) {
    Run("tar cf ../dropped.tar alpha.txt");
    TfrmMain w({}, store);
    w.show();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "dropped.tar").string()))});
    // On the window itself, not on the list.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&w, &drop);
    w.WaitForJob();
    EXPECT_EQ(w.Kind(), arc::KindType("TAR"));
    EXPECT_EQ(Names(w), std::vector<std::string>{"alpha.txt"});

    QMimeData mixed;
    mixed.setUrls({QUrl::fromLocalFile(QString::fromStdString((dir / "src").string())),
                   QUrl::fromLocalFile(QString::fromStdString((dir / "gone.zip").string())),
                   QUrl::fromLocalFile(QString::fromStdString((dir / "dropped.tar").string())),
                   QUrl("https://example.org/a.zip")});
    EXPECT_EQ(TArcListView::DroppedPaths(mixed),
              (QStringList{QString::fromStdString((dir / "src" / "*.*").string()),
                           QString::fromStdString((dir / "dropped.tar").string())}));
}

TEST_F(MainWindowTest, HeaderClicksSortByValueAndSelectionShowsItsTotals) {
    Write("src/big.bin", std::string(10, 'x'));
    Write("src/small.bin", std::string(9, 'y'));
    Run("zip -q -0 ../s.zip big.bin small.bin alpha.txt");
    TfrmMain w({}, store);
    w.DisplayFile((dir / "s.zip").string());
    w.WaitForJob();
    QHeaderView* header = w.ListView1->header();
    emit header->sectionClicked(colSize);
    EXPECT_EQ(Names(w), (std::vector<std::string>{"small.bin", "big.bin", "alpha.txt"}));
    emit header->sectionClicked(colSize);
    EXPECT_EQ(Names(w), (std::vector<std::string>{"alpha.txt", "big.bin", "small.bin"}));

    w.ListView1->selectionModel()->select(w.ListView1->Model()->index(1, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    w.ListView1->selectionModel()->select(w.ListView1->Model()->index(2, 0),
                                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    EXPECT_EQ(w.StatusBar1->panelText(1).toStdString(), "Files: 2");
    EXPECT_EQ(w.StatusBar1->panelText(3).toStdString(), "Unpacked: 19");
    w.ListView1->clearSelection();
    EXPECT_EQ(w.StatusBar1->panelText(1).toStdString(), "Files: 3");
}

// Which way the sort arrow drawn in a header section points: 1 up, -1
// down, 0 no arrow. The arrow sits in the section's right end, away from
// a left-aligned caption; its narrow end is its tip.
int ArrowDirection(QHeaderView* header, int section) {
    const QImage image = header->grab().toImage();
    const int right = header->sectionViewportPosition(section) + header->sectionSize(section) - 3;
    const QColor ground = image.pixelColor(right - 26, 1);
    std::vector<int> ink;  // per row, the pixels that are not the header's ground
    for (int y = 2; y < image.height() - 2; ++y) {
        int n = 0;
        for (int x = right - 24; x < right; ++x) {
            const QColor c = image.pixelColor(x, y);
            n += std::abs(c.lightness() - ground.lightness()) > 60;
        }
        if (n > 0 || !ink.empty()) ink.push_back(n);
    }
    while (!ink.empty() && ink.back() == 0) ink.pop_back();
    if (ink.size() < 2 || ink.front() == ink.back()) return 0;
    return ink.front() < ink.back() ? 1 : -1;
}

// The arrow says how the list runs: down while it runs Z to A (a fresh
// list), up for A to Z, on the column that orders it.
TEST_F(MainWindowTest, TheHeadersArrowPointsTheWayTheListRuns) {
    Run("zip -q ../arrow.zip alpha.txt b.txt");
    TfrmMain w({}, store);
    w.resize(900, 400);
    w.show();
    w.DisplayFile((dir / "arrow.zip").string());
    w.WaitForJob();
    QHeaderView* header = w.ListView1->header();
    ASSERT_EQ(Names(w), (std::vector<std::string>{"b.txt", "alpha.txt"}));
    EXPECT_EQ(ArrowDirection(header, colName), -1);
    EXPECT_EQ(ArrowDirection(header, colDate), 0);

    emit header->sectionClicked(colName);
    ASSERT_EQ(Names(w), (std::vector<std::string>{"alpha.txt", "b.txt"}));
    EXPECT_EQ(ArrowDirection(header, colName), 1);

    emit header->sectionClicked(colDate);  // another column starts A to Z
    EXPECT_EQ(ArrowDirection(header, colName), 0);
    EXPECT_EQ(ArrowDirection(header, colDate), 1);
    emit header->sectionClicked(colDate);
    EXPECT_EQ(ArrowDirection(header, colDate), -1);
}

TEST_F(MainWindowTest, ACommandLineArchiveIsListedAndItsErrorsReachTheErrorList) {
    Run("tar cf ../start.tar b.txt");
    const std::string missing = (dir / "gone.zip").string();
    {
        TfrmMain w(ReadCommandLine({missing}), store);
        w.WaitForJob();
        ASSERT_EQ(w.ErrorMsgs->List()->topLevelItemCount(), 1);
        EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(3).toStdString(), "25192");
        EXPECT_EQ(w.ListView1->Model()->rowCount(), 0);
        EXPECT_TRUE(w.History().Items().empty());
    }
    {
        TfrmMain w(ReadCommandLine({(dir / "start.tar").string(), "9", dir.string()}), store);
        w.WaitForJob();
        EXPECT_EQ(Names(w), std::vector<std::string>{"b.txt"});
        EXPECT_EQ(w.windowTitle().toStdString(), "TelvoZip");
        // A later listing names its archive.
        w.DisplayFile((dir / "start.tar").string());
        w.WaitForJob();
        EXPECT_EQ(w.windowTitle().toStdString(), (dir / "start.tar").string());
        w.close();
    }
    // Closing stored the history for the next start.
    TfrmMain again({}, store);
    EXPECT_EQ(again.History().Items(), std::vector<std::string>{(dir / "start.tar").string()});
}

TEST_F(MainWindowTest, DeleteTakesTheSelectedRowsOnlyAndDropsThemFromTheList) {
    Write("src/a*.txt", "star");
    Write("src/ab.txt", "ab");
    Write("src/sub/ab.txt", "sub ab");
    Run("zip -q ../d.zip 'a*.txt' ab.txt sub/ab.txt");
    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "d.zip").string());
    w.WaitForJob();
    EXPECT_TRUE(w.actDelete->isEnabled());
    Select(w, {"a*.txt", "sub/ab.txt"});
    w.DeleteCommand();
    w.WaitForJob();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Delete selected file(s)?", "Deleted : 2 files"}));
    EXPECT_EQ(Names(w), std::vector<std::string>{"ab.txt"});
    Run("(unzip -Z1 ../d.zip > ../names.txt)");
    std::ifstream in(dir / "names.txt");
    std::string all((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(all, "ab.txt\n");
    EXPECT_EQ(w.Kind(), arc::KindType("ZIP"));
    EXPECT_EQ(w.StatusBar1->panelText(1).toStdString(), "Files: 1");
}

// Keys in the list: Delete deletes the selection after the question, Ctrl+A
// is "Add Files"; Delete in the mask box edits the mask.
TEST_F(MainWindowTest, TheDeleteKeyDeletesTheListsSelectionAndCtrlAAdds) {
    Run("zip -q ../k.zip alpha.txt b.txt");
    RecordBoxes();
    TfrmMain w({}, store);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    w.DisplayFile((dir / "k.zip").string());
    w.WaitForJob();

    Select(w, {"b.txt"});
    w.Edit1->setFocus();
    w.Edit1->setCursorPosition(0);
    QTest::keyClick(w.Edit1, Qt::Key_Delete);
    EXPECT_EQ(w.Edit1->text().toStdString(), ".*");
    EXPECT_TRUE(boxes.empty());

    w.ListView1->setFocus();
    QTest::keyClick(w.ListView1, Qt::Key_Delete);
    w.WaitForJob();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Delete selected file(s)?", "Deleted : 1 files"}));
    EXPECT_EQ(Names(w), std::vector<std::string>{"alpha.txt"});

    bool addShown = false;
    w.ExecAddFiles = [&](TfrmAddFiles&) {
        addShown = true;
        return false;
    };
    w.ListView1->setFocus();
    QTest::keyClick(w.ListView1, Qt::Key_A, Qt::ControlModifier);
    EXPECT_TRUE(addShown);
    EXPECT_TRUE(w.ListView1->selectionModel()->selectedRows().isEmpty());
}

TEST_F(MainWindowTest, ExtractOfOneSelectedEntryInAFolderWritesOneFile) {
    Write("src/ab.txt", "ab");
    Write("src/sub/ab.txt", "sub ab");
    Run("zip -q -r ../e.zip ab.txt sub");
    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "e.zip").string());
    w.WaitForJob();
    Select(w, {"sub/ab.txt"});
    const fs::path out = dir / "out";
    fs::create_directories(out);
    bool selectedChosen = false;
    w.ExecExtract = [&](TfrmExtract& d) {
        selectedChosen = !d.AllFiles();
        EXPECT_EQ(d.Edit1->text().toStdString(), dir.string() + "/");  // the archive's folder
        d.Edit1->setText(QString::fromStdString(out.string()));
        return true;
    };
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_TRUE(selectedChosen);
    EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 1"});
    EXPECT_TRUE(fs::exists(out / "sub" / "ab.txt"));
    EXPECT_FALSE(fs::exists(out / "ab.txt"));

    // Again onto the same file: the overwrite dialog answers No.
    boxes.clear();
    std::string asked;
    QStringList labels;
    w.ExecOverwrite = [&](TfrmOverwrite& d) {
        asked = d.lblExisting->text().toStdString();
        labels = {d.lblExistingSize->text(), d.lblEntry->text(), d.lblEntrySize->text()};
        return int(TfrmOverwrite::No);
    };
    w.ExecExtract = [&](TfrmExtract& d) {
        EXPECT_EQ(d.Edit1->text().toStdString(), out.string());  // where the user left it
        return true;
    };
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_EQ(asked, (out / "sub" / "ab.txt").string());
    EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 0"});
    // Sizes in plain digits with the dates in the locale's form: the file's
    // last write, and the entry's date as listed.
    const QFileInfo existing(QString::fromStdString((out / "sub" / "ab.txt").string()));
    const auto& rows = w.ListView1->Model()->Rows();
    const auto entry = std::find_if(rows.begin(), rows.end(), [](const EntryRow& r) { return r.Path() == "sub/ab.txt"; });
    ASSERT_NE(entry, rows.end());
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0, ms = 0;
    DecodeDate(entry->date, y, mo, d);
    DecodeTime(entry->date, h, mi, sec, ms);
    const QDateTime entryWhen(QDate(y, mo, d), QTime(h, mi, sec));
    EXPECT_EQ(labels.join(" | ").toStdString(), (QStringList{
                          QString::number(existing.size()) + " bytes, " +
                              QLocale().toString(existing.lastModified(), QLocale::ShortFormat),
                          "ab.txt",
                          QString::number(entry->size) + " bytes, " + QLocale().toString(entryWhen, QLocale::ShortFormat),
                      })
                                                      .join(" | ")
                                                      .toStdString());
}

// An entry whose data cannot be decoded: the failure reaches the user through
// the window's error list, with the text of the archive message table.
TEST_F(MainWindowTest, AnEntryThatFailsToDecodeReachesTheErrorList) {
    // One shrunk entry "b.txt" whose first code is a control code with an
    // unknown sub-code (256, then 3).
    std::string z;
    auto u16 = [&](unsigned v) { z += char(v & 0xFF), z += char((v >> 8) & 0xFF); };
    auto u32 = [&](unsigned v) { u16(v & 0xFFFF), u16(v >> 16); };
    const std::string data("\x00\x07\x00\x00\x00", 5);
    u32(0x04034b50), u16(10), u16(0), u16(1), u16(0), u16(0x5A21), u32(0), u32(5), u32(5), u16(5), u16(0);
    z += "b.txt" + data;
    const unsigned cd = unsigned(z.size());
    u32(0x02014b50), u16(10), u16(10), u16(0), u16(1), u16(0), u16(0x5A21), u32(0), u32(5), u32(5), u16(5);
    u16(0), u16(0), u16(0), u16(0), u32(0x20), u32(0);
    z += "b.txt";
    const unsigned cdSize = unsigned(z.size()) - cd;
    u32(0x06054b50), u16(0), u16(0), u16(1), u16(1), u32(cdSize), u32(cd), u16(0);
    Write("bad.zip", z);

    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "bad.zip").string());
    w.WaitForJob();
    ASSERT_EQ(Names(w), std::vector<std::string>{"b.txt"});
    const int before = w.ErrorMsgs->List()->topLevelItemCount();
    w.ExecExtract = [&](TfrmExtract& d) {
        d.Edit1->setText(QString::fromStdString((dir / "out").string()));
        return true;
    };
    w.ExtractCommand();
    w.WaitForJob();
    std::vector<std::string> rows;
    for (int i = 0; i < w.ErrorMsgs->List()->topLevelItemCount() - before; ++i) {
        const QTreeWidgetItem* row = w.ErrorMsgs->List()->topLevelItem(i);
        rows.push_back((row->text(2) + " " + row->text(3) + " " + row->text(4)).toStdString());
    }
    EXPECT_NE(std::find(rows.begin(), rows.end(), "b.txt 25116 Bad block"), rows.end()) << ::testing::PrintToString(rows);
    // Shown once, in the list; no box of the extractor's own.
    EXPECT_EQ(std::count(boxes.begin(), boxes.end(), "Bad block"), 0) << ::testing::PrintToString(boxes);
}

TEST_F(MainWindowTest, DisplayElapsedTimeShowsTheListingsAndAWholeExtractionsTimes) {
    Run("zip -q -r ../t.zip alpha.txt b.txt sub");
    RecordBoxes();
    TfrmMain w({}, store);
    std::vector<std::string> shown;
    w.ShowElapsedTime = [&](const std::string& text) { shown.push_back(text); };
    const std::string archive = (dir / "t.zip").string();

    // Not ticked: nothing shown.
    w.DisplayFile(archive);
    w.WaitForJob();
    EXPECT_TRUE(shown.empty());

    w.actElapsed->trigger();
    ASSERT_TRUE(w.actElapsed->isChecked());
    w.DisplayFile(archive);
    w.WaitForJob();
    ASSERT_EQ(shown.size(), 1u);
    // The lister gives its seconds only.
    EXPECT_EQ(shown[0].rfind("Seconds: ", 0), 0u) << shown[0];
    EXPECT_EQ(shown[0].find("BytesPerSec"), std::string::npos) << shown[0];
    EXPECT_NE(shown[0].find("\n\nOnElapsedTime event"), std::string::npos) << shown[0];

    // Extracting every file adds the rate.
    const fs::path out = dir / "out";
    fs::create_directories(out);
    w.ExecExtract = [&](TfrmExtract& d) {
        d.rbAll->setChecked(true);
        d.Edit1->setText(QString::fromStdString(out.string()));
        return true;
    };
    shown.clear();
    w.ExtractCommand();
    w.WaitForJob();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("\nBytesPerSec: "), std::string::npos) << shown[0];
    EXPECT_TRUE(fs::exists(out / "sub" / "c.dat"));

    // Selected files are extracted without it.
    Select(w, {"b.txt"});
    w.ExecExtract = [&](TfrmExtract& d) {
        d.rbSelected->setChecked(true);
        d.Edit1->setText(QString::fromStdString((dir / "out2").string()));
        return true;
    };
    shown.clear();
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_TRUE(fs::exists(dir / "out2" / "b.txt"));
    EXPECT_TRUE(shown.empty());
}

// A file no kind reads, opened after an archive was shown: the path stays
// in the path field, the status bar says why the list is empty, and the
// error list has the row; the history keeps only real archives.
TEST_F(MainWindowTest, AFileNoKindReadsKeepsItsPathAndSaysSo) {
    Run("zip -q ../ok.zip b.txt");
    Run("7z a ../x.7z b.txt");
    Write("notes.txt", "just some words, no archive at all\n");
    const std::string ok = (dir / "ok.zip").string();
    struct Case {
        std::string path;
        bool typed;  // typed into the path field, else opened (Open, a drop)
        const char* code;
        const char* text;
    } cases[] = {
        {(dir / "x.7z").string(), false, "25327", "Unknown file type"},
        {(dir / "notes.txt").string(), true, "25327", "Unknown file type"},
        {(dir / "gone.zip").string(), false, "25192", "File not found"},
    };
    TfrmMain w({}, store);
    w.show();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        w.DisplayFile(ok);
        w.WaitForJob();
        ASSERT_EQ(w.ListView1->Model()->rowCount(), 1);
        if (c.typed) {
            w.ComboBox1->lineEdit()->setText(QString::fromStdString(c.path));
            QTest::keyClick(w.ComboBox1->lineEdit(), Qt::Key_Return);
        } else {
            w.DisplayFile(c.path);
        }
        w.WaitForJob();
        EXPECT_EQ(w.ComboBox1->currentText().toStdString(), c.path);
        EXPECT_TRUE(w.StatusBar1->simpleMode());
        EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), c.text);
        ASSERT_GE(w.ErrorMsgs->List()->topLevelItemCount(), 1);
        EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(3).toStdString(), c.code);
        EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(4).toStdString(), c.text);
        EXPECT_EQ(w.ListView1->Model()->rowCount(), 0);
        EXPECT_TRUE(w.windowTitle().isEmpty());
        EXPECT_FALSE(w.actExtract->isEnabled());
        EXPECT_EQ(w.History().Items(), std::vector<std::string>{ok});
    }
    // An archive listed next shows its totals again.
    w.DisplayFile(ok);
    w.WaitForJob();
    EXPECT_FALSE(w.StatusBar1->simpleMode());
    EXPECT_EQ(w.StatusBar1->panelText(1).toStdString(), "Files: 1");
}

// A pipe under the archive's name is never opened (the open would wait for a
// writer): the listing ends at once and says why the list stays empty.
TEST_F(MainWindowTest, APipeUnderTheArchivesNameIsRefusedAtOnce) {
    const std::string pipe = (dir / "p.zip").string();
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Should the listing open the pipe after all, its other end is opened
    // after a generous time, so that the test fails instead of hanging.
    std::mutex m;
    std::condition_variable cv;
    bool ended = false, released = false;
    std::thread guard([&] {
        std::unique_lock<std::mutex> lock(m);
        if (cv.wait_for(lock, std::chrono::seconds(120), [&] { return ended; })) return;
        released = true;
        const int other = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
        if (other >= 0) ::close(other);
    });
    TfrmMain w({}, store);
    w.DisplayFile(pipe);
    w.WaitForJob();
    {
        std::lock_guard<std::mutex> lock(m);
        ended = true;
    }
    cv.notify_one();
    guard.join();
    EXPECT_FALSE(released);
    EXPECT_EQ(w.StatusBar1->simpleText().toStdString(), "Error opening file: Not a regular file");
    ASSERT_GE(w.ErrorMsgs->List()->topLevelItemCount(), 1);
    EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(3).toStdString(), "25235");
    EXPECT_EQ(w.ErrorMsgs->List()->topLevelItem(0)->text(5).toStdString(), "Not a regular file");
    EXPECT_FALSE(w.actExtract->isEnabled());
    EXPECT_FALSE(w.Busy());
}

// Delete from an archive the writer may not simply write (hidden, read-only
// or a system file) asks first as Add does; what it did not write is said,
// with why.
TEST_F(MainWindowTest, DeleteFromAnArchiveItMayNotWriteAsksFirstAndSaysWhy) {
    Run("zip -q ../.hidden.zip alpha.txt b.txt");
    const fs::path zip = dir / ".hidden.zip";
    std::ifstream in(zip, std::ios::binary);
    const std::string before((std::istreambuf_iterator<char>(in)), {});
    platform::MessageAnswer writeIt = platform::MessageAnswer::No;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        if (r.kind != platform::MessageKind::Confirmation) return platform::MessageAnswer::Ok;
        return r.text == NonWriteableText(zip.string()) ? writeIt : platform::MessageAnswer::Yes;
    });
    TfrmMain w({}, store);
    w.DisplayFile(zip.string());
    w.WaitForJob();
    Select(w, {"b.txt"});
    w.DeleteCommand();
    w.WaitForJob();
    EXPECT_EQ(boxes, (std::vector<std::string>{"Delete selected file(s)?", NonWriteableText(zip.string()),
                                               ".hidden.zip was not changed.\n\n.hidden.zip is read-only, hidden or "
                                               "a system file"}));

    // Yes, on a folder that takes no file.
    boxes.clear();
    writeIt = platform::MessageAnswer::Yes;
    telvo::test::FailRenamesOnto(".hidden.zip", EROFS, 0, 1000);
    w.DeleteCommand();
    w.WaitForJob();
    telvo::test::DisarmFaults();
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[2], std::string(".hidden.zip was not changed.\n\nError updating archive: ") + std::strerror(EROFS));
    std::ifstream after(zip, std::ios::binary);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), before);
    EXPECT_EQ(Names(w), (std::vector<std::string>{"b.txt", "alpha.txt"}));
    EXPECT_EQ(w.StatusBar1->simpleText(), "");
}

// Links an extraction leaves out are said when it ends, each with its reason,
// as a failed entry is; the list shows them as links to their targets, not
// as files.
TEST_F(MainWindowTest, LinksLeftOutAreSaidAfterTheExtractionAndListedAsLinks) {
    fs::create_directories(dir / "src" / "links");
    Write("src/good.txt", "good\n");
    fs::create_symlink("../../../etc/passwd", dir / "src" / "bad_symlink");
    fs::create_symlink("/etc/passwd", dir / "src" / "links" / "bad_link");
    fs::create_symlink("../good.txt", dir / "src" / "links" / "ok_link");
    Run("zip -q -y ../l.zip good.txt bad_symlink links/bad_link links/ok_link");
    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "l.zip").string());
    w.WaitForJob();
    const EntryModel& model = *w.ListView1->Model();
    std::map<std::string, std::string> types;
    for (int row = 0; row < model.rowCount(); ++row)
        types[model.Rows()[size_t(row)].Path()] = model.data(model.index(row, colType), Qt::DisplayRole).toString().toStdString();
    EXPECT_EQ(types["bad_symlink"], "Link to ../../../etc/passwd");
    EXPECT_EQ(types["links/bad_link"], "Link to /etc/passwd");
    EXPECT_EQ(types["links/ok_link"], "Link to ../good.txt");
    EXPECT_EQ(types["good.txt"].find("Link"), std::string::npos) << types["good.txt"];

    const int before = w.ErrorMsgs->List()->topLevelItemCount();
    w.ExecExtract = [&](TfrmExtract& d) {
        d.rbAll->setChecked(true);
        d.Edit1->setText(QString::fromStdString((dir / "out").string()));
        return true;
    };
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 2\n\nSkipped or failed:\n"
                                              "Invalid file name (Link target outside the target folder)\n"
                                              "    bad_symlink\n    links/bad_link"});
    // In the error list each once, as refused, never as failing its check too.
    std::vector<std::string> rows;
    for (int i = 0; i < w.ErrorMsgs->List()->topLevelItemCount() - before; ++i) {
        const QTreeWidgetItem* row = w.ErrorMsgs->List()->topLevelItem(i);
        rows.push_back((row->text(2) + " " + row->text(3)).toStdString());
    }
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows, (std::vector<std::string>{"bad_link 25245", "bad_symlink 25245"}));
}

// Answers each input box as it shows, in turn, and notes what it showed.
class InputBoxAnswers : public QObject {
public:
    explicit InputBoxAnswers(std::vector<QString> answers) : answers_(std::move(answers)) {
        qApp->installEventFilter(this);
    }
    ~InputBoxAnswers() override { qApp->removeEventFilter(this); }
    QStringList titles, labels;
    std::vector<bool> masked;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        auto* box = qobject_cast<QInputDialog*>(object);
        if (!box || event->type() != QEvent::Show) return false;
        titles << box->windowTitle();
        labels << box->labelText();
        masked.push_back(box->textEchoMode() == QLineEdit::Password);
        const QString answer = next_ < answers_.size() ? answers_[next_++] : QString();
        QTimer::singleShot(0, box, [box = QPointer<QInputDialog>(box), answer] {
            if (!box) return;
            box->setTextValue(answer);
            if (answer.isEmpty())
                box->reject();
            else
                box->accept();
        });
        return false;
    }

private:
    std::vector<QString> answers_;
    size_t next_ = 0;
};

// The password box names the entry, and asked again after a password that
// did not fit, says so.
TEST_F(MainWindowTest, APasswordThatDoesNotFitIsSaidWhenTheBoxAsksAgain) {
    Write("src/Secret Plan.TXT", "the plan");
    ASSERT_NO_FATAL_FAILURE(ZipSecretPlanThatRejectsWrong());
    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "p.zip").string());
    w.WaitForJob();
    w.ExecExtract = [&](TfrmExtract& d) {
        d.rbAll->setChecked(true);
        d.Edit1->setText(QString::fromStdString((dir / "out").string()));
        return true;
    };
    InputBoxAnswers answers({"wrong", "secret"});
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_EQ(answers.titles, (QStringList{"Enter password...", "Enter password..."}));
    EXPECT_EQ(answers.labels, (QStringList{"secret plan.txt", "secret plan.txt\nInvalid password"}));
    EXPECT_EQ(answers.masked, (std::vector<bool>{true, true}));
    EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 1"});
    std::ifstream in(dir / "out" / "Secret Plan.TXT");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "the plan");
}

// A RAR list enciphered with a password asks for it with the extraction's
// box, again after a wrong one, and the extraction takes it; canceled, a
// box says the list needs a password.
TEST_F(MainWindowTest, AnEncipheredListAsksForItsPasswordAndExtractionTakesIt) {
    const fs::path rar = dir / "Headers.rar";
    fs::copy_file(TELVO_SAMPLE_CORPUS "/rar/test_read_format_rar5_encrypted_filenames.rar", rar);
    struct Case {
        std::vector<QString> answers;  // empty: canceled
        QStringList labels;
        std::vector<std::string> names, boxes;
    } cases[] = {
        {{"wrong", "password"},
         {"headers.rar", "headers.rar\nInvalid password"},
         {"d.txt", "c.txt", "b.txt", "a.txt"},
         {}},
        {{""}, {"headers.rar"}, {}, {ListNeedsPasswordText(rar.string(), true)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answers.front().toStdString());
        RecordBoxes();
        boxes.clear();
        TfrmMain w({}, store);
        {
            InputBoxAnswers answers(c.answers);
            w.DisplayFile(rar.string());
            w.WaitForJob();
            EXPECT_EQ(answers.labels, c.labels);
            EXPECT_EQ(answers.titles, QStringList(c.labels.size(), "Enter password..."));
        }
        EXPECT_EQ(Names(w), c.names);
        EXPECT_EQ(boxes, c.boxes);
        if (c.names.empty()) continue;

        boxes.clear();
        w.ExecExtract = [&](TfrmExtract& d) {
            d.rbAll->setChecked(true);
            d.Edit1->setText(QString::fromStdString((dir / "out").string()));
            return true;
        };
        InputBoxAnswers none({});
        w.ExtractCommand();
        w.WaitForJob();
        EXPECT_TRUE(none.labels.isEmpty());
        EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 4"});
        std::ifstream in(dir / "out" / "d.txt");
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "This is from d.txt");
    }
}

// After a wrong password and Cancel the end box names the entry once, under
// the cancel.
TEST_F(MainWindowTest, ACanceledPasswordQuestionListsItsEntryOnceInTheEndBox) {
    Write("src/Secret Plan.TXT", "the plan");
    ASSERT_NO_FATAL_FAILURE(ZipSecretPlanThatRejectsWrong());
    RecordBoxes();
    TfrmMain w({}, store);
    w.DisplayFile((dir / "p.zip").string());
    w.WaitForJob();
    w.ExecExtract = [&](TfrmExtract& d) {
        d.rbAll->setChecked(true);
        d.Edit1->setText(QString::fromStdString((dir / "out").string()));
        return true;
    };
    InputBoxAnswers answers({"wrong", ""});
    w.ExtractCommand();
    w.WaitForJob();
    EXPECT_EQ(answers.labels, (QStringList{"secret plan.txt", "secret plan.txt\nInvalid password"}));
    EXPECT_EQ(boxes, std::vector<std::string>{"Files Extracted: 0\n\nSkipped or failed:\n"
                                              "Invalid password (User canceled)\n    Secret Plan.TXT"});
}

// The end of the session while an extraction asks: the question closes,
// the run stops without asking again or showing its end, the window closes
// as File > Exit closes it, and what was on disk stays.
TEST_F(MainWindowTest, TheSessionsEndWithAQuestionOpenClosesTheWindowAndKeepsTheFiles) {
    struct Case {
        const char* what;
        const char* zip;      // run in src, making ../x.zip
        const char* existing; // a file in the target folder before, "" none
    } cases[] = {
        {"over an existing file", "zip -q ../x.zip alpha.txt b.txt", "alpha.txt"},
        // Closed, the password box of one entry would be asked again for the next.
        {"a password for each entry", "zip -q -P secret ../x.zip alpha.txt b.txt", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(dir / "x.zip");
        fs::remove_all(dir / "out");
        fs::remove(store);
        fs::create_directories(dir / "out");
        if (*c.existing) Write(std::string("out/") + c.existing, "old");
        Run(c.zip);
        const std::string archive = (dir / "x.zip").string();
        {
            TfrmMain w({}, store);
            w.DisplayFile(archive);
            w.WaitForJob();
            w.ExecExtract = [&](TfrmExtract& d) {
                d.rbAll->setChecked(true);
                d.Edit1->setText(QString::fromStdString((dir / "out").string()));
                return true;
            };
            SessionEndWatch end(w);
            w.ExtractCommand();
            ASSERT_TRUE(end.WaitClosed());
            EXPECT_EQ(end.asked.size(), 1);
            EXPECT_TRUE(end.late.isEmpty()) << end.late.join(" | ").toStdString();
            EXPECT_FALSE(w.Busy());
        }
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir / "out")) left.push_back(e.path().filename().string());
        if (*c.existing) {
            EXPECT_EQ(left, std::vector<std::string>{c.existing});
            std::ifstream in(dir / "out" / c.existing);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");
        } else {
            EXPECT_TRUE(left.empty());
        }
        // File > Exit's work was done: the history holds the archive.
        EXPECT_EQ(TfrmMain({}, store).History().Items(), std::vector<std::string>{archive});
    }
}

}  // namespace
}  // namespace telvo::zipman
