#pragma once
// TelvoEditor's rules that need no window: the document's mode and where a
// save goes, the questions before a document is dropped, the list of
// undoable actions, merge fields, plain-text files, the colour galleries'
// colours and the symbol gallery's characters. The window (ui/) wires these
// to its widgets.
//
//   notepad::Mode mode = notepad::ModeForPath(path);         // ".rtf" in any case: rich
//   notepad::SaveChoice s = notepad::ChooseSave(path, saveAs, plain);
//   if (s.askName) ...dialog... else write s.target;

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace telvo::notepad {

// --- documents ----------------------------------------------------------------

inline constexpr const char* kNewDocumentName = "Document1.rtf";
// The program's title: its window's caption starts with it, its boxes wear it.
inline constexpr const char* kAppTitle = "Telvo Editor";

enum class Mode { Rich, Plain };

// ".rtf" in any letter case: rich; any other extension, or none: plain.
Mode ModeForPath(std::string_view path);

// What each mode hides.
struct Visibility {
    bool contactFields = true;  // the group "Contact Fileds"
    bool symbolGallery = true;
    bool paragraph = true;
    bool fontAndColors = true;
    bool insertImages = true;
    bool saveAsRich = true;  // the Save As item "&Rich Text Format"
};
Visibility VisibilityFor(Mode mode);

inline constexpr const char* kRichFilter = "Rich Text Files (*.rtf)|*.rtf";
inline constexpr const char* kPlainFilter = "Plain text (*.txt)|*.txt";

// Where SaveDocument (save-as, plain) writes. Without save-as the document's
// own path is written as it is (a "letter.htm" stays "letter.htm").
struct SaveChoice {
    bool askName = false;     // show the save dialog
    std::string target;       // the file to write when no name is asked
    std::string dialogName;   // the dialog's file name: the document's name without extension
    std::string filter;
    // A copy: "&Text" writes the text elsewhere; the document keeps its
    // name, path and modified flag.
    bool copy = false;
};
SaveChoice ChooseSave(std::string_view documentPath, bool saveAs, bool plain);

// "&Save" writes plain text when the document's extension is not ".rtf".
inline bool SavesPlain(std::string_view documentPath) { return ModeForPath(documentPath) == Mode::Plain; }

enum class Answer { Yes, No, Cancel };

// Whether New, Open or closing may drop the document: when it is not
// modified, on No, and on Yes once save() wrote it.
bool MayDropDocument(bool modified, const std::function<Answer()>& ask, const std::function<bool()>& save);

std::string SaveQuestion(std::string_view documentName);  // Do you want to save the changes you made to "%s"?
std::string NotFoundMessage(std::string_view text);        // Text "%s" not found.

// The product's web site under the screen tips of the application button and
// "&Open": the setting's address, or ours when it is blank.
inline constexpr const char* kWebAddressKey = "Software\\Telvo\\Editor";
inline constexpr const char* kWebAddressName = "WebAddress";
inline constexpr const char* kDefaultWebAddress = "https://telvo.example.org/";
std::string ScreenTipFooter(std::string_view address);

// --- the undo list ------------------------------------------------------------

// The action ids of the undo list, as the window records them.
enum class UndoKind { Unknown = 0, Typing = 1, Delete = 2, DragDrop = 3, Cut = 4, Paste = 5, ColorChange = 6 };
std::string UndoName(UndoKind kind);

// The list under the Undo button, newest first. Each entry starts at a depth
// of the document's undo stack and covers the steps up to the next entry,
// so that undoing k entries undoes exactly those actions.
class UndoHistory {
public:
    struct Entry {
        UndoKind kind;
        int depth;  // the document's undo steps before the action
    };

    // The document took a new undo step (its stack held depth steps before).
    // A run of typing makes one entry; an unknown action none; a colour
    // change of an empty selection none.
    void Record(UndoKind kind, bool selectionEmpty, int depth);
    // The depth to undo down to for the newest k entries, which leave the
    // list; -1 when the list is empty (undo one document step then).
    int Undo(int k);
    // The document's stack shrank or was emptied by other means: entries
    // that start at or past depth leave.
    void Trim(int depth);
    void Clear();

    const std::vector<Entry>& entries() const { return entries_; }
    std::vector<std::string> Captions() const;
    UndoKind lastAction() const { return last_; }

    // The undo list's label while the pointer is over the entry at position
    // k (0 is the newest); k < 0: no entry.
    static std::string HotText(int k);

private:
    std::vector<Entry> entries_;  // newest first
    UndoKind last_ = UndoKind::Unknown;
};

// --- merge fields and plain files -----------------------------------------------

struct MergeField {
    const char* caption;
    const char* name;
};
inline constexpr MergeField kMergeFields[] = {
    {"Company", "Company"},     {"Title", "Title"},          {"First name", "FirstName"},
    {"Last name", "LastName"},  {"Email address", "Email"},  {"Date", "Date"},
};
// The field name between guillemets and one blank, UTF-8: "«FirstName» ".
std::string MergeFieldText(std::string_view name);

// U+2029, a paragraph separator, ends a line of the editor too. None is no
// end at all: where a line too long to lay out at once is shown in pieces.
enum class LineEnd { Lf, CrLf, Cr, ParagraphSeparator, None };
// UTF-16 only with its byte order mark, which says the order.
enum class TextEncoding { Utf8, Windows1252, Utf16Le, Utf16Be };

struct PlainFile {
    // UTF-8, lines ending in "\n". A UTF-16 file's lone surrogates are kept
    // in their three-byte form (ED A0 80 to ED BF BF), so they come back.
    std::string text;
    LineEnd lineEnd = LineEnd::Lf;  // the first line end found: new lines get it
    bool bom = false;  // a byte order mark came first (a UTF-16 file's always)
    TextEncoding encoding = TextEncoding::Utf8;
    // The lines (0-based) whose end is not lineEnd, in order.
    std::vector<std::pair<size_t, LineEnd>> otherEnds;
    // A UTF-16 file's odd last byte, which is no character: kept at the end.
    std::string trailing;
};
// UTF-16 when the bytes start with its mark; else UTF-8 when they are
// valid UTF-8, else Windows-1252, whose every byte comes back as it was
// (the five it leaves undefined as U+0081 and kin).
PlainFile DecodePlainFile(std::string_view bytes);

// A character an encoding cannot hold, and its line (0-based).
struct Unstorable {
    char32_t character = 0;
    size_t line = 0;
};
// The file's bytes again: each line with its own end (the last with none),
// its mark when it had one, in its encoding. Nothing when a character
// cannot be stored in that encoding: the first such is told in unstorable.
std::optional<std::string> EncodePlainFile(const PlainFile& file, Unstorable* unstorable = nullptr);
// A text copy of a rich document: UTF-8 with lineEnd (and a mark); Unicode
// line and paragraph separators end lines too.
std::string EncodePlainFile(std::string_view text, LineEnd lineEnd, bool bom = false);

// UTF-16 code units as PlainFile's text holds them, a lone surrogate in its
// three-byte form, and back: whatever the units, they come back the same.
std::string Wtf8FromUtf16(std::u16string_view units);
std::u16string Utf16FromWtf8(std::string_view text);

// A line longer than this many UTF-16 units is shown in pieces, so that
// laying out a piece stays quick however long its line is.
inline constexpr size_t kPieceLength = 8192;
// Where the piece of line that starts at from ends: the line's end when the
// rest is short enough, else within kPieceLength units, after a blank near
// the limit where there is one, and never inside a surrogate pair or before
// a combining mark that belongs to the character before it.
size_t PieceEnd(std::u16string_view line, size_t from);

// The question before a plain file is saved in UTF-8 because its own
// encoding cannot hold a character of the document.
std::string EncodingQuestion(std::string_view documentName, TextEncoding encoding, const Unstorable& what);

// --- colours ------------------------------------------------------------------

// Colours are 0xRRGGBB; three values stand for no colour and the two system
// colours, resolved when drawn.
using Color = uint32_t;
inline constexpr Color kNoColor = 0x1FFFFFFF;
inline constexpr Color kWindowColor = 0x80000005;
inline constexpr Color kWindowTextColor = 0x80000008;

struct ColorMap {
    const char* name;
    std::array<Color, 10> colors;
};
extern const std::array<ColorMap, 6> kColorMaps;
extern const std::array<Color, 10> kStandardColors;

Color ResolveColor(Color c, Color window, Color windowText);

// Five rows of ten: the tints and shades under each of ten resolved colours.
std::array<std::array<Color, 10>, 5> CalcThemeColorVariations(const std::array<Color, 10>& colors);

// The gallery caption of a colour: its identifier ("clRed", "clWindow")
// where it has one, else "$" and six hex digits blue, green, red.
std::string ColorCaption(Color c);

// --- symbols ------------------------------------------------------------------

struct SymbolGroup {
    const char* name;
    std::vector<char32_t> characters;
};
const std::vector<SymbolGroup>& SymbolGroups();
inline constexpr const char* kSymbolFont = "Times New Roman";
std::string SymbolCaption(char32_t c);  // "Times New Roman #8800"

// --- small things ---------------------------------------------------------------

std::string LineText(int line);      // " Line: %3d "
std::string ColumnText(int column);  // " Column: %3d "

// Links in the text open only for these schemes.
bool IsOpenableLink(std::string_view url);

}  // namespace telvo::notepad
