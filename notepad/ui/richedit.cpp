#include "notepad/ui/richedit.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocumentFragment>
#include <QUrl>

#include "notepad/rtf/rtf.h"
#include "notepad/ui/plainlines.h"

namespace telvo::notepad {

namespace {

// Pictures from the clipboard are decoded under this many pixels.
constexpr qint64 kMaxPicturePixels = qint64(32) << 20;

// Copies the pictures that part names from one document to another (a
// fragment carries the names of its pictures, not the pictures).
void CopyPictures(const QTextDocument& part, const QTextDocument& from, QTextDocument& to) {
    for (QTextBlock b = part.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            if (!f.isImageFormat()) continue;
            const QUrl name(f.toImageFormat().name());
            const QVariant picture = from.resource(QTextDocument::ImageResource, name);
            if (picture.isValid()) to.addResource(QTextDocument::ImageResource, name, picture);
        }
}

}  // namespace

RichEdit::RichEdit(QWidget* parent) : QTextEdit(parent) {
    setTabChangesFocus(false);
    setMouseTracking(true);
    viewport()->setMouseTracking(true);
}

void RichEdit::RunAction(UndoKind kind, const std::function<void()>& change) {
    const UndoKind outer = kind_;
    kind_ = kind;
    QTextCursor block(document());
    block.beginEditBlock();
    change();
    // A piece that grew too long is cut, one left empty goes: in the same
    // undo step as the change.
    if (plain_) TidyPieces(textCursor().block());
    block.endEditBlock();
    kind_ = outer;
}

void RichEdit::InsertText(QTextCursor& cursor, const QString& text) {
    if (plain_)
        InsertPlainText(cursor, text);
    else
        cursor.insertText(text);
}

void RichEdit::CutSelection() {
    if (isReadOnly() || !textCursor().hasSelection()) return;
    RunAction(UndoKind::Cut, [this] { cut(); });
}

void RichEdit::PasteClipboard() {
    if (isReadOnly()) return;
    RunAction(UndoKind::Paste, [this] { paste(); });
}

bool RichEdit::CanPasteClipboard() const {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return !isReadOnly() && data && canInsertFromMimeData(data);
}

void RichEdit::SetPlainMode(bool plain) {
    plain_ = plain;
    setAcceptRichText(!plain);
}

void RichEdit::InsertPicture(const QImage& image, const QByteArray& data, const QString& kind) {
    if (image.isNull()) return;
    QByteArray bytes = data;
    QString blip = kind;
    if (bytes.isEmpty() || blip.isEmpty()) {
        bytes.clear();
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        blip = QStringLiteral("pngblip");
    }
    const QString name = rtf::NewPictureName();
    document()->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(image.width());
    f.setHeight(image.height());
    f.setProperty(rtf::kPictureData, bytes);
    f.setProperty(rtf::kPictureKind, blip);
    f.setProperty(rtf::kPicturePixels, image.size());
    textCursor().insertImage(f);
}

void RichEdit::RefreshKeys(const QKeyEvent* e) {
    KeyState now = keys_;
    if (e) {
        // X11 state bits: Lock and Mod2 (Num Lock on every usual keymap).
        const quint32 state = e->nativeModifiers();
        now.caps = (state & 0x02) != 0;
        now.num = (state & 0x10) != 0;
    }
    now.scroll = ScrollLockLit();
    if (now.caps != keys_.caps || now.num != keys_.num || now.scroll != keys_.scroll) {
        keys_ = now;
        emit keyStateChanged();
    }
}

void RichEdit::keyReleaseEvent(QKeyEvent* e) {
    // A lock key's own press carries the state before it; its release the new one.
    RefreshKeys(e);
    QTextEdit::keyReleaseEvent(e);
}

void RichEdit::keyPressEvent(QKeyEvent* e) {
    RefreshKeys(e);
    // X11 gives Alt+F the text "f"; an Alt or Super chord is a command for
    // the window (the ribbon's key tips, a shortcut), never typing. AltGr
    // characters come without the Alt modifier.
    if ((e->modifiers() & (Qt::AltModifier | Qt::MetaModifier)) && !e->text().isEmpty() && e->text()[0].isPrint()) {
        e->ignore();
        return;
    }
    if (e->matches(QKeySequence::Undo)) {
        emit undoRequested();
        return;
    }
    // Redo would run ahead of the undo list; the list only goes back.
    if (e->matches(QKeySequence::Redo)) return;
    if (e->matches(QKeySequence::Cut)) {
        CutSelection();
        return;
    }
    if (e->matches(QKeySequence::Paste)) {
        PasteClipboard();
        return;
    }
    // A plain file's lines end as its other lines do: Shift+Enter's line
    // separator would be a character of its own there.
    if (plain_ && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && (e->modifiers() & Qt::ShiftModifier)) {
        QKeyEvent plainReturn(e->type(), e->key(), e->modifiers() & ~Qt::ShiftModifier, e->text(), e->isAutoRepeat(),
                              ushort(e->count()));
        keyPressEvent(&plainReturn);
        e->setAccepted(plainReturn.isAccepted());
        return;
    }
    if (plain_ && !isReadOnly() && (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) &&
        !(e->modifiers() & ~Qt::KeypadModifier)) {
        // Ends the line as the file's lines end, not as the line it splits.
        // The editor's cursor, where the break goes in, moves past it.
        RunAction(UndoKind::Typing, [this] {
            QTextCursor c = textCursor();
            InsertLineBreak(c);
        });
        ensureCursorVisible();
        return;
    }
    if (plain_ && !isReadOnly() && !(e->modifiers() & Qt::ControlModifier) && !textCursor().hasSelection()) {
        // Between two pieces of a line the file has no character: Backspace
        // and Delete take the one beyond.
        QTextCursor c = textCursor();
        const QTextBlock next = c.block().next();
        const bool back =
            e->key() == Qt::Key_Backspace && c.atBlockStart() && IsPiece(c.block()) && c.block().previous().length() > 1;
        const bool forward = e->key() == Qt::Key_Delete && c.atBlockEnd() && IsPiece(next) && next.length() > 1;
        if (back || forward) {
            c.movePosition(back ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter);
            setTextCursor(c);
        }
    }
    if (e->key() == Qt::Key_Insert && e->modifiers() == Qt::NoModifier) {
        setOverwriteMode(!overwriteMode());
        emit keyStateChanged();
        return;
    }
    UndoKind kind = UndoKind::Unknown;
    if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete || e->matches(QKeySequence::DeleteStartOfWord) ||
        e->matches(QKeySequence::DeleteEndOfWord) || e->matches(QKeySequence::DeleteEndOfLine)) {
        kind = UndoKind::Delete;
    } else if (!e->text().isEmpty() && (e->text()[0].isPrint() || e->key() == Qt::Key_Return ||
                                        e->key() == Qt::Key_Enter || e->key() == Qt::Key_Tab)) {
        kind = UndoKind::Typing;
    }
    if (kind == UndoKind::Unknown) return QTextEdit::keyPressEvent(e);
    // Each key is a step of its own: the document would otherwise merge a
    // key into the paste or the key before it, across the list's entries.
    RunAction(kind, [&] { QTextEdit::keyPressEvent(e); });
}

