// The reader: tokens into a QTextDocument through one cursor. Text is
// gathered in runs of one character format and inserted run by run; a
// paragraph's format is set when its mark (\par, \row) arrives, and the
// block for the next paragraph is only made when content follows, so the
// empty paragraph after a document's last \par is no paragraph.

#include <QAtomicInteger>
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>
#include <array>
#include <map>
#include <vector>

#include "notepad/rtf/codepage.h"
#include "notepad/rtf/rtf.h"
#include "notepad/rtf/tokenizer.h"

namespace telvo::rtf {

namespace {

// An indent of 720 twips (half an inch) becomes a 48-pixel margin.
constexpr int kTwipsPerPixel = 15;  // 1440 twips an inch, 96 pixels an inch
// Bound for \li, \ri and \fi in both directions: 31680 twips is 22 inches, or 2112 pixels.
constexpr int kMaxIndentTwips = 31680;
// Cap on fonts, colours, field instructions, link targets, lists and overrides, so numbers taken
// from the document cannot grow the tables without end.
constexpr size_t kMaxTableEntries = 32767;
// InsertPicture bounds both sides to 1 through this value after scaling.
constexpr int kMaxPicturePixels = 20000;  // shown width or height

// Shape, ShapeName, ShapeValue: a drawing shape (\shpinst), the name of
// one of its properties (\sn) and a value (\sv) whose \pict is the shape's
// picture (property "pib").
enum class Dest : uint8_t {
    // A new group copies its parent's destination. Everything nested in a Skip group therefore
    // stays skipped until the group that started skipping closes and is popped.
    Body, Skip, FontTable, ColorTable, Pict, FieldInst, Pn, ListTable, ListOverrides, Shape, ShapeName, ShapeValue,
};

// What the closing brace of a group finishes.
enum class Closer : uint8_t { None, Font, Pict, Pn, List, ListOverride };

// The numbering of a list level. None means no list.
enum class ListKind : uint8_t { None, Bullet, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

// The character formatting of one group. Equality decides where a run of text ends and whether
// FormatFor can reuse its cached format.
struct CharState {
    int font = -1;  // -1: the default font (\deff)
    int halfPoints = 24;
    bool bold = false, italic = false, underline = false, strike = false, hidden = false;
    int fg = 0, bg = 0;  // colour table index; 0: automatic
    int vpos = 0;        // 1 superscript, 2 subscript
    int link = -1;       // index into the link targets
    // Double-byte text (\dbch) takes the font and size given for it (\af,
    // \afs after \dbch) where there are such.
    bool dbch = false;
    uint8_t associated = 0;  // what \af and \afs set: 1 double-byte, 0 other
    int dbchFont = -1, dbchHalfPoints = 0;
    bool operator==(const CharState&) const = default;
};

// li, ri and fi are in twips. level runs from 0 to 8 and picks the entry of a list's nine levels.
struct ParaState {
    int align = 0;  // 0 left, 1 centre, 2 right, 3 justified
    int li = 0, ri = 0, fi = 0;
    ListKind list = ListKind::None;
    int listNumber = 0;  // \ls; 0 for \pn lists
    int level = 0;
};

struct Group {
    CharState ch;
    ParaState para;
    Dest dest = Dest::Body;
    Closer closer = Closer::None;
    int uc = 1;
    int field = -1;  // the \field this group is part of
};

// A codePage of 0 means the font names none of its own, and the document's code page is used.
struct Font {
    QString name;
    int codePage = 0;
};

// Hex digits arrive one at a time: nibble holds a first digit until its second one arrives (-1
// when none is waiting). tooLarge drops the whole picture when the group closes.
struct Picture {
    QString kind;  // the blip word with its parameter, e.g. "pngblip", "wmetafile8"
    int picw = 0, pich = 0, goalw = 0, goalh = 0, scalex = 100, scaley = 100;
    QByteArray data;
    int nibble = -1;
    bool tooLarge = false;
};

// Maps \levelnfc: 23 is a bullet and 255 no marker. Any number not listed counts as decimal, so
// \levelnfc4 gives lower-case letters and \levelnfc57 gives digits.
ListKind KindOfNumberFormat(int nfc) {
    switch (nfc) {
        case 0: return ListKind::Decimal;
        case 1: return ListKind::UpperRoman;
        case 2: return ListKind::LowerRoman;
        case 3: return ListKind::UpperAlpha;
        case 4: return ListKind::LowerAlpha;
        case 23: return ListKind::Bullet;
        case 255: return ListKind::None;
        default: return ListKind::Decimal;
    }
}

// Bullet, and anything else not listed, is drawn with a disc.
QTextListFormat::Style StyleOf(ListKind kind) {
    switch (kind) {
        case ListKind::Decimal: return QTextListFormat::ListDecimal;
        case ListKind::LowerAlpha: return QTextListFormat::ListLowerAlpha;
        case ListKind::UpperAlpha: return QTextListFormat::ListUpperAlpha;
        case ListKind::LowerRoman: return QTextListFormat::ListLowerRoman;
        case ListKind::UpperRoman: return QTextListFormat::ListUpperRoman;
        default: return QTextListFormat::ListDisc;
    }
}

// -1 for any other character. Text skips those, so blanks and line breaks between the hex digits
// of a picture do not matter.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The link target of a field instruction: HYPERLINK "address" with its
// switches; an \l switch alone names a place in the document.
QString HyperlinkTarget(const QString& instruction) {
    const QString s = instruction.trimmed();
    if (!s.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive)) return {};
    QStringList words;
    // Words start after the nine letters of "HYPERLINK". A quoted word runs to the next quote,
    // which is then passed over.
    qsizetype i = 9;
    while (i < s.size()) {
        while (i < s.size() && s[i].isSpace()) ++i;
        if (i >= s.size()) break;
        QString word;
        if (s[i] == u'"') {
            ++i;
            while (i < s.size() && s[i] != u'"') word += s[i++];
            ++i;
        } else {
            while (i < s.size() && !s[i].isSpace()) word += s[i++];
        }
        words << word;
    }
    QString address, place;
    for (qsizetype w = 0; w < words.size(); ++w) {
        // A word starting with a backslash is a switch. \o and \t drop the word after them, \l
        // keeps it as the place, and other switches are ignored.
        if (words[w].startsWith(u'\\')) {
            const QString sw = words[w].mid(1).toLower();
            if (sw == u"l" && w + 1 < words.size()) place = words[++w];
            else if ((sw == u"o" || sw == u"t") && w + 1 < words.size()) ++w;
            continue;
        }
        if (address.isEmpty()) address = words[w];
    }
    if (address.isEmpty() && !place.isEmpty()) return u'#' + place;
    if (!place.isEmpty()) address += u'#' + place;
    return address;
}

// Reads one document. Run dispatches tokens to Word, Symbol, Text and CloseGroup. Body bytes wait
// in bytes_ until FlushBytes decodes them in the current font's code page. AppendText gathers them
// in run_, and FlushRun inserts each run with one format. EndParagraph sets the finished block's
// format.
class Reader {
public:
    // skipped is where the data given to Run starts in the caller's input, so progress is reported
    // as an offset into the whole input.
    Reader(QTextDocument& doc, const ReadLimits& limits, const ReadProgress& progress, size_t skipped)
        : doc_(doc), cursor_(&doc), limits_(limits), progress_(progress), skipped_(skipped) {}

