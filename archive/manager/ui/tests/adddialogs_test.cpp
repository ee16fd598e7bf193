// The add, pass-phrase and split dialogs, and New and Add through the
// window, offscreen; what they write is checked with the Debian archivers.

#include <gmock/gmock.h>

#include <QCheckBox>
#include <QComboBox>
#include <QEventLoop>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QRadioButton>
#include <QSettings>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>

#include "archive/engine/archivelock.h"
#include "archive/engine/drives.h"
#include "archive/kinds/bh/bh.h"
#include "archive/manager/tests/runfixture.h"
#include "archive/manager/ui/adddialogs.h"
#include "archive/manager/ui/arclistview.h"
#include "archive/manager/ui/cmddialogs.h"
#include "archive/manager/ui/mainwindow.h"
#include "archive/manager/ui/tests/qtapp.h"
#include "archive/manager/ui/tests/session_end.h"
#include "common/tests/syscall_faults.h"
#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/statusbar.h"
#include "archive/engine/tests/kindtype.h"
#include "platform/ui/tests/onscreen_check.h"

namespace telvo::zipman {
namespace {

using namespace arc;

class AddDialogTest : public RunsTest {
protected:
    void SetUp() override {
        App();
        RunsTest::SetUp();
        QSettings("Telvo", "TelvoZip").remove("AddFiles");
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            return r.kind == platform::MessageKind::Confirmation ? answer : platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        platform::setMessageHook({});
        RunsTest::TearDown();
    }
    bool Boxed(const std::string& start) const {
        for (const std::string& b : boxes)
            if (b.rfind(start, 0) == 0) return true;
        return false;
    }
    static void Key(QWidget* w, Qt::Key key) { QTest::keyClick(w, key); }

