/*
 * Tests how skins load and what they change, using the single controller returned by
 * skinController(). That controller is cleared before and after each test so that no test sees a
 * skin loaded by another. The tests cover several points: the names in the shipped container
 * follow kSkins, and every skin loads with readable palette pairs. A loaded skin restyles the
 * application but not widgets passed to markUnskinned, and a malformed container is refused while
 * the current skin and palette stay as they were. readableOn and readableIcon shade only what
 * would not read on its background.
 */
#include "platform/ui/skins.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QTemporaryDir>
#include <QWidget>

#include "ui_test_app.h"

namespace telvo::ui {
namespace {

// Records a non-fatal failure that names the path when the file cannot be opened, so the test goes
// on with whatever bytes come back instead of stopping here.
QByteArray readAll(const QString& path) {
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
    return f.readAll();
}

class SkinsTest : public ::testing::Test {
protected:
    // The QApplication must exist before the controller touches application palettes or styles.
    void SetUp() override {
        test::ensureApp();
        skinController().clear();
    }
    void TearDown() override { skinController().clear(); }

    // WriteOnly truncates, so cases that reuse one name, such as "bad.skinres", each start from an
    // empty file.
    QString write(const char* name, const QByteArray& data) {
        const QString path = dir_.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    // Each test gets its own temporary directory, which is removed when the fixture is destroyed.
    QTemporaryDir dir_;
};

// The other tests pick skins by index (6 as the baseline, 23 and 24 for white side-bar text), so
// pinning index 23 by name keeps those choices tied to the right sections.
TEST_F(SkinsTest, ContainerHoldsTheTwentyFiveSkinsInIndexOrder) {
    const QStringList names = skinNames(readAll(test::shippedSkinFile()));
    // Asserted rather than expected, so that names[i] below cannot index past the end when the
    // counts differ.
    ASSERT_EQ(names.size(), static_cast<qsizetype>(kSkins.size()));
    for (size_t i = 0; i < kSkins.size(); ++i) EXPECT_EQ(names[static_cast<qsizetype>(i)], kSkins[i].name);
    EXPECT_EQ(QString(kSkins[23].name), "MySkin_Dark Side1");
}

TEST_F(SkinsTest, EveryShippedSkinLoadsWithItsElementsAndReadableText) {
    const QString file = test::shippedSkinFile();
    for (size_t i = 0; i < kSkins.size(); ++i) {
        SCOPED_TRACE(kSkins[i].name);
        // A local controller per skin, so a failure on one skin leaves nothing behind for the next
        // and the shared controller is untouched.
        SkinController skins;
        ASSERT_TRUE(skins.loadSkin(file, kSkins[i].name));
        for (const char* element : {"ContentColor", "ContainerBorderColor", "HeaderBackgroundColor"})
            EXPECT_TRUE(skins.elementColor(element).has_value()) << element;
        const QPalette pal = skins.userSkin()->palette();
        const std::pair<QPalette::ColorRole, QPalette::ColorRole> pairs[] = {
            {QPalette::WindowText, QPalette::Window},   {QPalette::Text, QPalette::Base},
            {QPalette::ButtonText, QPalette::Button},   {QPalette::HighlightedText, QPalette::Highlight},
            {QPalette::ToolTipText, QPalette::ToolTipBase},
        };
        // Each foreground role must reach a contrast ratio of at least 4.5 against its background
        // role.
        for (const auto& [fg, bg] : pairs)
            EXPECT_GE(contrastRatio(pal.color(fg), pal.color(bg)), 4.5) << fg << " on " << bg;
        // The side bar writes white on the content colour of skins 23 and 24,
        // black on the others (21 and 22 paint their own blue under white).
        const QColor font = i >= 23 ? QColor(Qt::white) : QColor(Qt::black);
        EXPECT_GE(contrastRatio(font, *skins.elementColor("ContentColor")), 4.5);
    }
}

// plainWindow is captured before any skin loads. The test then checks that the skin's "Window"
// element reaches the application palette and new widgets, while the marked widget keeps its
// colour. Clearing the skin must bring the application palette back to that colour.
TEST_F(SkinsTest, LoadedSkinStylesTheApplicationButNotUnskinnedWindows) {
    QWidget plain;
    markUnskinned(&plain);
    const QColor plainWindow = plain.palette().color(QPalette::Window);

    ASSERT_TRUE(skinController().loadSkin(test::shippedSkinFile(), kSkins[23].name));
    ASSERT_TRUE(skinController().hasUserSkin());
    const QColor skinWindow = *skinController().elementColor("Window");
    EXPECT_EQ(QApplication::style()->name().toLower(), "fusion");
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), skinWindow);
    QWidget skinned;
    EXPECT_EQ(skinned.palette().color(QPalette::Window), skinWindow);
    EXPECT_EQ(plain.palette().color(QPalette::Window), plainWindow);
    // Without this check, a skin whose Window matched the default would let the previous checks
    // pass without proving anything.
    EXPECT_NE(plainWindow, skinWindow);