    ReadResult Run(std::string_view data);

private:
    Group& top() { return stack_.back(); }
    bool Word(const Token& t);
    void WordInBody(std::string_view w, bool has, int32_t p);
    void WordInFontTable(std::string_view w, bool has, int32_t p);
    void WordInColorTable(std::string_view w, int32_t p);
    void WordInPict(std::string_view w, bool has, int32_t p);
    void WordInPn(std::string_view w);
    void WordInLists(std::string_view w, bool has, int32_t p);
    bool Destination(std::string_view w, int32_t param, bool starred);
    void Symbol(char s);
    void Text(std::string_view bytes);
    void CloseGroup();

    int CodePage() const;
    void FlushBytes();
    void AppendText(const QString& s);
    void AppendUnit(char16_t unit);
    void FlushRun();
    void OpenPendingParagraph();
    void EndParagraph();
    void ApplyParagraph();
    void InsertPicture(Picture& pic);
    QTextCharFormat FormatFor(const CharState& ch);
    QColor ColorAt(int index) const;

    QTextDocument& doc_;
    QTextCursor cursor_;
    ReadLimits limits_;
    // A reference: the callback has to outlive the Reader, and Read passes its own parameter.
    const ReadProgress& progress_;
    size_t skipped_;  // bytes before the part Run reads, for progress
    std::vector<Group> stack_;
    CodePageDecoder decoder_;

    int docCodePage_ = kDefaultCodePage;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    std::vector<QColor> colors_;
    std::vector<QString> links_;        // link targets, by CharState::link
    std::vector<QString> fieldCodes_;   // instructions, by Group::field

    // Font and colour table entries being read.
    int fontNumber_ = 0;
    Font font_;
    QString fontText_;
    std::string fontBytes_;  // of the name, in the font's code page
    bool fontOpen_ = false;
    // colorSet_ tells an entry with no components (the automatic colour, a bare ";") from black.
    int red_ = 0, green_ = 0, blue_ = 0;
    bool colorSet_ = false;

    // List tables.
    std::map<int, std::array<ListKind, 9>> listKinds_;  // by \listid
    std::map<int, int> overrides_;                        // \ls to \listid
    // listLevel_ counts the \listlevel groups of the current \list, and is -1 before the first
    // one.
    int listId_ = 0, listLevel_ = -1, overrideList_ = 0, overrideNumber_ = 0;
    std::array<ListKind, 9> levels_{};
    ListKind pnKind_ = ListKind::None;

    Picture pict_;
    std::string shapeProperty_;
    std::array<int32_t, 4> shapeRect_{};  // \shpleft, \shptop, \shpright, \shpbottom

    // Bytes of consecutive text and hex tokens are decoded together. A double-byte character
    // written as two \' escapes is therefore read whole.
    std::string bytes_;  // code-page bytes not yet decoded
    QString run_;
    CharState runState_;
    bool haveRun_ = false;
    // The last state given to FormatFor and its result, reused while the state stays the same.
    CharState formatState_;
    QTextCharFormat format_;
    bool haveFormat_ = false;

