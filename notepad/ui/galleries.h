#pragma once
// The editor's galleries with logic of their own: the font-colour picker
// with its colour maps, the list of undoable actions under the Undo button
// and the symbol gallery. The controllers drive the UI kit's galleries;
// the colours, the undo rules and the symbols come from notepad/core.h.

#include <QIcon>
#include <QObject>
#include <QPointer>

#include "notepad/core.h"
#include "platform/ui/ribbon_gallery.h"

class QAction;

namespace telvo::notepad {

class EditorDialogs;
class RichEdit;

// A colour of the core as Qt draws it: system colours from palette, no
// colour invalid.
QColor ToQColor(Color c, const QPalette& palette);
Color FromQColor(const QColor& c);

// The window's pixels per inch over 96.
qreal ScaleOf(const QWidget* widget);

class TColorPickerController : public QObject {
    Q_OBJECT
public:
    // fontColors: the Font Color gallery with its drop-down; colorMaps: the
    // Color Theme gallery. window: where dialogs open and what scales.
    TColorPickerController(ui::RibbonGallery* fontColors, ui::RibbonGallery* colorMaps, EditorDialogs& dialogs,
                           QWidget* window);

    Color FColor() const { return color_; }
    int FSwatchSize() const { return swatch_; }
    void SetColor(Color c);

    QIcon CreateColorGlyph(Color c, int size = 0) const;
    void AddColorItem(int group, Color c);
    void AddColorRow(int group, const std::array<Color, 10>& colors);
    void BuildThemeColors();
    void BuildStandardColors();
    void BuildColorMapItems();
    std::array<std::array<Color, 10>, 5> CalcThemeColorVariations(const std::array<Color, 10>& colors) const;
    void ColorChanged();
    void UpdateColorMapGlyph();

    void ColorItemClick(ui::GalleryIndex at);
    void ColorMapClick(ui::GalleryIndex at);
    void NoColorClick();
    void MoreColorsClick();
    void SetupClick();

    // The Font Color item's picture (the swatch of the current colour) and
    // the Color Theme item's small and large pictures.
    QIcon FontColorGlyph() const { return fontColorGlyph_; }
    QIcon ColorMapGlyph() const { return colorMapGlyph_; }
    const ColorMap* SelectedMap() const;

    int FThemeColorsGroup = -1, FShadesGroup = -1, FStandardColorsGroup = -1, FCustomColorsGroup = -1;
    QAction* FNoColorButton = nullptr;
    QAction* FMoreColorsButton = nullptr;
    QAction* FSetupButton = nullptr;
    ui::RibbonGallery* FFontColorGallery = nullptr;
    ui::RibbonGallery* FColorMapGallery = nullptr;

signals:
    void colorChanged();  // after FColor changed
    void colorMapGlyphChanged();

private:
    QPalette Palette() const;

    EditorDialogs& dialogs_;
    QPointer<QWidget> window_;
    Color color_ = 0;  // black until the start's "No Color" click
    int swatch_ = 16;
    qreal scale_ = 1;
    QIcon fontColorGlyph_, colorMapGlyph_;
    bool horizontalPadding_ = false, verticalPadding_ = false;
};

class TRichEditUndoController : public QObject {
    Q_OBJECT
public:
    TRichEditUndoController(ui::RibbonGallery* undoGallery, RichEdit* editor);

    // A step was added to the editor's undo stack.
    void RefreshUndoAction();
    // The list in the gallery from the history.
    void ShowHistory();
    // Undoes the newest count entries (one document step when the list is
    // empty).
    void UndoLastAction(int count);
    // The document was replaced: the list and the stack start empty.
    void Reset();

    const UndoHistory& History() const { return history_; }
    int FLastActionId() const { return int(history_.lastAction()); }
    ui::RibbonGallery* FUndoGallery = nullptr;
    RichEdit* FEditor = nullptr;

private:
    UndoHistory history_;
    int depth_ = 0;  // the editor's undo steps after the last recorded action
};

// The symbol gallery: one item per character of the core's table, group by
// group, each showing its character in the symbol font.
void FillSymbolGallery(ui::RibbonGallery* gallery, qreal scale);
QIcon CreateSymbolGlyph(char32_t c, qreal scale);

}  // namespace telvo::notepad
