/*
 * Tests the shared icon list and its image-list objects under one QApplication, which a global
 * gtest environment creates. The cases check that indexes depend only on a name's kind, never
 * move, and never lead to a null icon. They also check that the kind comes from the name rather
 * than the file on disk. Finally, attaching, freeing and destroying owners must leave the shared
 * list intact and the view with no stale list.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QWidget>

#include <memory>
#include <set>

#include "archive/engine/ui/sysimages.h"

using namespace telvo::arc;

namespace {
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // Static because QApplication keeps referring to argc and argv for its whole life.
        static int argc = 1;
        static char name[] = "archive_engine_ui_tests";
        static char* argv[] = {name, nullptr};
        app_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { app_.reset(); }

private:
    std::unique_ptr<QApplication> app_;
};
// Registered during static initialisation, so the QApplication exists before the first test runs
// and is destroyed after the last.
const auto* const kQt = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Counts TImageList objects among all descendants of owner, since findChildren searches
// recursively by default.
int ImageListsOwnedBy(const QObject& owner) {
    int n = 0;
    for (QObject* child : owner.findChildren<QObject*>())
        if (dynamic_cast<TImageList*>(child)) ++n;
    return n;
}
}  // namespace

TEST(SysImages, SameKindSameIndexAndStable) {
    const int txt = GetFileIconIndex("notes.txt");
    const struct {
        const char* name;
    } same[] = {{"other.txt"}, {"/no/such/folder/readme.txt"}, {"dir\\sub\\LOG.TXT"}, {"a.b.txt"}};
    for (const auto& c : same) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetFileIconIndex(c.name), txt);
    }
    const int count = SysImageCount();
    GetFileIconIndex("picture.png");
    GetFileIconIndex("archive.zip");
    // Adding two kinds after 'notes.txt' was indexed must not move its index, because the list
    // only grows.
    EXPECT_EQ(GetFileIconIndex("notes.txt"), txt);  // earlier indexes keep their place
    // Equal cache keys show that the same icon is handed back, not merely one that looks alike.
    EXPECT_EQ(SysImageIcon(txt).cacheKey(), SysImageIcon(GetFileIconIndex("x.txt")).cacheKey());
    EXPECT_LE(count, SysImageCount());
}

TEST(SysImages, DifferentKindsDifferentIndexesNoNullIcons) {
    const char* names[] = {"a.txt", "b.png", "c.zip", "d.pdf", "no_extension", "folder/", "win\\folder\\"};
    std::set<int> seen;
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const int index = GetFileIconIndex(name);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, SysImageCount());
        EXPECT_FALSE(SysImageIcon(index).isNull());
        seen.insert(index);
    }
    // Seven names give six indexes, because 'folder/' and 'win\\folder\\' both map to the
    // directory kind.
    EXPECT_EQ(seen.size(), std::size(names) - 1);  // the two folder spellings share one icon
    EXPECT_EQ(GetFileIconIndex("folder/"), GetFileIconIndex("win\\folder\\"));
    EXPECT_TRUE(SysImageIcon(-1).isNull());
    EXPECT_TRUE(SysImageIcon(SysImageCount()).isNull());
}

// The name decides, never the file: contents and real folders are ignored.
TEST(SysImages, KindComesFromTheNameOnly) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QFile png(dir.filePath("really_a_picture.txt"));
    ASSERT_TRUE(png.open(QIODevice::WriteOnly));
    png.write("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    png.close();
    ASSERT_TRUE(QDir(dir.path()).mkdir("folder.txt"));
    const int txt = GetFileIconIndex("plain.txt");
    // The file's bytes are never read, so it gets the .txt index whatever it holds. A real
    // directory named without a trailing separator also counts as a .txt file.
    EXPECT_EQ(GetFileIconIndex(png.fileName().toStdString()), txt);
    EXPECT_EQ(GetFileIconIndex(dir.filePath("folder.txt").toStdString()), txt);
    // Only the trailing separator turns the same path into a folder.
    EXPECT_NE(GetFileIconIndex(dir.filePath("folder.txt").toStdString() + "/"), txt);
}

TEST(SysImages, AttachAndFreeLeaveTheSharedListIntact) {
    QWidget form;
    auto* view = new QListView(&form);
    const int txt = GetFileIconIndex("a.txt");
    const int zip = GetFileIconIndex("a.zip");
    const int count = SysImageCount();

    AttachSysImageLists(&form, view);
    TImageList* large = LargeImages(view);
    TImageList* small = SmallImages(view);
    ASSERT_NE(large, nullptr);
    ASSERT_NE(small, nullptr);
    // When a form is given, the form owns the lists, not the view.
    EXPECT_EQ(large->parent(), &form);  // owned by the form, not the view
    EXPECT_EQ(large->IconSize(), kLargeIconSize);
    EXPECT_EQ(small->IconSize(), kSmallIconSize);
    EXPECT_TRUE(large->ShareImages());
    EXPECT_EQ(large->Count(), count);
    EXPECT_EQ(small->Icon(zip).cacheKey(), SysImageIcon(zip).cacheKey());
    EXPECT_EQ(small->Pixmap(txt).size(), QSize(kSmallIconSize, kSmallIconSize));
    EXPECT_EQ(large->Pixmap(txt).size(), QSize(kLargeIconSize, kLargeIconSize));
    // count is one past the last index, so the pixmap is null.
    EXPECT_TRUE(small->Pixmap(count).isNull());
    EXPECT_EQ(view->iconSize(), QSize(kSmallIconSize, kSmallIconSize));

    // Attaching again replaces the two objects rather than piling them up.
    AttachSysImageLists(&form, view);
    // Two, not four: the second attach freed the first pair.
    EXPECT_EQ(ImageListsOwnedBy(form), 2);

    FreeSysImageLists(view);
    EXPECT_EQ(LargeImages(view), nullptr);
    EXPECT_EQ(SmallImages(view), nullptr);
    EXPECT_EQ(ImageListsOwnedBy(form), 0);
    // Freeing the lists leaves the shared icons and their indexes untouched.
    EXPECT_EQ(SysImageCount(), count);
    EXPECT_FALSE(SysImageIcon(txt).isNull());
    EXPECT_EQ(GetFileIconIndex("b.zip"), zip);
    FreeSysImageLists(view);  // nothing attached: harmless
}

TEST(SysImages, ListsGoneWithTheirOwnerLeaveNoDanglingView) {
    QListView view;
    {
        QWidget form;
        AttachSysImageLists(&form, &view);
        ASSERT_NE(SmallImages(&view), nullptr);
    }
    // Destroying the form deleted both lists, and their destructors cleared the view's properties.
    EXPECT_EQ(LargeImages(&view), nullptr);
    EXPECT_EQ(SmallImages(&view), nullptr);
    FreeSysImageLists(&view);

    // Without an owner form the view itself holds them.
    AttachSysImageLists(nullptr, &view);
    ASSERT_NE(LargeImages(&view), nullptr);
    // With a null owner, the view becomes the lists' parent.
    EXPECT_EQ(LargeImages(&view)->parent(), &view);
}
