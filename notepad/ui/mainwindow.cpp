/*
 * The editor's main window: it builds the ribbon, the status bar and the rich editor, and ties
 * each command to the document the editor holds. Opening runs LoadDocument as a job while a nested
 * event loop waits, then swaps the finished document into the editor in place of the old one.
 * Saving either re-encodes a plain file with the line ends, mark, encoding and trailing bytes it
 * was read with, writes a text copy, or writes RTF, always through a temporary file renamed over
 * the target. EditorChange and EditorSelectionChange bring the status bar, buttons and combos into
 * line with the caret, and FUpdating keeps those updates from coming back as edits. loading_ is
 * shared by opening, New, closing and the end of the session: while it is set no other opening
 * starts, and a close asked for meanwhile waits for the opening to stop.
 */
#include "notepad/ui/mainwindow.h"

#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPrinter>
#include <QSaveFile>
#include <QScreen>
#include <QStandardPaths>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextDocument>
#include <QTextList>
#include <QToolButton>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ui/funcsskin.h"
#include "notepad/rtf/rtf.h"
#include "notepad/ui/loader.h"
#include "notepad/ui/plainlayout.h"
#include "notepad/ui/plainlines.h"
#include "platform/ui/jobface.h"
#include "platform/endsignal.h"
#include "platform/launcher.h"
#include "platform/registry.h"
#include "platform/ui/bars.h"
#include "platform/ui/onscreen.h"
#include "platform/ui/qtsetup.h"

namespace telvo::notepad {

namespace {

// The white margin, in pixels, between the panel's edge and the editor on every side.
constexpr int kBorder = 10;
// Given as it stands to dialogs_.OpenPicture: captions and their pattern lists alternate,
// separated by bars.
const char* const kPictureFilter =
    "All (*.png;*.gif;*.png;*.jpg;*.jpeg;*.bmp)|*.png;*.gif;*.png;*.jpg;*.jpeg;*.bmp|Portable Network Graphics "
    "(*.png)|*.png|CompuServe GIF Image (*.gif)|*.gif|JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
    "Bitmaps (*.bmp)|*.bmp";
// Pictures from files are decoded under this many pixels.
constexpr qint64 kMaxPicturePixels = qint64(32) << 20;

// Shorthand for the std::string results of the core helpers, read as UTF-8 into a QString.
QString Q(const std::string& s) { return QString::fromStdString(s); }

// Opens in for reading without waiting: a pipe or device under the name
// would hold the window until something wrote to it. A regular file's reads
// ignore O_NONBLOCK, so it stays set.
bool OpenForReading(QFile& in, QString& reason) {
    // O_CLOEXEC keeps the descriptor out of any process the program starts while the file is open.
    const int fd = ::open(QFile::encodeName(in.fileName()).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // The system's own words become the reason, such as the text for a missing file or a refused
    // permission.
    if (fd < 0) {
        reason = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // fstat on the descriptor checks the very file that was opened, not whatever the name points
    // to by now. st starts zeroed, so when fstat fails S_ISDIR is false and the general sentence
    // is used.
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A directory gets the system's text for EISDIR; a fifo, socket or device gets the
        // sentence below.
        reason = S_ISDIR(st.st_mode) ? QString::fromLocal8Bit(std::strerror(EISDIR))
                                     : QCoreApplication::translate("TfrmEditorMain", "It is not a regular file.");
        ::close(fd);
        return false;
    }
    // From here QFile owns the descriptor and closes it with in; when open fails it has not taken
    // it, so it is closed by hand.
    if (!in.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        reason = in.errorString();
        ::close(fd);
        return false;
    }
    // in is left open and still non-blocking for the caller to read through.
    return true;
}

// An action owned by owner; key is a portable key text such as "Ctrl+O", and SP_CustomBase serves
// as the mark for no icon.
QAction* Make(QObject* owner, const QString& text, const char* key = nullptr,
              QStyle::StandardPixmap icon = QStyle::SP_CustomBase) {
    auto* a = new QAction(text, owner);
    if (key) a->setShortcut(QKeySequence(QString::fromLatin1(key)));
    if (icon != QStyle::SP_CustomBase) a->setIcon(ui::standardIcon(icon));
    return a;
}

// The heading and text are passed untranslated to the screen-tip builder.
void Tip(QAction* a, const char* heading, const char* text) { a->setToolTip(ui::screenTip(heading, text)); }

// A letter drawn bold, italic or underlined, for the style buttons.
QIcon LetterIcon(const QString& letter, bool bold, bool italic, bool underline) {
    // A 16 by 16 transparent pixmap with the letter centred in a 13-pixel serif face, drawn in the
    // palette's button text colour.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    QFont f(QStringLiteral("Serif"));
    f.setPixelSize(13);
    f.setBold(bold);
    f.setItalic(italic);
    f.setUnderline(underline);
    p.setFont(f);
    p.setPen(QGuiApplication::palette().color(QPalette::ButtonText));
    p.drawText(pm.rect(), Qt::AlignCenter, letter);
    p.end();
    return QIcon(pm);
}

// Three or four lines as the alignment buttons show them.
QIcon AlignIcon(Qt::Alignment a) {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(QGuiApplication::palette().color(QPalette::ButtonText));
    // Always four lines, 3 pixels apart at y 3, 6, 9 and 12, alternately 13 and 9 pixels long.
    // Left lines start at x 1; right ones end at x 14 (for w 9, x is 6 and the line runs to 14);
    // centred ones start at (16 - w) / 2, so 3 to 11 for w 9.
    for (int i = 0; i < 4; ++i) {
        const int w = i % 2 ? 9 : 13;
        const int x = a == Qt::AlignLeft ? 1 : a == Qt::AlignRight ? 15 - w : (16 - w) / 2;
        p.drawLine(x, 3 + 3 * i, x + w - 1, 3 + 3 * i);
    }
    p.end();
    return QIcon(pm);
}

// A pencil over a sheet: the modified indicator's picture.
QPixmap ModifiedPicture() {
    // The sheet's rectangle sits on half pixels so its antialiased one-pixel outline stays sharp;
    // a thick flat-capped stroke across it is the pencil, a thin dark stroke its point.
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QColor(96, 96, 96));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 1.5, 9, 12));
    p.setPen(QPen(QColor(200, 140, 20), 3, Qt::SolidLine, Qt::FlatCap));
    p.drawLine(QPointF(6, 13), QPointF(14, 5));
    p.setPen(QPen(QColor(60, 60, 60), 1.5));
    p.drawLine(QPointF(4.5, 14.5), QPointF(6, 13));
    p.end();
    return pm;
}

}  // namespace

