// New and Add: the writer choice tables, the settings the add dialog gives
// the writer, and the writing run as a job, checked with the Debian peers.

#include <gmock/gmock.h>

#include <algorithm>
#include <cstdlib>
#include <future>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "archive/engine/arckinds.h"
#include "archive/engine/drives.h"
#include "archive/engine/messages.h"
#include "archive/formats/arclister.h"
#include "archive/kinds/zip/zip.h"
#include "archive/manager/addrun.h"
#include "archive/manager/runs.h"
#include "archive/manager/tests/runfixture.h"
#include "platform/hooks.h"
#include "archive/engine/tests/kindtype.h"

namespace telvo::zipman {
namespace {

using namespace arc;

TEST(AddChoice, ANewArchiveNameChoosesItsWriterByExtension) {
    struct Case {
        const char* name;
        Writer last;
        Writer expected;
    } cases[] = {
        {"/tmp/a.LZH", Writer::None, Writer::Lha},
        {"/tmp/a.lzh", Writer::Zip, Writer::Lha},
        {"/tmp/a.lha", Writer::None, Writer::Lha},
        {"/tmp/a.ZIP", Writer::None, Writer::ZipSplitter},
        {"/tmp/a.gz", Writer::None, Writer::GZip},
        {"/tmp/a.bh", Writer::None, Writer::Bh},
        {"/tmp/a.cab", Writer::None, Writer::Cab},
        {"/tmp/a.tar", Writer::None, Writer::Tar},
        {"/tmp/a.jar", Writer::None, Writer::Jar},
        {"/tmp/a.JAR", Writer::ZipSplitter, Writer::Jar},
        // A plain substring search of the upper-case extension: a short
        // one finds the slot it starts.
        {"/tmp/a.Z", Writer::None, Writer::ZipSplitter},
        {"/tmp/a.zi", Writer::None, Writer::ZipSplitter},
        {"/tmp/a.G", Writer::Lha, Writer::GZip},
        {"/tmp/a.l", Writer::None, Writer::Lha},
        {"/tmp/a.t", Writer::None, Writer::Tar},
        {"/tmp/a.", Writer::Cab, Writer::Bh},
        // Found where no writer starts, or not found: the earlier choice,
        // and zip at the first new archive.
        {"/tmp/a.tgz", Writer::Cab, Writer::Cab},
        {"/tmp/a.war", Writer::Jar, Writer::Jar},
        {"/tmp/a.zoo", Writer::Tar, Writer::Tar},
        {"/tmp/a.zoo", Writer::None, Writer::Zip},
        {"/tmp/a.zlib", Writer::Cab, Writer::Cab},
        {"/tmp/a.Zl", Writer::Lha, Writer::Lha},
        {"/tmp/a.H", Writer::Jar, Writer::Jar},
        {"/tmp/a.uue", Writer::Cab, Writer::Cab},
        {"/tmp/a.rar", Writer::None, Writer::Zip},
        {"/tmp/a.rar", Writer::Tar, Writer::Tar},
        {"/tmp/noext", Writer::Jar, Writer::Jar},
        {"/tmp/x.zip/noext", Writer::None, Writer::Zip},
    };
    for (const Case& c : cases) EXPECT_EQ(NewArchiveWriter(c.name, c.last), c.expected) << c.name;
}

TEST(AddChoice, ButtonTagsAndTheWriterOfAnExistingArchive) {
    for (Writer w : DialogWriters()) EXPECT_EQ(WriterOfTag(WriterTag(w)), w) << WriterCaption(w);
    // A tag of no button is zip, not BH.
    for (int tag : {0, 1, 10}) EXPECT_EQ(WriterOfTag(tag), Writer::Zip) << tag;

    struct Case {
        TArcType kind;
        Writer writer;
    } cases[] = {{KindType("TAR"), Writer::Tar},         {KindType("ZIP"), Writer::ZipSplitter}, {KindType("Zip MVol"), Writer::ZipSplitter},
                 {KindType("LZH"), Writer::Lha},         {KindType("GZip"), Writer::GZip},       {KindType("BH"), Writer::Bh},
                 {KindType("RAR"), Writer::None},        {KindType("ZIP SFX"), Writer::None}};
    for (const Case& c : cases) EXPECT_EQ(AddDialogWriter(c.kind), c.writer) << ArcTypeNames[c.kind];

    // What each writer of the dialog makes, the zip splitter plain zips.
    struct Made {
        Writer writer;
        TArcType kind;
    } made[] = {{Writer::ZipSplitter, KindType("ZIP")}, {Writer::Zip, KindType("ZIP")}, {Writer::Jar, KindType("Java JAR")}, {Writer::GZip, KindType("GZip")},
                {Writer::Lha, KindType("LHA")},         {Writer::Cab, KindType("CAB")}, {Writer::None, atNA}};
    for (const Made& m : made) EXPECT_EQ(WriterKind(m.writer), m.kind) << WriterCaption(m.writer);
}

TEST(AddChoice, MethodsAndEncryptionFollowTheWriter) {
    struct Case {
        Writer writer;
        std::vector<TCompressMethod> methods;
        bool encrypt, encryptHeaders;
    } cases[] = {
        {Writer::Zip, {cmStore, cmDeflate}, true, true},
        {Writer::ZipSplitter, {cmStore, cmDeflate}, true, true},
        {Writer::Jar, {cmStore, cmDeflate}, true, false},
        {Writer::Bh, {cmDeflate, cmFuse}, true, false},
        {Writer::Lha, {cmStore, cmFrozen5, cmFrozen6}, false, false},
        {Writer::Cab, {cmStore, cmMsZip, cmQuantum, cmLzx}, false, false},
        {Writer::Tar, {cmTarred, cmTarGzip}, false, false},
        {Writer::GZip, {cmDeflate}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WriterCaption(c.writer));
        EXPECT_EQ(WriterMethods(c.writer), c.methods);
        EXPECT_EQ(WriterCanEncrypt(c.writer), c.encrypt);
        EXPECT_EQ(WriterCanEncryptHeaders(c.writer), c.encryptHeaders);
    }
    EXPECT_STREQ(CompressMethodName(cmFrozen6), "Frozen6");
    EXPECT_STREQ(CompressMethodName(13), "");
}

// The manager's writers store what every packed kind holds but tar files,
// which hold nothing packed and are worth compressing.
TEST(AddChoice, TheManagerStoresThePackedFilesOfEveryKindButTar) {
    const std::set<std::string> expected = {".ACE", ".ARC", ".ARJ", ".BH",  ".CAB", ".ENC", ".GZ", ".HA",
                                            ".JAR", ".LHA", ".LZH", ".PAK", ".PK3", ".PK_", ".RAR", ".TGZ",
                                            ".UUE", ".UU",  ".WAR", ".XXE", ".Z",   ".ZIP", ".ZOO"};
    const std::vector<std::string>& store = StoreOnlyExtensions();
    EXPECT_EQ(std::set<std::string>(store.begin(), store.end()), expected);
    for (const std::string& ext : PackedExtensions())
        EXPECT_EQ(std::count(store.begin(), store.end(), ext), ext == ".TAR" ? 0 : 1) << ext;
}

TEST(AddChoice, SettingsReachTheWriterAsTheDialogMeantThem) {
    AddSettings s;
    s.fileSpec = {"/src/*.*"};
    s.method = cmStore;
    s.compressionMethod = cmInMemory;
    s.encryptHeaders = true;
    s.password = "secret";
    s.encryption = emAES2_256;
    struct Case {
        Writer writer;
        TSwitch sw;
        TSwitch expectedSwitch;
        bool headers;
        TEncryptionMethod encryption;
    } cases[] = {
        {Writer::ZipSplitter, swMove, swMove, true, emAES2_256},
        // A delete left on the writer by an earlier run is no add-dialog choice.
        {Writer::Zip, swDelete, swAdd, true, emAES2_256},
        // Jars stay readable; a tar cannot encrypt at all.
        {Writer::Jar, swRefresh, swRefresh, false, emAES2_256},
        {Writer::Tar, swAdd, swAdd, false, emNone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WriterCaption(c.writer));
        s.writer = c.writer;
        s.sw = c.sw;
        auto w = MakeWriter(c.writer);
        w->Switch = swDelete;
        ApplyAddSettings(*w, s);
        EXPECT_EQ(w->Switch, c.expectedSwitch);
        EXPECT_EQ(w->EncryptHeaders, c.headers);
        EXPECT_EQ(w->EncryptionMethod, c.encryption);
        EXPECT_EQ(w->Password, c.encryption == emNone ? "" : "secret");
        EXPECT_EQ(w->CompressionMethod, cmInMemory);
        EXPECT_EQ(w->StoreFilesOfType, StoreOnlyExtensions());
    }
    // No pass phrase: no encryption, whatever method was left chosen.
    s.writer = Writer::Zip;
    s.password.clear();
    auto w = MakeWriter(Writer::Zip);
    ApplyAddSettings(*w, s);
    EXPECT_EQ(w->EncryptionMethod, emNone);
}

// Reports the job as cancelled once the writer has sent some progress,
// the way Stop arrives in the middle of a run.
class CancelAfterProgress : public platform::JobContext {
public:
    explicit CancelAfterProgress(platform::JobContext& inner) : inner_(inner) {}
    void send(platform::JobNotice notice) override {
        if (platform::visitNotice<std::variant<RunProgress>>(notice, [](const RunProgress&) {})) cancelled_ = true;
        inner_.send(std::move(notice));
    }
    bool put(std::shared_ptr<platform::JobQuestion> question) override { return inner_.put(std::move(question)); }
    bool cancelled() const override { return cancelled_; }
    platform::CancelHook onCancel(std::function<void()> cancel) override { return inner_.onCancel(std::move(cancel)); }

private:
    platform::JobContext& inner_;
    bool cancelled_ = false;
};

class AddRunTest : public RunsTest {
protected:
    AddSettings Settings(Writer writer, const fs::path& archive) {
        AddSettings s;
        s.writer = writer;
        s.archive = archive.string();
        s.isNew = true;
        s.fileSpec = {(dir / "src" / "*.*").string()};
        s.recurseDirs = true;
        s.defaultDir = (dir / "src").string();
        s.method = DefaultsOf(writer, s.archive).method;
        return s;
    }
    void Run(Driver& d, const AddSettings& s) {
        d.Run([s](platform::JobContext& ctx) { RunAdd(s, ctx); });
    }
    const AddEnd* End(const Driver& d) {
        for (const AnyNotice& n : d.notices)
            if (const auto* e = std::get_if<AddEnd>(&n)) return e;
        return nullptr;
    }
};

TEST_F(AddRunTest, AesChoicesWriteRealAes) {
    Write(dir / "src" / "secret.txt", std::string(5000, 's'));
    struct Case {
        TEncryptionMethod method;
        const char* listed;
    } cases[] = {{emAES2_128, "AES-128"}, {emAES2_256, "AES-256"}, {emZIP_v2, "ZipCrypto"}};
    for (const Case& c : cases) {
        const fs::path zip = dir / ("aes" + std::to_string(int(c.method)) + ".zip");
        AddSettings s = Settings(Writer::Zip, zip);
        s.password = "pass phrase";
        s.encryption = c.method;
        Driver d;
        Run(d, s);
        ASSERT_NE(End(d), nullptr);
        EXPECT_EQ(End(d)->count, 1);
        EXPECT_NE(Shell("7z l -slt '" + zip.string() + "'").find(c.listed), std::string::npos) << c.listed;
        Shell("7z t -p'pass phrase' '" + zip.string() + "' >/dev/null");
    }
}

TEST_F(AddRunTest, NewOverAnExistingFileMovesItToTheTrash) {
    const fs::path data = dir / "xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> oldData = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    Write(dir / "src" / "new.txt", "new");
    // Named through a link, the file it leads to goes, and the link stays.
    fs::create_directories(dir / "links");
    fs::create_symlink("../linked.zip", dir / "links" / "linked.zip");
    for (const auto& [name, written] : {std::pair{"old.zip", "old.zip"}, {"links/linked.zip", "linked.zip"}}) {
        SCOPED_TRACE(name);
        const fs::path zip = dir / name, file = dir / written;
        Write(file, "an old file, no archive");
        AddSettings s = Settings(Writer::Zip, zip);
        s.replaceExisting = true;
        Driver d;
        Run(d, s);
        ASSERT_NE(End(d), nullptr);
        EXPECT_FALSE(End(d)->trashFailed);
        EXPECT_EQ(UnzipNames(file), std::vector<std::string>{"new.txt"});
        EXPECT_EQ(Read(data / "Trash" / "files" / file.filename()), "an old file, no archive");
    }
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "linked.zip"));
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

// Passes every notice on, showing each status text to seen on the way.
class WatchStatus : public platform::JobContext {
public:
    WatchStatus(platform::JobContext& inner, std::function<void(const std::string&)> seen)
        : inner_(inner), seen_(std::move(seen)) {}
    void send(platform::JobNotice notice) override {
        platform::visitNotice<std::variant<RunStatus>>(notice, [this](const RunStatus& r) { seen_(r.text); });
        inner_.send(std::move(notice));
    }
    bool put(std::shared_ptr<platform::JobQuestion> question) override { return inner_.put(std::move(question)); }
    bool cancelled() const override { return inner_.cancelled(); }
    platform::CancelHook onCancel(std::function<void()> cancel) override { return inner_.onCancel(std::move(cancel)); }

private:
    platform::JobContext& inner_;
    std::function<void(const std::string&)> seen_;
};

// New chose its name while no archive had it, or chose to replace the one
// that had it; another writer of the suite made or rewrote the archive
// before the run held it, or while the run waited for it. The run decides
// on the archive as it is then: one made meanwhile is asked about as New
// asks (No keeps it byte for byte, to be shown; Yes moves it to the Trash),
// and one rewritten meanwhile is what goes to the Trash; none is added to.
TEST_F(AddRunTest, NewDecidesOnTheArchiveAsItIsOnceItHoldsIt) {
    const fs::path data = dir / "xdg";
    const char* old = std::getenv("XDG_DATA_HOME");
    const std::optional<std::string> oldData = old ? std::optional<std::string>(old) : std::nullopt;
    ::setenv("XDG_DATA_HOME", data.c_str(), 1);
    Write(dir / "src" / "new.txt", "new");
    Write(dir / "other" / "b.txt", "the other writer's");
    const fs::path theirsZip = dir / "other" / "theirs.zip";
    Shell("zip -qj '" + theirsZip.string() + "' '" + (dir / "other" / "b.txt").string() + "'");
    const std::string theirs = Read(theirsZip);
    const fs::path zip = dir / "new.zip";
    struct Case {
        const char* what;
        bool replaceExisting;  // New's choice
        bool whileWaiting;     // else before the run
        bool yes;
    } cases[] = {
        {"made before the run, No", false, false, false},
        {"made before the run, Yes", false, false, true},
        {"made while it waits, No", false, true, false},
        {"made while it waits, Yes", false, true, true},
        {"rewritten while it waits", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(zip);
        fs::remove_all(data / "Trash");
        if (c.replaceExisting) Write(zip, "the archive New was told to replace");
        if (!c.whileWaiting) Write(zip, theirs);
        // The other writer: a thread that holds the archive until told to
        // write it and let go.
        std::promise<void> letGo, holding;
        std::thread other;
        if (c.whileWaiting) {
            other = std::thread([&] {
                TArchiveLock lock;
                lock.Acquire(zip.string(), {}, {});
                holding.set_value();
                letGo.get_future().wait();
                Write(zip, theirs);
            });
            holding.get_future().wait();
        }
        AddSettings s = Settings(Writer::Zip, zip);
        s.replaceExisting = c.replaceExisting;
        Driver d;
        std::vector<std::string> asked;
        d.On<ReplaceQuestion>([&](const ReplaceQuestion& q) {
            asked.push_back(q.text);
            return c.yes;
        });
        bool waited = false, untouchedWhileWaiting = false;
        d.Run([&](platform::JobContext& ctx) {
            WatchStatus watch(ctx, [&](const std::string& text) {
                if (waited || text != ArchiveBusyText(zip.string())) return;
                waited = true;
                untouchedWhileWaiting = fs::exists(zip);
                letGo.set_value();
            });
            RunAdd(s, watch);
        });
        if (other.joinable()) other.join();
        EXPECT_EQ(waited, c.whileWaiting);
        if (c.whileWaiting) {
            EXPECT_EQ(untouchedWhileWaiting, c.replaceExisting);
        }
        EXPECT_EQ(asked, c.replaceExisting ? std::vector<std::string>{}
                                           : std::vector<std::string>{OverwriteArchiveText("new.zip", true)});
        ASSERT_NE(End(d), nullptr);
        EXPECT_EQ(End(d)->kept, !c.yes);
        if (c.yes) {
            EXPECT_EQ(UnzipNames(zip), std::vector<std::string>{"new.txt"});
            EXPECT_EQ(Read(data / "Trash" / "files" / "new.zip"), theirs);
        } else {
            EXPECT_EQ(Read(zip), theirs);
            EXPECT_FALSE(fs::exists(data / "Trash" / "files" / "new.zip"));
        }
    }
    if (oldData)
        ::setenv("XDG_DATA_HOME", oldData->c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(AddRunTest, StopDuringAnAddLeavesTheArchiveAsItWas) {
    Write(dir / "keep.txt", "kept");
    const fs::path zip = dir / "big.zip";
    Shell("zip -q -j '" + zip.string() + "' '" + (dir / "keep.txt").string() + "'");
    const std::string before = Read(zip);
    const std::string block = Noise(1 << 20, 1);
    for (int i = 0; i < 8; ++i) Write(dir / "src" / ("part" + std::to_string(i) + ".bin"), block);
    AddSettings s = Settings(Writer::ZipSplitter, zip);
    s.isNew = false;
    Driver d;
    d.Run([s](platform::JobContext& ctx) {
        CancelAfterProgress cancelling(ctx);
        RunAdd(s, cancelling);
    });
    EXPECT_EQ(Read(zip), before);
    const std::vector<int> errors = d.Errors();
    EXPECT_NE(std::find(errors.begin(), errors.end(), int(msg::UserCanceled)), errors.end());
}

TEST_F(AddRunTest, TheSplitAnswerCutsTheNewArchiveIntoVolumes) {
    Write(dir / "src" / "noise.bin", Noise(400000, 12345));
    const fs::path zip = dir / "set.zip";
    Driver d;
    std::optional<SplitQuestion> asked;
    d.On<SplitQuestion>([&](const SplitQuestion& split) {
        asked = split;
        return SplitReply{ptOtherSize, stKB, 100};
    });
    Run(d, Settings(Writer::ZipSplitter, zip));
    ASSERT_TRUE(asked);
    EXPECT_GT(asked->archiveSize, 400000);
    EXPECT_TRUE(fs::exists(dir / "set.z01"));
    EXPECT_TRUE(fs::exists(dir / "set.z03"));
    Shell("7z t '" + zip.string() + "' >/dev/null");

    // Declining the split dialog cancels the new archive.
    const fs::path none = dir / "none.zip";
    Driver declined;
    Run(declined, Settings(Writer::ZipSplitter, none));
    EXPECT_FALSE(fs::exists(none));
}

TEST_F(AddRunTest, AReplacedEntryIsAskedAboutWithBothSides) {
    Write(dir / "src" / "doc.txt", "first");
    const fs::path zip = dir / "r.zip";
    Shell("zip -q -j '" + zip.string() + "' '" + (dir / "src" / "doc.txt").string() + "'");
    Write(dir / "src" / "doc.txt", "second, longer");
    for (bool replace : {false, true}) {
        Driver d;
        std::string text;
        d.On<ReplaceQuestion>([&](const ReplaceQuestion& r) {
            text = r.text;
            return replace;
        });
        AddSettings s = Settings(Writer::ZipSplitter, zip);
        s.isNew = false;
        s.recurseDirs = false;
        Run(d, s);
        EXPECT_NE(text.find("REPLACE:\n   doc.txt\n   Size: 5\n"), std::string::npos) << text;
        EXPECT_NE(text.find("WITH:\n   "), std::string::npos) << text;
        EXPECT_NE(text.find("Size: 14\n"), std::string::npos) << text;
        EXPECT_EQ(Shell("unzip -p '" + zip.string() + "' doc.txt"), replace ? "second, longer" : "first");
    }
}

// An unreadable drive reaches the window as a question with the text it
// shows; the writer shows no box of its own.
TEST_F(AddRunTest, AnUnreadableDriveIsAskedAsAQuestion) {
    auto fake = std::make_shared<arc::TFakeDriveInfo>();
    fake->Script = [](const std::string&, int call) {
        arc::TDriveFacts f;
        f.InfoReadable = call >= 1;
        f.ErrorText = "Input/output error";
        return f;
    };
    arc::SetDriveInfoProvider(fake);
    std::vector<std::string> boxes;
    platform::setMessageHook([&](const platform::MessageRequest& r) {
        boxes.push_back(r.text);
        return platform::MessageAnswer::Yes;
    });
    for (bool retry : {false, true}) {
        fake->Calls = 0;
        Driver d;
        std::vector<std::string> asked;
        d.On<DriveRetryQuestion>([&](const DriveRetryQuestion& q) {
            asked.push_back(q.text);
            return retry;
        });
        bool readable = false;
        d.Run([&](platform::JobContext& ctx) {
            arc::TZip z;
            WireCommon(z, "tzip", "/media/disk/a.zip", ctx);
            readable = z.DiskManager.CheckFileDrive("/media/disk/a.zip");
        });
        EXPECT_EQ(asked, std::vector<std::string>{"/media/disk/ is not accessible\r\n\r\nInput/output error"});
        EXPECT_EQ(readable, retry);
    }
    platform::setMessageHook(nullptr);
    arc::SetDriveInfoProvider(nullptr);
    EXPECT_TRUE(boxes.empty());
}

// The tar and LHA writers as TelvoZip runs them store a name as typed:
// GNU tar, bsdtar and lhasa give it back so.
TEST_F(AddRunTest, TarAndLhaNamesReachOtherToolsAsTyped) {
    const std::string name = "Zürich é.txt";
    Write(dir / "src" / name, "z");
    struct Case {
        Writer writer;
        const char* archive;
        std::vector<std::string> listers;  // commands that list it, one name a line
        const char* extractor;
    } cases[] = {
        {Writer::Tar, "n.tar", {"tar -tf", "bsdtar -tf"}, "tar -xf"},
        {Writer::Lha, "n.lzh", {"bsdtar -tf"}, "lhasa xq"},
    };
    const auto have = [](const std::string& command) {
        const std::string tool = command.substr(0, command.find(' '));
        return std::system(("command -v " + tool + " >/dev/null 2>&1").c_str()) == 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.archive);
        const std::string archive = (dir / c.archive).string();
        Driver d;
        Run(d, Settings(c.writer, archive));
        ASSERT_NE(End(d), nullptr);
        ASSERT_EQ(End(d)->count, 1);
        for (const std::string& list : c.listers) {
            if (have(list)) {
                EXPECT_EQ(Shell("LC_ALL=C.UTF-8 " + list + " '" + archive + "'"), name + "\n") << list;
            }
        }
        if (!have(c.extractor)) continue;
        const fs::path out = dir / (std::string("x-") + c.archive);
        fs::create_directories(out);
        Shell("cd '" + out.string() + "' && LC_ALL=C.UTF-8 " + c.extractor + " '" + archive + "'");
        EXPECT_EQ(Read(out / name), "z");
    }
}

// gZip writes a file per source into the default folder. A source whose
// file another source of this run wrote, or one the user keeps, is not
// written, and the end says so by its stored name; only the existing file
// is asked about.
TEST_F(AddRunTest, GzipTellsWhichSourcesItDidNotWriteAndWhy) {
    const std::map<std::string, std::string> texts = {{"a.txt", "top"}, {"sub/a.txt", "nested"}, {"b.txt", "bee"}};
    for (const auto& [name, text] : texts) Write(dir / "src" / name, text);
    AddSettings s = Settings(Writer::GZip, dir / "x.gz");
    s.defaultDir = (dir / "out").string();
    for (const FileExistsReply reply : {FileExistsReply::Skip, FileExistsReply::Overwrite}) {
        SCOPED_TRACE(reply == FileExistsReply::Skip ? "kept" : "overwritten");
        fs::remove(dir / "out" / "a.gz");
        Write(dir / "out" / "b.gz", "old");
        Driver d;
        d.On<FileExistsQuestion>([&](const FileExistsQuestion&) { return reply; });
        Run(d, s);
        ASSERT_NE(End(d), nullptr);
        const std::vector<FileExistsQuestion> asked = d.Asked<FileExistsQuestion>();
        ASSERT_EQ(asked.size(), 1u);
        EXPECT_EQ(asked[0].fileName, (dir / "out" / "b.gz").string());
        const std::string a = Shell("gzip -dc ../out/a.gz");
        ASSERT_TRUE(a == "top" || a == "nested") << a;
        const std::string written = a == "top" ? "a.txt" : "sub/a.txt";
        const std::string refused = a == "top" ? "sub/a.txt" : "a.txt";
        std::vector<std::string> expected = {refused + ": Error creating file (a.gz was written from " + written +
                                             " earlier in this run)"};
        if (reply == FileExistsReply::Skip) {
            EXPECT_EQ(Read(dir / "out" / "b.gz"), "old");
            expected.push_back("b.txt: b.gz already exists and was kept");
        } else {
            EXPECT_EQ(Shell("gzip -dc ../out/b.gz"), "bee");
        }
        EXPECT_EQ(End(d)->count, reply == FileExistsReply::Skip ? 1 : 2);
        EXPECT_THAT(End(d)->notWritten, ::testing::UnorderedElementsAreArray(expected));
        EXPECT_EQ(FilesCompressedText(End(d)->count, End(d)->notWritten).rfind(
                      "Files Compressed: " + std::to_string(End(d)->count) + "\n\nNot written: " +
                          std::to_string(expected.size()) + "\n",
                      0),
                  0u);
    }
}

// A file chosen in the add dialog that is gone by the time the run scans
// is not passed over without a word: the end lists it as not written.
TEST_F(AddRunTest, AChosenFileThatIsGoneIsSaidToBeNotWritten) {
    for (const Writer writer : {Writer::Zip, Writer::Jar, Writer::Tar, Writer::Lha, Writer::Bh, Writer::Cab,
                                Writer::GZip}) {
        SCOPED_TRACE(WriterCaption(writer));
        Write(dir / "src" / "a.txt", "here");
        fs::remove(dir / "src" / "b.txt");
        AddSettings s = Settings(writer, dir / "new");
        s.archive = DefaultsOf(writer, (dir / "new").string()).archive;
        s.fileSpec = {(dir / "src" / "a.txt").string(), (dir / "src" / "b.txt").string()};
        s.defaultDir = (dir / "out").string();
        fs::create_directories(dir / "out");
        Driver d;
        Run(d, s);
        ASSERT_NE(End(d), nullptr);
        EXPECT_EQ(End(d)->count, 1);
        const std::string gone = (dir / "src" / "b.txt").string() + ": File not found";
        EXPECT_THAT(End(d)->notWritten, ::testing::ElementsAre(gone));
        EXPECT_EQ(FilesCompressedText(End(d)->count, End(d)->notWritten), "Files Compressed: 1\n\nNot written: 1\n" + gone);
        fs::remove_all(dir / "out");
        if (writer != Writer::GZip) fs::remove(s.archive);
    }
}

// A file the kind cannot hold for its size (4 GiB into a cabinet, an LHA or
// a BH archive; a sparse file here) is named at the end with the reason,
// beside the count; a cabinet that none of its files fit is not written,
// and the end says which files and why.
TEST_F(AddRunTest, AFileTooLargeForTheKindIsSaidToBeNotWritten) {
    const fs::path big = dir / "src" / "big.bin";
    {
        std::ofstream(big, std::ios::binary).put('x');
        fs::resize_file(big, (uint64_t(1) << 32) + 1);
    }
    Write(dir / "src" / "a.txt", "small");
    struct Case {
        Writer writer;
        bool alone;  // the large file is the only one chosen
        const char* why;
    } cases[] = {
        {Writer::Cab, false, "Files larger than 2,147,450,880 bytes cannot be stored in a cabinet"},
        {Writer::Cab, true, "Files larger than 2,147,450,880 bytes cannot be stored in a cabinet"},
        {Writer::Lha, false, "Files of 4 GiB or more cannot be stored in this archive type"},
        {Writer::Bh, false, "Files of 4 GiB or more cannot be stored in this archive type"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(WriterCaption(c.writer)) + (c.alone ? ", alone" : ""));
        AddSettings s = Settings(c.writer, dir / "new");
        s.archive = DefaultsOf(c.writer, (dir / "new").string()).archive;
        s.fileSpec = {big.string()};
        if (!c.alone) s.fileSpec.push_back((dir / "src" / "a.txt").string());
        Driver d;
        Run(d, s);
        ASSERT_NE(End(d), nullptr);
        const std::string line =
            big.string() + ": Invalid or unsupported archive type for this operation (" + c.why + ")";
        EXPECT_EQ(End(d)->count, c.alone ? 0 : 1);
        EXPECT_THAT(End(d)->notWritten, ::testing::ElementsAre(line));
        EXPECT_EQ(FilesCompressedText(End(d)->count, End(d)->notWritten),
                  "Files Compressed: " + std::string(c.alone ? "0" : "1") + "\n\nNot written: 1\n" + line);
        EXPECT_EQ(fs::exists(s.archive), !c.alone);
        fs::remove(s.archive);
    }
}

// BH names are in the DOS code page: a name it cannot hold is not stored
// as "?" in place of its letters (three names would become one), but left
// out, and the end of New and of Add says which and why.
TEST_F(AddRunTest, BhLeavesOutNamesItsCodePageCannotHoldAndSaysWhich) {
    const std::vector<std::string> refused = {"日本.txt", "中文.txt", "ΑΒ.txt", "Zürich €.txt"};
    for (const std::string& name : refused) Write(dir / "src" / name, name);
    Write(dir / "src" / "Zürich.txt", "z");
    const std::string why = ": Invalid file name (Name has characters the DOS code page (437) cannot hold)";
    std::vector<std::string> expected;
    for (const std::string& name : refused) expected.push_back(name + why);
    AddSettings s = Settings(Writer::Bh, dir / "clash.bh");
    Driver d;
    Run(d, s);
    ASSERT_NE(End(d), nullptr);
    EXPECT_EQ(End(d)->count, 1);
    EXPECT_THAT(End(d)->notWritten, ::testing::UnorderedElementsAreArray(expected));
    EXPECT_EQ(FilesCompressedText(End(d)->count, End(d)->notWritten).rfind("Files Compressed: 1\n\nNot written: 4\n", 0),
              0u);
    std::vector<std::string> listed;
    TArcLister lister;
    lister.SetArchiveFile((dir / "clash.bh").string());
    lister.OnRead = [&](int64_t, int) { listed.push_back(lister.Current().FileName); };
    lister.Activate();
    EXPECT_THAT(listed, ::testing::ElementsAre("Zürich.txt"));
    // Added to the archive, they are left out again and the end says so.
    s.isNew = false;
    s.fileSpec = {(dir / "src" / "日本.txt").string()};
    Driver again;
    Run(again, s);
    ASSERT_NE(End(again), nullptr);
    EXPECT_EQ(End(again)->count, 0);
    EXPECT_THAT(End(again)->notWritten, ::testing::ElementsAre("日本.txt" + why));
    EXPECT_EQ(FilesAddedText(End(again)->count, End(again)->notWritten),
              "Files added/revised: 0\n\nNot written: 1\n日本.txt" + why);
}

// A Linux file name that is no UTF-8 reaches a zip as its bytes, without
// the UTF-8 mark: python's zipfile reads the archive, after New and after
// Add, and the list gives the same bytes back.
TEST_F(AddRunTest, ZipNamesThatAreNoUtf8AreStoredAsTheirBytes) {
    const std::string raw = "bad\xFF\xFE.txt", utf8 = "Grüße.txt", more = "caf\xE9.txt";
    Write(dir / "src" / raw, "r");
    Write(dir / "src" / utf8, "u");
    const fs::path zip = dir / "raw.zip";
    const std::string python = "/usr/bin/python3 -c 'import sys, zipfile\n"
                               "z = zipfile.ZipFile(sys.argv[1])\n"
                               "assert z.testzip() is None\n"
                               "for i in sorted(z.infolist(), key=lambda i: i.orig_filename):\n"
                               "    print(i.orig_filename.encode(\"utf-8\" if i.flag_bits & 0x800 else \"cp437\").hex())' '" +
                               zip.string() + "'";
    const auto hex = [](const std::vector<std::string>& names) {
        std::string out;
        for (const std::string& n : names) {
            for (unsigned char c : n) {
                static const char kDigits[] = "0123456789abcdef";
                out += kDigits[c >> 4];
                out += kDigits[c & 15];
            }
            out += '\n';
        }
        return out;
    };
    const auto listed = [&] {
        std::vector<std::string> names;
        TArcLister lister;
        lister.SetArchiveFile(zip.string());
        lister.OnRead = [&](int64_t, int) { names.push_back(lister.Current().FileName); };
        lister.Activate();
        return names;
    };
    AddSettings s = Settings(Writer::Zip, zip);
    Driver d;
    Run(d, s);
    ASSERT_NE(End(d), nullptr);
    EXPECT_EQ(End(d)->count, 2);
    EXPECT_EQ(Shell(python), hex({utf8, raw}));
    EXPECT_THAT(listed(), ::testing::UnorderedElementsAre(raw, utf8));
    Write(dir / "src" / more, "m");
    s.isNew = false;
    s.fileSpec = {(dir / "src" / more).string()};
    Driver again;
    Run(again, s);
    ASSERT_NE(End(again), nullptr);
    EXPECT_EQ(End(again)->count, 1);
    EXPECT_EQ(Shell(python), hex({utf8, raw, more}));
    EXPECT_THAT(listed(), ::testing::UnorderedElementsAre(raw, utf8, more));
}

TEST(AddChoice, TheCompressedCountListsTenFilesNotWrittenAndCountsTheRest) {
    EXPECT_EQ(FilesCompressedText(3, {}), "Files Compressed: 3");
    std::vector<std::string> lines;
    for (int i = 1; i <= 12; ++i) lines.push_back("f" + std::to_string(i) + ".txt: kept");
    const std::string text = FilesCompressedText(0, lines);
    EXPECT_EQ(text.rfind("Files Compressed: 0\n\nNot written: 12\nf1.txt: kept\n", 0), 0u);
    EXPECT_NE(text.find("\nf10.txt: kept\n... and 2 more"), std::string::npos) << text;
    EXPECT_EQ(text.find("f11.txt"), std::string::npos);
}

TEST_F(AddRunTest, MoveIntoAZipRemovesTheSourcesOnceTheirEntriesAreWritten) {
    Write(dir / "src" / "one.txt", "first file");
    Write(dir / "src" / "two.txt", std::string(2000, 't'));
    const fs::path zip = dir / "moved.zip";
    AddSettings s = Settings(Writer::ZipSplitter, zip);
    s.sw = swMove;
    s.recurseDirs = false;
    Driver d;
    Run(d, s);
    EXPECT_EQ(End(d)->count, 2);
    EXPECT_FALSE(fs::exists(dir / "src" / "one.txt"));
    EXPECT_FALSE(fs::exists(dir / "src" / "two.txt"));
    EXPECT_EQ(Shell("unzip -p '" + zip.string() + "' one.txt"), "first file");
    Shell("unzip -tq '" + zip.string() + "'");
}

}  // namespace
}  // namespace telvo::zipman