    std::vector<std::string> boxes;
    platform::MessageAnswer answer = platform::MessageAnswer::Yes;
};

// --- the add dialog ----------------------------------------------------------

TEST_F(AddDialogTest, TheWriterFollowsTheNameForANewArchiveAndTheKindForAnExistingOne) {
    TfrmAddFiles d;
    d.Prepare("/tmp/x.LZH", atNA, Writer::None, "/tmp");
    EXPECT_EQ(d.Chosen(), Writer::Lha);
    EXPECT_TRUE(d.writerButtons[Writer::Lha]->isChecked());
    EXPECT_FALSE(d.btnPassword->isEnabled());
    for (auto& [w, button] : d.writerButtons) EXPECT_TRUE(button->isEnabled()) << WriterCaption(w);

    d.Prepare("/tmp/x.gz", atNA, Writer::Lha, "/tmp");
    EXPECT_EQ(d.Chosen(), Writer::GZip);
    EXPECT_TRUE(Boxed("All files matching"));

    // Unknown extensions: the earlier choice, zip at first.
    d.Prepare("/tmp/x.rar", atNA, Writer::None, "/tmp");
    EXPECT_EQ(d.Chosen(), Writer::Zip);
    EXPECT_EQ(d.windowTitle().toStdString(), "/tmp/x.rar");
    EXPECT_TRUE(d.btnPassword->isEnabled());
    EXPECT_TRUE(d.cbEncryptHeaders->isEnabled());

    // Adding to a tar: only its writer.
    d.Prepare("/tmp/t.tar", KindType("TAR"), Writer::Zip, "/tmp");
    EXPECT_EQ(d.Chosen(), Writer::Tar);
    for (auto& [w, button] : d.writerButtons) EXPECT_EQ(button->isEnabled(), w == Writer::Tar) << WriterCaption(w);
    QStringList methods;
    for (int i = 0; i < d.ComboBox1->count(); ++i) methods << d.ComboBox1->itemText(i);
    EXPECT_EQ(methods, (QStringList{"Tarred", "TarGzip"}));
    EXPECT_FALSE(d.ComboBox6->isEnabled());  // no deflate
}

TEST_F(AddDialogTest, MasksAreEnteredWithTheirFolderAndRemovedWithDelete) {
    TfrmAddFiles d;
    d.show();
    d.Prepare((dir / "n.zip").string(), atNA, Writer::None, "/work/here");
    d.edtDefaultDir->setText((dir / "src").c_str());
    EXPECT_FALSE(d.btnOK->isEnabled());
    QTest::keyClicks(d.edtFileSpec, "*.txt");
    EXPECT_TRUE(d.btnOK->isEnabled());
    Key(d.edtFileSpec, Qt::Key_Return);
    QTest::keyClicks(d.edtFileSpec, "/other/place/a?.dat");
    Key(d.edtFileSpec, Qt::Key_Return);
    ASSERT_EQ(d.lstFileSpec->count(), 2);
    EXPECT_EQ(d.lstFileSpec->item(0)->text().toStdString(), "/other/place/a?.dat");
    EXPECT_EQ(d.lstFileSpec->item(1)->text().toStdString(), (dir / "src" / "*.txt").string());
    EXPECT_TRUE(d.edtFileSpec->text().isEmpty());
    EXPECT_TRUE(d.isVisible());  // Enter took the mask and did not close

    // The exclude list takes masks as typed.
    d.CheckBox2->setChecked(false);
    EXPECT_EQ(d.CheckBox2->text().toStdString(), "ExcludeSpec List");
    QTest::keyClicks(d.edtFileSpec, "*.bak");
    Key(d.edtFileSpec, Qt::Key_Return);
    EXPECT_EQ(d.lstExcludeSpec->item(0)->text().toStdString(), "*.bak");
    d.CheckBox2->setChecked(true);

    d.lstFileSpec->setCurrentRow(0);
    answer = platform::MessageAnswer::No;
    Key(d.lstFileSpec, Qt::Key_Delete);
    EXPECT_EQ(d.lstFileSpec->count(), 2);
    answer = platform::MessageAnswer::Yes;
    Key(d.lstFileSpec, Qt::Key_Delete);
    EXPECT_EQ(d.lstFileSpec->count(), 1);
    EXPECT_TRUE(Boxed("Delete selected?"));

    const AddSettings s = d.Settings();
    EXPECT_EQ(s.fileSpec, std::vector<std::string>{(dir / "src" / "*.txt").string()});
    EXPECT_EQ(s.excludeSpec, std::vector<std::string>{"*.bak"});
}

TEST_F(AddDialogTest, TheSettingsPanelChoicesReachTheSettings) {
    TfrmAddFiles d;
    d.Prepare((dir / "n.jar").string(), atNA, Writer::None, dir.string());
    EXPECT_EQ(d.Chosen(), Writer::Jar);
    // A switch comes from the writer, never a stray refresh.
    EXPECT_EQ(d.ComboBox5->currentText().toStdString(), "swAdd");
    d.cbEncryptHeaders->setChecked(true);
    d.ComboBox4->setCurrentIndex(0);
    d.ComboBox1->setCurrentText("Store");
    EXPECT_FALSE(d.ComboBox6->isEnabled());
    d.attributesEx[3]->setChecked(true);  // exclude hidden files
    d.edtFileSpec->setText("/data/*.*");
    d.btnOK->click();
    const AddSettings s = d.Settings();
    EXPECT_EQ(s.fileSpec, std::vector<std::string>{"/data/*.*"});
    EXPECT_FALSE(s.encryptHeaders);  // a jar stays readable
    EXPECT_EQ(s.compressionMethod, cmInMemory);
    EXPECT_EQ(s.method, cmStore);
    EXPECT_EQ(s.sw, swAdd);
    EXPECT_TRUE(s.attributesEx & AttrBit(fsHidden));
    EXPECT_TRUE(s.attributes & AttrBit(fsArchive));

    d.Prepare((dir / "n.zip").string(), atNA, Writer::None, dir.string());
    d.cbEncryptHeaders->setChecked(true);
    EXPECT_TRUE(d.Settings().encryptHeaders);
}

TEST_F(AddDialogTest, TabGoesFromTheFoldersThroughTheListsToTheButtons) {
    TfrmAddFiles d;
    const std::vector<QWidget*> chain = {d.edtDefaultDir, d.btnSelectDir, d.edtFileSpec, d.btnAddFiles,
                                         d.lstFileSpec, d.lstExcludeSpec, d.CheckBox2, d.cbEncryptHeaders,
                                         d.CheckBox1, d.cbRecurseDirs, d.cbIncludeHiddenDirs, d.btnPassword,
                                         d.btnSettings, d.btnOK, d.btnClose};
    for (size_t i = 0; i + 1 < chain.size(); ++i) {
        QWidget* next = chain[i]->nextInFocusChain();
        while (next->focusPolicy() == Qt::NoFocus && next != chain[i + 1]) next = next->nextInFocusChain();
        EXPECT_EQ(next, chain[i + 1]) << i;
    }
    // Every label names its box's key.
    for (QLabel* label : d.findChildren<QLabel*>())
        if (label->text().contains('&')) {
            EXPECT_NE(label->buddy(), nullptr) << label->text().toStdString();
        }
}

TEST_F(AddDialogTest, BothSizesAndTheRememberedSize) {
    {
        TfrmAddFiles d;
        d.show();
        const int small = d.height();
        d.btnSettings->click();
        EXPECT_TRUE(d.SettingsShown());
        EXPECT_GT(d.height(), small);
        EXPECT_EQ(d.btnSettings->text().toStdString(), "<< Fewer Setti&ngs");
        d.btnSettings->click();
        EXPECT_EQ(d.height(), small);
        d.resize(720, small + 40);
        d.reject();
    }
    TfrmAddFiles again;
    again.show();
    EXPECT_EQ(again.width(), 720);
    EXPECT_FALSE(again.SettingsShown());
}

// "<< More Settings" grows the dialog by the settings panel, as far as the
// screen it is on has room, and it stays whole there; "<< Fewer Settings"
// gives the size back. Also when its remembered size is tall.
TEST_F(AddDialogTest, MoreSettingsGrowsTheDialogOnlyAsFarAsTheScreenHasRoom) {
    for (const int remembered : {0, 700}) {
        for (const ui::ScreenArea& screen : ui::test::kTriedScreens) {
            SCOPED_TRACE(std::to_string(screen.available.width()) + "x" + std::to_string(screen.available.height()) +
                         ", remembered height " + std::to_string(remembered));
            QSettings("Telvo", "TelvoZip").remove("AddFiles");
            if (remembered) QSettings("Telvo", "TelvoZip").setValue("AddFiles/size", QSize(600, remembered));
            ui::useScreens({screen});
            ui::keepWindowsOnScreen();
            {
                TfrmAddFiles d;
                d.show();
                ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
                const QSize small = d.size();
                const int panel = d.settingsPanel->sizeHint().height() + d.layout()->spacing();
                d.btnSettings->click();
                const QRect framed = d.geometry().marginsAdded(ui::windowFrameOf(&d));
                EXPECT_TRUE(screen.available.contains(framed))
                    << framed.x() << "," << framed.y() << " " << framed.width() << "x" << framed.height();
                EXPECT_GE(d.height(), d.minimumSizeHint().height());
                if (framed.height() < screen.available.height()) {
                    EXPECT_EQ(d.height(), small.height() + panel);
                }
                d.btnSettings->click();
                EXPECT_EQ(d.size(), small);
                d.reject();
            }
            ui::keepWindowsOnScreen(false);
            ui::useScreens({});
        }
    }
    QSettings("Telvo", "TelvoZip").remove("AddFiles");
}

// --- pass phrase --------------------------------------------------------------

TEST_F(AddDialogTest, PassPhrasesAreMaskedAndMustMatch) {
    TfrmPassword d;
    d.show();
    EXPECT_EQ(d.Edit1->echoMode(), QLineEdit::Password);
    EXPECT_EQ(d.Edit2->echoMode(), QLineEdit::Password);
    EXPECT_TRUE(d.rbMethods.back()->isChecked());

    QTest::keyClicks(d.Edit1, "open sesame");
    QTest::keyClicks(d.Edit2, "open sesame!");
    d.Button1->click();
    EXPECT_TRUE(Boxed("Please verify pass phrase"));
    EXPECT_TRUE(d.isVisible());
    d.Edit2->setText("open sesame");
    d.rbMethods[2]->setChecked(true);
    d.Button1->click();
    EXPECT_EQ(d.result(), QDialog::Accepted);
    EXPECT_EQ(d.Password(), "open sesame");
    EXPECT_EQ(d.Method(), emAES2_256);

    // Unmasked: the confirmation only mirrors; an empty phrase is Cancel.
    d.show();
    d.CheckBox1->setChecked(false);
    EXPECT_EQ(d.Edit1->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(d.Edit2->isEnabled());
    d.Edit1->clear();
    QTest::keyClicks(d.Edit1, "abc");
    EXPECT_EQ(d.Edit2->text().toStdString(), "abc");
    d.Edit1->clear();
    d.Button1->click();
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

TEST_F(AddDialogTest, CancellingThePassPhraseRemovesIt) {
    TfrmAddFiles d;
    d.Prepare((dir / "p.zip").string(), atNA, Writer::None, dir.string());
    bool ok = true;
    d.ExecPassword = [&](TfrmPassword& p) {
        p.Edit1->setText("secret");
        p.Edit2->setText("secret");
        p.rbMethods[0]->setChecked(true);
        return ok;
    };
    d.btnPassword->click();
    EXPECT_EQ(d.btnPassword->text().toStdString(), "PROTECTED");
    EXPECT_EQ(d.Settings().password, "secret");
    EXPECT_EQ(d.Settings().encryption, emAES2_128);
    ok = false;
    d.btnPassword->click();
    EXPECT_EQ(d.btnPassword->text().toStdString(), "&Password");
    EXPECT_EQ(d.Settings().encryption, emNone);
}

// --- split --------------------------------------------------------------------

TEST_F(AddDialogTest, TheSplitDialogComputesItsLabelsAndRefusesWhatCannotSplit) {
    TfrmSplitArchive d;
    d.show();
    d.Fill(SplitQuestion{3000000, ptNoSplit, stBytes, 65536});
    EXPECT_EQ(d.lblArchiveSize->text().toStdString(), "3,000,000");
    EXPECT_EQ(d.lblVolumes->text().toStdString(), "1");  // not split: the archive alone
    EXPECT_FALSE(d.Edit3->isEnabled());
    d.rbPartTypes[ptFloppy_144mb]->click();
    EXPECT_EQ(d.lblVolumes->text().toStdString(), "3");  // two full floppies and the rest

    d.rbPartTypes[ptOtherSize]->click();
    EXPECT_TRUE(d.Edit3->isEnabled());
    d.Edit3->clear();
    QTest::keyClicks(d.Edit3, "1x0-0");  // letters and a late minus are dropped
    EXPECT_EQ(d.Edit3->text().toStdString(), "100");
    d.rbSizeTypes[stKB]->click();
    EXPECT_EQ(d.lblVolumeSize->text().toStdString(), "102,400");
    EXPECT_EQ(d.lblVolumes->text().toStdString(), "30");
    EXPECT_EQ(d.Splitter().PartSize, 100);

    // An empty size is part size 0, no error.
    d.Edit3->selectAll();
    QTest::keyClick(d.Edit3, Qt::Key_Backspace);
    EXPECT_EQ(d.Splitter().PartSize, 0);
    EXPECT_TRUE(boxes.empty());

    // 0 bytes cannot split: the dialog stays.
    d.Button1->click();
    EXPECT_TRUE(Boxed("Not a valid selection"));
    EXPECT_TRUE(d.isVisible());

    // Cancel asks first; No keeps the dialog.
    answer = platform::MessageAnswer::No;
    d.Button2->click();
    EXPECT_TRUE(Boxed("Canceling will result"));
    EXPECT_TRUE(d.isVisible());
    answer = platform::MessageAnswer::Yes;
    d.Button2->click();
    EXPECT_FALSE(d.isVisible());
    EXPECT_EQ(d.result(), QDialog::Rejected);
}

// --- New and Add through the window ----------------------------------------------

class AddFlowTest : public AddDialogTest {
protected:
    // A box's text with the names listed under "In <folder>:" in order.
    static std::string NamesSorted(const std::string& box) {
        const size_t in = box.find("\n\nIn ");
        if (in == std::string::npos) return box;
        const size_t start = box.find('\n', in + 2) + 1;
        size_t end = box.find("\n\n", start);
        if (end == std::string::npos) end = box.size();
        QStringList names = QString::fromStdString(box.substr(start, end - start)).split('\n');
        names.sort();
        return box.substr(0, start) + names.join('\n').toStdString() + box.substr(end);
    }
    void SetUp() override {
        AddDialogTest::SetUp();
        Write(dir / "src" / "alpha.txt", std::string(3000, 'a'));
        Write(dir / "src" / "b.txt", "bb");
        Write(dir / "src" / "sub" / "c.dat", std::string(100, 'c'));
        store = (dir / "registry.ini").string();
    }
    // A window whose New takes name and whose add dialog adds the source
    // folder with the writer (None: as chosen by the dialog).
    std::unique_ptr<TfrmMain> Window() {
        auto w = std::make_unique<TfrmMain>(StartRequest{}, store);
        w->ChooseNewArchive = [this] { return newName; };
        w->ExecAddFiles = [this](TfrmAddFiles& d) {
            if (writer != Writer::None) d.writerButtons[writer]->click();
            d.edtDefaultDir->setText((dir / "src").c_str());
            d.cbRecurseDirs->setChecked(recurse);
            for (const std::string& mask : masks) {
                d.edtFileSpec->setText(mask.c_str());
                QTest::keyClick(d.edtFileSpec, Qt::Key_Return);
            }
            if (prepare) prepare(d);
            d.btnOK->click();
            return true;
        };
        return w;
    }
    std::vector<std::string> Names(const TfrmMain& w) const {
        std::vector<std::string> names;
        for (const EntryRow& r : w.ListView1->Model()->Rows()) names.push_back(r.Path());
        std::sort(names.begin(), names.end());
        return names;
    }
    // A window showing zip, made of b.txt, which has changed since: an add
    // of the source folder asks to replace it.
    std::unique_ptr<TfrmMain> WindowOnAZipWithANewerB(const fs::path& zip) {
        Shell("zip -q '" + zip.string() + "' b.txt");
        Write(dir / "src" / "b.txt", "a newer b");
        auto w = Window();
        w->DisplayFile(zip.string());
        w->WaitForJob();
        recurse = false;
        return w;
    }

    std::string store, newName;
    Writer writer = Writer::None;
    bool recurse = true;
    std::vector<std::string> masks{"*.*"};
    std::function<void(TfrmAddFiles&)> prepare;
};

TEST_F(AddFlowTest, NewWithEachWriterPassesItsPeer) {
    struct Case {
        Writer writer;
        const char* name;
        const char* peer;  // %s: the archive; empty: read back here
    } cases[] = {
        {Writer::Zip, "n1.zip", "unzip -tq %s"},
        {Writer::ZipSplitter, "n2.zip", "7z t %s"},
        {Writer::Jar, "n3.jar", "unzip -tq %s"},
        {Writer::Tar, "n4.tar", "tar tf %s"},
        {Writer::Lha, "n5.lzh", "lhasa t %s"},
        {Writer::Cab, "n6.cab", "cabextract -t %s"},
        {Writer::Bh, "n7.bh", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        writer = c.writer;
        newName = (dir / c.name).string();
        auto w = Window();
        w->actNew->trigger();
        w->WaitForJob();
        EXPECT_TRUE(Boxed("Files Compressed: 3"));
        boxes.clear();
        EXPECT_EQ(w->ArchiveFile(), newName);
        EXPECT_EQ(Names(*w), (std::vector<std::string>{"alpha.txt", "b.txt", "sub/c.dat"}));
        if (*c.peer) {
            std::string command = c.peer;
            command.replace(command.find("%s"), 2, "'" + newName + "'");
            Shell(command + " >/dev/null");
        } else {
            TUnBh reader;
            reader.SetArchiveFile(newName);
            reader.FileSpec = {"*.*"};
            EXPECT_EQ(reader.Test(), 3);
        }
    }
}

TEST_F(AddFlowTest, NewOverAnExistingArchiveAnsweredNoOpensItAndCancelListsTheLastOneAgain) {
    Shell("zip -q ../kept.zip b.txt");
    const fs::path kept = dir / "kept.zip";
    const std::string before = Read(kept);
    newName = kept.string();
    answer = platform::MessageAnswer::No;
    bool dialogShown = false;
    auto w = Window();
    prepare = [&](TfrmAddFiles&) { dialogShown = true; };
    w->actNew->trigger();
    w->WaitForJob();
    EXPECT_TRUE(Boxed("kept.zip: already exists..."));
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(w->ArchiveFile(), kept.string());
    EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
    EXPECT_EQ(Read(kept), before);

    // Cancel in the add dialog: nothing is written, the archive shown
    // before comes back.
    newName = (dir / "never.zip").string();
    w->ExecAddFiles = [](TfrmAddFiles&) { return false; };
    w->actNew->trigger();
    w->WaitForJob();
    EXPECT_FALSE(fs::exists(dir / "never.zip"));
    EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
}

// No archive had New's name when it was chosen, but another writer made
// one while the add dialog was open: the run asks as New asks, and No
// shows that archive as it is, with no box of a failure.
TEST_F(AddFlowTest, NewOverAnArchiveMadeMeanwhileAnsweredNoShowsIt) {
    const fs::path made = dir / "made.zip";
    newName = made.string();
    answer = platform::MessageAnswer::No;
    std::string theirs;
    prepare = [&](TfrmAddFiles&) {
        Shell("zip -q '" + made.string() + "' b.txt");
        theirs = Read(made);
    };
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    EXPECT_EQ(boxes, std::vector<std::string>{OverwriteArchiveText("made.zip", true)});
    EXPECT_EQ(Read(made), theirs);
    EXPECT_EQ(w->ArchiveFile(), made.string());
    EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
}

// New over a pipe: the question says what happens, that it stays and no
// archive takes its place, and then it does stay, the Trash untouched.
TEST_F(AddFlowTest, NewOverAPipeSaysItStaysAndItDoes) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> oldData = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    const fs::path pipe = dir / "p.zip";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
    newName = pipe.string();
    writer = Writer::Zip;
    answer = platform::MessageAnswer::Yes;
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.front(), "p.zip: already exists...\n\nOVERWRITE?\n"
                             "(it is not a regular file: it stays, and no archive is written in its place)");
    EXPECT_TRUE(Boxed("p.zip was not written."));
    EXPECT_TRUE(fs::is_fifo(pipe));
    EXPECT_FALSE(fs::exists(dir / "xdg" / "Trash" / "files" / "p.zip"));
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(AddFlowTest, StartingWithNewArchiveOpensTheNewArchiveCommand) {
    StartRequest start;
    start.newArchive = true;
    TfrmMain w(start, store);
    int asked = 0;
    w.ChooseNewArchive = [&] {
        ++asked;
        return std::string();
    };
    QCoreApplication::processEvents();
    EXPECT_EQ(asked, 1);
}

TEST_F(AddFlowTest, NewGzipWritesSingleFilesInTheDefaultFolder) {
    writer = Writer::GZip;
    recurse = false;
    masks = {"*.txt"};
    newName = (dir / "single.gz").string();
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    EXPECT_TRUE(Boxed("All files matching"));
    EXPECT_TRUE(Boxed("Files Compressed: 2"));
    for (const char* out : {"alpha.gz", "b.gz"}) Shell(std::string("gzip -t ") + out);
}

// Two sources of one name in two folders give one file: the box after the
// run says which source was not written and why.
TEST_F(AddFlowTest, NewGzipSaysWhichFilesItDidNotWrite) {
    Write(dir / "src" / "sub" / "alpha.txt", "nested");
    writer = Writer::GZip;
    masks = {"*.txt"};
    newName = (dir / "single.gz").string();
    std::vector<platform::MessageKind> kinds;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        kinds.push_back(r.kind);
        return platform::MessageAnswer::Ok;
    });
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    const std::string written = Shell("gzip -dc alpha.gz") == "nested" ? "sub/alpha.txt" : "alpha.txt";
    const std::string refused = written == "alpha.txt" ? "sub/alpha.txt" : "alpha.txt";
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(NamesSorted(boxes.back()), "Files Compressed: 2\n\nIn " + (dir / "src").string() +
                                             ":\nalpha.gz\nb.gz\n\nNot written: 1\n" + refused +
                                             ": Error creating file (alpha.gz was written from " + written +
                                             " earlier in this run)");
    EXPECT_EQ(kinds.back(), platform::MessageKind::Warning);
}

// gZip writes a file per source in the Default Folder, whatever archive
// name New was given: the box says where the files went, and a run that
// wrote none is an error.
TEST_F(AddFlowTest, NewGzipSaysWhereItsFilesWentAndAnErrorWhenItWroteNone) {
    writer = Writer::GZip;
    recurse = false;
    masks = {"*.txt"};
    const fs::path typed = dir / "typed";
    fs::create_directories(typed);
    newName = (typed / "single.gz").string();
    const std::string src = (dir / "src").string(), gone = (dir / "gone").string();
    struct Case {
        const char* what;
        std::string defaultFolder;
        platform::MessageKind kind;
        std::string box;  // its start
    } cases[] = {
        {"into the Default Folder", src, platform::MessageKind::Information,
         "Files Compressed: 2\n\nIn " + src + ":\nalpha.gz\nb.gz"},
        {"a Default Folder that is no more", gone, platform::MessageKind::Error,
         "Files Compressed: 0\n\nNothing was written in " + gone + ".\n\nNot written: 2\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<platform::MessageKind> kinds;
        boxes.clear();
        platform::setMessageHook([&](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            kinds.push_back(r.kind);
            return platform::MessageAnswer::Ok;
        });
        prepare = [&](TfrmAddFiles& d) { d.edtDefaultDir->setText(QString::fromStdString(c.defaultFolder)); };
        auto w = Window();
        w->actNew->trigger();
        w->WaitForJob();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(NamesSorted(boxes.back()).substr(0, c.box.size()), c.box);
        EXPECT_EQ(kinds.back(), c.kind);
        EXPECT_TRUE(fs::is_empty(typed));
        EXPECT_TRUE(w->ArchiveFile().empty());
    }
}

TEST_F(AddFlowTest, AnAesChoiceWritesAes) {
    newName = (dir / "aes.zip").string();
    writer = Writer::Zip;
    prepare = [](TfrmAddFiles& d) {
        d.ExecPassword = [](TfrmPassword& p) {
            p.Edit1->setText("pass");
            p.Edit2->setText("pass");
            p.rbMethods[2]->setChecked(true);
            return true;
        };
        d.btnPassword->click();
    };
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    const std::string listing = Shell("7z l -slt '" + newName + "'");
    EXPECT_NE(listing.find("Method = AES-256"), std::string::npos) << listing;
    Shell("7z t -ppass '" + newName + "' >/dev/null");
}

// The splitter writes every zip, but a zip it writes as one file is shown as
// a zip, as it is once opened again; only a set of volumes is one.
TEST_F(AddFlowTest, AZipWrittenAsOneFileIsShownAsAZipAndASetOfVolumesAsOne) {
    newName = (dir / "one.zip").string();
    writer = Writer::ZipSplitter;
    auto w = Window();
    w->actNew->trigger();
    w->WaitForJob();
    ASSERT_TRUE(Boxed("Files Compressed: 3"));
    EXPECT_EQ(w->Kind(), KindType("ZIP"));
    EXPECT_EQ(w->StatusBar1->panelText(0).toStdString(), "ZIP       ");
    w->DisplayFile(newName);
    w->WaitForJob();
    EXPECT_EQ(w->StatusBar1->panelText(0).toStdString(), "ZIP       ");

    Write(dir / "src" / "noise.bin", Noise(300000, 7));
    newName = (dir / "set.zip").string();
    w->ExecSplit = [](TfrmSplitArchive& d) {
        d.rbPartTypes[ptOtherSize]->click();
        d.Edit3->setText("100");
        d.rbSizeTypes[stKB]->click();
        d.Button1->click();
        return d.result() == QDialog::Accepted;
    };
    w->actNew->trigger();
    w->WaitForJob();
    ASSERT_TRUE(fs::exists(dir / "set.z01"));
    EXPECT_EQ(w->Kind(), KindType("Zip MVol"));
    EXPECT_EQ(w->StatusBar1->panelText(0).toStdString(), "Zip MVol  ");
}

TEST_F(AddFlowTest, AddingToAZipListsTheNewEntryWrittenByTheSplitter) {
    Shell("zip -q ../old.zip b.txt");
    auto w = Window();
    w->DisplayFile((dir / "old.zip").string());
    w->WaitForJob();
    ASSERT_TRUE(w->actAdd->isEnabled());
    masks = {(dir / "src" / "alpha.txt").string()};
    recurse = false;
    Writer offered = Writer::None;
    prepare = [&](TfrmAddFiles& d) { offered = d.Chosen(); };
    w->actAdd->trigger();
    w->WaitForJob();
    EXPECT_EQ(offered, Writer::ZipSplitter);
    EXPECT_TRUE(Boxed("Files added/revised: 1"));
    EXPECT_EQ(Names(*w), (std::vector<std::string>{"alpha.txt", "b.txt"}));
    EXPECT_EQ(UnzipNames(dir / "old.zip"), (std::vector<std::string>{"b.txt", "alpha.txt"}));
    EXPECT_EQ(w->Kind(), KindType("ZIP"));
}

// Added entries take their place in the order the header shows, for the
// fresh list's order and after a header click.
TEST_F(AddFlowTest, AddedFilesTakeTheirPlaceInTheListsOrder) {
    for (const char* name : {"bravo.txt", "charlie.txt", "delta.txt", "b2.txt"}) Write(dir / "src" / name, name);
    Shell("zip -q ../sorted.zip bravo.txt charlie.txt");
    auto w = Window();
    w->DisplayFile((dir / "sorted.zip").string());
    w->WaitForJob();
    auto shown = [&] {
        std::vector<std::string> names;
        for (const EntryRow& r : w->ListView1->Model()->Rows()) names.push_back(r.Path());
        return names;
    };
    QHeaderView* header = w->ListView1->header();
    ASSERT_EQ(shown(), (std::vector<std::string>{"charlie.txt", "bravo.txt"}));
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::DescendingOrder);

    recurse = false;
    masks = {"alpha.txt", "delta.txt"};
    w->actAdd->trigger();
    w->WaitForJob();
    EXPECT_EQ(shown(), (std::vector<std::string>{"delta.txt", "charlie.txt", "bravo.txt", "alpha.txt"}));

    header->sectionClicked(colName);
    ASSERT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    masks = {"b2.txt"};
    w->actAdd->trigger();
    w->WaitForJob();
    EXPECT_EQ(shown(), (std::vector<std::string>{"alpha.txt", "b2.txt", "bravo.txt", "charlie.txt", "delta.txt"}));
    EXPECT_EQ(header->sortIndicatorOrder(), Qt::AscendingOrder);
    EXPECT_EQ(header->sortIndicatorSection(), int(colName));
}

// Adding to a zip: the split dialog counts the volumes of the set the add
// makes, one when it is not split.
TEST_F(AddFlowTest, AddingToAZipTheSplitDialogCountsTheSetItMakes) {
    Shell("zip -q ../old.zip b.txt");
    const fs::path zip = dir / "old.zip";
    Write(dir / "src" / "noise.bin", Noise(300000, 7));
    auto w = Window();
    w->DisplayFile(zip.string());
    w->WaitForJob();
    masks = {(dir / "src" / "noise.bin").string()};
    recurse = false;
    std::string shown;
    w->ExecSplit = [&](TfrmSplitArchive& d) {
        shown = d.lblVolumes->text().toStdString();
        d.Button1->click();
        return d.result() == QDialog::Accepted;
    };
    w->actAdd->trigger();
    w->WaitForJob();
    EXPECT_EQ(shown, "1");
    EXPECT_FALSE(fs::exists(dir / "old.z01"));
    EXPECT_EQ(UnzipNames(zip), (std::vector<std::string>{"b.txt", "noise.bin"}));

    Write(dir / "src" / "more.bin", Noise(200000, 9));
    masks = {(dir / "src" / "more.bin").string()};
    w->ExecSplit = [&](TfrmSplitArchive& d) {
        d.rbPartTypes[ptOtherSize]->click();
        d.Edit3->setText("128");
        d.rbSizeTypes[stKB]->click();
        shown = d.lblVolumes->text().toStdString();
        d.Button1->click();
        return d.result() == QDialog::Accepted;
    };
    w->actAdd->trigger();
    w->WaitForJob();
    int volumes = 1;  // the last one keeps the archive's name
    while (fs::exists(SplitVolumeName(volumes, zip.string()))) ++volumes;
    EXPECT_EQ(volumes, 4);  // 500 KB in 128 KB parts
    EXPECT_EQ(shown, std::to_string(volumes));
    Shell("7z t '" + zip.string() + "' >/dev/null");
}

// A box the user reads runs the window's events, as a modal box does, so
// the run's end may arrive while "Files added/revised" is up. The list must
// still end as the archive now is, with its totals, as Info-ZIP sees them.
TEST_F(AddFlowTest, AfterAnAddTheListAndTotalsAreTheArchivesAlsoWhenTheRunEndsUnderTheBox) {
    for (int i = 0; i < 8; ++i) Write(dir / "src" / "old" / ("f" + std::to_string(i) + ".txt"), std::string(500 + i, 'o'));
    Shell("zip -q -r ../grow.zip old");
    const fs::path zip = dir / "grow.zip";
    auto w = Window();
    w->DisplayFile(zip.string());
    w->WaitForJob();
    ASSERT_EQ(w->ListView1->Model()->rowCount(), 8);

    for (const std::string& box : {std::string("Files added/revised"), std::string("Files Compressed")}) {
        SCOPED_TRACE(box);
        const fs::path archive = box.rfind("Files added", 0) == 0 ? zip : dir / "fresh.zip";
        platform::setMessageHook([&](const platform::MessageRequest& r) {
            boxes.push_back(r.text);
            if (r.text.rfind(box, 0) == 0) {
                // While the box is up the window's posted calls keep coming,
                // the run's end among them.
                bool ended = false;
                const auto seen = QObject::connect(w.get(), &TfrmMain::jobDone, [&] { ended = true; });
                for (int i = 0; i < 6000 && !ended; ++i) {
                    QCoreApplication::sendPostedEvents();
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                }
                QObject::disconnect(seen);
            }
            return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::Yes
                                                                 : platform::MessageAnswer::Ok;
        });
        if (box.rfind("Files added", 0) == 0) {
            masks = {"alpha.txt", "b.txt"};
            recurse = false;
            w->actAdd->trigger();
        } else {
            // A new archive: the list starts empty and must fill.
            newName = archive.string();
            masks = {"*.*"};
            recurse = true;
            w->actNew->trigger();
        }
        w->WaitForJob();
        ASSERT_TRUE(Boxed(box));
        boxes.clear();

        std::vector<std::string> expected = UnzipNames(archive);
        expected.erase(std::remove_if(expected.begin(), expected.end(),
                                      [](const std::string& n) { return n.back() == '/'; }),
                       expected.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(Names(*w), expected);
        // "N files, U bytes uncompressed, P bytes compressed: ..."
        std::istringstream totals(Shell("zipinfo -t '" + archive.string() + "'"));
        int64_t files = 0, unpacked = 0, packed = 0;
        std::string word;
        totals >> files >> word >> unpacked >> word >> word >> packed;
        EXPECT_EQ(w->StatusBar1->panelText(1).toStdString(), "Files: " + std::to_string(expected.size()));
        EXPECT_EQ(w->StatusBar1->panelText(2).toStdString(), "Packed: " + std::to_string(packed));
        EXPECT_EQ(w->StatusBar1->panelText(3).toStdString(), "Unpacked: " + std::to_string(unpacked));
        EXPECT_EQ(w->ArchiveFile(), archive.string());
        EXPECT_FALSE(w->Busy());
    }
}

TEST_F(AddFlowTest, ASplitSetFromTheSplitDialogPassesItsPeer) {
    Write(dir / "src" / "noise.bin", Noise(300000, 7));
    newName = (dir / "set.zip").string();
    writer = Writer::ZipSplitter;
    auto w = Window();
    std::string shown;
    w->ExecSplit = [&](TfrmSplitArchive& d) {
        d.rbPartTypes[ptOtherSize]->click();
        d.Edit3->setText("100");
        d.rbSizeTypes[stKB]->click();
        shown = d.lblVolumes->text().toStdString();
        d.Button1->click();
        return d.result() == QDialog::Accepted;
    };
    w->actNew->trigger();
    w->WaitForJob();
    EXPECT_TRUE(fs::exists(dir / "set.z01"));
    EXPECT_TRUE(fs::exists(dir / "set.z02"));
    EXPECT_FALSE(fs::exists(dir / "set.z03"));
    EXPECT_EQ(shown, "3");  // the dialog counted the set it made
    Shell("7z t '" + newName + "' >/dev/null");
}

TEST_F(AddFlowTest, StopDuringALargeAddKeepsTheArchiveAndListsTheCancel) {
    const fs::path zip = dir / "big.zip";
    const std::string block = Noise(1 << 20, 1);
    for (int i = 0; i < 6; ++i) Write(dir / "src" / ("part" + std::to_string(i) + ".bin"), block);
    auto w = WindowOnAZipWithANewerB(zip);
    const std::string before = Read(zip);
    // The replace question comes while the add runs; Stop is pressed
    // before it is answered.
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        if (r.text.rfind("REPLACE:", 0) == 0) {
            w->Progress->stopButton()->click();
            return platform::MessageAnswer::Yes;
        }
        return platform::MessageAnswer::Ok;
    });
    w->actAdd->trigger();
    w->WaitForJob();
    EXPECT_EQ(Read(zip), before);
    bool listed = false;
    for (int i = 0; i < w->ErrorMsgs->List()->topLevelItemCount(); ++i)
        listed = listed || w->ErrorMsgs->List()->topLevelItem(i)->text(3) == "25443";
    EXPECT_TRUE(listed);
    EXPECT_TRUE(w->actAdd->isEnabled());
}

// An add while another writer holds the archive (another window, another
// program) waits, and the window says so with Stop at hand; stopped, the
// archive is as it was; let go, the add writes into the archive as it is
// then.
TEST_F(AddFlowTest, AnAddWaitsForAnotherWriterSaysSoAndStopEndsIt) {
    const fs::path zip = dir / "held.zip";
    Shell("zip -q '" + zip.string() + "' b.txt");
    auto w = Window();
    w->DisplayFile(zip.string());
    w->WaitForJob();
    masks = {"alpha.txt"};
    recurse = false;
    const std::string before = Read(zip);
    TArchiveLock other;
    ASSERT_TRUE(other.TryAcquire(zip.string()));
    const QString waiting = QString::fromStdString("Waiting: another window or program is writing held.zip");
    auto waitForTheWait = [&] {
        for (int i = 0; i < 12000 && w->StatusBar1->simpleText() != waiting; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        return w->StatusBar1->simpleText() == waiting;
    };
    for (const bool stop : {true, false}) {
        SCOPED_TRACE(stop ? "stopped" : "let go");
        boxes.clear();
        w->actAdd->trigger();
        ASSERT_TRUE(waitForTheWait()) << w->StatusBar1->simpleText().toStdString();
        EXPECT_TRUE(w->Busy());
        EXPECT_TRUE(w->Progress->stopButton()->isEnabled());
        EXPECT_EQ(Read(zip), before);
        if (stop) {
            const QImage shot = w->grab().toImage();
            EXPECT_FALSE(shot.isNull());
            if (const char* folder = std::getenv("TELVO_TEST_SHOTS"))
                shot.save(QString::fromStdString(std::string(folder) + "/telvozip-add-waiting.png"));
            w->Progress->stopButton()->click();
        } else {
            other.Release();
        }
        w->WaitForJob();
        if (stop) {
            EXPECT_EQ(Read(zip), before);
            bool listed = false;
            for (int i = 0; i < w->ErrorMsgs->List()->topLevelItemCount(); ++i)
                listed = listed || w->ErrorMsgs->List()->topLevelItem(i)->text(3) == "25443";
            EXPECT_TRUE(listed);
        } else {
            EXPECT_TRUE(Boxed("Files added/revised: 1"));
            EXPECT_THAT(UnzipNames(zip), ::testing::UnorderedElementsAre("alpha.txt", "b.txt"));
        }
    }
}

// Each writing command stopped while it waits for another writer: the
// status bar goes back from the wait to what the window shows of the
// archive, its totals, and the archive is as it was.
TEST_F(AddFlowTest, AStopWhileWaitingLeavesTheWaitOffTheStatusBar) {
    const fs::path zip = dir / "held.zip";
    Shell("zip -q '" + zip.string() + "' b.txt alpha.txt");
    masks = {"sub/c.dat"};
    recurse = false;
    const QString waiting = QString::fromStdString("Waiting: another window or program is writing held.zip");
    struct Command {
        const char* What;
        std::function<void(TfrmMain&)> Start;
    };
    const Command commands[] = {
        {"add", [](TfrmMain& w) { w.actAdd->trigger(); }},
        {"delete",
         [](TfrmMain& w) {
             w.ListView1->selectionModel()->select(w.ListView1->Model()->index(0, 0),
                                                   QItemSelectionModel::Select | QItemSelectionModel::Rows);
             w.actDelete->trigger();
         }},
        {"comments",
         [](TfrmMain& w) {
             w.ExecEditComments = [](TfrmEditComments& d) {
                 d.WaitLoaded();
                 d.ScrollBar1->setValue(2);
                 d.Memo1->setPlainText("a comment");
                 d.ScrollBar1->setValue(1);
                 d.accept();
                 return true;
             };
             w.CommentCommand();
         }},
    };
    answer = platform::MessageAnswer::Yes;
    for (const Command& c : commands) {
        SCOPED_TRACE(c.What);
        auto w = Window();
        w->ShowArchiveComment = [](const std::string&) {};
        w->DisplayFile(zip.string());
        w->WaitForJob();
        ASSERT_FALSE(w->StatusBar1->simpleMode());
        const QString files = w->StatusBar1->panelText(1);
        const std::string before = Read(zip);
        TArchiveLock other;
        ASSERT_TRUE(other.TryAcquire(zip.string()));
        c.Start(*w);
        for (int i = 0; i < 12000 && w->StatusBar1->simpleText() != waiting; ++i)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        ASSERT_EQ(w->StatusBar1->simpleText(), waiting);
        w->Progress->stopButton()->click();
        w->WaitForJob();
        EXPECT_FALSE(w->StatusBar1->simpleMode()) << w->StatusBar1->simpleText().toStdString();
        EXPECT_EQ(w->StatusBar1->panelText(1), files);
        if (const char* folder = std::getenv("TELVO_TEST_SHOTS"))
            w->grab().save(QString::fromStdString(std::string(folder) + "/telvozip-" + c.What + "-stopped.png"));
        EXPECT_EQ(Read(zip), before);
    }
}

// The end of the session while an add asks whether to replace an entry:
// the add stops without a box, and the archive is as it was.
TEST_F(AddFlowTest, TheSessionsEndAtTheReplaceQuestionKeepsTheArchive) {
    const fs::path zip = dir / "kept.zip";
    auto w = WindowOnAZipWithANewerB(zip);
    const std::string before = Read(zip);
    SessionEndWatch end(*w, false);
    // The box is the message hook's: the session ends while it is open,
    // and it closes with its No.
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        if (end.ended) {
            end.late << QString::fromStdString(r.text);
        } else if (r.text.rfind("REPLACE:", 0) == 0) {
            end.asked << QString::fromStdString(r.text);
            end.EndNow();
        }
        return r.kind == platform::MessageKind::Confirmation ? platform::MessageAnswer::No
                                                             : platform::MessageAnswer::Ok;
    });
    w->actAdd->trigger();
    ASSERT_TRUE(end.WaitClosed());
    EXPECT_EQ(end.asked.size(), 1);
    EXPECT_TRUE(end.late.isEmpty()) << end.late.join(" | ").toStdString();
    EXPECT_EQ(Read(zip), before);
}