// Builds the editor first, then the ribbon and status bar that drive it, then reads the document
// named by argument, and only then makes the galleries' controllers and connects the editor's
// signals.
TfrmEditorMain::TfrmEditorMain(const QString& argument, EditorDialogs& dialogs, QWidget* parent)
    : QMainWindow(parent), dialogs_(dialogs) {
    setFont(QFont(QStringLiteral("Tahoma")));
    auto* panel = new QWidget(this);
    panel->setObjectName("EditorPanel");
    panel->setAutoFillBackground(true);
    // The panel around the editor is white too, so the margin reads as part of the page.
    QPalette white = panel->palette();
    white.setColor(QPalette::Window, Qt::white);
    panel->setPalette(white);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(kBorder, kBorder, kBorder, kBorder);
    Editor = new RichEdit(panel);
    Editor->setObjectName("Editor");
    Editor->setFrameShape(QFrame::NoFrame);
    // A new document's default font; ReadDocument hands the current default font to the loader, so
    // an opened document starts from it as well.
    Editor->document()->setDefaultFont(QFont(QStringLiteral("Arial"), 10));
    // The page is white whatever the skin: documents carry their own colours.
    QPalette page = Editor->palette();
    page.setColor(QPalette::Base, Qt::white);
    page.setColor(QPalette::Text, Qt::black);
    Editor->setPalette(page);
    layout->addWidget(Editor);

    auto* central = new QWidget(this);
    auto* v = new QVBoxLayout(central);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    Ribbon = new ui::Ribbon(central);
    v->addWidget(Ribbon);
    v->addWidget(panel, 1);
    setCentralWidget(central);

    // BuildRibbon must come first: the status bar reuses its alignment actions, and the pop-up
    // menu below uses its clipboard actions.
    BuildRibbon();
    BuildStatusBar();

    // The editor's pop-up menu.
    Editor->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu holds the very actions of the ribbon, so their enabled state follows
    // EditorSelectionChange here too.
    auto* popup = new QMenu(this);
    popup->addAction(actCut);
    popup->addAction(actCopy);
    popup->addAction(actPaste);
    connect(Editor, &QWidget::customContextMenuRequested, this,
            [this, popup](const QPoint& at) { popup->popup(Editor->viewport()->mapToGlobal(at)); });

    // The document: the argument names it; a missing file is a new document
    // of that name, created when saved.
    // Documents are the user's: the dialogs start among them, never in the
    // program's folder.
    openFolder_ = DocumentsFolder();
    if (!argument.isEmpty()) {
        // An absolute path, so the title, the recent list and the dialogs' folder do not depend on
        // the working directory.
        const QString path = QFileInfo(argument).absoluteFilePath();
        // The mode comes from the path before anything is read, since the loader reads by it and a
        // plain document needs its line layout in place first.
        mode_ = ModeForPath(path.toStdString());
        // Plain text shows as lines, whatever its length.
        if (mode_ == Mode::Plain) Editor->document()->setDocumentLayout(new PlainLayout(Editor->document()));
        // Only an existing file is read; otherwise the name is kept and the editor starts empty.
        if (QFileInfo(path).isFile()) {
            // notRead_ is set when the opening failed, was refused or was cancelled; SaveCommand
            // passes it to SaveDocument as saveAs.
            notRead_ = !OpenDocument(path);
            openFolder_ = QFileInfo(path).absolutePath();
        }
        // SetDocumentFile also sets the title and, for an existing file, adds it to the recent
        // list.
        SetDocumentFile(path);
    } else {
        SetDocumentFile(kNewDocumentName);
    }
    // The ribbon's groups and the formatting actions now follow mode_.
    ApplyMode();
    EnableStatusItems(true);

    // Galleries.
    FColorPicker = new TColorPickerController(rgiFontColor, rgiColorTheme, dialogs_, this);
    connect(FColorPicker, &TColorPickerController::colorChanged, this, &TfrmEditorMain::FontColorChanged);
    connect(FColorPicker, &TColorPickerController::colorMapGlyphChanged, this,
            [this] { actColorTheme->setIcon(FColorPicker->ColorMapGlyph()); });
    FColorPicker->UpdateColorMapGlyph();
    actFontColor->setIcon(FColorPicker->FontColorGlyph());
    FillSymbolGallery(rgiItemSymbol, ScaleOf(this));
    // OpenDocument and UseDocument ran above before this existed, which is why they test it for
    // null; Reset starts its history for whatever document the editor holds now.
    FUndoController = new TRichEditUndoController(rgiUndo, Editor);
    FUndoController->Reset();

    // The window's background follows the skin; the panel and page set above stay white.
    skinloader::LoadSkinSetting();
    QPalette p = palette();
    p.setColor(QPalette::Window, skinloader::ContentColor());
    setPalette(p);

    connect(Editor, &QTextEdit::textChanged, this, &TfrmEditorMain::EditorChange);
    connect(Editor, &QTextEdit::cursorPositionChanged, this, &TfrmEditorMain::EditorSelectionChange);
    connect(Editor, &QTextEdit::selectionChanged, this, &TfrmEditorMain::EditorSelectionChange);
    connect(Editor, &QTextEdit::currentCharFormatChanged, this, &TfrmEditorMain::EditorSelectionChange);
    // This connection is to the document the editor holds at this moment; UseDocument moves it
    // each time the document is replaced.
    connect(Editor->document(), &QTextDocument::undoCommandAdded, FUndoController,
            &TRichEditUndoController::RefreshUndoAction);
    connect(Editor, &RichEdit::undoRequested, this, [this] { UndoLastAction(1); });
    connect(Editor, &RichEdit::linkClicked, this, &TfrmEditorMain::LinkClicked);
    connect(Editor, &RichEdit::keyStateChanged, this, &TfrmEditorMain::UpdateKeyState);
    // Paste's enabled state depends on the clipboard, so a clipboard change re-runs the selection
    // update.
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &TfrmEditorMain::EditorSelectionChange);
    // One pass before the window shows, so the status bar, buttons and modified mark match the
    // loaded or empty document.
    EditorChange();

    // The designed client area plus the ribbon and status bar, whose heights are known only once
    // built.
    resize(864, 533 + Ribbon->sizeHint().height() + StatusBar->sizeHint().height());
    setMinimumHeight(270);
    // The ribbon may need more than the designed width: centred as it will
    // show, and no larger than the screen, where the ribbon scrolls.
    resize(size().expandedTo(QSize(Ribbon->sizeHint().width(), 0)).expandedTo(minimumSizeHint()));
    // The primary screen's work area bounds the size; the window is centred in it and never made
    // smaller than its minimum.
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect area = ui::workAreaAt(screen->geometry().center());
        resize(size().boundedTo(area.size()).expandedTo(minimumSize()));
        move(area.center() - rect().center());
    }
}

TfrmEditorMain::~TfrmEditorMain() {
    // The editor's signals must not reach a half-destroyed window.
    disconnect(Editor, nullptr, this, nullptr);
    disconnect(QGuiApplication::clipboard(), nullptr, this, nullptr);
    // A gallery's drop-down hidden as the window goes tells of the item the
    // pointer leaves.
    disconnect(rgiUndo, nullptr, this, nullptr);
    disconnect(rgiItemSymbol, nullptr, this, nullptr);
}

// Finds a group of the Home tab by its caption among those recorded in groups_; null when none has
// it.
ui::RibbonGroup* TfrmEditorMain::Group(const QString& caption) const {
    for (ui::RibbonGroup* g : groups_)
        if (g->caption() == caption) return g;
    return nullptr;
}

