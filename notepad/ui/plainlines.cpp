/*
 * Holds a plain file's lines as QTextDocument blocks, a long line split into pieces whose format
 * carries LineEnd::None under kEndProperty. Insertion splits text at line breaks into plain blocks
 * and cuts long blocks where PieceEnd says, and TidyPieces keeps later edits within the same
 * bounds. Copying and finding join a line's first block with the pieces after it. JoinedLine maps
 * offsets in that joined text back to document positions.
 */
#include "notepad/ui/plainlines.h"

#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <string_view>

namespace telvo::notepad {

namespace {

// A block-format property that holds a LineEnd as an int.
constexpr int kEndProperty = QTextFormat::UserProperty + 0x4C45;

// Borrows s's UTF-16 storage, so the view is valid only while s lives unchanged.
std::u16string_view Units(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

// Cuts block into pieces when it is longer than limit units.
void CutIntoPieces(const QTextBlock& block, int limit) {
    // A block's length counts its separator, so length - 1 is its text.
    if (block.length() - 1 <= limit) return;
    const QString text = block.text();
    std::vector<int> cuts;
    // Each cut is the end PieceEnd gives for the piece starting at the cut before it; an end at or
    // past the text's end stops the walk.
    for (size_t at = PieceEnd(Units(text), 0); at < size_t(text.size()); at = PieceEnd(Units(text), at))
        cuts.push_back(int(at));
    // From the last cut back, so that the places before stay where they are.
    QTextCursor cursor(block);
    for (auto at = cuts.rbegin(); at != cuts.rend(); ++at) {
        cursor.setPosition(block.position() + *at);
        // Each new block gets LineEnd::None, which marks it a piece, and keeps the character
        // format at the cut.
        cursor.insertBlock(FormatForEnd(LineEnd::None), cursor.charFormat());
    }
}

bool IsLineBreak(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

}  // namespace

// The first block has no line before it, and a block without the property ends as the file's lines
// do; both give nothing.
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
        // CR LF counts as one break: "a\r\nb\rc" goes in as three lines.
        at = stop + (text[stop] == u'\r' && stop + 1 < text.size() && text[stop + 1] == u'\n' ? 2 : 1);
        InsertLineBreak(cursor);
    }
    // The lines put in, the first and last joined to what was there.
    for (QTextBlock block = cursor.document()->findBlock(start);;) {
        // The cursor ends in the block holding the end of the inserted text, the last one to
        // check. next is read before the cut, so the walk goes on to the block that followed this
        // one.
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
    // Deleting the separator before an empty piece, or after an empty line ahead of a piece,
    // leaves no empty block at a cut.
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
        // Every block after the selection's start gets "\n" unless it is a piece, whatever end the
        // file's line had.
        if (b.position() > from && !IsPiece(b)) out += u'\n';
        const int start = std::max(from, b.position()), end = std::min(to, b.position() + b.length() - 1);
        if (end > start) out += b.text().mid(start - b.position(), end - start);
    }
    return out;
}

namespace {

// A line of the file as the document holds it: its text, and where each of
// its blocks starts in the text.
struct JoinedLine {
    QString text;
    std::vector<QTextBlock> blocks;
    // starts[k] is where blocks[k]'s text begins in text.
    std::vector<int> starts;
    // The document's position of offset in text; an end at a cut stays in
    // the piece it ends.
    int Position(int offset, bool end) const {
        // With starts 0 and 5, offset 5 falls in the second block, or, as an end, at the end of
        // the first.
        size_t k = size_t(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin()) - 1;
        if (end && k > 0 && offset == starts[k]) --k;
        return blocks[k].position() + offset - starts[k];
    }
    int Offset(int position) const {
        // Searches back from the last block; a position past a block's text is clamped to its end,
        // and one before the first block gives 0.
        for (size_t k = blocks.size(); k-- > 0;)
            if (position >= blocks[k].position())
                return starts[k] + std::min(position - blocks[k].position(), blocks[k].length() - 1);
        return 0;
    }
};

QTextBlock FirstOfLine(QTextBlock block) {
    while (IsPiece(block)) block = block.previous();
    return block;
}

JoinedLine Join(const QTextBlock& first) {
    JoinedLine line;
    for (QTextBlock b = first; b.isValid() && (b == first || IsPiece(b)); b = b.next()) {
        line.blocks.push_back(b);
        line.starts.push_back(int(line.text.size()));
        line.text += b.text();
    }
    // As QTextDocument::find sees a block.
    line.text.replace(QChar::Nbsp, u' ');
    return line;
}

}  // namespace

QTextCursor FindInLines(QTextDocument& doc, const QString& text, const QTextCursor& from,
                        QTextDocument::FindFlags flags) {
    if (text.isEmpty()) return {};
    const bool backward = flags & QTextDocument::FindBackward;
    const Qt::CaseSensitivity cs = flags & QTextDocument::FindCaseSensitively ? Qt::CaseSensitive : Qt::CaseInsensitive;
    const int position = backward ? from.selectionStart() : from.selectionEnd();
    bool startLine = true;
    for (QTextBlock first = FirstOfLine(doc.findBlock(position)); first.isValid();) {
        const JoinedLine line = Join(first);
        // Backward, a match starts before the place searched from.
        int offset = startLine ? line.Offset(position) - (backward ? 1 : 0) : backward ? int(line.text.size()) - 1 : 0;
        startLine = false;
        while (offset >= 0 && offset <= line.text.size()) {
            const int at = int(backward ? line.text.lastIndexOf(text, offset, cs) : line.text.indexOf(text, offset, cs));
            if (at < 0) break;
            const int end = at + int(text.size());
            // A match with a letter or digit on either side is passed over, and the search resumes
            // beyond it.
            if ((flags & QTextDocument::FindWholeWords) &&
                ((at > 0 && line.text.at(at - 1).isLetterOrNumber()) ||
                 (end < line.text.size() && line.text.at(end).isLetterOrNumber()))) {
                offset = backward ? at - 1 : end + 1;
                continue;
            }
            QTextCursor found(&doc);
            // The end is taken in the piece the match ends in, not at the start of the next piece.
            found.setPosition(line.Position(at, false));
            found.setPosition(line.Position(end, true), QTextCursor::KeepAnchor);
            return found;
        }
        // Going back moves to the line before this one's first block, and going forward moves past
        // its last piece. There is no wrap: a null cursor comes back at either end of the
        // document.
        first = backward ? FirstOfLine(first.previous()) : line.blocks.back().next();
    }
    return {};
}

}  // namespace telvo::notepad