void RichEdit::dropEvent(QDropEvent* e) {
    if (isReadOnly()) return QTextEdit::dropEvent(e);
    RunAction(UndoKind::DragDrop, [&] { QTextEdit::dropEvent(e); });
}

void RichEdit::mousePressEvent(QMouseEvent* e) {
    pressPos_ = e->position().toPoint();
    pressAnchor_ = e->button() == Qt::LeftButton ? anchorAt(pressPos_) : QString();
    QTextEdit::mousePressEvent(e);
}

void RichEdit::mouseMoveEvent(QMouseEvent* e) {
    QTextEdit::mouseMoveEvent(e);
    if (e->buttons() == Qt::NoButton)
        viewport()->setCursor(anchorAt(e->position().toPoint()).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void RichEdit::mouseReleaseEvent(QMouseEvent* e) {
    QTextEdit::mouseReleaseEvent(e);
    const QPoint at = e->position().toPoint();
    if (e->button() != Qt::LeftButton || pressAnchor_.isEmpty() || textCursor().hasSelection()) return;
    if ((at - pressPos_).manhattanLength() >= QApplication::startDragDistance()) return;
    if (anchorAt(at) == pressAnchor_) emit linkClicked(pressAnchor_);
}

bool RichEdit::canInsertFromMimeData(const QMimeData* source) const {
    if (plain_) return source->hasText();
    for (const char* type : kRtfMimeTypes)
        if (source->hasFormat(type)) return true;
    return source->hasImage() || QTextEdit::canInsertFromMimeData(source);
}

bool RichEdit::InsertRtf(const QByteArray& rtf) {
    QTextDocument part;
    const rtf::ReadResult r = rtf::Read(rtf, part);
    if (r.status == rtf::ReadStatus::NotRtf || part.isEmpty()) return false;
    CopyPictures(part, part, *document());
    textCursor().insertFragment(QTextDocumentFragment(&part));
    return true;
}

void RichEdit::insertFromMimeData(const QMimeData* source) {
    // A clipboard whose owner has quit offers no format at all, and Qt's own
    // insertion reads the first format without looking: nothing to paste.
    if (!source || source->formats().isEmpty()) return;
    if (plain_) {
        // The editor's cursor, where the text goes in, moves past it.
        QTextCursor c = textCursor();
        if (source->hasText()) InsertPlainText(c, source->text());
        return;
    }
    for (const char* type : kRtfMimeTypes)
        if (source->hasFormat(type) && InsertRtf(source->data(type))) return;
    // A picture as the bytes it came in keeps its kind; any other as PNG.
    for (const auto& [type, kind] : {std::pair{"image/png", "pngblip"}, std::pair{"image/jpeg", "jpegblip"}}) {
        if (!source->hasFormat(type)) continue;
        QByteArray data = source->data(type);
        QBuffer buffer(&data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        if (!size.isValid() || qint64(size.width()) * size.height() > kMaxPicturePixels) continue;
        const QImage image = reader.read();
        if (image.isNull()) continue;
        InsertPicture(image, data, kind);
        return;
    }
    if (source->hasImage()) {
        const QImage image = qvariant_cast<QImage>(source->imageData());
        if (!image.isNull() && qint64(image.width()) * image.height() <= kMaxPicturePixels) {
            InsertPicture(image);
            return;
        }
    }
    QTextEdit::insertFromMimeData(source);
}

QMimeData* RichEdit::createMimeDataFromSelection() const {
    if (plain_) {
        // The pieces of a long line go out as the one line.
        auto* text = new QMimeData;
        text->setText(PlainSelectionText(textCursor()));
        return text;
    }
    QMimeData* data = QTextEdit::createMimeDataFromSelection();
    if (!data) return data;
    QTextDocument part;
    part.setDefaultFont(document()->defaultFont());
    QTextCursor(&part).insertFragment(textCursor().selection());
    CopyPictures(part, *document(), part);
    data->setData("text/rtf", rtf::Write(part));
    return data;
}

}  // namespace telvo::notepad