// Creates every action, lays them out in the application menu, the quick-access bar and the Home
// tab's groups, then connects each to its command.
void TfrmEditorMain::BuildRibbon() {
    actNew = Make(this, tr("&New"), nullptr, QStyle::SP_FileIcon);
    actOpen = Make(this, tr("&Open"), "Ctrl+O", QStyle::SP_DialogOpenButton);
    actSave = Make(this, tr("&Save"), "Ctrl+S", QStyle::SP_DialogSaveButton);
    actSaveAs = Make(this, tr("Save &As"), nullptr, QStyle::SP_DriveFDIcon);
    actSaveRich = Make(this, tr("&Rich Text Format"));
    actSaveText = Make(this, tr("&Text"));
    actPrint = Make(this, tr("&Print"), nullptr, QStyle::SP_ComputerIcon);
    actExit = Make(this, tr("E&xit"), nullptr, QStyle::SP_DialogCloseButton);
    actPaste = Make(this, tr("&Paste"), "Ctrl+V", QStyle::SP_DialogApplyButton);
    actCut = Make(this, tr("Cu&t"), "Ctrl+X", QStyle::SP_DialogDiscardButton);
    actCopy = Make(this, tr("&Copy"), "Ctrl+C", QStyle::SP_FileDialogContentsView);
    actSelectAll = Make(this, tr("Select &All"), "Ctrl+A");
    actFind = Make(this, tr("&Find"), "Ctrl+F", QStyle::SP_FileDialogDetailedView);
    actReplace = Make(this, tr("&Replace"), "Ctrl+H", QStyle::SP_BrowserReload);
    actClear = Make(this, tr("C&lear"), nullptr, QStyle::SP_LineEditClearButton);
    actUndo = Make(this, tr("&Undo"), "Ctrl+Z", QStyle::SP_ArrowBack);
    actBold = Make(this, tr("Bold"), "Ctrl+B");
    actItalic = Make(this, tr("Italic"), "Ctrl+I");
    actUnderline = Make(this, tr("Underline"), "Ctrl+U");
    actAlignLeft = Make(this, tr("Align &Left"), "Ctrl+L");
    actCenter = Make(this, tr("&Center"), "Ctrl+E");
    actAlignRight = Make(this, tr("Align &Right"), "Ctrl+R");
    actBullets = Make(this, tr("B&ullets"));
    actFontColor = Make(this, tr("Font Color"));
    // An empty swatch until the colour picker supplies the current colour's glyph.
    actFontColor->setIcon(ui::RibbonGallery::swatch(QColor(), 16));
    actFontDialog = Make(this, tr("Font Dialog"));
    actPicture = Make(this, tr("Picture from file"), nullptr, QStyle::SP_FileDialogStart);
    actBold->setIcon(LetterIcon("B", true, false, false));
    actItalic->setIcon(LetterIcon("I", false, true, false));
    actUnderline->setIcon(LetterIcon("U", false, false, true));
    actBullets->setIcon(LetterIcon(QString::fromUtf8("\u2022"), true, false, false));
    actAlignLeft->setIcon(AlignIcon(Qt::AlignLeft));
    actCenter->setIcon(AlignIcon(Qt::AlignHCenter));
    actAlignRight->setIcon(AlignIcon(Qt::AlignRight));
    // The alignment buttons' tags: left 0, right 1, centre 2.
    actAlignLeft->setData(0);
    actAlignRight->setData(1);
    actCenter->setData(2);
    // Checkable, so triggered passes the button's new state as down.
    for (QAction* a : {actBold, actItalic, actUnderline, actAlignLeft, actCenter, actAlignRight, actBullets})
        a->setCheckable(true);
    // The window's shortcuts reach it from the editor too.
    for (QAction* a : findChildren<QAction*>()) addAction(a);

    // The footer of the screen tips shows the web address read from the registry, with
    // kDefaultWebAddress passed as the fallback.
    const QString footer =
        Q(ScreenTipFooter(platform::Registry().ReadString(kWebAddressKey, kWebAddressName, kDefaultWebAddress)));
    Ribbon->applicationButton()->setToolTip(
        ui::screenTip(tr("Application Menu"),
                      tr("Click here to open, save, print or perform any  other action you see in the menu."), footer));
    Tip(actNew, "New", "Create a new document");
    actOpen->setToolTip(ui::screenTip(tr("Open"), tr("Open an existing document"), footer));
    Tip(actPrint, "Print", "Print the document");
    Tip(actCut, "Cut", "Cut the selection from the document and put it on the Clipboard");
    Tip(actCopy, "Copy", "Copy the selection and put it on the Clipboard");
    Tip(actPaste, "Paste", "Paste the contents of the Clipboard");
    Tip(actFind, "Find", "Find text in the document");
    Tip(actReplace, "Replace", "Replace text in the document");
    Tip(actBold, "Bold", "Make the selected text bold");
    Tip(actItalic, "Italic", "Italicize the selected text");
    Tip(actUnderline, "Underline", "Underline the selected text");
    Tip(actBullets, "Bullets", "Starts a bulleted list");
    Tip(actAlignLeft, "Align Text Left", "Align text to the left");
    Tip(actCenter, "Center", "Center text");
    Tip(actAlignRight, "Align Text Right", "Align text to the right");
    Tip(actFontDialog, "Font Dialog", "Show the Font dialog box");

    // The application menu and the quick-access bar.
    ui::RibbonAppMenu* app = Ribbon->applicationMenu();
    // The hints are translated as they are attached, below.
    const std::pair<QAction*, const char*> appItems[] = {
        {actNew, "Creates a blank document"},
        {actOpen, "Opens existing RTF file"},
        {actSave, "Updates the file with your most recent changes"},
    };
    for (const auto& [a, hint] : appItems) app->addAction(a)->setToolTip(tr(hint));
    auto* saveAsMenu = new QMenu(this);
    ui::addMenuHeading(saveAsMenu, tr("Save a copy of the document"));
    saveAsMenu->addAction(actSaveRich);
    saveAsMenu->addAction(actSaveText);
    actSaveRich->setToolTip(tr("Save the document in the default file format"));
    actSaveText->setToolTip(tr("Save the document as a text file"));
    saveAsMenu->setToolTipsVisible(true);
    app->addMenu(actSaveAs, saveAsMenu)->setToolTip(tr("Saves a copy of your current document with a new name"));
    app->addAction(actPrint)->setToolTip(tr("Prints the current document"));
    app->setExitAction(actExit);
    app->exitButton()->setToolTip(tr("Closes the application"));
    // A recent document goes through OpenDocument, so it too waits on loading_ and asks about
    // unsaved changes.
    connect(app, &ui::RibbonAppMenu::recentDocumentChosen, this, [this](const QString& path) { OpenDocument(path); });
    for (QAction* a : {actNew, actOpen, actSave}) Ribbon->addQuickAccess(a);

    ui::RibbonTab* home = Ribbon->addTab(tr("Home"));
    Ribbon->setKeyTip(0, "H");
    // Each group is recorded in groups_ as it is made, so that Group and ApplyMode can find it by
    // caption later.
    auto group = [&](const QString& caption) {
        ui::RibbonGroup* g = home->addGroup(caption);
        groups_ << g;
        return g;
    };
    ui::RibbonGroup* file = group(tr("File"));
    file->addLargeButton(actNew);
    file->addSmallButton(actOpen);
    file->addSmallButton(actSave);
    file->addSmallButton(actPrint);

    ui::RibbonGroup* clip = group(tr("Clipboard"));
    clip->addLargeButton(actPaste);
    clip->addSmallButton(actCut);
    clip->addSmallButton(actCopy);
    Ribbon->setKeyTip(clip->addSmallButton(actSelectAll), "EA");

    ui::RibbonGroup* editing = group(tr("Editing"));
    Ribbon->setKeyTip(editing->addSmallButton(actFind), "FD");
    editing->addSmallButton(actReplace);
    editing->addSmallButton(actClear);
    // One captioned column, nothing selectable; with highlighting up to the hovered entry,
    // pointing at entry n marks the n + 1 actions that a click on it undoes.
    rgiUndo = new ui::RibbonGallery(this);
    rgiUndo->setColumns(1);
    rgiUndo->setShowCaptions(true);
    rgiUndo->setSelectable(false);
    rgiUndo->setHighlightUpToHover(true);
    rgiUndo->setItemSpacing(0);
    {
        const QFontMetrics fm(Ribbon->font());
        // Entries have no picture: the caption takes the whole cell. The list
        // and the label under it are as wide as the longest hot text, so the
        // drop-down keeps its width while the pointer moves over the list.
        rgiUndo->setItemSize(QSize(0, qMax(qRound(21 * ScaleOf(this)), fm.height())));
        rgiUndo->setItemWidth(fm.horizontalAdvance(QStringLiteral("Undo 9999 Actions")));
    }
    editing->addGalleryButton(actUndo, rgiUndo);
    rgiItemSymbol = new ui::RibbonGallery(this);
    // SymbolGalleryView is kept so that ApplyMode can hide the symbols alone while the rest of the
    // Editing group stays.
    SymbolGalleryView = editing->addGallery(rgiItemSymbol, 2);

    ui::RibbonGroup* paragraph = group(tr("Paragraph"));
    const std::pair<QAction*, const char*> paragraphItems[] = {{actBold, "1"},      {actItalic, "2"},
                                                               {actUnderline, "3"}, {actAlignLeft, "AL"},
                                                               {actCenter, "AC"},   {actAlignRight, "AR"}};
    for (const auto& [a, tip] : paragraphItems) Ribbon->setKeyTip(paragraph->addSmallButton(a, false), tip);
    paragraph->addSmallButton(actBullets, false);

    ui::RibbonGroup* fonts = group(tr("Font and Colors"));
    fonts->setCaptionButton(actFontDialog);
    // The choices are the font families QFontDatabase knows.
    cbFontName = fonts->addCombo({}, QFontDatabase::families(), true, 150);
    cbFontName->setObjectName("FontName");
    cbFontName->setToolTip(tr("Font Name"));
    Ribbon->setKeyTip(cbFontName, "FF");
    cbFontSize = fonts->addCombo(tr("Size:"), {"8", "9", "10", "11", "12", "14", "16", "18", "20", "22", "24", "26",
                                                "28", "36", "48", "72"},
                                 true, 56);
    cbFontSize->setObjectName("FontSize");
    Ribbon->setKeyTip(cbFontSize, "FS");
    // A click on the caption "Size:" opens the font dialog too.
    if (QWidget* holder = cbFontSize->parentWidget(); holder && holder != fonts)
        if (auto* caption = holder->findChild<QLabel*>()) {
            caption->setObjectName("lblFontSize");
            // The window filters the label's events; eventFilter knows it by this object name.
            caption->installEventFilter(this);
        }
    rgiFontColor = new ui::RibbonGallery(this);
    Ribbon->setKeyTip(fonts->addGalleryButton(actFontColor, rgiFontColor), "FC");
    rgiColorTheme = new ui::RibbonGallery(this);
    actColorTheme = Make(this, tr("Color Theme"));
    actColorTheme->setIcon(ui::RibbonGallery::swatch(Qt::white, 16));
    QToolButton* theme = fonts->addDropDownButton(actColorTheme, rgiColorTheme->dropDown());
    // InstantPopup: a click anywhere on the button opens the theme drop-down.
    theme->setPopupMode(QToolButton::InstantPopup);
    Ribbon->setKeyTip(theme, "FT");
    Ribbon->setKeyTip(fonts->captionButton(), "FN");

    ui::RibbonGroup* insert = group(tr("Insert images/objects"));
    insert->addLargeButton(actPicture);

    ui::RibbonGroup* fields = group(tr("Contact Fileds"));
    auto* fieldMenu = new QMenu(this);
    // Each field's action keeps its name in its data and inserts it when triggered.
    for (const MergeField& f : kMergeFields) {
        QAction* a = fieldMenu->addAction(tr(f.caption));
        a->setData(QString::fromLatin1(f.name));
        MergeFieldActions << a;
        connect(a, &QAction::triggered, this, [this, name = QString::fromLatin1(f.name)] { InsertMergeField(name); });
    }
    fields->addDropDownButton(nullptr, fieldMenu, true, tr("Insert field"));

    // Commands.
    connect(actNew, &QAction::triggered, this, [this] {
        // Nothing is cleared while an opening runs, nor before the user has had the chance to save
        // changes.
        if (!loading_ && MayDrop()) StartNewDocument();
    });
    // An empty path makes OpenDocument ask for a file.
    connect(actOpen, &QAction::triggered, this, [this] { OpenDocument({}); });
    connect(actSave, &QAction::triggered, this, [this] { SaveCommand(); });
    // Both items of the Save As menu always ask for a name; plain says whether a text copy is
    // written.
    connect(actSaveRich, &QAction::triggered, this, [this] { SaveDocument(true, false); });
    connect(actSaveText, &QAction::triggered, this, [this] { SaveDocument(true, true); });
    // The button itself, beside its arrow: the document's own format, the
    // first of its items.
    connect(actSaveAs, &QAction::triggered, this, [this] { SaveDocument(true, mode_ == Mode::Plain); });
    connect(actPrint, &QAction::triggered, this, &TfrmEditorMain::PrintDocument);
    connect(actExit, &QAction::triggered, this, &QWidget::close);
    connect(actCut, &QAction::triggered, Editor, &RichEdit::CutSelection);
    connect(actCopy, &QAction::triggered, Editor, &QTextEdit::copy);
    connect(actPaste, &QAction::triggered, Editor, &RichEdit::PasteClipboard);
    // Delete the selection as one undoable Delete action; read-only or without a selection it does
    // nothing.
    connect(actClear, &QAction::triggered, this, [this] {
        if (!Editor->isReadOnly() && Editor->textCursor().hasSelection())
            Editor->RunAction(UndoKind::Delete, [this] { Editor->textCursor().removeSelectedText(); });
    });
    connect(actSelectAll, &QAction::triggered, Editor, &QTextEdit::selectAll);
    connect(actFind, &QAction::triggered, this, [this] { ShowFindDialog(false); });
    connect(actReplace, &QAction::triggered, this, [this] { ShowFindDialog(true); });
    connect(actUndo, &QAction::triggered, this, [this] { UndoLastAction(1); });
    // Each style button merges only its own property, so the selection's other formatting stays.
    connect(actBold, &QAction::triggered, this, [this](bool down) {
        QTextCharFormat f;
        f.setFontWeight(down ? QFont::Bold : QFont::Normal);
        ApplyCharFormat(f);
    });
    connect(actItalic, &QAction::triggered, this, [this](bool down) {
        QTextCharFormat f;
        f.setFontItalic(down);
        ApplyCharFormat(f);
    });
    connect(actUnderline, &QAction::triggered, this, [this](bool down) {
        QTextCharFormat f;
        f.setFontUnderline(down);
        ApplyCharFormat(f);
    });
    for (QAction* a : {actAlignLeft, actCenter, actAlignRight})
        connect(a, &QAction::triggered, this, [this, a](bool down) { SetAlignment(a, down); });
    connect(actBullets, &QAction::triggered, this, [this](bool down) {
        // Skipped while FUpdating is set, so nothing changes the lists during the window's own
        // updates.
        if (!FUpdating) SetBullets(down);
    });
    connect(actFontColor, &QAction::triggered, this, &TfrmEditorMain::ApplyFontColor);
    connect(actFontDialog, &QAction::triggered, this, &TfrmEditorMain::ShowFontDialog);
    connect(cbFontName, &QComboBox::textActivated, this, &TfrmEditorMain::FontNameChosen);
    connect(cbFontSize, &QComboBox::textActivated, this, &TfrmEditorMain::FontSizeChosen);
    connect(actPicture, &QAction::triggered, this, &TfrmEditorMain::InsertPictureFile);
    // The hovered entry's text goes under the list; -1 when the pointer is over no entry.
    connect(rgiUndo, &ui::RibbonGallery::itemHovered, this, [this](ui::GalleryIndex at) {
        rgiUndo->setInfoText(Q(UndoHistory::HotText(at.valid() ? at.item : -1)));
    });
    // Entry i is the (i + 1)-th most recent action, so i + 1 actions are undone.
    connect(rgiUndo, &ui::RibbonGallery::itemClicked, this, [this](ui::GalleryIndex at) {
        if (at.valid()) UndoLastAction(at.item + 1);
    });
    connect(rgiItemSymbol, &ui::RibbonGallery::itemClicked, this, [this](ui::GalleryIndex at) {
        // The gallery item's tag holds the symbol's code point.
        if (at.valid()) InsertSymbol(char32_t(rgiItemSymbol->item(at).tag.toUInt()));
    });
}