    skinController().clear();
    EXPECT_FALSE(skinController().hasUserSkin());
    EXPECT_EQ(QApplication::palette().color(QPalette::Window), plainWindow);
}

// Each case must make loadSkin return false while skin 6 stays the user skin and the application
// palette keeps its Window colour. Two paths that are not container files are refused the same
// way.
TEST_F(SkinsTest, BadContainersFailQuietlyAndKeepTheSkin) {
    const QByteArray good = readAll(test::shippedSkinFile());
    const qsizetype lilian = good.indexOf("[MySkin_Lilian1]");
    // "Highlight=#" is 11 characters long, so +13 lands two hex digits into the first Highlight
    // value after the Lilian header, and the cut ends inside a colour.
    const qsizetype midValue = good.indexOf("Highlight=#", lilian) + 13;
    // Cuts just after the newline that ends the first ContainerBorderColor line in the Lilian
    // section.
    const qsizetype afterTwoEntries = good.indexOf('\n', good.indexOf("ContainerBorderColor=", lilian)) + 1;
    QByteArray duplicate = good;
    // The copied length is measured from "[MySkin_Lilian1]" up to the position after "\n[" plus
    // one. It therefore runs through the newline before the next section header, so the Lilian
    // section appears twice while Black1 is the one requested.
    duplicate.append("\n").append(good.mid(lilian, good.indexOf("\n[", lilian) + 1 - lilian));
    // Eleven entries: the three elements the load test requires, plus eight palette colours. Each
    // variant below changes exactly one thing about it.
    const QByteArray minimal =
        "[S]\nContentColor=#FFFFFF\nContainerBorderColor=#000000\nHeaderBackgroundColor=#808080\n"
        "Window=#EEEEEE\nWindowText=#000000\nBase=#FFFFFF\nText=#000000\nButton=#DDDDDD\n"
        "ButtonText=#000000\nHighlight=#000080\nHighlightedText=#FFFFFF\n";
    QByteArray badColor = minimal, shortColor = minimal, named = minimal, missingElement = minimal;
    badColor.replace("Base=#FFFFFF", "Base=#FFFFFG");
    shortColor.replace("Base=#FFFFFF", "Base=#FFF");
    named.replace("Base=#FFFFFF", "Base=white");
    // Drops one of the three elements that the load test above requires every skin to have.
    missingElement.replace("ContainerBorderColor=#000000\n", "");

    struct Case {
        const char* what;
        QByteArray data;
        const char* skin;
    } cases[] = {
        {"cut inside a value", good.left(midValue), "MySkin_Black1"},
        {"cut after two entries", good.left(afterTwoEntries), "MySkin_Black1"},
        {"duplicate section", duplicate, "MySkin_Black1"},
        {"bad hex digit", badColor, "S"},
        {"short colour", shortColor, "S"},
        {"colour by name", named, "S"},
        {"missing element", missingElement, "S"},
        {"entry before any section", "ContentColor=#FFFFFF\n" + minimal, "S"},
        {"line without '='", minimal + "Window\n", "S"},
        {"unclosed section", minimal + "[T\n", "S"},
        {"name the container lacks", minimal, "MySkin_Lilian1"},
        {"binary junk", QByteArray("\0\x01\xff[\n=#", 8), "S"},
        {"empty file", QByteArray(), "S"},
    };
    // The minimal container itself is sound.
    {
        // A separate controller in its own scope, so proving the minimal text loads does not
        // disturb the shared skin set next.
        SkinController probe;
        ASSERT_TRUE(probe.loadSkin(write("ok.skinres", minimal), "S"));
    }
    ASSERT_TRUE(skinController().loadSkin(test::shippedSkinFile(), kSkins[6].name));
    const QColor before = QApplication::palette().color(QPalette::Window);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same file name is rewritten for every case.
        EXPECT_FALSE(skinController().loadSkin(write("bad.skinres", c.data), c.skin));
        EXPECT_EQ(skinController().userSkin()->name, kSkins[6].name);
        EXPECT_EQ(QApplication::palette().color(QPalette::Window), before);
    }
    EXPECT_FALSE(skinController().loadSkin(dir_.filePath("missing.skinres"), kSkins[6].name));
    EXPECT_FALSE(skinController().loadSkin(dir_.path(), kSkins[6].name));  // a folder
    EXPECT_EQ(skinController().userSkin()->name, kSkins[6].name);
}

