// An editor's ribbon: clipboard, font and colours, editing, a symbol
// gallery; the font-colour drop-down open; the application menu open.
#include <QApplication>
#include <QFontDatabase>
#include <QPainter>
#include <QStyle>
#include <QTextEdit>
#include <QVBoxLayout>

#include "platform/ui/bars.h"
#include "platform/ui/demo/pages.h"
#include "platform/ui/ribbon.h"

namespace telvo::ui::demo {
namespace {

// Draws the character centred on a 32-pixel square with a fixed background, so the symbol tiles
// look alike in any skin.
QIcon symbolGlyph(QChar c) {
    QPixmap pm(32, 32);
    pm.fill(QColor(0xFA, 0xFA, 0xFA));
    QPainter p(&pm);
    QFont f("DejaVu Serif");
    f.setPixelSize(20);
    p.setFont(f);
    p.setPen(QColor(0x4C, 0x53, 0x5C));
    p.drawText(pm.rect(), Qt::AlignCenter, QString(c));
    return QIcon(pm);
}

// Fills a 10-column colour gallery: a theme row, five shade rows, a standard row and a hidden
// custom group, with menu actions below.
void fillColours(RibbonGallery* g, QObject* owner) {
    g->setColumns(10);
    g->setItemSize({14, 14});
    g->setItemSpacing(1);
    const QList<QColor> theme = {Qt::white,          Qt::black,          QColor("#eeece1"), QColor("#1f497d"),
                                 QColor("#4f81bd"),  QColor("#c0504d"),  QColor("#9bbb59"), QColor("#8064a2"),
                                 QColor("#4bacc6"),  QColor("#f79646")};
    const int themeGroup = g->addGroup("Theme Colors");
    // Each item carries the colour's name, a 14-pixel swatch and the colour itself as its value.
    for (const QColor& c : theme) g->addItem(themeGroup, {c.name(), {}, RibbonGallery::swatch(c, 14), c});
    const int shades = g->addGroup();
    g->setGroupRowSpacing(shades, 1);
    for (int row = 0; row < 5; ++row)
        for (const QColor& c : theme) {
            // Rows 0 to 2 lighten by 175, 150 and 125. Rows 3 and 4 darken by 130 and 160. For
            // #1f497d this gives three paler and two deeper blues.
            const QColor v = row < 3 ? c.lighter(100 + 25 * (3 - row)) : c.darker(100 + 30 * (row - 2));
            g->addItem(shades, {v.name(), {}, RibbonGallery::swatch(v, 14), v});
        }
    const int standard = g->addGroup("Standard Colors");
    for (const char* hex : {"#C00000", "#FF0000", "#FFC000", "#FFFF00", "#92D050", "#00B050", "#00B0F0", "#0070C0",
                            "#002060", "#7030A0"})
        g->addItem(standard, {hex, {}, RibbonGallery::swatch(QColor(hex), 14), QColor(hex)});
    const int customGroup = g->addGroup("Custom Colors");
    // The custom group exists but stays hidden.
    g->setGroupVisible(customGroup, false);
    auto* none = new QAction(RibbonGallery::swatch(QColor(), 16), "&No Color", owner);
    none->setCheckable(true);
    g->addMenuAction(none);
    g->addMenuAction(new QAction("&More Colors...", owner));
    g->addMenuAction(new QAction("&Setup...", owner));
    // Index 1 of the standard group is #FF0000, the same red the Font Color button's swatch shows.
    g->select({standard, 1});
}

// Keeps the pointers so the shoot functions can find the ribbon and galleries in the QWidget* that
// make returns.
struct RibbonPage : QWidget {
    Ribbon* ribbon = nullptr;
    RibbonGallery* colours = nullptr;
    RibbonGallery* symbols = nullptr;
};

RibbonPage* makeRibbonPage() {
    auto* page = new RibbonPage;
    QStyle* st = page->style();
    // SP_CustomBase marks an action without an icon. Every action is parented to the page and
    // freed with it.
    auto act = [page, st](const char* text, QStyle::StandardPixmap icon = QStyle::SP_CustomBase, const char* key = nullptr) {
        auto* a = icon == QStyle::SP_CustomBase ? new QAction(text, page) : new QAction(st->standardIcon(icon), text, page);
        if (key) a->setShortcut(QKeySequence(key));
        return a;
    };
    auto* v = new QVBoxLayout(page);
    v->setContentsMargins(0, 0, 0, 0);
    auto* ribbon = new Ribbon(page);
    page->ribbon = ribbon;
    v->addWidget(ribbon);

    QAction* newAct = act("&New", QStyle::SP_FileIcon, "Ctrl+N");
    QAction* openAct = act("&Open", QStyle::SP_DialogOpenButton, "Ctrl+O");
    QAction* saveAct = act("&Save", QStyle::SP_DialogSaveButton, "Ctrl+S");
    // The same QAction objects serve quick access and the application menu, so their shortcuts and
    // state are shared.
    for (QAction* a : {newAct, openAct, saveAct}) ribbon->addQuickAccess(a);
    RibbonAppMenu* app = ribbon->applicationMenu();
    app->addAction(newAct);
    app->addAction(openAct);
    app->addAction(saveAct);
    auto* saveAsMenu = new QMenu(page);
    addMenuHeading(saveAsMenu, "Save a copy of the document");
    saveAsMenu->addAction("&Rich Text Format");
    saveAsMenu->addAction("&Text");
    app->addMenu(act("Save &As", QStyle::SP_DriveFDIcon), saveAsMenu);
    app->addAction(act("&Print", QStyle::SP_ComputerIcon, "Ctrl+P"));
    app->setExitAction(act("E&xit", QStyle::SP_DialogCloseButton));
    // The sample paths include an '&' and tag-like text, so the recent list shows how such names
    // appear.
    for (const char* doc : {"/home/ann/notes/Shopping & errands.rtf", "/home/ann/templates/Letter.rtf",
                            "/home/ann/notes/<b>not bold</b>.txt"})
        app->addRecentDocument(doc);

    RibbonTab* home = ribbon->addTab("Home");
    RibbonGroup* clip = home->addGroup("Clipboard");
    clip->addLargeButton(act("&Paste", QStyle::SP_DialogApplyButton, "Ctrl+V"));
    clip->addSmallButton(act("Cu&t", QStyle::SP_DialogDiscardButton, "Ctrl+X"));
    clip->addSmallButton(act("&Copy", QStyle::SP_FileDialogContentsView, "Ctrl+C"));
    clip->addSmallButton(act("Select &All", QStyle::SP_DialogYesButton, "Ctrl+A"));

    RibbonGroup* font = home->addGroup("Font and Colors");
    font->setCaptionButton(act("Font Dialog"));
    font->addCombo({}, {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"}, false, 140);
    // An editable size box, 56 pixels wide, that starts at 10.
    font->addCombo("Size:", {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26", "28", "36", "48", "72"},
                   true, 56)
        ->setCurrentText("10");
    // Bold is a checked toggle, so it shows pressed.
    auto* bold = act("Bold", QStyle::SP_CustomBase, "Ctrl+B");
    bold->setCheckable(true);
    bold->setChecked(true);
    font->addCheckButton(bold);
    // The colour gallery is parented to the page; its drop-down is what the ribbon-gallery shot
    // opens.
    page->colours = new RibbonGallery(page);
    fillColours(page->colours, page);
    QAction* fontColour = act("Font Color");
    fontColour->setIcon(RibbonGallery::swatch(QColor("#FF0000"), 16));
    font->addGalleryButton(fontColour, page->colours, true);

    RibbonGroup* edit = home->addGroup("Editing");
    edit->addSmallButton(act("&Find", QStyle::SP_FileDialogDetailedView, "Ctrl+F"));
    edit->addSmallButton(act("&Replace", QStyle::SP_BrowserReload, "Ctrl+H"));
    edit->addSmallButton(act("&Undo", QStyle::SP_ArrowBack, "Ctrl+Z"));
    page->symbols = new RibbonGallery(page);
    page->symbols->setColumns(5);
    page->symbols->setItemSize({24, 24});
    // Symbol items are not selectable; each holds its code point as its value.
    page->symbols->setSelectable(false);
    const int greek = page->symbols->addGroup("Greek");
    for (char16_t c : {u'\u03B1', u'\u03B2', u'\u03B3', u'\u03B4', u'\u03C0', u'\u03A9', u'\u03A3', u'\u03BC'})
        page->symbols->addItem(greek, {QString("Times New Roman #%1").arg(int(c)), "Times New Roman", symbolGlyph(QChar(c)), int(c)});
    const int maths = page->symbols->addGroup("Mathematical");
    for (char16_t c : {u'\u00B1', u'\u00D7', u'\u00F7', u'\u2260', u'\u2264', u'\u2265', u'\u221E'})
        page->symbols->addItem(maths, {QString("Times New Roman #%1").arg(int(c)), "Times New Roman", symbolGlyph(QChar(c)), int(c)});
    edit->addGallery(page->symbols, 2);

    RibbonGroup* about = ribbon->addTab("About")->addGroup("About");
    about->addHyperlink(act("www.example.com"));

    auto* text = new QTextEdit;
    text->setPlainText("Dear Ann,\n\nthe ribbon above runs every command of this editor.");
    v->addWidget(text, 1);
    return page;
}

// Draws the page, then a pop-up over it where it opened.
QPixmap withPopup(QWidget* page, QWidget* popup) {
    // Lets a popup opened just before this call show and lay out before anything is grabbed.
    QApplication::processEvents();
    QPixmap shot = page->grab();
    // With no popup, or one not showing, the plain page shot is returned.
    if (!popup || !popup->isVisible()) return shot;
    QPainter p(&shot);
    // The popup is drawn at its global position minus the page's. A popup at (300, 160) over a
    // page at (100, 100) lands at (200, 60).
    p.drawPixmap(popup->mapToGlobal(QPoint(0, 0)) - page->mapToGlobal(QPoint(0, 0)), popup->grab());
    p.end();
    // Closes the popup so it does not stay open over the next page.
    popup->close();
    return shot;
}

// One immediately run lambda registers three pages. Each calls makeRibbonPage, so every shot
// starts from a fresh ribbon.
const bool registered = [] {
    registerPage({"ribbon", [] { return makeRibbonPage(); }, {}, {900, 420}});
    registerPage({"ribbon-gallery", [] { return makeRibbonPage(); },
                  [](QWidget* w) {
                      auto* page = static_cast<RibbonPage*>(w);
                      QToolButton* fontColour = nullptr;
                      // Finds the ribbon button whose menu is the colour gallery's drop-down; if
                      // several match, the last one found is used.
                      for (QToolButton* b : page->ribbon->findChildren<QToolButton*>())
                          if (b->menu() == page->colours->dropDown()) fontColour = b;
                      QMenu* menu = page->colours->dropDown();
                      // Opens the drop-down at the button's bottom-left corner, where a click
                      // would put it.
                      menu->popup(fontColour->mapToGlobal(QPoint(0, fontColour->height())));
                      return withPopup(w, menu);
                  },
                  {900, 520}});
    registerPage({"ribbon-appmenu", [] { return makeRibbonPage(); },
                  [](QWidget* w) {
                      auto* page = static_cast<RibbonPage*>(w);
                      QToolButton* button = page->ribbon->applicationButton();
                      // Opens the application menu under its button, as a click would.
                      page->ribbon->applicationMenu()->popup(button->mapToGlobal(QPoint(0, button->height())));
                      return withPopup(w, page->ribbon->applicationMenu());
                  },
                  {900, 520}});
    return true;
}();

}  // namespace
}  // namespace telvo::ui::demo