// Two panels for line and column, then one container holding the lock button, the modified mark,
// alignment buttons and the four key labels.
void TfrmEditorMain::BuildStatusBar() {
    StatusBar = new ui::StatusBar(this);
    StatusBar->addPanel(90, tr("Line number in page"));
    StatusBar->addPanel(90, tr("Column number in page"));
    // Placeholders: EditorSelectionChange writes the real numbers.
    StatusBar->setPanelText(0, tr("   Line: 0   "));
    StatusBar->setPanelText(1, tr("Column: 0"));

    auto* right = new QWidget;
    auto* h = new QHBoxLayout(right);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(2);
    btnLocked = new QToolButton(right);
    btnLocked->setObjectName("btnLocked");
    btnLocked->setText(tr("   Locked   "));
    btnLocked->setCheckable(true);
    btnLocked->setAutoRaise(true);
    // Locking makes the editor read-only, and Cut and Clear are re-evaluated since they depend on
    // it.
    connect(btnLocked, &QToolButton::toggled, this, [this](bool down) {
        Editor->setReadOnly(down);
        UpdateLockCaption();
        EditorSelectionChange();
    });
    h->addWidget(btnLocked);
    imgModified = new QLabel(right);
    imgModified->setObjectName("imgModified");
    imgModified->setFixedSize(16, 16);
    h->addWidget(imgModified);
    lblModified = new QLabel(right);
    lblModified->setObjectName("lblModified");
    lblModified->setMinimumWidth(QFontMetrics(font()).horizontalAdvance("Modified") + 24);
    h->addWidget(lblModified);
    // These buttons share the ribbon's alignment actions, so both always show the same checked
    // state and run the same command.
    for (QAction* a : {actAlignLeft, actCenter, actAlignRight}) {
        auto* b = new QToolButton(right);
        b->setDefaultAction(a);
        b->setAutoRaise(true);
        b->setToolButtonStyle(Qt::ToolButtonIconOnly);
        h->addWidget(b);
    }
    const char* keys[] = {"CAPS", "NUM", "SCRL", "INS"};
    for (int i = 0; i < 4; ++i) {
        keyLabels_[i] = new QLabel(tr(keys[i]), right);
        // Wide enough for "CAPSW", so the labels do not shift as their state changes.
        keyLabels_[i]->setMinimumWidth(QFontMetrics(font()).horizontalAdvance("CAPSW"));
        keyLabels_[i]->setAlignment(Qt::AlignCenter);
        h->addWidget(keyLabels_[i]);
    }
    StatusBar->addContainerPanel(right);
    setStatusBar(StatusBar);
    UpdateLockCaption();
    // The key state is refreshed from the editor before the labels read it.
    Editor->RefreshKeys();
    UpdateKeyState();
}