// A colour that does not read on its background takes a lighter or darker
// shade of its own hue until it does; one that reads stays as it is.
TEST(ReadableOn, ShadesAColourUntilItReads) {
    // Navy is dark, so on dark backgrounds it must get lighter. The blue background checks that a
    // colour close to the background is also moved.
    const QColor navy(0, 0, 128);
    struct Case {
        QColor background;
        bool kept;
    };
    // White already reads under navy, and an invalid QColor() background is expected to leave navy
    // unchanged; the other three must be shaded.
    for (const Case& c : {Case{Qt::white, true}, Case{QColor(42, 45, 50), false}, Case{QColor(80, 95, 119), false},
                          Case{QColor(0, 0, 140), false}, Case{QColor(), true}}) {
        const QColor got = readableOn(navy, c.background);
        if (c.kept) {
            EXPECT_EQ(got, navy) << c.background.name().toStdString();
            continue;
        }
        EXPECT_GE(contrastRatio(got, c.background), 4.5) << c.background.name().toStdString();
        EXPECT_GT(got.lightness(), navy.lightness()) << c.background.name().toStdString();
        // A shade that kept navy's hue stays at least as blue as it is red.
        EXPECT_GE(got.blue(), got.red()) << "keeps its hue";
    }
    // The opposite direction: a light yellow on white must come out darker than it went in.
    EXPECT_LT(readableOn(QColor(250, 250, 120), QColor(255, 255, 255)).lightness(), QColor(250, 250, 120).lightness());
}

// A grey glyph that would vanish on its background is drawn in a shade that
// stands out, its outline kept; a glyph that shows and a picture in colour
// are drawn as they are.
TEST(ReadableIcon, ShadesOnlyAGreyGlyphThatWouldVanish) {
    // QPixmap and QIcon need the application object.
    test::ensureApp();
    // A 16x16 transparent image with two 12-pixel diagonals for i from 2 to 13; they never share a
    // pixel, so 24 pixels are opaque.
    auto glyph = [](const QColor& ink) {
        QImage image(16, 16, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        for (int i = 2; i < 14; ++i) {  // a cross
            image.setPixelColor(i, i, ink);
            image.setPixelColor(15 - i, i, ink);
        }
        return QIcon(QPixmap::fromImage(image));
    };
    const QColor dark(42, 45, 50), light(240, 240, 244);
    struct Case {
        QColor ink, background;
        bool kept;
    };
    // The first three cases are grey glyphs too close to their background, so they must be shaded.
    // Black on light and white on dark already read, and the red glyph is in colour, so those
    // three must come back unchanged.
    for (const Case& c : {Case{Qt::black, dark, false}, Case{QColor(60, 60, 60), dark, false},
                          Case{Qt::white, light, false}, Case{Qt::black, light, true}, Case{Qt::white, dark, true},
                          Case{QColor(200, 30, 30), dark, true}}) {
        // Both images are converted to one format so that pixel values can be compared directly.
        const QImage before = glyph(c.ink).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        const QImage after =
            readableIcon(glyph(c.ink), c.background).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
        const std::string name = c.ink.name().toStdString() + " on " + c.background.name().toStdString();
        ASSERT_EQ(after.size(), before.size()) << name;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) {
                // The alpha of every pixel must match, which is the outline check; fully
                // transparent pixels are then skipped.
                ASSERT_EQ(qAlpha(after.pixel(x, y)), qAlpha(before.pixel(x, y))) << name << ": the outline changed";
                if (qAlpha(before.pixel(x, y)) == 0) continue;
                if (c.kept)
                    ASSERT_EQ(after.pixel(x, y), before.pixel(x, y)) << name;
                else
                    ASSERT_GE(contrastRatio(after.pixelColor(x, y), c.background), 4.5) << name;
            }
    }
    // Disabled, it stays fainter than the command beside it.
    const QImage on = readableIcon(glyph(Qt::black), dark).pixmap(QSize(16, 16), QIcon::Normal).toImage();
    const QImage off = readableIcon(glyph(Qt::black), dark).pixmap(QSize(16, 16), QIcon::Disabled).toImage();
    EXPECT_LT(contrastRatio(off.pixelColor(5, 5), dark), contrastRatio(on.pixelColor(5, 5), dark));
    EXPECT_GT(contrastRatio(off.pixelColor(5, 5), dark), 1.5);
}

}  // namespace
}  // namespace telvo::ui
