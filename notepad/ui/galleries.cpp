/*
 * Fills the ribbon galleries and keeps them in step with the user's clicks. The colour picker
 * first draws one strip per colour map and selects the first, then the standard colours, then
 * triggers No Color. Picking a map rebuilds the theme colours and their shades and redraws the
 * theme glyph. The undo controller mirrors an UndoHistory into the undo gallery and undoes
 * document steps down to the depth the history gives. Colours pass between the core and Qt through
 * ToQColor and FromQColor, with system colours resolved against the window's palette.
 */
#include "notepad/ui/galleries.h"

#include <QAction>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>
#include <QTextDocument>
#include <QWidget>

#include "notepad/ui/dialogs.h"
#include "notepad/ui/richedit.h"

namespace telvo::notepad {

QColor ToQColor(Color c, const QPalette& palette) {
    // No colour becomes an invalid QColor, which CreateColorGlyph tests so that it leaves the
    // swatch transparent.
    if (c == kNoColor) return {};
    // The result is 0xRRGGBB: 0x336699 gives red 0x33, green 0x66, blue 0x99.
    const Color rgb = ResolveColor(c, palette.color(QPalette::Base).rgb(), palette.color(QPalette::Text).rgb());
    return QColor(int((rgb >> 16) & 0xFF), int((rgb >> 8) & 0xFF), int(rgb & 0xFF));
}

Color FromQColor(const QColor& c) {
    // rgb() carries alpha in its top byte, which the mask drops; an invalid colour maps back to
    // kNoColor, so no colour survives a round trip.
    return c.isValid() ? Color(c.rgb() & 0xFFFFFF) : kNoColor;
}

// 144 dpi gives 1.5; with no widget the scale is 1.
qreal ScaleOf(const QWidget* widget) { return widget ? widget->logicalDpiX() / 96.0 : 1.0; }

namespace {
// Scaled(16, 1.5) is 24.
int Scaled(int pixels, qreal scale) { return qRound(pixels * scale); }
const QColor kFrame(0x80, 0x80, 0x80);
}  // namespace

// --- the colour picker ------------------------------------------------------------

TColorPickerController::TColorPickerController(ui::RibbonGallery* fontColors, ui::RibbonGallery* colorMaps,
                                               EditorDialogs& dialogs, QWidget* window)
    : QObject(window), FFontColorGallery(fontColors), FColorMapGallery(colorMaps), dialogs_(dialogs), window_(window) {
    scale_ = ScaleOf(window);
    // The swatch follows the font's line height, but is never under 8 pixels.
    swatch_ = qMax(8, QFontMetrics(window ? window->font() : QFont()).height());

    FColorMapGallery->setColumns(1);
    FColorMapGallery->setItemSpacing(0);
    FColorMapGallery->setShowCaptions(true);
    // Eight swatches with seven one-pixel gaps, the strip BuildColorMapItems draws: a 16-pixel
    // swatch gives 135 by 16.
    FColorMapGallery->setItemSize(QSize(8 * swatch_ + 7, swatch_));
    FColorMapGallery->addGroup();
    connect(FColorMapGallery, &ui::RibbonGallery::itemClicked, this, &TColorPickerController::ColorMapClick);

    FFontColorGallery->setColumns(10);
    FFontColorGallery->setShowCaptions(false);
    FFontColorGallery->setItemSize(QSize(swatch_, swatch_));
    connect(FFontColorGallery, &ui::RibbonGallery::itemClicked, this, &TColorPickerController::ColorItemClick);
    // The group indices are kept for later clearGroup and setGroupVisible calls; the custom group
    // stays hidden until More Colors adds to it.
    FThemeColorsGroup = FFontColorGallery->addGroup(tr("Theme Colors"));
    FShadesGroup = FFontColorGallery->addGroup();
    FStandardColorsGroup = FFontColorGallery->addGroup(tr("Standard Colors"));
    FCustomColorsGroup = FFontColorGallery->addGroup(tr("Custom Colors"));
    FFontColorGallery->setGroupVisible(FCustomColorsGroup, false);
    FFontColorGallery->setGroupRowSpacing(FShadesGroup, 3);

    FNoColorButton = new QAction(CreateColorGlyph(kNoColor, 16), tr("&No Color"), this);
    FNoColorButton->setCheckable(true);
    connect(FNoColorButton, &QAction::triggered, this, &TColorPickerController::NoColorClick);
    FMoreColorsButton = new QAction(tr("&More Colors..."), this);
    connect(FMoreColorsButton, &QAction::triggered, this, &TColorPickerController::MoreColorsClick);
    FSetupButton = new QAction(tr("&Setup..."), this);
    connect(FSetupButton, &QAction::triggered, this, &TColorPickerController::SetupClick);
    for (QAction* a : {FNoColorButton, FMoreColorsButton, FSetupButton}) FFontColorGallery->addMenuAction(a);

    BuildColorMapItems();
    BuildStandardColors();
    // This runs NoColorClick, so color_ moves from its initial 0 to kNoColor and the first glyph
    // is drawn and announced.
    FNoColorButton->trigger();
}

QPalette TColorPickerController::Palette() const { return window_ ? window_->palette() : QPalette(); }

void TColorPickerController::SetColor(Color c) {
    // Setting the same colour again draws no glyph and emits nothing.
    if (c == color_) return;
    color_ = c;
    ColorChanged();
}

QIcon TColorPickerController::CreateColorGlyph(Color c, int size) const {
    // A size of zero or less means one swatch.
    if (size <= 0) size = swatch_;
    QPixmap pm(size, size);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    const QColor fill = ToQColor(c, Palette());
    if (fill.isValid()) p.fillRect(0, 0, size, size, fill);
    p.setPen(kFrame);
    // The frame sits on the last pixel row and column, hence size - 1.
    p.drawRect(0, 0, size - 1, size - 1);
    p.end();
    return QIcon(pm);
}

void TColorPickerController::AddColorItem(int group, Color c) {
    // The tag holds the colour as quint32, which ColorItemClick reads back with toUInt.
    FFontColorGallery->addItem(group, {QString::fromStdString(ColorCaption(c)), {}, CreateColorGlyph(c), QVariant(quint32(c))});
}

void TColorPickerController::AddColorRow(int group, const std::array<Color, 10>& colors) {
    for (Color c : colors) AddColorItem(group, c);
}

std::array<std::array<Color, 10>, 5> TColorPickerController::CalcThemeColorVariations(
    const std::array<Color, 10>& colors) const {
    std::array<Color, 10> resolved{};
    // System colours are resolved to plain RGB through the palette before the five rows of ten
    // variations are worked out.
    for (size_t i = 0; i < colors.size(); ++i) resolved[i] = FromQColor(ToQColor(colors[i], Palette()));
    return notepad::CalcThemeColorVariations(resolved);
}

const ColorMap* TColorPickerController::SelectedMap() const {
    const ui::GalleryIndex at = FColorMapGallery->selected();
    // With no selection, or a tag out of range, the first map is used, so the result is never
    // null.
    if (!at.valid()) return &kColorMaps[0];
    const int i = FColorMapGallery->item(at).tag.toInt();
    return i >= 0 && i < int(kColorMaps.size()) ? &kColorMaps[size_t(i)] : &kColorMaps[0];
}

void TColorPickerController::BuildThemeColors() {
    const ColorMap* map = SelectedMap();
    FFontColorGallery->clearGroup(FThemeColorsGroup);
    AddColorRow(FThemeColorsGroup, map->colors);
    FFontColorGallery->clearGroup(FShadesGroup);
    for (const auto& row : CalcThemeColorVariations(map->colors)) AddColorRow(FShadesGroup, row);
}

void TColorPickerController::BuildStandardColors() {
    FFontColorGallery->clearGroup(FStandardColorsGroup);
    AddColorRow(FStandardColorsGroup, kStandardColors);
}

void TColorPickerController::BuildColorMapItems() {
    const QPalette palette = Palette();
    // Going backwards and inserting at the front leaves the items in kColorMaps order, each tagged
    // with its index: with three maps, 2 goes in, then 1 before it, then 0.
    for (int m = int(kColorMaps.size()) - 1; m >= 0; --m) {
        const ColorMap& map = kColorMaps[size_t(m)];
        // Colours 3 to 10 side by side, one pixel apart.
        QPixmap strip(8 * swatch_ + 7, swatch_);
        strip.fill(Qt::transparent);
        QPainter p(&strip);
        for (int i = 0; i < 8; ++i) {
            // With a 16-pixel swatch the squares start at x = 0, 17, 34 … 119, the last ending at
            // 135.
            const QRect r(i * (swatch_ + 1), 0, swatch_, swatch_);
            p.fillRect(r, ToQColor(map.colors[size_t(i + 2)], palette));
            p.setPen(kFrame);
            p.drawRect(r.adjusted(0, 0, -1, -1));
        }
        p.end();
        FColorMapGallery->insertItem(0, 0, {QString::fromLatin1(map.name), {}, QIcon(strip), m});
    }
    FColorMapGallery->select({0, 0});
}

void TColorPickerController::ColorMapClick(ui::GalleryIndex) {
    BuildThemeColors();
    UpdateColorMapGlyph();
}

void TColorPickerController::UpdateColorMapGlyph() {
    const ColorMap* map = SelectedMap();
    const QPalette palette = Palette();
    QIcon icon;
    for (int size : {16, 32}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        const int half = size / 2;
        // q = 0 to 3 fills top-left, top-right, bottom-left and bottom-right with the map's
        // colours 3 to 6.
        for (int q = 0; q < 4; ++q)
            p.fillRect(QRect((q % 2) * half, (q / 2) * half, half, half), ToQColor(map->colors[size_t(q + 2)], palette));
        p.setPen(kFrame);
        p.drawRect(0, 0, size - 1, size - 1);
        p.end();
        icon.addPixmap(pm);
    }
    colorMapGlyph_ = icon;
    emit colorMapGlyphChanged();
}

void TColorPickerController::ColorChanged() {
    // The Font Color glyph is 16 pixels at 96 dpi and 24 at 144.
    fontColorGlyph_ = CreateColorGlyph(color_, Scaled(16, scale_));
    emit colorChanged();
}

void TColorPickerController::ColorItemClick(ui::GalleryIndex at) {
    // No Color is unchecked even when the index is invalid and the colour stays.
    FNoColorButton->setChecked(false);
    if (at.valid()) SetColor(Color(FFontColorGallery->item(at).tag.toUInt()));
}

void TColorPickerController::NoColorClick() {
    // The item stays pressed.
    FNoColorButton->setChecked(true);
    // With no swatch selected, only the No Color item shows as chosen.
    FFontColorGallery->clearSelection();
    SetColor(kNoColor);
}

void TColorPickerController::MoreColorsClick() {
    const std::optional<QColor> chosen = dialogs_.ChooseColor(window_, ToQColor(color_, Palette()));
    // Cancel leaves the colour and the custom group untouched.
    if (!chosen) return;
    FFontColorGallery->setGroupVisible(FCustomColorsGroup, true);
    AddColorItem(FCustomColorsGroup, FromQColor(*chosen));
    // The new item is the last of the custom group, so it is the one selected.
    FFontColorGallery->select({FCustomColorsGroup, FFontColorGallery->itemCount(FCustomColorsGroup) - 1});
}

void TColorPickerController::SetupClick() {
    // The flags start false on every call, not from the last setup.
    bool horizontal = false, vertical = false;
    if (!dialogs_.ColorSetup(window_, horizontal, vertical)) return;
    // On OK, a checked box sets a spacing of -1 and an unchecked one 0.
    FFontColorGallery->setItemSpacing(horizontal ? -1 : 0);
    FFontColorGallery->setGroupRowSpacing(FShadesGroup, vertical ? -1 : 0);
}

// --- the undo list --------------------------------------------------------------

TRichEditUndoController::TRichEditUndoController(ui::RibbonGallery* undoGallery, RichEdit* editor)
    : QObject(editor), FUndoGallery(undoGallery), FEditor(editor) {
    // The one group, index 0, is the one ShowHistory refills.
    FUndoGallery->addGroup();
}

void TRichEditUndoController::RefreshUndoAction() {
    const int before = depth_;
    depth_ = FEditor->document()->availableUndoSteps();
    // The depth before this step, the editor's action kind and whether nothing was selected go
    // into the history.
    history_.Record(FEditor->ActionKind(), !FEditor->textCursor().hasSelection(), before);
    ShowHistory();
}

void TRichEditUndoController::ShowHistory() {
    FUndoGallery->clearGroup(0);
    for (const std::string& caption : history_.Captions()) FUndoGallery->addItem(0, {QString::fromStdString(caption), {}, {}, {}});
    // The info text comes from HotText(-1).
    FUndoGallery->setInfoText(QString::fromStdString(UndoHistory::HotText(-1)));
}

void TRichEditUndoController::UndoLastAction(int count) {
    QTextDocument* doc = FEditor->document();
    // A negative depth means the history had nothing to undo, and one document step is undone
    // instead; otherwise steps are undone until the stack is down to that depth.
    const int depth = history_.Undo(count);
    if (depth < 0) {
        if (doc->isUndoAvailable()) doc->undo();
    } else {
        while (doc->isUndoAvailable() && doc->availableUndoSteps() > depth) doc->undo();
    }
    depth_ = doc->availableUndoSteps();
    // Entries past the stack's depth plus one are dropped, so the list shows nothing the document
    // can no longer undo.
    history_.Trim(depth_ + 1);
    ShowHistory();
}

void TRichEditUndoController::Reset() {
    history_.Clear();
    // The stack's present depth becomes the baseline for the next recorded step.
    depth_ = FEditor->document()->availableUndoSteps();
    ShowHistory();
}

// --- symbols ------------------------------------------------------------------

QIcon CreateSymbolGlyph(char32_t c, qreal scale) {
    const int size = Scaled(32, scale);
    QPixmap pm(size, size);
    // A fixed light background and dark pen, whatever the palette.
    pm.fill(QColor(0xFA, 0xFA, 0xFA));
    QPainter p(&pm);
    QFont font(QString::fromLatin1(kSymbolFont));
    font.setPointSize(Scaled(16, scale));
    p.setFont(font);
    p.setPen(QColor(0x4C, 0x53, 0x5C));
    // fromUcs4 turns a character beyond the BMP into its surrogate pair, so every code point in
    // the table draws.
    p.drawText(pm.rect(), Qt::AlignCenter | Qt::TextSingleLine, QString::fromUcs4(&c, 1));
    p.end();
    return QIcon(pm);
}

void FillSymbolGallery(ui::RibbonGallery* gallery, qreal scale) {
    const int size = Scaled(32, scale);
    gallery->setItemSize(QSize(size, size));
    gallery->setColumns(8);
    gallery->setShowCaptions(false);
    // Each item's tag carries its code point as uint, and its caption comes from SymbolCaption.
    gallery->setSelectable(false);
    for (const SymbolGroup& group : SymbolGroups()) {
        const int g = gallery->addGroup(QString::fromLatin1(group.name));
        for (char32_t c : group.characters)
            gallery->addItem(g, {QString::fromStdString(SymbolCaption(c)), QString::fromLatin1(kSymbolFont),
                                 CreateSymbolGlyph(c, scale), QVariant(uint(c))});
    }
}

}  // namespace telvo::notepad