// The disk under a new or changed archive refuses it: a folder that takes
// no file (read-only), or a full disk (the temporary folder lies elsewhere).
struct DiskRefusal {
    const char* name;
    std::function<std::shared_ptr<void>(const std::string& archive)> arm;
    // The box's lines for a writer that builds in the temporary folder, and
    // for the cabinet writer, which builds beside the cabinet.
    std::string reason, cabReason;
};
std::vector<DiskRefusal> DiskRefusals() {
    return {
        {"read-only",
         [](const std::string& archive) {
             telvo::test::FailRenamesOnto(fs::path(archive).filename(), EROFS, 0, 1000);
             return std::shared_ptr<void>(nullptr, [](void*) { telvo::test::DisarmFaults(); });
         },
         std::string("Error updating archive: ") + std::strerror(EROFS),
         std::string("Error writing to file: ") + std::strerror(EROFS)},
        {"full",
         [](const std::string& archive) {
             telvo::test::FailRenamesOnto(fs::path(archive).filename(), EXDEV, 0, 1000);
             auto fault = std::make_shared<telvo::test::WriteFault>(fs::path(archive).parent_path(), ENOSPC);
             return std::shared_ptr<void>(fault.get(), [fault](void*) mutable {
                 fault.reset();
                 telvo::test::DisarmFaults();
             });
         },
         std::string("Disk full\nError updating archive: ") + std::strerror(ENOSPC),
         std::string("Disk full: ") + std::strerror(ENOSPC)},
    };
}

