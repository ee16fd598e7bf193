// The editor's window-free rules.
#include <gtest/gtest.h>

#include "notepad/core.h"

namespace telvo::notepad {
namespace {

TEST(EditorCore, ModeFollowsTheExtension) {
    struct Case {
        const char* path;
        Mode mode;
    } cases[] = {
        {"Document1.rtf", Mode::Rich},       {"/notes/Memo.RTF", Mode::Rich},   {"/notes/a.Rtf", Mode::Rich},
        {"/notes/memo.txt", Mode::Plain},    {"/notes/letter.htm", Mode::Plain}, {"/notes/README", Mode::Plain},
        {"/notes.rtf/readme", Mode::Plain},  {"/notes/x.rtf.txt", Mode::Plain},  {"", Mode::Plain},
    };
    for (const Case& c : cases) EXPECT_EQ(ModeForPath(c.path), c.mode) << c.path;
}

TEST(EditorCore, EachModeHidesItsGroups) {
    const Visibility rich = VisibilityFor(Mode::Rich);
    EXPECT_FALSE(rich.contactFields);
    EXPECT_TRUE(rich.symbolGallery && rich.paragraph && rich.fontAndColors && rich.insertImages && rich.saveAsRich);
    const Visibility plain = VisibilityFor(Mode::Plain);
    EXPECT_TRUE(plain.contactFields);
    EXPECT_FALSE(plain.symbolGallery || plain.paragraph || plain.fontAndColors || plain.insertImages || plain.saveAsRich);
}

TEST(EditorCore, WhereASaveGoes) {
    struct Case {
        const char* path;
        bool saveAs, plain;
        bool askName;
        const char* target;
        const char* dialogName;
        const char* filter;
        bool copy;
    } cases[] = {
        // A new document asks for a name.
        {"Document1.rtf", false, false, true, "", "Document1", kRichFilter, false},
        {"", false, false, true, "", "", kRichFilter, false},
        // A named document is written where it is, whatever its extension.
        {"/notes/memo.txt", false, true, false, "/notes/memo.txt", "memo", kPlainFilter, false},
        {"/notes/letter.htm", false, true, false, "/notes/letter.htm", "letter", kPlainFilter, false},
        {"/notes/memo.RTF", false, false, false, "/notes/memo.RTF", "memo", kRichFilter, false},
        {"/notes/Document1.rtf", false, false, false, "/notes/Document1.rtf", "Document1", kRichFilter, false},
        // Save As always asks; as text it writes a copy.
        {"/notes/memo.rtf", true, false, true, "", "memo", kRichFilter, false},
        {"/notes/memo.rtf", true, true, true, "", "memo", kPlainFilter, true},
        {"Document1.rtf", true, true, true, "", "Document1", kPlainFilter, true},
    };
    for (const Case& c : cases) {
        const SaveChoice s = ChooseSave(c.path, c.saveAs, c.plain);
        EXPECT_EQ(s.askName, c.askName) << c.path;
        EXPECT_EQ(s.target, c.target) << c.path;
        EXPECT_EQ(s.dialogName, c.dialogName) << c.path;
        EXPECT_EQ(s.filter, c.filter) << c.path;
        EXPECT_EQ(s.copy, c.copy) << c.path;
    }
    EXPECT_TRUE(SavesPlain("/a/letter.htm"));
    EXPECT_FALSE(SavesPlain("/a/letter.Rtf"));
}

TEST(EditorCore, TheQuestionBeforeADocumentIsDropped) {
    struct Case {
        bool modified;
        Answer answer;
        bool saved;
        bool drop;
        int asked, saves;
    } cases[] = {
        {false, Answer::Yes, false, true, 0, 0},  {true, Answer::Cancel, true, false, 1, 0},
        {true, Answer::No, false, true, 1, 0},    {true, Answer::Yes, true, true, 1, 1},
        {true, Answer::Yes, false, false, 1, 1},  // the save dialog was cancelled
    };
    for (const Case& c : cases) {
        int asked = 0, saves = 0;
        const bool drop = MayDropDocument(
            c.modified, [&] { return ++asked, c.answer; }, [&] { return ++saves, c.saved; });
        EXPECT_EQ(drop, c.drop);
        EXPECT_EQ(asked, c.asked);
        EXPECT_EQ(saves, c.saves);
    }
    EXPECT_EQ(SaveQuestion("memo.txt"), "Do you want to save the changes you made to \"memo.txt\"?");
    EXPECT_EQ(NotFoundMessage("abc"), "Text \"abc\" not found.");
}

TEST(EditorCore, UndoListRecordsActions) {
    UndoHistory h;
    // Typing a word, deleting a character, typing again; typing on adds nothing.
    h.Record(UndoKind::Typing, true, 0);
    h.Record(UndoKind::Typing, true, 1);
    h.Record(UndoKind::Delete, true, 2);
    h.Record(UndoKind::Typing, true, 3);
    h.Record(UndoKind::Typing, true, 4);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"Typing", "Delete", "Typing"}));
    // Unknown actions and colour changes of nothing make no entry; a colour
    // change ends a typing run all the same.
    h.Record(UndoKind::Unknown, false, 5);
    h.Record(UndoKind::ColorChange, true, 5);
    h.Record(UndoKind::Typing, true, 5);
    h.Record(UndoKind::ColorChange, false, 6);
    h.Record(UndoKind::Paste, true, 7);
    h.Record(UndoKind::Cut, false, 8);
    h.Record(UndoKind::DragDrop, false, 9);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"Drug And Drop", "Cut", "Paste", "Color Change", "Typing", "Typing",
                                                      "Delete", "Typing"}));
    // Undoing three entries goes back to where the third began; they leave.
    EXPECT_EQ(h.Undo(3), 7);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"Color Change", "Typing", "Typing", "Delete", "Typing"}));
    // Typing after an undo is an entry of its own.
    h.Record(UndoKind::Typing, true, 7);
    EXPECT_EQ(h.entries().front().kind, UndoKind::Typing);
    EXPECT_EQ(h.entries().size(), 6u);
    EXPECT_EQ(h.Undo(100), 0);
    EXPECT_TRUE(h.entries().empty());
    EXPECT_EQ(h.Undo(1), -1);

    h.Record(UndoKind::Typing, true, 0);
    h.Record(UndoKind::Delete, true, 4);
    h.Trim(4);
    EXPECT_EQ(h.Captions(), (std::vector<std::string>{"Typing"}));
    h.Clear();
    EXPECT_TRUE(h.entries().empty());

    EXPECT_EQ(UndoHistory::HotText(-1), "Cancel");
    EXPECT_EQ(UndoHistory::HotText(0), "Undo 1 Action");
    EXPECT_EQ(UndoHistory::HotText(2), "Undo 3 Actions");
}

