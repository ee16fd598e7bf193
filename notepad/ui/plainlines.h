#pragma once
// A plain document's lines in a QTextDocument. A block is a line, or a piece
// of a line too long to lay out at once (PieceEnd, notepad/core.h). Where
// the line before a block ended otherwise than the file's lines do, the
// block's format says how (LineEnd::None after a piece): the document keeps
// a block's format with the block's start through merges, undo and redo, so
// an edit never moves an end to another line. A line break typed or pasted
// ends as the file's lines do.
//
//   InsertPlainText(cursor, pasted);         // lines as the file's own; long ones in pieces
//   TidyPieces(editor->textCursor().block()); // after an edit: pieces stay short
//   std::optional<LineEnd> end = EndBefore(block);

#include <QString>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextDocument>
#include <optional>

#include "notepad/core.h"

class QTextCursor;

namespace telvo::notepad {

// How the line before block ended; nothing for the file's own line end (and
// for the first block).
std::optional<LineEnd> EndBefore(const QTextBlock& block);
// The format of a block whose line before ended so; nothing: a plain one.
QTextBlockFormat FormatForEnd(std::optional<LineEnd> end);
// The block continues the line of the block before it.
inline bool IsPiece(const QTextBlock& block) { return EndBefore(block) == LineEnd::None; }

// Inserts text at cursor in place of its selection: each line break in it
// (LF, CR, CR LF or U+2029) ends a line as the file's do, and a long line
// goes in as pieces. One edit with the caller's.
void InsertPlainText(QTextCursor& cursor, const QString& text);

// Inserts a line break at cursor in place of its selection, as typed.
void InsertLineBreak(QTextCursor& cursor);

// After an edit in block: cuts it into pieces once it has grown past twice
// kPieceLength, and lets an empty piece go, so that no blank line shows
// where the file has none.
void TidyPieces(const QTextBlock& block);

// The selection's text, its lines ended by "\n" and its pieces joined: what
// the clipboard gets.
QString PlainSelectionText(const QTextCursor& cursor);

// QTextDocument::find in the lines as the file holds them: a match may
// span the pieces of a long line. Forward from the end of from's
// selection, backward from its start; null when nothing is found.
QTextCursor FindInLines(QTextDocument& doc, const QString& text, const QTextCursor& from,
                        QTextDocument::FindFlags flags);

}  // namespace telvo::notepad