// A new archive that cannot be written ends in a box that says why, and the
// window shows no archive: the one shown before is no longer in view.
TEST_F(AddFlowTest, ANewArchiveThatCannotBeWrittenSaysWhyAndShowsWhatIsOnDisk) {
    Shell("zip -q ../shown.zip b.txt");
    for (const DiskRefusal& refusal : DiskRefusals()) {
        for (const Writer w : {Writer::Zip, Writer::Tar, Writer::Cab}) {
            SCOPED_TRACE(std::string(refusal.name) + ", " + WriterCaption(w));
            writer = w;
            newName = (dir / (std::string("n.") + (w == Writer::Zip ? "zip" : w == Writer::Tar ? "tar" : "cab"))).string();
            auto win = Window();
            win->DisplayFile((dir / "shown.zip").string());
            win->WaitForJob();
            ASSERT_TRUE(win->actExtract->isEnabled());
            boxes.clear();
            {
                const auto fault = refusal.arm(newName);
                win->actNew->trigger();
                win->WaitForJob();
            }
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back(), fs::path(newName).filename().string() + " was not written.\n\n" +
                                        (w == Writer::Cab ? refusal.cabReason : refusal.reason));
            EXPECT_FALSE(fs::exists(newName));
            EXPECT_EQ(win->ArchiveFile(), "");
            EXPECT_EQ(win->windowTitle(), "");
            EXPECT_EQ(win->ListView1->Model()->rowCount(), 0);
            EXPECT_FALSE(win->actExtract->isEnabled());
            EXPECT_FALSE(win->actTest->isEnabled());
            EXPECT_FALSE(win->actViewRun->isEnabled());
            EXPECT_EQ(win->StatusBar1->simpleText(), "");
        }
    }
}

