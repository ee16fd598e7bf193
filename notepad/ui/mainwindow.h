#pragma once
// TelvoEditor's window: one document at a time in a rich-text editor under
// a ribbon. ".rtf" documents open in rich mode with the formatting groups;
// any other in plain mode with the merge-field group. The rules that need
// no window (mode, where a save goes, the undo list, plain files) live in
// notepad/core.h; every dialog goes through EditorDialogs.
//
//   telvo::notepad::WidgetDialogs dialogs;
//   telvo::notepad::TfrmEditorMain w(argument, dialogs);   // argument: argv[1], or null
//   w.show();

#include <QMainWindow>
#include <QPointer>
#include <memory>

#include "notepad/core.h"
#include "notepad/ui/dialogs.h"
#include "notepad/ui/galleries.h"
#include "notepad/ui/richedit.h"
#include "platform/ui/ribbon.h"
#include "platform/ui/statusbar.h"

class QComboBox;
class QLabel;
class QMenu;
class QToolButton;

namespace telvo::platform {
class Job;
}

namespace telvo::notepad {

struct LoadResult;

class TfrmEditorMain : public QMainWindow {
    Q_OBJECT
public:
    // argument: the document path from the command line; null for none.
    TfrmEditorMain(const QString& argument, EditorDialogs& dialogs, QWidget* parent = nullptr);
    ~TfrmEditorMain() override;

    void StartNewDocument();
    void SetDocumentFile(const QString& path);
    // Empty path: the open dialog. False when nothing was opened.
    bool OpenDocument(const QString& path);
    Answer QuerySaveChanges();
    bool SaveDocument(bool saveAs, bool plain);
    void SetModified(bool modified);
    int CaretLine() const;
    int CaretColumn() const;
    void InsertMergeField(const QString& name);
    void UndoLastAction(int count);
    void EnableStatusItems(bool enable);
    // The session ends: closing the window from now on asks nothing and
    // drops the unsaved text, leaving the document's file as it is on disk.
    void StopForSessionEnd();

    // Searches from the caret; shows "Text "%s" not found." when nothing is found.
    bool FindNext(const QString& text, FindOptions options);
    // The next match from from, as FindNext looks for it; null when none.
    QTextCursor Find(const QString& text, const QTextCursor& from, FindOptions options) const;
    // Replaces the selection when it is text, then finds the next; all:
    // every occurrence in one undo step. Returns how many were replaced.
    int ReplaceText(const QString& text, const QString& with, FindOptions options, bool all);
    void InsertSymbol(char32_t c);
    void InsertPictureFile();
    void PrintDocument();

    QString FDocumentPath;
    Mode DocumentMode() const { return mode_; }
    QString DocumentName() const;  // the ribbon's document name

    RichEdit* Editor = nullptr;
    ui::Ribbon* Ribbon = nullptr;
    ui::StatusBar* StatusBar = nullptr;
    TColorPickerController* FColorPicker = nullptr;
    TRichEditUndoController* FUndoController = nullptr;
    ui::RibbonGallery* rgiFontColor = nullptr;
    ui::RibbonGallery* rgiColorTheme = nullptr;
    ui::RibbonGallery* rgiUndo = nullptr;
    ui::RibbonGallery* rgiItemSymbol = nullptr;
    QComboBox* cbFontName = nullptr;
    QComboBox* cbFontSize = nullptr;
    QToolButton* btnLocked = nullptr;
    QLabel* lblModified = nullptr;
    QLabel* imgModified = nullptr;  // the modified indicator's picture
    QPointer<FindDialog> FindDlg, ReplaceDlg;

    // Commands, by their captions.
    QAction *actNew, *actOpen, *actSave, *actSaveAs, *actSaveRich, *actSaveText, *actPrint, *actExit;
    QAction *actPaste, *actCut, *actCopy, *actSelectAll, *actFind, *actReplace, *actClear, *actUndo;
    QAction *actBold, *actItalic, *actUnderline, *actAlignLeft, *actCenter, *actAlignRight, *actBullets;
    QAction *actFontColor, *actColorTheme, *actFontDialog, *actPicture;
    QList<QAction*> MergeFieldActions;
    // The groups of the Home tab by caption.
    ui::RibbonGroup* Group(const QString& caption) const;
    QWidget* SymbolGalleryView = nullptr;

protected:
    void closeEvent(QCloseEvent* e) override;
    void changeEvent(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void BuildRibbon();
    void BuildStatusBar();
    void ApplyMode();
    void EditorChange();
    void EditorSelectionChange();
    void ApplyFontColor();
    void FontColorChanged();
    void ApplyCharFormat(const QTextCharFormat& f);
    void SetAlignment(QAction* button, bool down);
    void SetBullets(bool on);
    void ShowFontDialog();
    void FontNameChosen(const QString& name);
    void FontSizeChosen(const QString& text);
    void ShowFindDialog(bool replace);
    void UpdateLockCaption();
    void UpdateKeyState();
    void LinkClicked(const QString& href);
    bool SaveCommand();
    bool MayDrop();
    QString DialogFolder() const;
    // The user's documents folder, else the home folder.
    static QString DocumentsFolder();
    bool WriteFile(const QString& target, const QByteArray& bytes);
    // Reads file off the window's thread while a box shows how far it got
    // and offers Cancel; the window answers meanwhile. Null when cancelled,
    // or once the box said why nothing was read.
    std::shared_ptr<LoadResult> ReadDocument(const QString& file);
    // The editor shows doc from now on; the document it showed goes.
    void UseDocument(std::unique_ptr<QTextDocument> doc);
    // The plain document as its file: each block's line end, the file's
    // mark and encoding.
    PlainFile DocumentFile() const;

    EditorDialogs& dialogs_;
    Mode mode_ = Mode::Rich;
    bool FActivated = false;
    bool FUpdating = false;
    bool sessionEnding_ = false;
    // The file the document is named after was not read (refused, or its
    // opening cancelled): a save asks where to write rather than replace it.
    bool notRead_ = false;
    // The opening under way, and a close asked for meanwhile.
    std::shared_ptr<platform::Job> loading_;
    bool closeAfterLoad_ = false;
    // A plain document's file: its line end (where a line ended otherwise,
    // the next block's format says how), mark, encoding and odd last byte,
    // kept for the save.
    LineEnd lineEnd_ = LineEnd::Lf;
    bool bom_ = false;
    TextEncoding encoding_ = TextEncoding::Utf8;
    std::string trailing_;
    QString openFolder_;
    QList<ui::RibbonGroup*> groups_;
    QLabel* keyLabels_[4] = {};
};

}  // namespace telvo::notepad
