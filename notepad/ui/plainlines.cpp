#include "notepad/ui/plainlines.h"

#include <QTextCursor>
#include <QTextDocument>
#include <string_view>

namespace telvo::notepad {

namespace {

constexpr int kEndProperty = QTextFormat::UserProperty + 0x4C45;

std::u16string_view Units(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// Cuts block into pieces when it is longer than limit units.
void CutIntoPieces(const QTextBlock& block, int limit) {
    if (block.length() - 1 <= limit) return;
    const QString text = block.text();
    std::vector<int> cuts;
    for (size_t at = PieceEnd(Units(text), 0); at < size_t(text.size()); at = PieceEnd(Units(text), at))
        cuts.push_back(int(at));
    // From the last cut back, so that the places before stay where they are.
    QTextCursor cursor(block);
    for (auto at = cuts.rbegin(); at != cuts.rend(); ++at) {
        cursor.setPosition(block.position() + *at);
        cursor.insertBlock(FormatForEnd(LineEnd::None), cursor.charFormat());
    }
}

bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

}  // namespace

std::optional<LineEnd> EndBefore(const QTextBlock& block) {
    if (!block.isValid() || !block.previous().isValid()) return std::nullopt;
    const QVariant end = block.blockFormat().property(kEndProperty);
    if (!end.isValid()) return std::nullopt;
    return LineEnd(end.toInt());
}

QTextBlockFormat FormatForEnd(std::optional<LineEnd> end) {
    QTextBlockFormat format;
    if (end) format.setProperty(kEndProperty, int(*end));
    return format;
}

void InsertLineBreak(QTextCursor& cursor) { cursor.insertBlock(FormatForEnd(std::nullopt), cursor.charFormat()); }

void InsertPlainText(QTextCursor& cursor, const QString& text) {
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    const int start = cursor.position();
    for (qsizetype at = 0;;) {
        qsizetype stop = at;
        while (stop < text.size() && !IsLineBreak(text[stop])) ++stop;
        if (stop > at) cursor.insertText(text.mid(at, stop - at));
        if (stop == text.size()) break;
        at = stop + (text[stop] == u'\r' && stop + 1 < text.size() && text[stop + 1] == u'\n' ? 2 : 1);
        InsertLineBreak(cursor);
    }
    // The lines put in, the first and last joined to what was there.
    for (QTextBlock block = cursor.document()->findBlock(start);;) {
        const bool last = block.blockNumber() >= cursor.blockNumber();
        const QTextBlock next = block.next();
        CutIntoPieces(block, 2 * int(kPieceLength));
        if (last || !next.isValid()) break;
        block = next;
    }
    cursor.endEditBlock();
}

void TidyPieces(const QTextBlock& block) {
    if (!block.isValid()) return;
    CutIntoPieces(block, 2 * int(kPieceLength));
    if (block.length() > 1) return;
    QTextCursor at(block);
    if (IsPiece(block))
        at.deletePreviousChar();
    else if (IsPiece(block.next()))
        at.deleteChar();
}

QString PlainSelectionText(const QTextCursor& cursor) {
    const int from = cursor.selectionStart(), to = cursor.selectionEnd();
    QString out;
    for (QTextBlock b = cursor.document()->findBlock(from); b.isValid() && b.position() <= to; b = b.next()) {
        if (b.position() > from && !IsPiece(b)) out += u'\n';
        const int start = std::max(from, b.position()), end = std::min(to, b.position() + b.length() - 1);
        if (end > start) out += b.text().mid(start - b.position(), end - start);
    }
    return out;
}

}  // namespace telvo::notepad
