/*
 * Parses a text container of named skins into per-skin colour maps, turns one skin into a
 * QPalette, and applies it application-wide through one SkinController. Windows carrying the
 * unskinned property keep the Fusion standard palette. parseContainer checks the whole container
 * before any skin is returned, and parseSkin and skinNames each reparse the bytes. loadSkin stores
 * the chosen skin in user_ and calls apply, which sets the application palette and then gives
 * unskinned top-level windows a full plain palette. Separately, contrastRatio and readableOn back
 * an icon engine that recolours low-contrast grey glyphs.
 */
#include "platform/ui/skins.h"

#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QMetaEnum>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>

namespace telvo::ui {

namespace {

// Our container is a few kilobytes; anything far larger is not one.
constexpr qint64 kMaxContainerBytes = 1 << 20;

// Checked lower-cased against every skin once the whole container is read.
const char* const kRequiredKeys[] = {
    "ContentColor", "ContainerBorderColor", "HeaderBackgroundColor",
    "Window", "WindowText", "Base", "Text", "Button", "ButtonText", "Highlight", "HighlightedText",
};

// Only "#" plus six hex digits passes, so "#fff" is rejected by length; "#1A2B3C" gives rgb
// 0x1A2B3C, which splits into red 26, green 43 and blue 60.
std::optional<QColor> parseColor(const QString& text) {
    if (text.size() != 7 || text[0] != '#') return std::nullopt;
    bool ok = false;
    const uint rgb = text.mid(1).toUInt(&ok, 16);
    if (!ok) return std::nullopt;
    return QColor::fromRgb((rgb >> 16) & 0xff, (rgb >> 8) & 0xff, rgb & 0xff);
}

// Every skin of the container, or nullopt when any part of it is unsound:
// a cut or damaged file must not half-restyle a program.
std::optional<std::vector<Skin>> parseContainer(const QByteArray& data) {
    // loadSkin reads one byte past the limit, so an oversized file fails here instead of being cut
    // into a shorter text that might still parse.
    if (data.size() > kMaxContainerBytes) return std::nullopt;
    std::vector<Skin> skins;
    std::set<QString> seen;
    // trimmed() also strips a trailing '\r', so CRLF files parse; lines starting with ';' are
    // comments.
    for (QByteArray rawLine : data.split('\n')) {
        const QString line = QString::fromUtf8(rawLine).trimmed();
        if (line.isEmpty() || line.startsWith(';')) continue;
        if (line.startsWith('[')) {
            if (!line.endsWith(']')) return std::nullopt;
            const QString name = line.mid(1, line.size() - 2).trimmed();
            // Names must be unique ignoring case, but the stored name keeps its case, and
            // parseSkin matches it case-sensitively.
            if (name.isEmpty() || !seen.insert(name.toLower()).second) return std::nullopt;
            skins.push_back(Skin{name, {}});
            continue;
        }
        const qsizetype eq = line.indexOf('=');
        // eq is -1 when there is no '=' and 0 when the key is empty; a key before any section
        // header also fails.
        if (eq <= 0 || skins.empty()) return std::nullopt;
        const QString key = line.left(eq).trimmed().toLower();
        const std::optional<QColor> color = parseColor(line.mid(eq + 1).trimmed());
        if (key.isEmpty() || !color) return std::nullopt;
        // Keys are lower-cased first, so "Text" and "text" in one section count as a duplicate.
        if (!skins.back().colors.emplace(key, *color).second) return std::nullopt;
    }
    // Text with no sections passes and yields an empty vector, not nullopt.
    for (const Skin& skin : skins)
        for (const char* key : kRequiredKeys)
            if (!skin.colors.count(QString(key).toLower())) return std::nullopt;
    return skins;
}

// Linear blend per channel; t = 0.5 of black and white gives grey 0.5. The result is always
// opaque.
QColor mix(const QColor& a, const QColor& b, double t) {
    return QColor::fromRgbF(static_cast<float>(a.redF() + (b.redF() - a.redF()) * t),
                            static_cast<float>(a.greenF() + (b.greenF() - a.greenF()) * t),
                            static_cast<float>(a.blueF() + (b.blueF() - a.blueF()) * t));
}

}  // namespace

// Copies every brush of each group into a fresh palette. setBrush marks each role as explicitly
// set, so a later application palette does not replace it.
QPalette fullPalette(const QPalette& p) {
    QPalette out;
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        for (int role = 0; role < QPalette::NColorRoles; ++role) {
            if (role == QPalette::NoRole) continue;
            const auto r = static_cast<QPalette::ColorRole>(role);
            out.setBrush(group, r, p.brush(group, r));
        }
    return out;
}

namespace {

// Null when the running application is not a QApplication; callers use this to skip all widget
// calls.
QApplication* widgetApp() { return qobject_cast<QApplication*>(QCoreApplication::instance()); }

// Reuses the current style when it is already Fusion; otherwise it installs Fusion on the whole
// application as a side effect.
QStyle* fusionStyle() {
    QStyle* current = QApplication::style();
    if (current && current->name().compare("fusion", Qt::CaseInsensitive) == 0) return current;
    QApplication::setStyle(QStyleFactory::create("Fusion"));
    return QApplication::style();
}

}  // namespace

// Lower-cases the key to match the map, which holds lower-case keys.
std::optional<QColor> Skin::color(const QString& key) const {
    auto it = colors.find(key.toLower());
    if (it == colors.end()) return std::nullopt;
    return it->second;
}

// Starts from a palette derived from Button and Window, then overrides each role whose enumerator
// name, lower-cased, equals a colour key. Element keys such as "contentcolor" match no role and
// are skipped.
QPalette Skin::palette() const {
    const QColor window = color("Window").value_or(QColor(Qt::lightGray));
    const QColor button = color("Button").value_or(window);
    QPalette pal(button, window);
    const QMetaEnum roles = QMetaEnum::fromType<QPalette::ColorRole>();
    for (const auto& [key, value] : colors) {
        for (int i = 0; i < roles.keyCount(); ++i) {
            if (QString(roles.key(i)).toLower() != key) continue;
            const auto role = static_cast<QPalette::ColorRole>(roles.value(i));
            // The enum also lists NoRole and NColorRoles, which are not settable roles.
            if (role == QPalette::NoRole || role >= QPalette::NColorRoles) break;
            pal.setColor(QPalette::Active, role, value);
            pal.setColor(QPalette::Inactive, role, value);
            pal.setColor(QPalette::Disabled, role, value);
            break;
        }
    }
    // Disabled text fades halfway into its background.
    const std::pair<QPalette::ColorRole, QPalette::ColorRole> faded[] = {
        {QPalette::WindowText, QPalette::Window},
        {QPalette::Text, QPalette::Base},
        {QPalette::ButtonText, QPalette::Button},
    };
    // Runs after the role loop, so it overrides any disabled colour set there; black Text on a
    // white Base becomes disabled grey 0.5.
    for (const auto& [fg, bg] : faded)
        pal.setColor(QPalette::Disabled, fg, mix(pal.color(QPalette::Active, fg), pal.color(QPalette::Active, bg), 0.5));
    return pal;
}

// Moves the matching skin out of the locally parsed vector.
std::optional<Skin> parseSkin(const QByteArray& container, const QString& skinName) {
    std::optional<std::vector<Skin>> skins = parseContainer(container);
    if (!skins) return std::nullopt;
    for (Skin& skin : *skins)
        if (skin.name == skinName) return std::move(skin);
    return std::nullopt;
}

QStringList skinNames(const QByteArray& container) {
    QStringList names;
    if (std::optional<std::vector<Skin>> skins = parseContainer(container))
        for (const Skin& skin : *skins) names << skin.name;
    return names;
}

// Every failure returns before user_ is touched, so the previous skin and look stay; only success
// reapplies.
bool SkinController::loadSkin(const QString& file, const QString& skinName) {
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.read(kMaxContainerBytes + 1);
    std::optional<Skin> skin = parseSkin(data, skinName);
    if (!skin) return false;
    user_ = std::move(skin);
    apply();
    return true;
}

// Nullopt both when no skin is loaded and when the skin lacks the element.
std::optional<QColor> SkinController::elementColor(const QString& element) const {
    if (!user_) return std::nullopt;
    return user_->color(element);
}

// apply then gives the application the plain Fusion palette.
void SkinController::clear() {
    user_.reset();
    apply();
}

// Without a QApplication this is a default QPalette; with one, calling it may switch the
// application style to Fusion.
QPalette SkinController::unskinnedPalette() const {
    QStyle* style = widgetApp() ? fusionStyle() : nullptr;
    return style ? style->standardPalette() : QPalette();
}

// The plain palette is taken first, so Fusion is installed before the skin palette is set.
// Unskinned windows then get a full palette, so the application palette cannot show through them.
void SkinController::apply() const {
    if (!widgetApp()) return;
    const QPalette plain = unskinnedPalette();
    QApplication::setPalette(user_ ? user_->palette() : plain);
    for (QWidget* w : QApplication::topLevelWidgets())
        if (isUnskinned(w)) w->setPalette(fullPalette(plain));
}

// Built on first call and shared by every caller.
SkinController& skinController() {
    static SkinController controller;
    return controller;
}

// Without a QApplication only the property is set.
void markUnskinned(QWidget* window) {
    if (!window) return;
    window->setProperty(kUnskinnedProperty, true);
    if (widgetApp()) window->setPalette(fullPalette(skinController().unskinnedPalette()));
}

// Walks up the parents, so a child of a marked window counts as unskinned; null gives false.
bool isUnskinned(const QWidget* window) {
    for (const QWidget* w = window; w; w = w->parentWidget())
        if (w->property(kUnskinnedProperty).toBool()) return true;
    return false;
}

// WCAG relative luminance; white against black gives (1 + 0.05) / (0 + 0.05) = 21, and argument
// order does not matter.
double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor readableOn(const QColor& wanted, const QColor& background) {
    constexpr double kReadable = 4.5;
    // An invalid background, or one that already reads at 4.5, returns wanted unchanged.
    if (!background.isValid() || contrastRatio(wanted, background) >= kReadable) return wanted;
    // Towards white on a dark background, towards black on a light one.
    const bool lighter = contrastRatio(Qt::white, background) >= contrastRatio(Qt::black, background);
    QColor c = wanted.toHsl();
    // Each step moves lightness a twentieth of the way to 1 or 0, and the first step that reads
    // wins. From 0.4 towards white, step 1 gives 0.43. If none reads, step 20 leaves pure white or
    // black.
    for (int step = 1; step <= 20; ++step) {
        const double l = wanted.lightnessF() + (lighter ? 1 - wanted.lightnessF() : -wanted.lightnessF()) * step / 20;
        c.setHslF(wanted.hslHueF(), wanted.hslSaturationF(), l);
        if (contrastRatio(c, background) >= kReadable) break;
    }
    return c.toRgb();
}

namespace {

// Draws a grey glyph in a shade that stands out on the background it sits on.
class ReadableIconEngine : public QIconEngine {
public:
    ReadableIconEngine(QIcon icon, QColor background) : icon_(std::move(icon)), background_(std::move(background)) {}
    // Asks for a pixmap at the device pixel ratio and centres its logical size in rect. A 32x32
    // pixmap at ratio 2 shows as 16x16 at offset (8,8) in a 32x32 rect.
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        const QPixmap pm = scaledPixmap(rect.size(), mode, state, scale);
        const QSize shown = (QSizeF(pm.size()) / pm.devicePixelRatio()).toSize();
        painter->drawPixmap(QRect(rect.topLeft() + QPoint((rect.width() - shown.width()) / 2,
                                                          (rect.height() - shown.height()) / 2),
                                  shown),
                            pm);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return scaledPixmap(size, mode, state, 1.0);
    }
    // Each size, mode, state and scale combination is recoloured once and kept for the engine's
    // lifetime.
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override {
        const auto key = std::make_tuple(size.width(), size.height(), int(mode), int(state), scale);
        auto it = cache_.find(key);
        if (it == cache_.end()) it = cache_.emplace(key, Readable(icon_.pixmap(size, scale, mode, state), mode)).first;
        return it->second;
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return icon_.actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return icon_.availableSizes(mode, state);
    }
    QString key() const override { return QStringLiteral("TelvoReadableIcon"); }
    // The clone starts with an empty cache.
    QIconEngine* clone() const override { return new ReadableIconEngine(icon_, background_); }
    bool isNull() override { return icon_.isNull(); }

private:
    // First pass: any fairly opaque pixel (alpha 128 or more) with a channel spread over 40, such
    // as (200,100,100), marks a coloured picture that is returned unchanged. If any grey pixel
    // already reaches a contrast of 3, the pixmap is also kept as is.
    QPixmap Readable(const QPixmap& pm, QIcon::Mode mode) const {
        if (pm.isNull() || !background_.isValid()) return pm;
        QImage image = pm.toImage().convertToFormat(QImage::Format_ARGB32);
        double strongest = 1;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) < 128) continue;
                // A picture in colour is the picture: only a grey glyph changes.
                if (std::max({qRed(p), qGreen(p), qBlue(p)}) - std::min({qRed(p), qGreen(p), qBlue(p)}) > 40) return pm;
                strongest = std::max(strongest, contrastRatio(QColor(p), background_));
            }
        if (strongest >= 3) return pm;
        // Keyed by opaque colour, so readableOn runs once per distinct shade and antialiased edges
        // of one shade share a result.
        std::map<QRgb, QRgb> shades;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                if (qAlpha(p) == 0) continue;
                const QRgb opaque = p | 0xff000000u;
                auto s = shades.find(opaque);
                if (s == shades.end()) {
                    QColor c = readableOn(QColor(opaque), background_);
                    // A disabled command stays faint beside the others.
                    if (mode == QIcon::Disabled)
                        c = QColor((c.red() + background_.red()) / 2, (c.green() + background_.green()) / 2,
                                   (c.blue() + background_.blue()) / 2);
                    s = shades.emplace(opaque, c.rgb()).first;
                }
                // Restores each pixel's own alpha over the new colour.
                image.setPixel(x, y, (s->second & 0x00ffffffu) | (p & 0xff000000u));
            }
        QPixmap out = QPixmap::fromImage(image);
        // Keeps the ratio so paint still computes the logical size correctly.
        out.setDevicePixelRatio(pm.devicePixelRatio());
        return out;
    }

    QIcon icon_;
    QColor background_;
    std::map<std::tuple<int, int, int, int, qreal>, QPixmap> cache_;
};

}  // namespace

// A null icon is returned as is; otherwise the QIcon takes ownership of the new engine.
QIcon readableIcon(const QIcon& icon, const QColor& background) {
    if (icon.isNull()) return icon;
    return QIcon(new ReadableIconEngine(icon, background));
}

}  // namespace telvo::ui
