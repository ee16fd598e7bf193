/*
 * Tests the skin loader: reading the stored skin index from telvo.ini under a temporary
 * XDG_DATA_HOME, loading the matching skin from the skin container in the program folder, and the
 * content colour that follows, plus two folder helpers. The fixture points XDG_DATA_HOME and the
 * program folder into a temporary directory and routes every message through the hook into boxes_
 * or asides_. It clears the skin controller and the stored setting at both ends. Expected colours
 * are read from the shipped container, so the tests compare against the same data the loader
 * reads.
 */
#include "platform/ui/funcsskin.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/folders.h"
#include "platform/hooks.h"
#include "platform/ui/skins.h"

namespace telvo::skinloader {
namespace {

QApplication* ensureApp() {
    // An application that already exists is reused, so several test files can share one.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
    // argc and argv are static because QApplication keeps referring to them for its whole life.
    static int argc = 1;
    static char name[] = "skinloader_tests";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
}

const QString kShipped = QDir::cleanPath(QString(TELVO_TEST_DATA_DIR) + "/../../../../resources/myskins.skinres");

// EXPECT rather than ASSERT because the function returns a value; if the open fails, the test
// fails and gets empty data.
QByteArray shipped() {
    QFile f(kShipped);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

QColor shippedContent(int index) {
    // Both results are dereferenced directly, so index must name a skin that the shipped container
    // holds.
    return *ui::parseSkin(shipped(), ui::kSkins[static_cast<size_t>(index)].name)->color("ContentColor");
}

class SkinLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        ensureApp();
        ui::skinController().clear();
        ResetSkinSetting();
        ASSERT_TRUE(dir_.isValid());
        QDir(dir_.path()).mkpath("data/Telvo");
        QDir(dir_.path()).mkpath("program");
        // The old value is saved so TearDown can restore it; nullopt means it was unset and is
        // unset again.
        oldXdg_ = std::getenv("XDG_DATA_HOME") ? std::optional<std::string>(std::getenv("XDG_DATA_HOME")) : std::nullopt;
        setenv("XDG_DATA_HOME", (dir_.path() + "/data").toUtf8().constData(), 1);
        platform::SetProgramFolder((dir_.path() + "/program").toStdString());
        // The flag decides which list receives the text; answering Ok means no message ever waits
        // for input.
        platform::setMessageHook([this](const platform::MessageRequest& r) {
            (r.aside ? asides_ : boxes_).push_back(r.text);
            return platform::MessageAnswer::Ok;
        });
    }
    void TearDown() override {
        platform::setMessageHook({});
        platform::SetProgramFolder("");
        if (oldXdg_) setenv("XDG_DATA_HOME", oldXdg_->c_str(), 1); else unsetenv("XDG_DATA_HOME");
        ui::skinController().clear();
        ResetSkinSetting();
    }
    void writeFile(const QString& relative, const QByteArray& data) {
        QFile f(dir_.filePath(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    QTemporaryDir dir_;
    std::optional<std::string> oldXdg_;
    std::vector<std::string> boxes_;
    std::vector<std::string> asides_;  // told beside the windows, without waiting
};

TEST_F(SkinLoaderTest, StoredSettingChoosesTheSkin) {
    QByteArray withoutLilian = shipped();
    const qsizetype at = withoutLilian.indexOf("[MySkin_Lilian1]");
    // Cuts the skin's section from its header through the newline before the next "[", leaving the
    // other sections whole.
    withoutLilian.remove(at, withoutLilian.indexOf("\n[", at) + 1 - at);
    enum Container { Shipped, Missing, LacksLilian };
    struct Case {
        const char* what;
        std::optional<QByteArray> ini;  // nullopt: no telvo.ini
        Container container;
        int preloaded;                  // a skin the program holds already, -1 none
        int index;
        const char* loaded;             // user skin afterwards, nullptr none
        // The cases show that a non-numeric value and a value too large for 32 bits fall back to
        // the same index and skin as having no ini; 25 and -1 are kept as the index but load
        // nothing; section and key names match in any case.
        int contentFrom;                // skin whose colour is the content colour, -1 palette
    } cases[] = {
        {"no ini", std::nullopt, Shipped, -1, 6, "MySkin_Lilian1", 6},
        {"no section", QByteArray("[Colors]\r\nFontColor=0\r\n"), Shipped, -1, 6, "MySkin_Lilian1", 6},
        {"24", QByteArray("[Skins]\r\nCurrentSkin=24\r\n"), Shipped, -1, 24, "MySkin_Pumpkin1", 24},
        {"0", QByteArray("[skins]\r\ncurrentskin=0\r\n"), Shipped, -1, 0, "MySkin_Black1", 0},
        {"23 with its blank", QByteArray("[Skins]\r\nCurrentSkin=23\r\n"), Shipped, -1, 23, "MySkin_Dark Side1", 23},
        {"25", QByteArray("[Skins]\r\nCurrentSkin=25\r\n"), Shipped, -1, 25, nullptr, -1},
        {"-1", QByteArray("[Skins]\r\nCurrentSkin=-1\r\n"), Shipped, -1, -1, nullptr, -1},
        {"abc", QByteArray("[Skins]\r\nCurrentSkin=abc\r\n"), Shipped, -1, 6, "MySkin_Lilian1", 6},
        {"beyond 32 bits", QByteArray("[Skins]\r\nCurrentSkin=4294967302\r\n"), Shipped, -1, 6, "MySkin_Lilian1", 6},
        {"missing container", QByteArray("[Skins]\r\nCurrentSkin=3\r\n"), Missing, -1, 3, nullptr, -1},
        {"name the container lacks", std::nullopt, LacksLilian, -1, 6, nullptr, -1},
        {"25 keeps the held skin", QByteArray("[Skins]\r\nCurrentSkin=25\r\n"), Shipped, 0, 25, "MySkin_Black1", 0},
        {"missing container keeps the held skin", std::nullopt, Missing, 24, 6, "MySkin_Pumpkin1", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // SetUp and TearDown are called by hand around each case, so every case starts with a
        // cleared controller and setting and its own files; the framework still runs them once
        // around the whole test.
        SetUp();
        if (c.ini) writeFile("data/Telvo/telvo.ini", *c.ini);
        if (c.container == Shipped) writeFile("program/myskins.skinres", shipped());
        if (c.container == LacksLilian) writeFile("program/myskins.skinres", withoutLilian);
        if (c.preloaded >= 0) {
            // Loads a skin first, to show that a setting which loads nothing keeps the skin
            // already held.
            ASSERT_TRUE(ui::skinController().loadSkin(kShipped, ui::kSkins[static_cast<size_t>(c.preloaded)].name));
        }
        // The palette colour is read before loading, for the cases where no skin is loaded and the
        // content colour stays unskinned.
        const QColor unskinned = QApplication::palette().color(QPalette::Window);

        LoadSkinSetting();

        EXPECT_EQ(SkinIndex(), c.index);
        if (c.loaded) {
            ASSERT_TRUE(ui::skinController().hasUserSkin());
            EXPECT_EQ(ui::skinController().userSkin()->name, c.loaded);
        } else {
            EXPECT_FALSE(ui::skinController().hasUserSkin());
        }
        EXPECT_EQ(ContentColor(), c.contentFrom >= 0 ? shippedContent(c.contentFrom) : unskinned);
        // None of the cases may raise a message box or an aside.
        EXPECT_TRUE(boxes_.empty());
        EXPECT_TRUE(asides_.empty());
        TearDown();
        // Removing the files stops one case's ini or container from leaking into the next.
        QFile::remove(dir_.filePath("data/Telvo/telvo.ini"));
        QFile::remove(dir_.filePath("program/myskins.skinres"));
    }
}

TEST_F(SkinLoaderTest, SettingIsOnlyRead) {
    writeFile("data/Telvo/telvo.ini", "[Skins]\r\nCurrentSkin=abc\r\n");
    writeFile("program/myskins.skinres", shipped());
    LoadSkinSetting();
    QFile f(dir_.filePath("data/Telvo/telvo.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    // Loading must leave the ini byte for byte as written, even when its value cannot be read as a
    // number.
    EXPECT_EQ(f.readAll(), QByteArray("[Skins]\r\nCurrentSkin=abc\r\n"));
}

// A pipe where telvo.ini belongs is passed over at once, with a notice
// that waits for no answer, and the default skin loads; the pipe stays. The
// watchdog only frees a read that waits on the pipe, so that a fault fails
// rather than hangs.
TEST_F(SkinLoaderTest, APipeAtTheSettingIsPassedOverAtOnce) {
    writeFile("program/myskins.skinres", shipped());
    const std::string ini = (dir_.path() + "/data/Telvo/telvo.ini").toStdString();
    // The FIFO sits where telvo.ini is expected.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
    std::mutex m;
    std::condition_variable cv;
    bool done = false, freed = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        // Returns quietly once the load has finished; only after 30 seconds without it does the
        // watchdog act.
        if (cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; })) return;
        // A non-blocking open for writing succeeds only while a reader has the FIFO open; opening
        // and closing it ends that reader's wait, and freed records that someone was waiting.
        const int fd = ::open(ini.c_str(), O_WRONLY | O_NONBLOCK);
        freed = fd >= 0;
        if (fd >= 0) ::close(fd);
    });
    LoadSkinSetting();
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    EXPECT_FALSE(freed) << "the start waited on the pipe";
    EXPECT_EQ(SkinIndex(), ui::kDefaultSkinIndex);
    ASSERT_TRUE(ui::skinController().hasUserSkin());
    EXPECT_EQ(ui::skinController().userSkin()->name, "MySkin_Lilian1");
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(asides_, std::vector<std::string>{"Could not open " + ini +
                                                "\r\nIt is not a regular file: the skin setting in it was passed over."});
    struct stat st {};
    ASSERT_EQ(::stat(ini.c_str(), &st), 0);
    // The loader left the FIFO in place and did not replace it with a file.
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(SkinLoaderTest, ContentColorBeforeAnySkinIsTheWindowColour) {
    // Before any skin loads, the index is 0 and the content colour is the palette's window colour.
    EXPECT_EQ(SkinIndex(), 0);
    EXPECT_EQ(ContentColor(), QApplication::palette().color(QPalette::Window));
    EXPECT_NE(ContentColor(), QColor(Qt::black));
}

TEST(IncludeBackslash, TrimsAndEndsInOneDelimiter) {
    // Surrounding spaces, tabs, CRs and LFs are trimmed and exactly one "/" ends the path; blank
    // input stays empty and "/" stays "/".
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {"   ", ""},
        {"\t\r\n", ""},
        {"/home/ann", "/home/ann/"},
        {"/home/ann/", "/home/ann/"},
        {"  /home/ann  ", "/home/ann/"},
        {"\t/home/ann/\r\n", "/home/ann/"},
        {"/my files/", "/my files/"},
        {"/", "/"},
        {"data", "data/"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(IncludeBackslash(in), out) << '"' << in << '"';
}

TEST(GetSpecialFolder, AppDataOrTheNotFoundText) {
    EXPECT_EQ(GetAppDataFolder(), platform::AppDataFolder());
    // For an id the function does not map, it returns the not-found text.
    EXPECT_EQ(GetSpecialFolder(0x7fff), kNoFolderFound);
}

}  // namespace
}  // namespace telvo::skinloader