// New over an existing archive moves it to the Trash first; when the new one
// cannot be written, the old one is put back and the box says so.
TEST_F(AddFlowTest, ANewArchiveOverAnOldOneThatCannotBeWrittenPutsTheOldOneBack) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> oldData = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    Shell("zip -q ../keep.zip b.txt");
    const fs::path keep = dir / "keep.zip";
    const std::string before = Read(keep);
    newName = keep.string();
    writer = Writer::Zip;
    auto w = Window();
    const DiskRefusal full = DiskRefusals()[1];
    {
        const auto fault = full.arm(newName);
        // Into the Trash it goes as ever; only the new archive finds the disk full.
        telvo::test::FailRenamesOnto("keep.zip", EXDEV, 1, 1000);
        w->actNew->trigger();
        w->WaitForJob();
    }
    ASSERT_FALSE(boxes.empty());
    EXPECT_EQ(boxes.back(), "keep.zip was not written.\n\n" + full.reason + "\n\n" + kEarlierPutBack);
    EXPECT_EQ(Read(keep), before);
    EXPECT_FALSE(fs::exists(dir / "xdg" / "Trash" / "files" / "keep.zip"));
    EXPECT_FALSE(fs::exists(dir / "xdg" / "Trash" / "info" / "keep.zip.trashinfo"));
    EXPECT_EQ(w->ArchiveFile(), keep.string());
    EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// New over the archive shown, which the Trash cannot take (its folder is
