#pragma once
// The editor's text control: a QTextEdit that tells which kind of action
// each change of its document is (for the undo list), takes RTF, pictures
// and text from the clipboard and gives RTF to it, reports a click on a
// link, and knows the keyboard's lock and insert states.
//
//   edit->RunAction(UndoKind::ColorChange, [&] { edit->mergeCurrentCharFormat(f); });
//   connect(edit->document(), &QTextDocument::undoCommandAdded, [&] { ...edit->ActionKind()... });

#include <QTextEdit>
#include <functional>

#include "notepad/core.h"

class QMimeData;

namespace telvo::notepad {

class RichEdit : public QTextEdit {
    Q_OBJECT
public:
    explicit RichEdit(QWidget* parent = nullptr);

    // The kind of the change being made; Unknown between actions.
    UndoKind ActionKind() const { return kind_; }
    // Runs change as one action of that kind: one step of the undo stack.
    void RunAction(UndoKind kind, const std::function<void()>& change);

    // Puts text at cursor in place of its selection; in plain mode as the
    // file's lines (notepad/ui/plainlines.h).
    void InsertText(QTextCursor& cursor, const QString& text);

    void CutSelection();
    void PasteClipboard();
    bool CanPasteClipboard() const;
    // Inserts a picture at the caret; data and kind ("pngblip", "jpegblip")
    // are what RTF gets back, empty for the image's PNG.
    void InsertPicture(const QImage& image, const QByteArray& data = {}, const QString& kind = {});

    // Plain mode takes only text from the clipboard and gives only text.
    void SetPlainMode(bool plain);
    bool PlainMode() const { return plain_; }

    struct KeyState {
        bool caps = false, num = false, scroll = false;
    };
    KeyState Keys() const { return keys_; }
    // Reads the lock keys again: Caps and Num from the key event's state when
    // there is one, Scroll from the keyboard's indicator.
    void RefreshKeys(const QKeyEvent* e = nullptr);

signals:
    void undoRequested();  // the Undo key: the window's command, not the document's
    void linkClicked(const QString& href);
    void keyStateChanged();

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void keyReleaseEvent(QKeyEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool InsertRtf(const QByteArray& rtf);

    UndoKind kind_ = UndoKind::Unknown;
    bool plain_ = false;
    QPoint pressPos_;
    QString pressAnchor_;
    KeyState keys_;
};

// The Scroll Lock light of the keyboard as X11 reports it; false without X11.
bool ScrollLockLit();

// The clipboard formats RTF comes in.
inline const char* const kRtfMimeTypes[] = {"text/rtf", "application/rtf", "text/richtext"};

}  // namespace telvo::notepad