TEST(EditorCore, MergeFields) {
    EXPECT_EQ(MergeFieldText("FirstName"), "\xC2\xAB" "FirstName\xC2\xBB ");
    std::vector<std::string> names;
    for (const MergeField& f : kMergeFields) names.push_back(f.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Company", "Title", "FirstName", "LastName", "Email", "Date"}));
}

TEST(EditorCore, PlainFilesKeepTheirLineEnds) {
    struct Case {
        const char* what;
        std::string bytes;
        std::string text;
        LineEnd lineEnd;
        bool bom;
        std::string written;  // the text written back
    } cases[] = {
        {"utf-8, lf", "caf\xC3\xA9\nline\n", "caf\xC3\xA9\nline\n", LineEnd::Lf, false, "caf\xC3\xA9\nline\n"},
        {"crlf", "a\r\nb\r\n", "a\nb\n", LineEnd::CrLf, false, "a\r\nb\r\n"},
        {"cr", "a\rb", "a\nb", LineEnd::Cr, false, "a\rb"},
        {"windows-1252", "caf\xE9 \x80\r\n", "caf\xC3\xA9 \xE2\x82\xAC\n", LineEnd::CrLf, false, "caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        {"bom", "\xEF\xBB\xBFx\r\n", "x\n", LineEnd::CrLf, true, "\xEF\xBB\xBFx\r\n"},
        {"no line end", "one line", "one line", LineEnd::Lf, false, "one line"},
        {"empty", "", "", LineEnd::Lf, false, ""},
    };
    for (const Case& c : cases) {
        const PlainFile f = DecodePlainFile(c.bytes);
        EXPECT_EQ(f.text, c.text) << c.what;
        EXPECT_EQ(f.lineEnd, c.lineEnd) << c.what;
        EXPECT_EQ(f.bom, c.bom) << c.what;
        EXPECT_EQ(EncodePlainFile(f.text, f.lineEnd, f.bom), c.written) << c.what;
    }
    EXPECT_EQ(EncodePlainFile("a\xE2\x80\xA8" "b\nc", LineEnd::CrLf), "a\r\nb\r\nc");
}

// Whatever the file holds comes back byte for byte: no-break spaces, line
// and paragraph separators, tabs, mixed line ends, a mark or none, a final
// line end or none, and Windows-1252 in its own bytes.
TEST(EditorCore, PlainFilesComeBackByteForByte) {
    std::string every1252;
    for (int b = 1; b < 256; ++b) every1252 += char(b);
    every1252 += "\xFF";  // not UTF-8
    struct Case {
        const char* what;
        std::string bytes;
        TextEncoding encoding;
        LineEnd lineEnd;
        size_t otherEnds;
    } cases[] = {
        {"separators and no-break spaces", "a\xC2\xA0" "b\tc\xE2\x80\xA8" "d\xE2\x80\xA9" "e\n", TextEncoding::Utf8,
         LineEnd::Lf, 1},
        {"crlf, no final line end", "one\r\ntwo\xC2\xA0\r\nthree", TextEncoding::Utf8, LineEnd::CrLf, 0},
        {"mixed ends", "a\r\nb\nc\rd\r\n\r\n", TextEncoding::Utf8, LineEnd::CrLf, 2},
        {"a separator before any line end", "a\xE2\x80\xA9" "b\r\nc", TextEncoding::Utf8, LineEnd::CrLf, 1},
        {"mark", "\xEF\xBB\xBFx\xC2\xA0y\r\n", TextEncoding::Utf8, LineEnd::CrLf, 0},
        {"windows-1252", "caf\xE9\xA0\x80\x81\x9D\r\n\r\n", TextEncoding::Windows1252, LineEnd::CrLf, 0},
        {"every byte of windows-1252", every1252, TextEncoding::Windows1252, LineEnd::Lf, 1},
        {"blank lines only", "\n\n", TextEncoding::Utf8, LineEnd::Lf, 0},
        {"empty", "", TextEncoding::Utf8, LineEnd::Lf, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlainFile f = DecodePlainFile(c.bytes);
        EXPECT_EQ(f.encoding, c.encoding);
        EXPECT_EQ(f.lineEnd, c.lineEnd);
        EXPECT_EQ(f.otherEnds.size(), c.otherEnds);
        EXPECT_EQ(f.text.find('\r'), std::string::npos);
        EXPECT_EQ(EncodePlainFile(f), std::optional<std::string>(c.bytes));
        // A character typed at the end is all that changes.
        PlainFile typed = f;
        typed.text += "x";
        EXPECT_EQ(EncodePlainFile(typed), std::optional<std::string>(c.bytes + "x"));
    }
}

// A character Windows-1252 lacks stops the encoding, which names it and its
// line; the question says so.
TEST(EditorCore, WhatWindows1252CannotHold) {
    struct Case {
        std::string text;
        char32_t character;
        size_t line;
    } cases[] = {
        {"caf\xC3\xA9\nsmile \xE2\x98\xBA", 0x263A, 1},
        {"\xC2\x80", 0x80, 0},  // byte 0x80 is the euro sign there
        {"a\n\nb\xF0\x9F\x98\x80", 0x1F600, 2},
    };
    for (const Case& c : cases) {
        PlainFile f;
        f.text = c.text;
        f.encoding = TextEncoding::Windows1252;
        Unstorable what;
        EXPECT_EQ(EncodePlainFile(f, &what), std::nullopt) << c.text;
        EXPECT_EQ(what.character, c.character) << c.text;
        EXPECT_EQ(what.line, c.line) << c.text;
    }
    // Pieces of a long line are one line of the file.
    PlainFile pieces;
    pieces.text = "long \nline\nsmile \xE2\x98\xBA";
    pieces.encoding = TextEncoding::Windows1252;
    pieces.otherEnds = {{0, LineEnd::None}};
    Unstorable what;
    EXPECT_EQ(EncodePlainFile(pieces, &what), std::nullopt);
    EXPECT_EQ(what.line, 1u);
    PlainFile separator;
    separator.text = "a\nb";
    separator.encoding = TextEncoding::Windows1252;
    separator.otherEnds = {{0, LineEnd::ParagraphSeparator}};
    EXPECT_EQ(EncodePlainFile(separator), std::nullopt);
    EXPECT_EQ(EncodingQuestion("memo.txt", TextEncoding::Windows1252, {0x263A, 1}),
              "The file \"memo.txt\" is stored in Windows-1252, which cannot hold the character \"\xE2\x98\xBA\" "
              "(U+263A) in line 2.\nSave it in UTF-8 instead? Every other character of the file is then written in "
              "UTF-8 as it is shown here, and programs that read it as Windows-1252 show its accented letters and "
              "symbols differently. No leaves the file as it is.");
}

// A file with a UTF-16 mark, in either order, is read as its text and
// written back unit for unit: its line ends, a lone surrogate, an odd last
// byte (kept after the text) and a final line end or none; a typed letter
// is all that changes.
TEST(EditorCore, Utf16FilesComeBackUnitForUnit) {
    struct Case {
        const char* what;
        std::u16string units;  // after the mark
        bool big;
        std::string trailing;  // an odd last byte
        std::string text;
        LineEnd lineEnd;
    } cases[] = {
        {"little-endian, crlf, no final end", u"Hello\r\nWorld", false, "", "Hello\nWorld", LineEnd::CrLf},
        {"big-endian, lf", u"caf\u00E9\n\u20AC 5\n", true, "", "caf\xC3\xA9\n\xE2\x82\xAC 5\n", LineEnd::Lf},
        {"a pair and lone surrogates", u"\U0001F600 \xD800x\n\xDC00\r\n\xDBFF", false, "",
         "\xF0\x9F\x98\x80 \xED\xA0\x80x\n\xED\xB0\x80\n\xED\xAF\xBF", LineEnd::Lf},
        {"an odd last byte", u"A\u2029B", false, "B", "A\nB", LineEnd::Lf},
        {"an odd byte, big-endian", u"", true, "\x41", "", LineEnd::Lf},
        {"the mark alone", u"", false, "", "", LineEnd::Lf},
        {"nul and cr", std::u16string(u"a\0b\rc", 5), true, "", std::string("a\0b\nc", 5), LineEnd::Cr},
    };
    const auto bytesOf = [](const std::u16string& units, bool big, const std::string& trailing) {
        std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
        for (const char16_t u : units) {
            const char high = char(u >> 8), low = char(u & 0xFF);
            out += big ? high : low;
            out += big ? low : high;
        }
        return out + trailing;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bytes = bytesOf(c.units, c.big, c.trailing);
        const PlainFile f = DecodePlainFile(bytes);
        EXPECT_EQ(f.encoding, c.big ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
        EXPECT_EQ(f.text, c.text);
        EXPECT_EQ(f.lineEnd, c.lineEnd);
        EXPECT_EQ(f.trailing, c.trailing);
        EXPECT_EQ(EncodePlainFile(f), std::optional<std::string>(bytes));
        PlainFile typed = f;
        typed.text += "\xE2\x98\xBA";  // U+263A, which Windows-1252 lacks
        EXPECT_EQ(EncodePlainFile(typed), std::optional<std::string>(bytesOf(c.units + u"\u263A", c.big, c.trailing)));
        // The text as the editor holds it, and back.
        EXPECT_EQ(Wtf8FromUtf16(Utf16FromWtf8(f.text)), f.text);
    }
}

// A line too long to lay out at once is cut into pieces that together are
// the line: none longer than kPieceLength, each after a blank near its
// limit where there is one, none starting inside a pair of surrogates or
// with a combining mark. Between pieces the file has no line end.
TEST(EditorCore, ALongLineIsCutIntoPieces) {
    std::u16string words;
    while (words.size() < 3 * kPieceLength) words += u"garden meeting spring ";
    const std::u16string run(2 * kPieceLength + 100, u'a');
    std::u16string pair = std::u16string(kPieceLength - 1, u'a') + u"\U0001F600" + std::u16string(kPieceLength, u'b');
    std::u16string mark = std::u16string(kPieceLength, u'e') + u"\u0301" + std::u16string(kPieceLength, u'f');
    struct Case {
        const char* what;
        std::u16string line;
        std::vector<size_t> ends;  // empty: only the rules are checked
    } cases[] = {
        {"short", u"short line", {10}},
        {"exactly the length", std::u16string(kPieceLength, u'x'), {kPieceLength}},
        {"a run without blanks", run, {kPieceLength, 2 * kPieceLength, run.size()}},
        {"a pair at the limit", pair, {kPieceLength - 1, 2 * kPieceLength - 1, pair.size()}},
        {"a mark at the limit", mark, {kPieceLength - 1, 2 * kPieceLength - 1, mark.size()}},
        {"words", words, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<size_t> ends;
        for (size_t at = 0; at < c.line.size();) {
            const size_t end = PieceEnd(c.line, at);
            ASSERT_GT(end, at);
            ASSERT_LE(end - at, kPieceLength);
            if (end < c.line.size()) {
                EXPECT_FALSE(c.line[end] >= 0xDC00 && c.line[end] < 0xE000);
                EXPECT_NE(c.line[end], u'\u0301');
            }
            ends.push_back(at = end);
        }
        if (!c.ends.empty()) {
            EXPECT_EQ(ends, c.ends);
        } else {
            for (size_t i = 0; i + 1 < ends.size(); ++i) EXPECT_EQ(c.line[ends[i] - 1], u' ');
        }
    }
    // No end between the pieces, whatever the encoding.
    for (const TextEncoding encoding : {TextEncoding::Utf8, TextEncoding::Windows1252, TextEncoding::Utf16Be}) {
        PlainFile f;
        f.encoding = encoding;
        f.lineEnd = LineEnd::CrLf;
        f.text = "one \npiece\nnext";
        f.otherEnds = {{0, LineEnd::None}};
        std::string expected = "one piece\r\nnext";
        if (encoding == TextEncoding::Utf16Be) {
            std::string units = "\xFE\xFF";
            for (const char c : expected) units += std::string(1, '\0') + c;
            expected = units;
        }
        EXPECT_EQ(EncodePlainFile(f), std::optional<std::string>(expected));
    }
}

TEST(EditorCore, ThemeColorVariations) {
    std::array<Color, 10> colors{};
    colors.fill(0x8CB4D2);
    colors[0] = 0xFFFFFF;
    colors[1] = 0x000000;
    const auto rows = CalcThemeColorVariations(colors);
    auto column = [&](size_t i) {
        std::vector<Color> c;
        for (const auto& row : rows) c.push_back(row[i]);
        return c;
    };
    EXPECT_EQ(column(0), (std::vector<Color>{0xE6E6E6, 0xBFBFBF, 0x808080, 0x404040, 0x1A1A1A}));
    EXPECT_EQ(column(1), (std::vector<Color>{0x808080, 0xA6A6A6, 0xBFBFBF, 0xD9D9D9, 0xF2F2F2}));
    // A mid colour: Light 80, Light 60 twice, Dark 75, Dark 50; halves to even.
    EXPECT_EQ(column(2), (std::vector<Color>{0xA3C3DB, 0xBAD2E4, 0xBAD2E4, 0x69879E, 0x465A69}));
    // The edges of the brightness bands.
    std::array<Color, 10> edges{};
    edges.fill(0);
    edges[0] = 0x131313;  // 19: dark
    edges[1] = 0x141414;  // 20: middle
    edges[2] = 0xE5E5E5;  // 229: middle
    edges[3] = 0xE6E6E6;  // 230: bright
    const auto e = CalcThemeColorVariations(edges);
    EXPECT_EQ(e[0][0], 0x898989u);  // Light 50 of 19: 137
    EXPECT_EQ(e[0][1], 0x434343u);  // Light 80 of 20: 67
    EXPECT_EQ(e[4][2], 0x727272u);  // Dark 50 of 229: 114.5 to 114
    EXPECT_EQ(e[0][3], 0xCFCFCFu);  // Dark 90 of 230: 207
    EXPECT_EQ(ResolveColor(kWindowColor, 0xFFFFFF, 0), 0xFFFFFFu);
    EXPECT_EQ(ResolveColor(kWindowTextColor, 0xFFFFFF, 0x101010), 0x101010u);
    EXPECT_EQ(ResolveColor(0x123456, 0, 0), 0x123456u);
}

TEST(EditorCore, ColorMapsCaptionsAndSymbols) {
    EXPECT_EQ(kColorMaps[0].name, std::string("Default"));
    EXPECT_EQ(kColorMaps[0].colors[2], 0x8CB4D2u);
    EXPECT_EQ(kColorMaps[5].colors[9], 0x7D3C4Au);
    EXPECT_EQ(kStandardColors[0], 0xC00000u);
    EXPECT_EQ(ColorCaption(0xFF0000), "clRed");
    EXPECT_EQ(ColorCaption(0x0000FF), "clBlue");
    EXPECT_EQ(ColorCaption(kWindowColor), "clWindow");
    EXPECT_EQ(ColorCaption(kWindowTextColor), "clWindowText");
    EXPECT_EQ(ColorCaption(0x8CB4D2), "$D2B48C");
    EXPECT_EQ(ColorCaption(0x00A5FF), "$FFA500");

    std::vector<std::string> groups;
    size_t characters = 0;
    for (const SymbolGroup& g : SymbolGroups()) {
        groups.push_back(g.name);
        characters += g.characters.size();
    }
    EXPECT_EQ(groups, (std::vector<std::string>{"Basic Math", "Greek Letters", "Symbols", "Currency Symbols"}));
    EXPECT_EQ(characters, 26u);
    EXPECT_EQ(SymbolGroups()[1].characters.back(), U'\u03BA');
    EXPECT_EQ(SymbolCaption(0x2260), "Times New Roman #8800");
}

TEST(EditorCore, StatusTextsAndLinks) {
    EXPECT_EQ(LineText(1), " Line:   1 ");
    EXPECT_EQ(ColumnText(12), " Column:  12 ");
    EXPECT_EQ(LineText(1234), " Line: 1234 ");
    for (const char* ok : {"http://example.org", "HTTPS://x.org/a?b", "mailto:ann@example.org", " https://x"})
        EXPECT_TRUE(IsOpenableLink(ok)) << ok;
    for (const char* no : {"file:///etc/passwd", "javascript:alert(1)", "ftp://x", "#part2", "https://", "/home/a.txt",
                           "smb://host/share", ""})
        EXPECT_FALSE(IsOpenableLink(no)) << no;
}

}  // namespace
}  // namespace telvo::notepad