// read-only, the disk under the Trash is full): nothing is written, the box
// says so and why, and the window shows the archive as it is on disk.
TEST_F(AddFlowTest, ANewArchiveOverOneTheTrashCannotTakeSaysWhyAndShowsItAgain) {
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> oldData = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", (dir / "xdg").c_str(), 1);
    const fs::path info = dir / "xdg" / "Trash" / "info";
    fs::create_directories(info);
    fs::permissions(dir / "xdg" / "Trash", fs::perms::owner_all);
    fs::permissions(info, fs::perms::owner_all);
    Shell("zip -q ../keep.zip b.txt");
    const fs::path keep = dir / "keep.zip";
    const std::string before = Read(keep);
    const struct {
        const char* name;
        int err;
        std::function<std::shared_ptr<void>()> arm;
    } refusals[] = {
        {"a read-only folder", EROFS,
         [] {
             telvo::test::FailRenamesOf("keep.zip", EROFS, 0, 1000);
             return std::shared_ptr<void>(nullptr, [](void*) { telvo::test::DisarmFaults(); });
         }},
        {"a full disk", ENOSPC,
         [&] { return std::shared_ptr<void>(std::make_shared<telvo::test::WriteFault>(info.string(), ENOSPC)); }},
    };
    newName = keep.string();
    writer = Writer::Zip;
    for (const auto& refusal : refusals) {
        SCOPED_TRACE(refusal.name);
        auto w = Window();
        w->DisplayFile(keep.string());
        w->WaitForJob();
        ASSERT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
        boxes.clear();
        {
            const auto fault = refusal.arm();
            w->actNew->trigger();
            w->WaitForJob();
        }
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back(), "keep.zip was not written.\n\nUnable to move the earlier archive to the Trash: " +
                                    std::string(std::strerror(refusal.err)) + "\n\n" + kEarlierKept);
        EXPECT_EQ(Read(keep), before);
        EXPECT_TRUE(fs::is_empty(dir / "xdg" / "Trash" / "files"));
        EXPECT_TRUE(fs::is_empty(info));
        // Listed again: the window shows what the file holds.
        EXPECT_EQ(w->ArchiveFile(), keep.string());
        EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
        EXPECT_TRUE(w->actExtract->isEnabled());
    }
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Add and Move that cannot write the archive say why after the count, and a
// move keeps every source.
TEST_F(AddFlowTest, AnAddOrMoveThatCannotBeWrittenSaysWhyAndKeepsTheSources) {
    for (const DiskRefusal& refusal : DiskRefusals()) {
        for (const int sw : {0, 2}) {  // swAdd, swMove
            SCOPED_TRACE(std::string(refusal.name) + (sw ? ", move" : ", add"));
            const fs::path zip = dir / "m.zip";
            fs::remove(zip);
            Shell("zip -q ../m.zip b.txt");
            const std::string before = Read(zip);
            Write(dir / "src" / "mv" / "one.txt", "one");
            Write(dir / "src" / "mv" / "two.bin", Noise(40000, 3));
            masks = {(dir / "src" / "mv" / "*.*").string()};
            prepare = [sw](TfrmAddFiles& d) { d.ComboBox5->setCurrentIndex(sw); };
            auto w = Window();
            w->DisplayFile(zip.string());
            w->WaitForJob();
            boxes.clear();
            {
                const auto fault = refusal.arm(zip.string());
                w->actAdd->trigger();
                w->WaitForJob();
            }
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back(), "Files added/revised: 0\n\nm.zip was not changed.\n\n" + refusal.reason);
            EXPECT_EQ(Read(zip), before);
            EXPECT_TRUE(fs::exists(dir / "src" / "mv" / "one.txt"));
            EXPECT_TRUE(fs::exists(dir / "src" / "mv" / "two.bin"));
            EXPECT_EQ(Names(*w), std::vector<std::string>{"b.txt"});
            EXPECT_EQ(w->StatusBar1->simpleText(), "");
        }
    }
}

// A cabinet is only ever written whole: Add is not offered for one, and asked
// for all the same it says why and leaves the cabinet as it was.
TEST_F(AddFlowTest, AddingToAnOpenCabinetIsRefusedAndKeepsItsFiles) {
    Write(dir / "src" / "medium.bin", Noise(50000, 9));
    Shell("gcab -c -z ../kept.cab medium.bin");
    const fs::path cab = dir / "kept.cab";
    const std::string before = Read(cab);
    auto w = Window();
    w->DisplayFile(cab.string());
    w->WaitForJob();
    ASSERT_EQ(Names(*w), std::vector<std::string>{"medium.bin"});
    EXPECT_FALSE(w->actAdd->isEnabled());
    bool dialogShown = false;
    prepare = [&](TfrmAddFiles&) { dialogShown = true; };
    masks = {"b.txt"};
    boxes.clear();
    w->AddCommand();
    w->WaitForJob();
    EXPECT_FALSE(dialogShown);
    EXPECT_EQ(boxes, std::vector<std::string>{kAddWouldReplace});
    EXPECT_EQ(Read(cab), before);
    EXPECT_EQ(Names(*w), std::vector<std::string>{"medium.bin"});
}

}  // namespace
}  // namespace telvo::zipman