void TfrmEditorMain::UpdateLockCaption() {
    const bool down = btnLocked->isChecked();
    btnLocked->setToolTip(down ? tr("Editing protection: Read only. Click for editing.")
                               : tr("Editing protection: Writable. Click for read-only mode."));
    btnLocked->setStyleSheet(down ? "color: #800000;" : "color: #808080;");
}

// The three lock-key labels are greyed when their key is off; the fourth reads OVR or INS by the
// editor's overwrite mode.
void TfrmEditorMain::UpdateKeyState() {
    const RichEdit::KeyState k = Editor->Keys();
    const bool on[3] = {k.caps, k.num, k.scroll};
    for (int i = 0; i < 3; ++i) keyLabels_[i]->setEnabled(on[i]);
    keyLabels_[3]->setText(Editor->overwriteMode() ? tr("OVR") : tr("INS"));
}

// Enables or greys the status bar's panels, lock button and modified mark together.
void TfrmEditorMain::EnableStatusItems(bool enable) {
    for (int i = 0; i < StatusBar->panelCount(); ++i) StatusBar->panelLabel(i)->setEnabled(enable);
    btnLocked->setEnabled(enable);
    lblModified->setEnabled(enable);
    imgModified->setEnabled(enable);
}

// VisibilityFor decides which groups and items the mode shows; the formatting actions are enabled
// only in rich mode and disabled otherwise, shortcuts included.
void TfrmEditorMain::ApplyMode() {
    const Visibility v = VisibilityFor(mode_);
    Group("Contact Fileds")->setVisible(v.contactFields);
    SymbolGalleryView->setVisible(v.symbolGallery);
    Group("Paragraph")->setVisible(v.paragraph);
    Group("Font and Colors")->setVisible(v.fontAndColors);
    Group("Insert images/objects")->setVisible(v.insertImages);
    actSaveRich->setVisible(v.saveAsRich);
    // Plain mode has no formatting commands, so their keys do nothing either.
    for (QAction* a : {actBold, actItalic, actUnderline, actAlignLeft, actCenter, actAlignRight, actBullets,
                       actFontColor, actFontDialog, actPicture})
        a->setEnabled(mode_ == Mode::Rich);
    Editor->SetPlainMode(mode_ == Mode::Plain);
}

// The last part of FDocumentPath: a file's name, or kNewDocumentName as it stands for a new
// document.
QString TfrmEditorMain::DocumentName() const { return QFileInfo(FDocumentPath).fileName(); }

// --- documents ------------------------------------------------------------------

void TfrmEditorMain::SetDocumentFile(const QString& path) {
    // The title is "<program> - <name>"; only a file that exists joins the recent list, so a new
    // or not yet saved name is never listed.
    FDocumentPath = path;
    setWindowTitle(QStringLiteral("%1 - %2").arg(QString::fromLatin1(kAppTitle), DocumentName()));
    if (QFileInfo(path).isFile()) Ribbon->applicationMenu()->addRecentDocument(QFileInfo(path).absoluteFilePath());
}

void TfrmEditorMain::StartNewDocument() {
    // The same document object is cleared, so mode_ and the layout stay as they are.
    Editor->clear();
    Editor->setCurrentCharFormat(QTextCharFormat());
    // The new document cannot undo back into the old one's text.
    Editor->document()->clearUndoRedoStacks();
    // A new document's plain-file traits: LF line ends, no mark, UTF-8, nothing trailing.
    lineEnd_ = LineEnd::Lf;
    bom_ = false;
    encoding_ = TextEncoding::Utf8;
    trailing_.clear();
    notRead_ = false;
    if (FUndoController) FUndoController->Reset();
    SetModified(false);
    SetDocumentFile(kNewDocumentName);
}

Answer TfrmEditorMain::QuerySaveChanges() {
    // The question names the document by DocumentName.
    return dialogs_.Ask(this, QString::fromLatin1(kAppTitle), Q(SaveQuestion(DocumentName().toStdString())));
}

bool TfrmEditorMain::MayDrop() {
    // MayDropDocument receives the modified flag with two callbacks, one to ask the user and one
    // to save.
    return MayDropDocument(
        Editor->document()->isModified(), [this] { return QuerySaveChanges(); }, [this] { return SaveCommand(); });
}

// Returns true only when a new document replaced the one on show; every failure leaves the old
// document, name and traits untouched.
bool TfrmEditorMain::OpenDocument(const QString& path) {
    // One opening at a time.
    if (loading_ || !MayDrop()) return false;
    // An empty path asks the user, starting in openFolder_; cancelling the dialog ends here.
    QString file = path;
    if (file.isEmpty()) {
        file = dialogs_.OpenFile(this, openFolder_, QString::fromLatin1(kRichFilter));
        if (file.isEmpty()) return false;
    }
    // The document on show stays until the new one is whole.
    const std::shared_ptr<LoadResult> loaded = ReadDocument(file);
    if (!loaded) return false;
    notRead_ = false;
    openFolder_ = QFileInfo(file).absolutePath();
    SetDocumentFile(QFileInfo(file).absoluteFilePath());

    // Signals of the swap see FUpdating set and return early; the state is restored rather than
    // cleared, and one explicit update follows once the document is in place.
    const bool wasUpdating = FUpdating;
    FUpdating = true;
    UseDocument(std::move(loaded->document));
    // The plain-file traits the loader found, kept for DocumentFile when the document is saved.
    lineEnd_ = loaded->lineEnd;
    bom_ = loaded->bom;
    encoding_ = loaded->encoding;
    trailing_ = loaded->trailing;
    FUpdating = wasUpdating;
    // The opened document starts with no undo history, the caret at its start and no modified
    // mark.
    Editor->document()->clearUndoRedoStacks();
    Editor->moveCursor(QTextCursor::Start);
    if (FUndoController) FUndoController->Reset();
    SetModified(false);
    EditorSelectionChange();
    // A damaged RTF file still opens with what could be read; the damage is reported after it
    // shows.
    if (!loaded->damage.isEmpty())
        dialogs_.ShowError(this, tr("The file \"%1\" is damaged: %2").arg(file, loaded->damage));
    return true;
}

// Runs LoadDocument as a job and waits for it in a nested event loop; null when it failed, was
// cancelled or refused, each failure having already been shown to the user.
std::shared_ptr<LoadResult> TfrmEditorMain::ReadDocument(const QString& file) {
    auto result = std::make_shared<LoadResult>();
    // Mode and default font are the editor's current ones, and this window's thread is the owner
    // the finished document moves to.
    const LoadRequest request{file, mode_, Editor->document()->defaultFont(), thread()};
    ui::JobFace face;
    OpeningDialog box(QFileInfo(file).fileName(), this);
    // Before the window shows, as during the constructor, the box blocks the whole application
    // instead of one window.
    box.setWindowModality(isVisible() ? Qt::WindowModal : Qt::ApplicationModal);
    QEventLoop loop;
    platform::JobStatus status = platform::JobStatus::Running;
    QString failure;
    // Only LoadProgress notices are acted on; their permille moves the box's bar.
    connect(&face, &ui::JobFace::notice, &box, [&box](const platform::JobNotice& notice) {
        platform::visitNotice<std::variant<LoadProgress>>(
            notice, [&box](const LoadProgress& p) { box.SetProgress(p.permille); });
    });
    // The job's end ends the nested loop; its status and message are kept for after it.
    connect(&face, &ui::JobFace::finished, &loop, [&](platform::JobStatus s, const QString& message) {
        status = s;
        failure = message;
        loop.quit();
    });
    // The job holds its own copies of request and of the shared result, so the result lives as
    // long as either side needs it.
    loading_ = face.start([request, result](platform::JobContext& ctx) { LoadDocument(ctx, request, *result); });
    // Closing or cancelling the box cancels the job, which stops at its next block.
    connect(&box, &QDialog::rejected, this, [this] {
        if (loading_) loading_->cancel();
    });
    // A quick opening shows no box. The end of the session, come before
    // the window was there to end it, stops the opening instead.
    QTimer later;
    later.setSingleShot(true);
    connect(&later, &QTimer::timeout, &box, [this, &box] {
        if (platform::EndSignalled())
            loading_->cancel();
        else
            box.show();
    });
    later.start(300);
    // A session already ending cancels the job before the wait begins.
    if (sessionEnding_ || platform::EndSignalled()) loading_->cancel();
    // Events keep running while this waits, so closeEvent, New and Open can be called meanwhile;
    // each checks loading_ for that reason.
    loop.exec();
    later.stop();
    box.hide();
    // loading_ is cleared before anything else can see it, so a new opening or close is allowed
    // again.
    loading_.reset();
    // A close asked for during the opening is queued rather than run, so it happens after the
    // caller has used the result, and goes through closeEvent's usual question.
    if (std::exchange(closeAfterLoad_, false)) QTimer::singleShot(0, this, &QWidget::close);

    if (status == platform::JobStatus::Failed) {
        dialogs_.ShowError(this, tr("Cannot read file \"%1\". %2").arg(file, failure));
        return nullptr;
    }
    // Cancelled, or ended with the session: nothing changes.
    if (status != platform::JobStatus::Succeeded) return nullptr;
    QString why;
    switch (result->refused) {
        // A result with neither refusal nor document gives null with no message.
        case LoadResult::Refusal::None: return result->document ? result : nullptr;
        case LoadResult::Refusal::Open: why = tr("Cannot open file \"%1\". %2"); break;
        case LoadResult::Refusal::Read: why = tr("Cannot read file \"%1\". %2"); break;
        case LoadResult::Refusal::TooLarge: why = tr("The file \"%1\" is too large to open. %2"); break;
    }
    // The reason is the loader's own words, such as the sizes from TooLargeText.
    dialogs_.ShowError(this, why.arg(file, result->reason));
    return nullptr;
}