    int skip_ = 0;  // fallback characters still to skip after \u
    char16_t highSurrogate_ = 0;
    // Set by \* and cleared by the very next word or brace, so it marks one word only.
    bool starred_ = false;
    // Set by \par. The next block is made only when content follows, so a document ending in \par
    // gets no empty last paragraph.
    bool pendingParagraph_ = false;
    // Set by \cell. The tab between cells is written only when more content or another \cell
    // follows, so "a\cell b\cell\row" gives "a", a tab, "b", with no tab at the end.
    bool pendingTab_ = false;
    // The list that consecutive list paragraphs join while their key, as computed in
    // ApplyParagraph, stays listKey_.
    QTextList* list_ = nullptr;
    int listKey_ = -1;
};

bool Reader::Word(const Token& t) {
    const std::string_view w = t.text;
    const bool starred = starred_;
    starred_ = false;
    if (w == "uc") {
        top().uc = t.param < 0 ? 0 : t.param > 16 ? 16 : t.param;
        return true;
    }
    if (Destination(w, t.param, starred)) return true;
    if (w == "u" && top().dest != Dest::Body) {
        if (top().dest == Dest::FontTable) WordInFontTable(w, t.hasParam, t.param);
        if (top().dest == Dest::FieldInst && top().field >= 0) {
            QString& code = fieldCodes_[size_t(top().field)];
            if (code.size() < 4096) code += QChar(char16_t(t.param < 0 ? t.param + 65536 : t.param));
        }
        skip_ = top().uc;
        return true;
    }
    switch (top().dest) {
        case Dest::Body: WordInBody(w, t.hasParam, t.param); break;
        case Dest::FontTable: WordInFontTable(w, t.hasParam, t.param); break;
        case Dest::ColorTable: WordInColorTable(w, t.param); break;
        case Dest::Pict: WordInPict(w, t.hasParam, t.param); break;
        case Dest::Pn: WordInPn(w); break;
        case Dest::ListTable:
        case Dest::ListOverrides: WordInLists(w, t.hasParam, t.param); break;
        default: break;
    }
    return true;
}

// Words that start a destination; true when w was one.
bool Reader::Destination(std::string_view w, int32_t param, bool starred) {
    Group& g = top();
    // Inside a skipped group every word is swallowed.
    if (g.dest == Dest::Skip) return true;
    auto skip = [&] {
        g.dest = Dest::Skip;
        return true;
    };
    if (w == "fonttbl") {
        g.dest = Dest::FontTable;
        fontOpen_ = false;
        return true;
    }
    if (w == "colortbl") {
        g.dest = Dest::ColorTable;
        colorSet_ = false;
        red_ = green_ = blue_ = 0;
        return true;
    }
    if (w == "listtable") {
        g.dest = Dest::ListTable;
        return true;
    }
    if (w == "listoverridetable") {
        g.dest = Dest::ListOverrides;
        return true;
    }
    if (w == "shpinst") {
        if (g.dest != Dest::Body) return skip();
        g.dest = Dest::Shape;
        shapeRect_.fill(0);
        return true;
    }
    // Inside a shape every word is swallowed. Only the rectangle and the property names and values
    // matter.
    if (g.dest == Dest::Shape) {
        const int32_t p = param;
        if (w == "shpleft") shapeRect_[0] = p;
        else if (w == "shptop") shapeRect_[1] = p;
        else if (w == "shpright") shapeRect_[2] = p;
        else if (w == "shpbottom") shapeRect_[3] = p;
        else if (w == "sn") {
            g.dest = Dest::ShapeName;
            shapeProperty_.clear();
        } else if (w == "sv") {
            // Only the value of the property named "pib" is read, and it holds the picture. All
            // other values are skipped. \sn switches only its own group, so the shape's group
            // keeps Shape.
            g.dest = shapeProperty_ == "pib" ? Dest::ShapeValue : Dest::Skip;
        }
        return true;
    }
    if (w == "pict") {
        // A picture is read only in the body or as a shape's "pib" value. Elsewhere its group,
        // with all its hex data, is skipped.
        if (g.dest != Dest::Body && g.dest != Dest::ShapeValue) return skip();
        pict_ = Picture{};
        if (g.dest == Dest::ShapeValue) {
            // A shape's picture is as large as the shape unless it says otherwise.
            const int64_t w = int64_t(shapeRect_[2]) - shapeRect_[0], h = int64_t(shapeRect_[3]) - shapeRect_[1];
            if (w > 0 && h > 0 && w < 1000000 && h < 1000000) pict_.goalw = int(w), pict_.goalh = int(h);
        }
        g.dest = Dest::Pict;
        g.closer = Closer::Pict;
        return true;
    }
    // The group of \shppict keeps its destination, so the \pict inside is read. The \nonshppict
    // alternative is in the skipped list below, so the picture is not shown twice.
    if (w == "shppict") return true;  // its \pict is the picture to show
    if (w == "pn") {
        if (g.dest != Dest::Body) return skip();
        g.dest = Dest::Pn;
        g.closer = Closer::Pn;
        // Starts as decimal. WordInPn refines the kind, and CloseGroup hands it to the enclosing
        // paragraph.
        pnKind_ = ListKind::Decimal;
        return true;
    }
    if (w == "field") {
        if (g.dest != Dest::Body) return skip();
        // Past the cap the field's whole group is skipped, including its visible result.
        if (fieldCodes_.size() >= kMaxTableEntries) return skip();
        g.field = int(fieldCodes_.size());
        fieldCodes_.emplace_back();
        return true;
    }
    if (w == "fldinst") {
        if (g.field < 0) return skip();
        g.dest = Dest::FieldInst;
        return true;
    }
    // The result is read as body text. When the field's instruction names a hyperlink, this
    // group's runs carry the link. Its nested groups inherit it, and \plain keeps it.
    if (w == "fldrslt") {
        if (g.field >= 0 && g.dest == Dest::Body) {
            const QString target = HyperlinkTarget(fieldCodes_[size_t(g.field)]);
            if (!target.isEmpty() && links_.size() < kMaxTableEntries) {
                g.ch.link = int(links_.size());
                links_.push_back(target);
            }
        }
        return true;
    }
    // \list and \listoverride reset the entry being read and set the closer that stores it.
    // Returning false sends \listlevel, \levelnfc, \listid and \ls on to WordInLists.
    if (g.dest == Dest::ListTable || g.dest == Dest::ListOverrides) {
        if (w == "list" && g.dest == Dest::ListTable) {
            g.closer = Closer::List;
            listId_ = 0;
            listLevel_ = -1;
            // Levels without a \levelnfc of their own stay bullets.
            levels_.fill(ListKind::Bullet);
            return false;
        }
        if (w == "listoverride" && g.dest == Dest::ListOverrides) {
            g.closer = Closer::ListOverride;
            overrideList_ = overrideNumber_ = 0;
            return false;
        }
        if (w == "listname" || w == "leveltext" || w == "levelnumbers" || w == "listpicture") return skip();
        if (starred) return skip();
        return false;
    }
    // Destinations whose content is not shown.
    static constexpr std::string_view kSkipped[] = {
        "stylesheet", "info",     "header",    "headerl",  "headerr",   "headerf",    "footer",
        "footerl",    "footerr",  "footerf",   "footnote", "pntext",    "listtext",   "nonshppict",
        "objdata",    "objclass", "objname",   "xe",       "tc",        "txe",        "template",
        "filetbl",    "revtbl",   "ftnsep",    "ftnsepc",  "ftncn",     "aftnsep",    "aftnsepc",
        "aftncn",     "do",       "annotation", "atnid",   "atnauthor", "private",    "pgdsctbl",
        "themedata",  "colorschememapping", "latentstyles", "datastore", "xmlnstbl", "rsidtbl",
        "generator",  "mmathPr",  "userprops", "docvar",   "bkmkstart", "bkmkend",    "blipuid",
        "shprslt",    "picprop",  "falt",      "panose",   "fname",     "datafield",  "formfield",
    };
    for (std::string_view s : kSkipped)
        if (w == s) return skip();
    // A destination marked with \* and not known here is skipped with all its content.
    if (starred) return skip();
    return false;
}

void Reader::WordInBody(std::string_view w, bool has, int32_t p) {
    Group& g = top();
    CharState& ch = g.ch;
    ParaState& para = g.para;
    // \b and \b1 turn bold on, and \b0 turns it off; the same holds for every toggle below.
    const bool on = !has || p != 0;
    if (w == "par") return EndParagraph();
    if (w == "line") return AppendUnit(0x2028);
    if (w == "tab") return AppendUnit(u'\t');
    // Bytes of the ending cell are decoded first, so they come before the tab that a following
    // cell brings.
    if (w == "cell" || w == "nestcell") {
        FlushBytes();
        if (pendingTab_) AppendUnit(u'\t');
        pendingTab_ = true;
        return;
    }
    if (w == "row" || w == "nestrow") {
        pendingTab_ = false;
        return EndParagraph();
    }
    if (w == "u") {
        const int32_t unit = p < 0 ? p + 65536 : p;
        AppendUnit(unit >= 0 && unit <= 0xFFFF ? char16_t(unit) : char16_t(0xFFFD));
        skip_ = g.uc;
        return;
    }
    // \plain keeps the link, so text inside a hyperlink's result stays part of the link.
    if (w == "plain") {
        const int link = ch.link;
        ch = CharState{};
        ch.link = link;
        return;
    }
    if (w == "pard") {
        para = ParaState{};
        return;
    }
    // A font number missing from the font table leaves the font as it was.
    if (w == "f") {
        if (fonts_.count(p)) ch.font = p;
        return;
    }
    if (w == "fs") {
        // \fs is in half-points: clamped to 2 through 3276, which is 1 through 1638 points.
        ch.halfPoints = p < 2 ? 2 : p > 3276 ? 3276 : p;
        return;
    }
    // \dbch makes later \af and \afs set the double-byte font and size. \loch, \hich, \rtlch and
    // \ltrch end that.
    if (w == "dbch") {
        ch.dbch = true;
        ch.associated = 1;
        return;
    }
    if (w == "loch" || w == "hich") {
        ch.dbch = false;
        ch.associated = 0;
        return;
    }
    if (w == "rtlch" || w == "ltrch") {
        ch.associated = 0;
        return;
    }
    if (w == "af") {
        if (ch.associated == 1 && fonts_.count(p)) ch.dbchFont = p;
        return;
    }
    if (w == "afs") {
        if (ch.associated == 1) ch.dbchHalfPoints = p < 2 ? 2 : p > 3276 ? 3276 : p;
        return;
    }
    if (w == "b") { ch.bold = on; return; }
    if (w == "i") { ch.italic = on; return; }
    if (w == "v") { ch.hidden = on; return; }
    if (w == "strike" || w == "striked") { ch.strike = on; return; }
    if (w == "ulnone") { ch.underline = false; return; }
    if (w.substr(0, 2) == "ul" && w != "ulc") { ch.underline = on; return; }
    if (w == "cf") {
        // Index 0, or one past the colour table, means the automatic colour.
        ch.fg = (p > 0 && size_t(p) < colors_.size()) ? p : 0;
        return;
    }
    if (w == "highlight" || w == "cb" || w == "chcbpat") {
        ch.bg = (p > 0 && size_t(p) < colors_.size()) ? p : 0;
        return;
    }
    if (w == "super") { ch.vpos = 1; return; }
    if (w == "sub") { ch.vpos = 2; return; }
    if (w == "nosupersub") { ch.vpos = 0; return; }
    if (w == "ql") { para.align = 0; return; }
    if (w == "qc") { para.align = 1; return; }
    if (w == "qr") { para.align = 2; return; }
    if (w == "qj") { para.align = 3; return; }
    auto twips = [&] { return p < -kMaxIndentTwips ? -kMaxIndentTwips : p > kMaxIndentTwips ? kMaxIndentTwips : p; };
    if (w == "li" || w == "lin") { para.li = twips(); return; }
    if (w == "ri" || w == "rin") { para.ri = twips(); return; }
    if (w == "fi") { para.fi = twips(); return; }
    // Finds the kind through the override table, then the list's level kinds, at the current
    // level. A missing override or list gives a bullet. A later \ilvl finds the kind again for its
    // own level.
    if (w == "ls") {
        const auto o = overrides_.find(p);
        const auto l = o == overrides_.end() ? listKinds_.end() : listKinds_.find(o->second);
        para.list = l == listKinds_.end() ? ListKind::Bullet : l->second[size_t(para.level)];
        para.listNumber = p;
        return;
    }
    if (w == "ilvl") {
        para.level = p < 0 ? 0 : p > 8 ? 8 : p;
        if (para.listNumber) {
            const auto o = overrides_.find(para.listNumber);
            const auto l = o == overrides_.end() ? listKinds_.end() : listKinds_.find(o->second);
            if (l != listKinds_.end()) para.list = l->second[size_t(para.level)];
        }
        return;
    }
    // The document's code page applies to fonts without one of their own, and to text in no known
    // font.
    if (w == "ansicpg") {
        if (p > 0) docCodePage_ = p;
        return;
    }
    if (w == "mac") { docCodePage_ = 10000; return; }
    if (w == "pc") { docCodePage_ = 437; return; }
    if (w == "pca") { docCodePage_ = 850; return; }
    if (w == "deff") { defaultFont_ = p; return; }

    struct Special {
        std::string_view word;
        char16_t unit;
    };
    // Words that stand for one character each.
    static constexpr Special kSpecials[] = {
        {"emdash", 0x2014}, {"endash", 0x2013},  {"emspace", 0x2003},   {"enspace", 0x2002},
        {"qmspace", 0x2005}, {"bullet", 0x2022}, {"lquote", 0x2018},    {"rquote", 0x2019},
        {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D}, {"zwnj", 0x200C},
        {"zwbo", 0x200B},   {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
    };
    for (const Special& s : kSpecials)
        if (w == s.word) return AppendUnit(s.unit);
}

void Reader::WordInFontTable(std::string_view w, bool has, int32_t p) {
    if (w == "f") {
        // A "\f" while an entry is still open first stores that entry as it is.
        if (fontOpen_) CloseGroup();  // an entry without its ";"
        fontNumber_ = has ? p : 0;
        font_ = Font{};
        fontText_.clear();
        fontBytes_.clear();
        fontOpen_ = true;
        // Lets the closing brace of an entry's group store the entry when no ";" ended it.
        top().closer = Closer::Font;
        return;
    }
    if (w == "fcharset") {
        font_.codePage = CodePageOfCharset(p);
        return;
    }
    if (w == "cpg") {
        if (p > 0) font_.codePage = p;
        return;
    }
    // Pending name bytes are decoded first, so the unit keeps its place after them. Name text
    // stops growing at 256 units.
    if (w == "u" && fontOpen_ && fontText_.size() < 256) {
        fontText_ += decoder_.Decode(font_.codePage ? font_.codePage : docCodePage_, fontBytes_);
        fontBytes_.clear();
        fontText_ += QChar(char16_t(p < 0 ? p + 65536 : p));
    }
}

void Reader::WordInColorTable(std::string_view w, int32_t p) {
    const int v = p < 0 ? 0 : p > 255 ? 255 : p;
    if (w == "red") red_ = v, colorSet_ = true;
    else if (w == "green") green_ = v, colorSet_ = true;
    else if (w == "blue") blue_ = v, colorSet_ = true;
}

// Kinds with a parameter keep it in the name: \wmetafile8 gives "wmetafile8", and a bare
// \wmetafile gives "wmetafile0". Sizes are clamped to 0 through 1000000. Scales are clamped to at
// most 1000 percent, and values below 1 read as 100.
void Reader::WordInPict(std::string_view w, bool has, int32_t p) {
    auto clamp = [](int32_t v) { return v < 0 ? 0 : v > 1000000 ? 1000000 : v; };
    if (w == "pngblip" || w == "jpegblip" || w == "emfblip" || w == "macpict")
        pict_.kind = QString::fromLatin1(w.data(), qsizetype(w.size()));
    else if (w == "wmetafile" || w == "dibitmap" || w == "wbitmap" || w == "pmmetafile")
        pict_.kind = QString::fromLatin1(w.data(), qsizetype(w.size())) + QString::number(has ? p : 0);
    else if (w == "picw") pict_.picw = clamp(p);
    else if (w == "pich") pict_.pich = clamp(p);
    else if (w == "picwgoal") pict_.goalw = clamp(p);
    else if (w == "pichgoal") pict_.goalh = clamp(p);
    else if (w == "picscalex") pict_.scalex = p < 1 ? 100 : p > 1000 ? 1000 : p;
    else if (w == "picscaley") pict_.scaley = p < 1 ? 100 : p > 1000 ? 1000 : p;
}

void Reader::WordInPn(std::string_view w) {
    if (w == "pnlvlblt") pnKind_ = ListKind::Bullet;
    else if (w == "pndec" || w == "pnlvlbody" || w == "pnord" || w == "pncard") {
        // A bullet set by \pnlvlblt is not turned back into digits by the numbering words that may
        // follow it.
        if (pnKind_ != ListKind::Bullet) pnKind_ = ListKind::Decimal;
    } else if (w == "pnucltr") pnKind_ = ListKind::UpperAlpha;
    else if (w == "pnlcltr") pnKind_ = ListKind::LowerAlpha;
    else if (w == "pnucrm") pnKind_ = ListKind::UpperRoman;
    else if (w == "pnlcrm") pnKind_ = ListKind::LowerRoman;
    else if (w == "pntxtb" || w == "pntxta") top().dest = Dest::Skip;
}

void Reader::WordInLists(std::string_view w, bool has, int32_t p) {
    if (w == "listlevel") {
        ++listLevel_;
    } else if (w == "levelnfc" || w == "levelnfcn") {
        // Levels past the ninth are ignored.
        if (listLevel_ >= 0 && listLevel_ < 9) levels_[size_t(listLevel_)] = KindOfNumberFormat(has ? p : 0);
    } else if (w == "listid") {
        (top().dest == Dest::ListTable ? listId_ : overrideList_) = p;
    } else if (w == "ls") {
        overrideNumber_ = p;
    }
}

void Reader::Symbol(char s) {
    Group& g = top();
    // A starred word is marked for the next word. Other symbols count only in shown text: \~ gives
    // a no-break space, \- a soft hyphen and \_ a non-breaking hyphen.
    if (s == '*') {
        starred_ = true;
        return;
    }
    if (g.dest != Dest::Body) return;
    switch (s) {
        case '~': AppendUnit(0x00A0); break;
        case '-': AppendUnit(0x00AD); break;
        case '_': AppendUnit(0x2011); break;
        default: break;
    }
}

void Reader::Text(std::string_view bytes) {
    Group& g = top();
    switch (g.dest) {
        case Dest::Body:
            // Decoded later by FlushBytes, so the bytes of several tokens are read as one string.
            bytes_.append(bytes);
            break;
        case Dest::FieldInst:
            if (g.field >= 0) {
                QString& code = fieldCodes_[size_t(g.field)];
                if (code.size() < 4096) code += decoder_.Decode(CodePage(), bytes);
            }
            break;
        case Dest::FontTable:
            if (!fontOpen_) break;
            for (char c : bytes) {
                // ";" ends the entry. The rest of this token is dropped, and the closer is cleared
                // so the group's brace does not store the entry a second time.
                if (c == ';') {
                    CloseGroup();
                    fontOpen_ = false;
                    top().closer = Closer::None;
                    break;
                }
                if (fontBytes_.size() < 256) fontBytes_ += c;
            }
            break;
        case Dest::ShapeName:
            if (shapeProperty_.size() < 64) shapeProperty_.append(bytes.substr(0, 64));
            break;
        case Dest::ColorTable:
            for (char c : bytes) {
                if (c != ';') continue;
                // Each ";" ends one entry. A bare ";" stores an invalid colour, which ColorAt and
                // \cf treat as automatic.
                if (colors_.size() < kMaxTableEntries)
                    colors_.push_back(colorSet_ ? QColor(red_, green_, blue_) : QColor());
                red_ = green_ = blue_ = 0;
                colorSet_ = false;
            }
            break;
        case Dest::Pict:
            for (char c : bytes) {
                const int v = HexDigit(c);
                if (v < 0) continue;
                // Two digits make one byte: "8", "9" gives 0x89. A digit left over at the end of
                // the group is lost.
                if (pict_.nibble < 0) {
                    pict_.nibble = v;
                } else if (size_t(pict_.data.size()) < limits_.maxBlob) {
                    pict_.data.append(char(pict_.nibble * 16 + v));
                    pict_.nibble = -1;
                } else {
                    pict_.tooLarge = true;
                    break;
                }
            }
            break;
        default:
            break;
    }
}

// Ends a font table entry (CloseGroup is called for the entry, not for a
// real group) or finishes what a group started.
void Reader::CloseGroup() {
    Group& g = top();
    switch (g.closer) {
        // Decodes the rest of the name and stores the trimmed name. An existing font number is
        // replaced even when the table is full.
        case Closer::Font:
            if (!fontOpen_) break;
            fontText_ += decoder_.Decode(font_.codePage ? font_.codePage : docCodePage_, fontBytes_);
            font_.name = fontText_.trimmed();
            if (fonts_.size() < kMaxTableEntries || fonts_.count(fontNumber_)) fonts_[fontNumber_] = font_;
            fontOpen_ = false;
            break;
        case Closer::Pict:
            if (pict_.tooLarge) break;
            InsertPicture(pict_);
            pict_ = Picture{};
            break;
        // \pn sits in a group of its own inside the paragraph, so its kind goes to the enclosing
        // group's paragraph state. listNumber 0 keeps it apart from \ls lists.
        case Closer::Pn:
            if (stack_.size() >= 2) {
                ParaState& outer = stack_[stack_.size() - 2].para;
                outer.list = pnKind_;
                outer.listNumber = 0;
            }
            break;
        case Closer::List:
            if (listKinds_.size() < kMaxTableEntries) listKinds_[listId_] = levels_;
            break;
        case Closer::ListOverride:
            if (overrides_.size() < kMaxTableEntries) overrides_[overrideNumber_] = overrideList_;
            break;
        case Closer::None:
            break;
    }
}

// Uses the font of the innermost group, or the \deff font when the group names none. The font's
// own code page wins over the document's.
int Reader::CodePage() const {
    const int f = stack_.empty() ? -1 : stack_.back().ch.font;
    const auto found = fonts_.find(f < 0 ? defaultFont_ : f);
    if (found != fonts_.end() && found->second.codePage) return found->second.codePage;
    return docCodePage_;
}

void Reader::FlushBytes() {
    if (bytes_.empty()) return;
    // All waiting bytes are decoded in one call, so a double-byte character never breaks in two.
    const QString text = decoder_.Decode(CodePage(), bytes_);
    bytes_.clear();
    AppendText(text);
}

void Reader::AppendUnit(char16_t unit) {
    FlushBytes();
    // Surrogates only in pairs; noncharacters and controls other than tab
    // stand for nothing.
    if (unit >= 0xD800 && unit <= 0xDBFF) {
        if (highSurrogate_) {
            highSurrogate_ = 0;
            AppendText(QString(QChar(0xFFFD)));
        }
        highSurrogate_ = unit;
        return;
    }
    if (unit >= 0xDC00 && unit <= 0xDFFF) {
        if (highSurrogate_) {
            const QChar pair[2] = {QChar(highSurrogate_), QChar(unit)};
            highSurrogate_ = 0;
            AppendText(QString(pair, 2));
        } else {
            AppendText(QString(QChar(0xFFFD)));
        }
        return;
    }
    // Controls other than tab are dropped, and U+FFFE and U+FFFF become U+FFFD.
    if (unit < 0x20 && unit != u'\t') return;
    if (unit == 0xFFFE || unit == 0xFFFF) unit = 0xFFFD;
    AppendText(QString(QChar(unit)));
}

void Reader::AppendText(const QString& s) {
    if (s.isEmpty()) return;
    // A high surrogate still waiting when other text arrives is replaced by U+FFFD ahead of that
    // text.
    if (highSurrogate_) {
        highSurrogate_ = 0;
        AppendText(QString(QChar(0xFFFD)));
    }
    const CharState& ch = top().ch;
    // Hidden text (\v) is dropped.
    if (ch.hidden) return;
    if (pendingParagraph_) OpenPendingParagraph();
    // A change in character state starts a new run, and the previous one is inserted with its own
    // format.
    if (!haveRun_ || !(ch == runState_)) {
        FlushRun();
        runState_ = ch;
        haveRun_ = true;
    }
    if (pendingTab_) {
        pendingTab_ = false;
        run_ += u'\t';
    }
    run_ += s;
}

void Reader::FlushRun() {
    if (run_.isEmpty()) return;
    cursor_.insertText(run_, FormatFor(runState_));
    run_.clear();
}

void Reader::OpenPendingParagraph() {
    FlushRun();
    // The new block starts with empty formats. ApplyParagraph sets its real format when the
    // paragraph ends.
    cursor_.insertBlock(QTextBlockFormat(), QTextCharFormat());
    pendingParagraph_ = false;
}

QColor Reader::ColorAt(int index) const {
    return index > 0 && size_t(index) < colors_.size() ? colors_[size_t(index)] : QColor();
}

QTextCharFormat Reader::FormatFor(const CharState& ch) {
    // Consecutive runs in the same state reuse the cached format.
    if (haveFormat_ && ch == formatState_) return format_;
    QTextCharFormat f;
    // The double-byte font when \dbch is on and \af gave one; otherwise the group's font, or \deff
    // when the group names none.
    const int number = ch.dbch && ch.dbchFont >= 0 ? ch.dbchFont : ch.font < 0 ? defaultFont_ : ch.font;
    const auto font = fonts_.find(number);
    if (font != fonts_.end() && !font->second.name.isEmpty()) f.setFontFamilies({font->second.name});
    // Half-points to points: \fs24 gives 12 points.
    f.setFontPointSize((ch.dbch && ch.dbchHalfPoints ? ch.dbchHalfPoints : ch.halfPoints) / 2.0);
    if (ch.bold) f.setFontWeight(QFont::Bold);
    if (ch.italic) f.setFontItalic(true);
    if (ch.underline) f.setFontUnderline(true);
    if (ch.strike) f.setFontStrikeOut(true);
    if (const QColor c = ColorAt(ch.fg); c.isValid()) f.setForeground(c);
    if (const QColor c = ColorAt(ch.bg); c.isValid()) f.setBackground(c);
    if (ch.vpos == 1) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (ch.vpos == 2) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    if (ch.link >= 0) {
        f.setAnchor(true);
        f.setAnchorHref(links_[size_t(ch.link)]);
    }
    formatState_ = ch;
    format_ = f;
    haveFormat_ = true;
    return f;
}

// A \par straight after another \par first opens the block it was waiting for, so "\par\par"
// leaves one empty paragraph between them. The run is inserted before the format is set, so the
// format lands on the paragraph that just ended.
void Reader::EndParagraph() {
    FlushBytes();
    if (pendingParagraph_) OpenPendingParagraph();
    FlushRun();
    ApplyParagraph();
    pendingParagraph_ = true;
    pendingTab_ = false;
}

// The current paragraph's format and list from the paragraph state.
void Reader::ApplyParagraph() {
    const ParaState& para = top().para;
    QTextBlockFormat bf;
    static constexpr Qt::Alignment kAlign[] = {Qt::AlignLeft, Qt::AlignHCenter, Qt::AlignRight, Qt::AlignJustify};
    bf.setAlignment(kAlign[para.align]);
    int li = para.li, fi = para.fi;
    if (para.list != ListKind::None) {
        // The list draws its marker in an indent of its own; a hanging
        // first line is the room for the marker.
        li -= int(doc_.indentWidth() * kTwipsPerPixel) * (para.level + 1);
        if (li < 0) li = 0;
        if (fi < 0) fi = 0;
    }
    if (li) bf.setLeftMargin(qreal(li) / kTwipsPerPixel);
    if (para.ri) bf.setRightMargin(qreal(para.ri) / kTwipsPerPixel);
    if (fi) bf.setTextIndent(qreal(fi) / kTwipsPerPixel);
    cursor_.setBlockFormat(bf);
    cursor_.setBlockCharFormat(FormatFor(top().ch));

    // A paragraph outside any list ends the current list, so a list broken by such a paragraph
    // starts again afterwards.
    if (para.list == ListKind::None) {
        list_ = nullptr;
        listKey_ = -1;
        return;
    }
    // Paragraphs with the same \ls, kind and level join one list. \ls1 with decimal numbers at
    // level 0 gives (1 << 8) | (2 << 4) | 0 = 288.
    const int key = (para.listNumber << 8) | (int(para.list) << 4) | para.level;
    if (list_ && key == listKey_) {
        list_->add(cursor_.block());
        return;
    }
    QTextListFormat lf;
    lf.setStyle(StyleOf(para.list));
    lf.setIndent(para.level + 1);
    list_ = cursor_.createList(lf);
    listKey_ = key;
}

// A light grey box with a cross, from 8 to 1024 pixels a side. It is shown at the picture's size
// through the image format's width and height.
QImage Placeholder(QSize size) {
    QImage image(size.boundedTo(QSize(1024, 1024)).expandedTo(QSize(8, 8)), QImage::Format_ARGB32);
    image.fill(QColor(0xF4, 0xF4, 0xF4));
    QPainter p(&image);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(image.rect().adjusted(0, 0, -1, -1));
    p.drawLine(0, 0, image.width() - 1, image.height() - 1);
    p.drawLine(0, image.height() - 1, image.width() - 1, 0);
    return image;
}

void Reader::InsertPicture(Picture& pic) {
    // A picture without data or without a known kind inserts nothing.
    if (pic.data.isEmpty() || pic.kind.isEmpty()) return;
    // Text that is waiting goes in first, so the picture keeps its place. A tab owed to a table
    // cell is written before it.
    FlushBytes();
    if (pendingParagraph_) OpenPendingParagraph();
    if (pendingTab_) AppendUnit(u'\t'), pendingTab_ = false;
    FlushRun();

    QImage image;
    QByteArray decodable = pic.data;
    if (pic.kind.startsWith(u"dibitmap")) {
        // A device-independent bitmap is a BMP file without its file header.
        QByteArray header(14, '\0');
        header[0] = 'B';
        header[1] = 'M';
        const quint32 size = quint32(14 + pic.data.size());
        quint32 offset = 14;
        if (pic.data.size() >= 16) {
            auto le32 = [&](int at) {
                return quint32(uchar(pic.data[at])) | quint32(uchar(pic.data[at + 1])) << 8 |
                       quint32(uchar(pic.data[at + 2])) << 16 | quint32(uchar(pic.data[at + 3])) << 24;
            };
            const quint32 headerSize = le32(0);
            const quint16 bits = quint16(uchar(pic.data[14]) | uchar(pic.data[15]) << 8);
            const quint32 used = pic.data.size() >= 36 ? le32(32) : 0;
            // The palette has the colour count stored at offset 32 of the info header or, when
            // that is 0 and there are at most 8 bits a pixel, 2 to the power of the bits. A
            // 40-byte header with 8 bits and no count gives 14 + 40 + 4 × 256 = 1078.
            const quint32 colours = bits <= 8 ? (used ? used : (1u << bits)) : used;
            offset = 14 + headerSize + 4 * qMin<quint32>(colours, 256);
        }
        for (int i = 0; i < 4; ++i) {
            header[2 + i] = char(size >> (8 * i));
            header[10 + i] = char(offset >> (8 * i));
        }
        decodable = header + pic.data;
    }
    // Only PNG, JPEG and device-independent bitmaps are decoded. Metafiles and other kinds get the
    // placeholder.
    const bool bitmap = pic.kind == u"pngblip" || pic.kind == u"jpegblip" || pic.kind.startsWith(u"dibitmap");
    if (bitmap) {
        QBuffer buffer(&decodable);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        const QSize size = reader.size();
        // The size comes from the image header, so a picture larger than maxImagePixels is turned
        // down without being decoded.
        if (size.isValid() && qint64(size.width()) * size.height() <= limits_.maxImagePixels) image = reader.read();
    }

    // Shown size: the goal in twips, scaled; else the picture's own.
    qreal w = 0, h = 0;
    // The goal is in twips: \picwgoal1440 gives 96 pixels.
    if (pic.goalw > 0 && pic.goalh > 0) {
        w = qreal(pic.goalw) / kTwipsPerPixel;
        h = qreal(pic.goalh) / kTwipsPerPixel;
    } else if (!image.isNull()) {
        w = image.width();
        h = image.height();
    } else if (pic.picw > 0 && pic.pich > 0) {
        // Metafiles give their extent in hundredths of a millimetre.
        w = bitmap ? pic.picw : pic.picw * 96.0 / 2540.0;
        h = bitmap ? pic.pich : pic.pich * 96.0 / 2540.0;
    } else {
        w = h = 96;
    }
    // \picscalex is in percent: 50 halves the width.
    w = qBound<qreal>(1, w * pic.scalex / 100.0, kMaxPicturePixels);
    h = qBound<qreal>(1, h * pic.scaley / 100.0, kMaxPicturePixels);
    if (image.isNull()) image = Placeholder(QSize(qRound(w), qRound(h)));

    // Each picture gets a resource name of its own. The original bytes, kind and \picw/\pich stay
    // on the format beside the shown image.
    const QString name = NewPictureName();
    doc_.addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.setName(name);
    f.setWidth(w);
    f.setHeight(h);
    f.setProperty(kPictureData, pic.data);
    f.setProperty(kPictureKind, pic.kind);
    f.setProperty(kPicturePixels, QSize(pic.picw, pic.pich));
    cursor_.insertImage(f);
    // The next text starts a run of its own after the picture.
    haveRun_ = false;
}

ReadResult Reader::Run(std::string_view data) {
    Tokenizer tokens(data);
    ReadResult result;
    auto fail = [&](const QString& why) {
        result.status = ReadStatus::Damaged;
        result.error = why;
    };
    bool started = false, finished = false;
    unsigned sinceProgress = 0;
    // Ends at the end of the input, after the document's closing brace, or after a depth failure.
    for (Token t = tokens.Next(); t.kind != Token::Kind::End && !finished; t = tokens.Next()) {
        // Every 4096 tokens the callback gets the offset reached in the whole input. A false
        // return stops with Stopped, keeping what was read.
        if (progress_ && ++sinceProgress == 4096) {
            sinceProgress = 0;
            if (!progress_(skipped_ + tokens.offset())) {
                result.status = ReadStatus::Stopped;
                break;
            }
        }
        if (t.kind == Token::Kind::Error) {
            fail(QString::fromLatin1(t.text.data(), qsizetype(t.text.size())));
            break;
        }
        if (!started) {
            // LooksLikeRtf let only "{\rtf" through.
            started = true;
            stack_.push_back(Group{});
            continue;
        }
        // Fallback characters after \u.
        if (skip_ > 0) {
            if (t.kind == Token::Kind::Text) {
                const size_t n = std::min(t.text.size(), size_t(skip_));
                skip_ -= int(n);
                t.text.remove_prefix(n);
                if (t.text.empty()) continue;
            } else if (t.kind == Token::Kind::Hex || t.kind == Token::Kind::Word || t.kind == Token::Kind::Symbol ||
                       t.kind == Token::Kind::Binary) {
                --skip_;
                continue;
            } else {
                skip_ = 0;
            }
        }
        // Waiting bytes are decoded before any word or brace can change the font or the
        // destination, so they are read in the state they were written in.
        if (t.kind != Token::Kind::Text && t.kind != Token::Kind::Hex && !bytes_.empty() && top().dest == Dest::Body)
            FlushBytes();
        switch (t.kind) {
            case Token::Kind::Open:
                if (int(stack_.size()) >= limits_.maxDepth) {
                    fail(QStringLiteral("groups are nested more than %1 deep").arg(limits_.maxDepth));
                    finished = true;
                    break;
                }
                // The child starts with its parent's state. Its closer is cleared so its brace
                // does not finish what the parent started.
                stack_.push_back(stack_.back());
                stack_.back().closer = Closer::None;
                starred_ = false;
                break;
            case Token::Kind::Close:
                // Runs with the closing group's state still on top, before it is popped.
                CloseGroup();
                starred_ = false;
                // The document's own group stays: its state holds the last paragraph's.
                if (stack_.size() == 1) finished = true;
                else stack_.pop_back();
                break;
            case Token::Kind::Word:
                Word(t);
                break;
            case Token::Kind::Symbol:
                Symbol(t.symbol);
                break;
            case Token::Kind::Hex:
                // \' escapes join the body's bytes or a font name's bytes. In a field instruction
                // they are decoded on their own, and elsewhere they are dropped.
                if (top().dest == Dest::Body) bytes_ += char(t.byte);
                else if (top().dest == Dest::FontTable && fontOpen_ && fontBytes_.size() < 256) fontBytes_ += char(t.byte);
                else if (top().dest == Dest::FieldInst) Text(std::string_view(reinterpret_cast<const char*>(&t.byte), 1));
                break;
            case Token::Kind::Text:
                Text(t.text);
                break;
            case Token::Kind::Binary:
                // Binary data counts only inside a picture. Data past maxBlob marks the picture as
                // too large.
                if (top().dest == Dest::Pict) {
                    if (size_t(pict_.data.size()) + t.text.size() <= limits_.maxBlob)
                        pict_.data.append(t.text.data(), qsizetype(t.text.size()));
                    else
                        pict_.tooLarge = true;
                }
                break;
            default:
                break;
        }
    }
    // A document with no tokens read leaves the result as it was made.
    if (!started) return result;
    // The \deff font becomes the document's default font.
    if (const auto deff = fonts_.find(defaultFont_); deff != fonts_.end() && !deff->second.name.isEmpty()) {
        QFont font = doc_.defaultFont();
        font.setFamilies({deff->second.name});
        doc_.setDefaultFont(font);
    }
    // Input that ends inside a group gives Damaged, but everything read so far stays in the
    // document.
    if (!finished && result.ok()) fail(QStringLiteral("the document ends before its last group closes"));
    FlushBytes();
    FlushRun();
    // A last paragraph without a closing \par gets its format here from the document's group,
    // which stays on the stack for this.
    if (!pendingParagraph_) ApplyParagraph();
    return result;
}

}  // namespace

bool LooksLikeRtf(std::string_view data) {
    size_t i = 0;
    if (data.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n')) ++i;
    return data.substr(i, 5) == "{\\rtf" || data.substr(i, 6) == "{\\urtf";
}

QString NewPictureName() {
    // One counter for the whole process, atomic, so names never repeat across documents or
    // threads.
    static QAtomicInteger<quint64> counter;
    return QStringLiteral("rtfpicture:%1").arg(++counter);
}

ReadResult Read(std::string_view data, QTextDocument& doc, const ReadLimits& limits, const ReadProgress& progress) {
    // A byte order mark, blanks and NULs are passed over. Input holding nothing else clears the
    // document and gives the default result.
    size_t i = data.substr(0, 3) == "\xEF\xBB\xBF" ? 3 : 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n' || data[i] == '\0'))
        ++i;
    const bool empty = i == data.size();
    // Input that is not RTF leaves the document untouched.
    if (!empty && !LooksLikeRtf(data)) return {ReadStatus::NotRtf, QStringLiteral("no RTF document")};

    // Loading is not undoable. The document's undo setting is restored afterwards, and the loaded
    // document counts as unmodified.
    const bool undo = doc.isUndoRedoEnabled();
    doc.setUndoRedoEnabled(false);
    doc.clear();
    ReadResult result;
    if (!empty) {
        // The cursor's edit block spares the layout a pass per insertion.
        Reader reader(doc, limits, progress, i);
        QTextCursor(&doc).beginEditBlock();
        result = reader.Run(data.substr(i));
        QTextCursor(&doc).endEditBlock();
    }
    doc.setUndoRedoEnabled(undo);
    doc.setModified(false);
    return result;
}

}  // namespace telvo::rtf
