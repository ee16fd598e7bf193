#pragma once
// Skins: the suite's 25 named skins live in one text container,
// "myskins.skinres" in the program folder. A program holds one user skin,
// "UserSkin"; loading a named skin into it restyles every window (Fusion
// style plus the skin's palette), except windows marked unskinned.
//
//   ui::SkinController& skins = ui::skinController();
//   if (skins.loadSkin(path, ui::kSkins[6].name)) panel->setColor(*skins.elementColor("ContentColor"));
//
// Container: ini sections named exactly as the skins, each key a colour
// "#RRGGBB"; the three elements ContentColor, ContainerBorderColor and
// HeaderBackgroundColor are required, the other keys are QPalette roles
// (Window, WindowText, Base, Text, Button, ButtonText, Highlight, ...).
// A container that is not wholly sound (a bad colour, a line that is no
// entry, a duplicate section, a skin without its elements) loads nothing:
// failures are quiet and keep the skin the program had.

#include <QColor>
#include <QIcon>
#include <QPalette>
#include <QString>
#include <array>
#include <map>
#include <optional>

class QWidget;

namespace telvo::ui {

struct SkinEntry {
    const char* name;     // the name inside the container
    const char* caption;  // the skin menu's caption
};

// Index order is the stored [Skins] "CurrentSkin" value shared by the side
// bar and every other skinned program: never reorder.
inline constexpr std::array<SkinEntry, 25> kSkins{{
    {"MySkin_Black1", "Black"},
    {"MySkin_Blue1", "Blue"},
    {"MySkin_Caramel1", "Caramel"},
    {"MySkin_Coffee1", "Coffee"},
    {"MySkin_GlassOceans1", "GlassOceans"},
    {"MySkin_iMaginary1", "iMaginary"},
    {"MySkin_Lilian1", "Lilian"},
    {"MySkin_LiquidSky1", "LiquidSky"},
    {"MySkin_LondonLiquidSky1", "LondonLiquidSky"},
    {"MySkin_McSkin1", "McSkin"},
    {"MySkin_MoneyTwins1", "MoneyTwins"},
    {"MySkin_Office2007Black1", "Office2007Black"},
    {"MySkin_Office2007Blue1", "Office2007Blue"},
    {"MySkin_Office2007Green1", "Office2007Green"},
    {"MySkin_Office2007Pink1", "Office2007Pink"},
    {"MySkin_Office2007Silver1", "Office2007Silver"},
    {"MySkin_Silver1", "Silver"},
    {"MySkin_Stardust1", "Stardust"},
    {"MySkin_Summer20081", "Summer2008"},
    {"MySkin_Valentine1", "Valentine"},
    {"MySkin_Xmas2008Blue1", "Xmas2008Blue"},
    {"MySkin_BlueWindows", "Blue Windows"},
    {"MySkin_Transparent", "Transparent"},
    {"MySkin_Dark Side1", "Darkside"},
    {"MySkin_Pumpkin1", "Pumpkin"},
}};
inline constexpr int kDefaultSkinIndex = 6;
inline constexpr const char* kSkinFileName = "myskins.skinres";
inline constexpr const char* kUserSkinName = "UserSkin";

// One skin as read from the container: colours by key, keys compared
// without regard to case.
struct Skin {
    QString name;
    std::map<QString, QColor> colors;  // keys in lower case

    std::optional<QColor> color(const QString& key) const;
    // The style palette: the roles the skin names over one derived from
    // its Window and Button colours.
    QPalette palette() const;
};

// Reads skin skinName from the container text; nullopt when the container
// is not sound or does not hold the name.
std::optional<Skin> parseSkin(const QByteArray& container, const QString& skinName);
// Every skin name of a sound container, in file order; empty otherwise.
QStringList skinNames(const QByteArray& container);

class SkinController {
public:
    // Loads skinName from the container file into the user skin and, when a
    // QApplication runs, applies it. False (and no change) when the file
    // cannot be read or the skin cannot be had.
    bool loadSkin(const QString& file, const QString& skinName);
    // Whether a user skin is loaded (the painter "UserSkin" exists).
    bool hasUserSkin() const { return user_.has_value(); }
    const std::optional<Skin>& userSkin() const { return user_; }
    // A colour of the user skin ("ContentColor", "ContainerBorderColor",
    // "HeaderBackgroundColor" or a palette role).
    std::optional<QColor> elementColor(const QString& element) const;
    // Drops the user skin and gives the application its unskinned look.
    void clear();

    // Fusion style plus the user skin's palette on the application; windows
    // marked unskinned keep the unskinned palette.
    void apply() const;
    // The palette windows have without a skin.
    QPalette unskinnedPalette() const;

private:
    std::optional<Skin> user_;
};

// The program's one skin controller.
SkinController& skinController();

// A window (and its children) that keeps the unskinned look. Setting the
// property on a window before it is shown does the same once the Qt set-up
// routine runs.
inline constexpr const char* kUnskinnedProperty = "telvoUnskinned";
void markUnskinned(QWidget* window);
bool isUnskinned(const QWidget* window);

// A palette whose every role is set, so that a later application palette
// does not show through on the window it is given to.
QPalette fullPalette(const QPalette& p);

// WCAG contrast ratio of two colours (1 to 21).
double contrastRatio(const QColor& a, const QColor& b);
// `wanted` where it reads on `background` (a ratio of 4.5), else the same
// hue made lighter or darker until it does. An invalid background keeps it.
QColor readableOn(const QColor& wanted, const QColor& background);
// The icon as drawn on `background`: a one-colour grey glyph (a black
// cross, an arrow) that would not stand out on it (a ratio of 3) takes a
// shade that does; coloured pictures are drawn as they are.
QIcon readableIcon(const QIcon& icon, const QColor& background);

}  // namespace telvo::ui