// Takes ownership of doc and makes it the editor's document, moving the undo controller's
// connection across.
void TfrmEditorMain::UseDocument(std::unique_ptr<QTextDocument> doc) {
    QTextDocument* old = Editor->document();
    // The editor's first document belongs to its control, which deletes it.
    const bool ours = old->parent() == Editor;
    // The old document no longer reports new undo commands to the controller.
    if (FUndoController) disconnect(old, nullptr, FUndoController, nullptr);
    // Parented to the editor, so the editor deletes it if it is never replaced.
    doc->setParent(Editor);
    Editor->setDocument(doc.release());
    if (FUndoController)
        connect(Editor->document(), &QTextDocument::undoCommandAdded, FUndoController,
                &TRichEditUndoController::RefreshUndoAction);
    // Documents given to the editor here are deleted once replaced; the first, whose parent is not
    // the editor, is left to its owner.
    if (ours) delete old;
}

// Writes bytes to target whole or not at all; on failure the reason is shown and false returned.
bool TfrmEditorMain::WriteFile(const QString& target, const QByteArray& bytes) {
    QString reason;
    // A pipe or device under the name would be replaced by a plain file.
    if (const QFileInfo old(target); old.exists() && !old.isFile() && !old.isDir())
        reason = tr("It is not a regular file.");
    if (reason.isEmpty()) {
        // A new file in the same folder, renamed over the old one. Unbuffered,
        // so that a write the disk refuses fails here with the system's reason;
        // a buffered one fails unseen in commit, which then renames the short
        // file over the document.
        QSaveFile out(target);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Unbuffered)) reason = out.errorString();
        // A write may take only part; the rest is written from where it stopped, so 10 MB with 4
        // MB taken goes on with 6 MB from offset 4 MB. A write of zero or less ends with the
        // file's error.
        for (qint64 done = 0; reason.isEmpty() && done < bytes.size();) {
            const qint64 n = out.write(bytes.constData() + done, bytes.size() - done);
            if (n <= 0)
                reason = out.errorString();
            else
                done += n;
        }
        // commit renames the finished file over the target.
        if (reason.isEmpty() && !out.commit()) reason = out.errorString();
        // Gone with out, before the box: an unfinished temporary file, so
        // that the room it took is free while the user reads why.
    }
    // True only when every byte was written and renamed into place.
    if (reason.isEmpty()) return true;
    dialogs_.ShowError(this, tr("Cannot create file \"%1\". %2").arg(target, reason));
    return false;
}

bool TfrmEditorMain::SaveDocument(bool saveAs, bool plain) {
    // ChooseSave decides the target, whether a name must be asked for, the dialog's suggested name
    // and filter, and whether the result is only a copy.
    const SaveChoice choice = ChooseSave(FDocumentPath.toStdString(), saveAs, plain);
    QString target = Q(choice.target);
    if (choice.askName) {
        // The default suffix follows the format being written.
        target = dialogs_.SaveFile(this, DialogFolder(), Q(choice.dialogName), Q(choice.filter),
                                   plain ? QStringLiteral("txt") : QStringLiteral("rtf"));
        if (target.isEmpty()) return false;
    }
    QByteArray bytes;
    // Set when the user agreed to change the encoding to UTF-8; encoding_ follows only once the
    // write succeeded.
    bool toUtf8 = false;
    if (plain && mode_ == Mode::Plain) {
        // Only what the user changed may differ from the file: its
        // characters, line ends, mark and encoding are kept.
        PlainFile file = DocumentFile();
        Unstorable what;
        // Null when the file's encoding cannot store some of the text; what then tells what it
        // could not store, for the question.
        std::optional<std::string> text = EncodePlainFile(file, &what);
        if (!text) {
            const std::string name = QFileInfo(target).fileName().toStdString();
            // Declining leaves the file unwritten and the document unchanged.
            if (!dialogs_.Confirm(this, QString::fromLatin1(kAppTitle), Q(EncodingQuestion(name, file.encoding, what))))
                return false;
            file.encoding = TextEncoding::Utf8;
            text = EncodePlainFile(file);
            toUtf8 = true;
        }
        bytes = QByteArray::fromStdString(*text);
    } else if (plain) {
        // A text copy of a rich document: its line breaks end lines, its
        // no-break spaces stay.
        QString text = Editor->document()->toRawText();
        for (QChar& c : text)
            if (c == QChar::ParagraphSeparator || c == QChar::LineSeparator || c == QChar(0xFDD0) || c == QChar(0xFDD1))
                c = u'\n';
        // A text copy is always LF-ended UTF-8 from the document's characters.
        bytes = QByteArray::fromStdString(EncodePlainFile(text.toStdString(), LineEnd::Lf));
    } else {
        // Rich documents, and anything not plain, are written as RTF.
        bytes = rtf::Write(*Editor->document());
    }
    if (!WriteFile(target, bytes)) return false;
    if (choice.copy) return true;  // a text copy: the document stays as it was
    // The plain file now on disk is UTF-8, so the next save keeps it so.
    if (toUtf8) encoding_ = TextEncoding::Utf8;
    SetModified(false);
    // Only a save that asked for a name gives the document that name and folder; the document now
    // counts as read from it.
    if (choice.askName) {
        openFolder_ = QFileInfo(target).absolutePath();
        SetDocumentFile(QFileInfo(target).absoluteFilePath());
        notRead_ = false;
    }
    return true;
}

// Rebuilds the plain file the document would be saved as: the text joined by LF, with the traits
// kept from the opening.
PlainFile TfrmEditorMain::DocumentFile() const {
    PlainFile file;
    file.lineEnd = lineEnd_;
    file.bom = bom_;
    file.encoding = encoding_;
    file.trailing = trailing_;
    QString text = Editor->document()->toRawText();
    text.replace(QChar::ParagraphSeparator, u'\n');
    // For UTF-16 files the text is converted from its raw UTF-16 units by Wtf8FromUtf16 rather
    // than by toStdString.
    if (encoding_ == TextEncoding::Utf16Le || encoding_ == TextEncoding::Utf16Be)
        file.text = Wtf8FromUtf16({reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())});
    else
        file.text = text.toStdString();
    size_t line = 0;
    for (QTextBlock b = Editor->document()->begin().next(); b.isValid(); b = b.next(), ++line)
        if (const std::optional<LineEnd> end = EndBefore(b); end && *end != lineEnd_)
            file.otherEnds.emplace_back(line, *end);
    return file;
}

// The user's documents folder, or the home folder when the system names none or it is not a
// directory.
QString TfrmEditorMain::DocumentsFolder() {
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return !documents.isEmpty() && QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

QString TfrmEditorMain::DialogFolder() const {
    const QFileInfo doc(FDocumentPath);
    // A new document's name is relative, so the dialogs start in openFolder_ instead.
    return doc.isAbsolute() && doc.dir().exists() ? doc.absolutePath() : openFolder_;
}

// The save format is chosen from the document's path by SavesPlain.
bool TfrmEditorMain::SaveCommand() { return SaveDocument(notRead_, SavesPlain(FDocumentPath.toStdString())); }

// The document's flag, the status bar's word and picture, and the Save action always change
// together.
void TfrmEditorMain::SetModified(bool modified) {
    Editor->document()->setModified(modified);
    lblModified->setText(modified ? tr("Modified") : QString());
    if (modified)
        imgModified->setPixmap(ModifiedPicture());
    else
        imgModified->clear();
    actSave->setEnabled(modified);
}

// Marks the session as ending, so no question is asked, and stops any opening.
void TfrmEditorMain::StopForSessionEnd() {
    sessionEnding_ = true;
    if (loading_) loading_->cancel();
}

void TfrmEditorMain::closeEvent(QCloseEvent* e) {
    // Closing while an opening runs would leave the nested wait in ReadDocument under a closed
    // window.
    if (loading_ && !sessionEnding_) {
        // The opening stops first; the window closes as it would once it has.
        loading_->cancel();
        closeAfterLoad_ = true;
        e->ignore();
        return;
    }
    // Nobody is left to answer the question at the end of the session.
    if (sessionEnding_ || MayDrop())
        e->accept();
    else
        e->ignore();
}

// A button release on the "Size:" caption opens the font dialog in rich mode and goes no further.
bool TfrmEditorMain::eventFilter(QObject* watched, QEvent* e) {
    if (e->type() == QEvent::MouseButtonRelease && watched->objectName() == "lblFontSize" && mode_ == Mode::Rich) {
        ShowFontDialog();
        return true;
    }
    return QMainWindow::eventFilter(watched, e);
}

// Each activation refreshes the lock keys; activations after the first also re-run EditorChange.
void TfrmEditorMain::changeEvent(QEvent* e) {
    QMainWindow::changeEvent(e);
    if (e->type() != QEvent::ActivationChange || !isActiveWindow()) return;
    // The lock keys may have changed while another window had the keyboard.
    Editor->RefreshKeys();
    if (FActivated) EditorChange();
    FActivated = true;
}

// --- what the editor says -------------------------------------------------------

void TfrmEditorMain::EditorChange() {
    // The selection update runs first, then the modified mark and Undo are brought into line with
    // the document.
    EditorSelectionChange();
    SetModified(Editor->document()->isModified());
    actUndo->setEnabled(Editor->document()->isUndoAvailable());
}

namespace {
// The line of pos within its block as laid out; 0 before layout.
QTextLine LineAt(const QTextBlock& block, int pos) {
    const QTextLayout* layout = block.layout();
    return layout ? layout->lineForTextPosition(pos - block.position()) : QTextLine();
}
}  // namespace

// Lines as shown, wrapped lines counted: a block not laid out yet counts one.
int TfrmEditorMain::CaretLine() const {
    const int pos = Editor->textCursor().selectionStart();
    // A plain document's layout counts its own lines.
    if (const auto* lines = qobject_cast<const PlainLayout*>(Editor->document()->documentLayout()))
        return lines->LineOf(pos);
    const QTextBlock at = Editor->document()->findBlock(pos);
    int line = 0;
    for (QTextBlock b = Editor->document()->begin(); b.isValid() && b != at; b = b.next())
        line += qMax(1, b.layout() ? b.layout()->lineCount() : 0);
    const QTextLine within = LineAt(at, pos);
    return line + (within.isValid() ? within.lineNumber() : 0);
}

// Counted from the start of the shown line, not the block: with the block at 40, its line starting
// at text 20 and the caret at 65, the column is 65 - 40 - 20 = 5, shown as 6.
int TfrmEditorMain::CaretColumn() const {
    const int pos = Editor->textCursor().selectionStart();
    const QTextBlock at = Editor->document()->findBlock(pos);
    const QTextLine within = LineAt(at, pos);
    return pos - at.position() - (within.isValid() ? within.textStart() : 0);
}

// Returns at once when FUpdating is already set, so the updates below cannot re-enter it.
void TfrmEditorMain::EditorSelectionChange() {
    if (FUpdating) return;
    FUpdating = true;
    // The combos' signals are blocked while their text is set.
    const QSignalBlocker name(cbFontName), size(cbFontSize);
    StatusBar->setPanelText(0, Q(LineText(CaretLine() + 1)));
    StatusBar->setPanelText(1, Q(ColumnText(CaretColumn() + 1)));
    const QTextCursor c = Editor->textCursor();
    const bool any = c.hasSelection();
    actCopy->setEnabled(any);
    actCut->setEnabled(any && !Editor->isReadOnly());
    actClear->setEnabled(any && !Editor->isReadOnly());
    actPaste->setEnabled(Editor->CanPasteClipboard());

    const QTextCharFormat f = Editor->currentCharFormat();
    const QFont font = f.font();
    // A format with no point size, or a pixel size, shows the document default's size.
    const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : Editor->document()->defaultFont().pointSizeF();
    // Rounded to whole points, so 10.5 shows as 11.
    cbFontSize->setCurrentText(QString::number(qRound(points)));
    const QStringList families = f.fontFamilies().toStringList();
    // With no family in the format the default font's family shows.
    cbFontName->setCurrentText(families.isEmpty() ? Editor->document()->defaultFont().family() : families.first());
    actBold->setChecked(font.bold());
    actItalic->setChecked(font.italic());
    actUnderline->setChecked(font.underline());
    actBullets->setChecked(c.currentList() != nullptr);
    const Qt::Alignment a = c.blockFormat().alignment() & Qt::AlignHorizontal_Mask;
    // Left is checked whenever neither right nor centre is set, so justified text shows as left
    // aligned.
    actAlignLeft->setChecked(!(a & (Qt::AlignRight | Qt::AlignHCenter)));
    actAlignRight->setChecked(a & Qt::AlignRight);
    actCenter->setChecked(a & Qt::AlignHCenter);
    FUpdating = false;
}

// --- formatting -----------------------------------------------------------------

void TfrmEditorMain::ApplyCharFormat(const QTextCharFormat& f) {
    // Read-only, nothing changes; otherwise the format is merged into the selection as one action
    // and the editor keeps the keyboard.
    if (Editor->isReadOnly()) return;
    Editor->RunAction(UndoKind::Unknown, [&] { Editor->mergeCurrentCharFormat(f); });
    Editor->setFocus();
}

void TfrmEditorMain::SetAlignment(QAction* button, bool down) {
    if (FUpdating || Editor->isReadOnly()) return;
    // Tags: left 0, right 1, centre 2; an up button sets left.
    const int tag = down ? button->data().toInt() : 0;
    const Qt::Alignment a = tag == 1 ? Qt::AlignRight : tag == 2 ? Qt::AlignHCenter : Qt::AlignLeft;
    // AlignAbsolute keeps left and right from being swapped in right-to-left text.
    Editor->RunAction(UndoKind::Unknown, [&] { Editor->setAlignment(a | Qt::AlignAbsolute); });
    EditorSelectionChange();
}

void TfrmEditorMain::SetBullets(bool on) {
    // On turns the selection into a disc list; off takes each block from the first to the last of
    // the selection out of its list and sets its indent to 0.
    if (Editor->isReadOnly()) return;
    Editor->RunAction(UndoKind::Unknown, [&] {
        QTextCursor c = Editor->textCursor();
        if (on) {
            QTextListFormat f;
            f.setStyle(QTextListFormat::ListDisc);
            c.createList(f);
            return;
        }
        // Every block of the selection leaves its list.
        const QTextBlock last = Editor->document()->findBlock(c.selectionEnd());
        for (QTextBlock b = Editor->document()->findBlock(c.selectionStart()); b.isValid(); b = b.next()) {
            if (QTextList* list = b.textList()) list->remove(b);
            QTextCursor bc(b);
            QTextBlockFormat bf = b.blockFormat();
            bf.setIndent(0);
            bc.setBlockFormat(bf);
            if (b == last) break;
        }
    });
    EditorSelectionChange();
}

void TfrmEditorMain::FontNameChosen(const QString& name) {
    // An empty name is ignored, and so is any choice made during the window's own updates.
    if (FUpdating || name.isEmpty()) return;
    QTextCharFormat f;
    f.setFontFamilies({name});
    ApplyCharFormat(f);
}

void TfrmEditorMain::FontSizeChosen(const QString& text) {
    if (FUpdating) return;
    bool ok = false;
    const int size = text.trimmed().toInt(&ok);
    // Only whole sizes from 1 to 1638 are taken; "12pt" or "0" gives the error and changes
    // nothing.
    if (!ok || size <= 0 || size > 1638) {
        dialogs_.ShowError(this, tr("'%1' is not a valid integer value").arg(text));
        return;
    }
    QTextCharFormat f;
    f.setFontPointSize(size);
    ApplyCharFormat(f);
}

void TfrmEditorMain::ShowFontDialog() {
    // Nothing happens when the dialog is cancelled.
    const std::optional<QFont> chosen = dialogs_.ChooseFont(this, Editor->currentCharFormat().font());
    if (!chosen) return;
    QTextCharFormat f;
    // Family, size, weight, style, underline and strike-out are set one by one so each overrides
    // what the selection had; a font given in pixels sets 10 points.
    f.setFont(*chosen, QTextCharFormat::FontPropertiesSpecifiedOnly);
    f.setFontFamilies({chosen->family()});
    f.setFontPointSize(chosen->pointSizeF() > 0 ? chosen->pointSizeF() : 10);
    f.setFontWeight(chosen->weight());
    f.setFontItalic(chosen->italic());
    f.setFontUnderline(chosen->underline());
    f.setFontStrikeOut(chosen->strikeOut());
    ApplyCharFormat(f);
}

void TfrmEditorMain::FontColorChanged() {
    // The button shows the new colour, which is then applied at once.
    actFontColor->setIcon(FColorPicker->FontColorGlyph());
    ApplyFontColor();
}

void TfrmEditorMain::ApplyFontColor() {
    // Read-only or plain, the colour is not applied.
    if (Editor->isReadOnly() || mode_ != Mode::Rich) return;
    QTextCharFormat f;
    // No colour: the text takes the editor's own colour again.
    const QColor c = ToQColor(FColorPicker->FColor(), palette());
    f.setForeground(c.isValid() ? QBrush(c) : QBrush());
    Editor->RunAction(UndoKind::ColorChange, [&] { Editor->mergeCurrentCharFormat(f); });
}

// --- commands with the clipboard ---------------------------------------------------

void TfrmEditorMain::InsertMergeField(const QString& name) {
    // The field's text reaches the document through the clipboard, replacing what the clipboard
    // held.
    QGuiApplication::clipboard()->setText(Q(MergeFieldText(name.toStdString())));
    Editor->PasteClipboard();
}

void TfrmEditorMain::InsertSymbol(char32_t c) {
    if (Editor->isReadOnly()) return;
    QTextCharFormat f;
    f.setFontFamilies({QString::fromLatin1(kSymbolFont)});
    // The symbol font is merged into the current format first, so the pasted character takes it.
    Editor->mergeCurrentCharFormat(f);
    // The character goes through the clipboard as a single code point, replacing what it held.
    QGuiApplication::clipboard()->setText(QString::fromUcs4(&c, 1));
    Editor->PasteClipboard();
}

void TfrmEditorMain::InsertPictureFile() {
    const QString file = dialogs_.OpenPicture(this, DialogFolder(), QString::fromLatin1(kPictureFilter));
    if (file.isEmpty()) return;
    QFile in(file);
    // Opened without waiting, as documents are, so a fifo under the name cannot hold the window.
    if (QString reason; !OpenForReading(in, reason)) {
        dialogs_.ShowError(this, tr("Cannot load the picture \"%1\". %2").arg(file, reason));
        return;
    }
    QImageReader reader(&in);
    const QSize size = reader.size();
    QImage image;
    // The size comes from the header before decoding; 8000 by 5000 pixels is 40,000,000, more than
    // 33,554,432, so the picture is not decoded. A header that gives no size leaves image null
    // too.
    if (size.isValid() && qint64(size.width()) * size.height() <= kMaxPicturePixels) image = reader.read();
    if (image.isNull()) {
        dialogs_.ShowError(this, tr("Cannot load the picture \"%1\". %2").arg(file, reader.errorString()));
        return;
    }
    // The picture reaches the document through the clipboard, replacing what it held.
    QGuiApplication::clipboard()->setImage(image);
    Editor->PasteClipboard();
}

// --- find and replace -----------------------------------------------------------

void TfrmEditorMain::ShowFindDialog(bool replace) {
    // One find and one replace dialog at most; each deletes itself on close, and the QPointer then
    // turns null so the next call makes a new one.
    QPointer<FindDialog>& dlg = replace ? ReplaceDlg : FindDlg;
    if (!dlg) {
        dlg = new FindDialog(replace, this);
        dlg->setAttribute(Qt::WA_DeleteOnClose);
        connect(dlg, &FindDialog::findRequested, this, &TfrmEditorMain::FindNext);
        connect(dlg, &FindDialog::replaceRequested, this, &TfrmEditorMain::ReplaceText);
    }
    const QTextCursor c = Editor->textCursor();
    // The dialog starts with the selection as its text; a plain document's is read with
    // PlainSelectionText.
    dlg->Start(mode_ == Mode::Plain ? PlainSelectionText(c) : c.selectedText());
}

namespace {
QTextDocument::FindFlags FlagsOf(FindOptions o) {
    QTextDocument::FindFlags flags;
    if (o.wholeWord) flags |= QTextDocument::FindWholeWords;
    if (o.matchCase) flags |= QTextDocument::FindCaseSensitively;
    // Searching up is a backward find.
    if (!o.down) flags |= QTextDocument::FindBackward;
    return flags;
}
}  // namespace

QTextCursor TfrmEditorMain::Find(const QString& text, const QTextCursor& from, FindOptions options) const {
    // A plain document's long lines are searched whole, across their pieces.
    return mode_ == Mode::Plain ? FindInLines(*Editor->document(), text, from, FlagsOf(options))
                                : Editor->document()->find(text, from, FlagsOf(options));
}

bool TfrmEditorMain::FindNext(const QString& text, FindOptions options) {
    // An empty text finds nothing and shows no message.
    if (text.isEmpty()) return false;
    const QTextCursor found = Find(text, Editor->textCursor(), options);
    // Nothing found leaves the cursor where it was and warns.
    if (found.isNull()) {
        dialogs_.Warn(this, Q(NotFoundMessage(text.toStdString())));
        return false;
    }
    Editor->setTextCursor(found);
    return true;
}

int TfrmEditorMain::ReplaceText(const QString& text, const QString& with, FindOptions options, bool all) {
    if (text.isEmpty() || Editor->isReadOnly()) return 0;
    // Replacing always searches down, whatever the dialog says.
    options.down = true;
    int replaced = 0;
    if (all) {
        // Replace all starts at the document's start and, all inside one RunAction call, replaces
        // each match, searching on from at as InsertText leaves it.
        Editor->RunAction(UndoKind::Unknown, [&] {
            QTextCursor at(Editor->document());
            for (;;) {
                at = Find(text, at, options);
                if (at.isNull()) break;
                Editor->InsertText(at, with);
                ++replaced;
            }
        });
        if (!replaced) dialogs_.Warn(this, Q(NotFoundMessage(text.toStdString())));
        return replaced;
    }
    // The selection is replaced when it is what the dialog looks for.
    QTextCursor c = Editor->textCursor();
    const Qt::CaseSensitivity cs = options.matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const QString selected = mode_ == Mode::Plain ? PlainSelectionText(c) : c.selectedText();
    if (c.hasSelection() && selected.compare(text, cs) == 0) {
        Editor->RunAction(UndoKind::Unknown, [&] { Editor->InsertText(c, with); });
        Editor->setTextCursor(c);
        replaced = 1;
    }
    FindNext(text, options);
    return replaced;
}

// --- undo, print, links ---------------------------------------------------------

void TfrmEditorMain::UndoLastAction(int count) {
    // count is how many of the latest actions are undone; nothing happens while read-only.
    if (Editor->isReadOnly()) return;
    FUndoController->UndoLastAction(count);
    // The modified mark, Undo and the buttons then match the document again.
    EditorChange();
}

void TfrmEditorMain::PrintDocument() {
    QPrinter printer;
    if (!dialogs_.Print(this, printer)) return;
    // The printer's document name is the document's path.
    printer.setDocName(FDocumentPath);
    Editor->print(&printer);
}

void TfrmEditorMain::LinkClicked(const QString& href) {
    // Only links IsOpenableLink accepts are opened, with spaces at either end trimmed.
    if (IsOpenableLink(href.toStdString())) platform::CurrentLauncher().OpenDocument(href.trimmed().toStdString());
}

}  // namespace telvo::notepad
