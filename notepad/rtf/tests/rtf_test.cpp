// The tokenizer, the reader and the writer on documents written by hand.
// Peers (LibreOffice, pandoc) are in peers_test.cpp.
#include <gtest/gtest.h>

#include <algorithm>

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <string>

#include "notepad/rtf/codepage.h"
#include "notepad/rtf/rtf.h"
#include "notepad/rtf/tests/rtf_test_util.h"
#include "notepad/rtf/tokenizer.h"

namespace telvo::rtf {
namespace {

using test::Describe;
using test::ReadText;

// Registering the environment during static initialisation makes gtest call GuiEnvironment::SetUp
// before the first test; the returned pointer is kept only so that the registration runs.
const auto* const kGui = ::testing::AddGlobalTestEnvironment(new test::GuiEnvironment);

// --- tokenizer --------------------------------------------------------------

std::string Tokens(std::string_view in) {
    // Renders the tokens up to End as one space-separated line, so that a case can compare the
    // whole tokenizer output with a string. A word shows its parameter only when hasParam is set.
    // Hex shows the decoded byte in decimal, and Binary shows only its byte count.
    std::string out;
    Tokenizer t(in);
    for (Token k = t.Next(); k.kind != Token::Kind::End; k = t.Next()) {
        if (!out.empty()) out += ' ';
        switch (k.kind) {
            case Token::Kind::Open: out += '{'; break;
            case Token::Kind::Close: out += '}'; break;
            case Token::Kind::Word:
                out += "\\" + std::string(k.text);
                if (k.hasParam) out += std::to_string(k.param);
                break;
            case Token::Kind::Symbol: out += std::string("sym:") + k.symbol; break;
            case Token::Kind::Hex: out += "hex:" + std::to_string(k.byte); break;
            case Token::Kind::Text: out += "'" + std::string(k.text) + "'"; break;
            case Token::Kind::Binary: out += "bin:" + std::to_string(k.text.size()); break;
            case Token::Kind::Error: out += "error"; break;
            // Any other kind adds nothing, even though the separating space was already appended.
            default: break;
        }
    }
    return out;
}

TEST(RtfTokenizer, SplitsWordsSymbolsTextAndData) {
    // In "\\bin3 {}\\x" the space ends the word, and the next three bytes are data even though
    // they look like braces and a backslash. In "\\b0\\fs-24" the minus belongs to the parameter.
    // The clamped values are the 32-bit signed limits.
    struct Case {
        std::string in;
        std::string tokens;
    } cases[] = {
        {"{\\rtf1 Hi}", "{ \\rtf1 'Hi' }"},
        {"\\b0\\fs-24 x", "\\b0 \\fs-24 'x'"},
        {"\\par\r\nnext", "\\par 'next'"},
        {"a\\\\b\\{c\\}", "'a' '\\' 'b' '{' 'c' '}'"},
        {"\\'e9\\'Af", "hex:233 hex:175"},
        {"\\~\\-\\_\\*", "sym:~ sym:- sym:_ sym:*"},
        {"\\-x", "sym:- 'x'"},  // "-" without digits is no parameter
        {"\\bin3 {}\\x", "bin:3 'x'"},
        {"\\u-3913?", "\\u-3913 '?'"},
        // Parameters are clamped to 32 bits.
        {"\\fs99999999999999999999", "\\fs2147483647"},
        {"\\fs-99999999999999999999", "\\fs-2147483648"},
        {"\\\r\n", "\\par"},
        // A bad escape stands for nothing.
        {"\\'zzA", "'' 'zzA'"},
    };
    // Streaming c.in names the failing input; otherwise only the two token strings would be
    // printed.
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.in), c.tokens) << c.in;
}

TEST(RtfTokenizer, StopsAtWhatItCannotRead) {
    // A control word name may be at most 32 letters: 33 letters is an error, while 32 letters
    // followed by a digit parameter still reads.
    EXPECT_EQ(Tokens("\\" + std::string(33, 'a')), "error");
    EXPECT_EQ(Tokens("\\" + std::string(32, 'a') + "1"), "\\" + std::string(32, 'a') + "1");
    // After the delimiting space only "abc" remains, three bytes for a count of ten. The next
    // line's count is far past the input.
    EXPECT_EQ(Tokens("\\bin10 abc"), "error");
    EXPECT_EQ(Tokens("\\bin99999999999 abc"), "error");
    // The text before a cut hex escape or a trailing backslash is still returned, followed by the
    // error.
    EXPECT_EQ(Tokens("x\\'4"), "'x' error");
    EXPECT_EQ(Tokens("x\\"), "'x' error");
}

// --- code pages ---------------------------------------------------------------

TEST(RtfCodePages, DecodesTheDeclaredCodePage) {
    // Decode takes a code page number and raw bytes. 932 and 936 are multi-byte, so each pair of
    // bytes gives one character here.
    CodePageDecoder d;
    EXPECT_EQ(d.Decode(1252, "\x80\xe9\x9f"), QString::fromUtf8("€éŸ"));
    EXPECT_EQ(d.Decode(1251, "\xcf\xf0\xe8"), QString::fromUtf8("При"));
    EXPECT_EQ(d.Decode(1253, "\xe1\xe2"), QString::fromUtf8("αβ"));
    EXPECT_EQ(d.Decode(932, "\x93\xfa\x96\x7b"), QString::fromUtf8("日本"));
    EXPECT_EQ(d.Decode(936, "\xd6\xd0\xce\xc4"), QString::fromUtf8("中文"));
    EXPECT_EQ(d.Decode(4242, "\xe9"), QString::fromUtf8("é"));  // unknown: 1252
    // CodePageOfCharset maps an \\fcharset value to a code page, and returns 0 for charset 2.
    EXPECT_EQ(CodePageOfCharset(204), 1251);
    EXPECT_EQ(CodePageOfCharset(2), 0);
}

// --- reader -------------------------------------------------------------------

TEST(RtfReader, TextOfEachConstruct) {
    struct Case {
        const char* what;
        std::string rtf;
        const char* text;  // paragraphs joined by "|"
    } cases[] = {
        {"plain", "{\\rtf1 Hello\\par World}", "Hello|World"},
        {"last \\par ends the last paragraph", "{\\rtf1 a\\par b\\par}", "a|b"},
        {"empty paragraphs stay", "{\\rtf1 a\\par\\par b\\par\\par}", "a||b|"},
        {"line and tab", "{\\rtf1 a\\line b\\tab c}", "a\xe2\x80\xa8" "b\tc"},
        {"escapes", "{\\rtf1 \\\\ \\{ \\}}", "\\ { }"},
        {"hex in 1252", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", "café €"},
        {"hex in the declared 1251", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8}", "При"},
        {"hex in a font's charset",
         "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset128 MS Mincho;}}\\f1 \\'93\\'fa\\'96\\'7b\\f0 \\'e9}", "日本é"},
        {"\\u with one fallback", "{\\rtf1 \\u945?\\u946?}", "αβ"},
        {"\\u negative", "{\\rtf1 \\u-3913?}", "\xef\x82\xb7"},  // U+F0B7
        {"\\uc2 skips two", "{\\rtf1\\uc2 \\u20013\\'d6\\'d0x}", "中x"},
        {"\\uc0 skips none", "{\\rtf1\\uc0 \\u20013 x}", "中x"},
        {"\\uc is scoped", "{\\rtf1 {\\uc2 \\u945 ab}\\u946 cd}", "αβd"},
        {"a group ends the skip", "{\\rtf1\\uc3 \\u945{}x}", "αx"},
        {"surrogate pair", "{\\rtf1 \\u-10179?\\u-8704?}", "\xf0\x9f\x98\x80"},  // U+1F600
        {"lone surrogate", "{\\rtf1 \\u-10179?x}", "\xef\xbf\xbdx"},
        {"\\u-1", "{\\rtf1 \\u-1?}", "\xef\xbf\xbd"},
        {"specials", "{\\rtf1 \\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote\\~}",
         "—–•‘’“”\xc2\xa0"},
        {"starred destination", "{\\rtf1 a{\\*\\unknown b}c}", "ac"},
        {"unknown word shows its text", "{\\rtf1 a{\\unknownword b}c}", "abc"},
        {"skipped destinations",
         "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}}{\\header H}{\\footer F}{\\*\\generator G;}body}", "body"},
        {"font and colour tables", "{\\rtf1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}x}", "x"},
        {"shppict over nonshppict",
         "{\\rtf1 a{\\*\\shppict{\\pict\\pngblip 00}}{\\nonshppict{\\pict\\wmetafile8 00}}b}", "a\xef\xbf\xbc" "b"},
        {"field result", "{\\rtf1 {\\field{\\*\\fldinst{HYPERLINK \"http://x.org\"}}{\\fldrslt{link}}}}", "link"},
        {"\\bin inside a picture", "{\\rtf1 a{\\pict\\pngblip\\bin2 }{}b}", "a\xef\xbf\xbc" "b"},
        {"table rows", "{\\rtf1 \\trowd\\cellx100\\cellx200 \\intbl a\\cell b\\cell\\row \\intbl c\\cell d\\cell\\row}",
         "a\tb|c\td"},
        {"hidden text", "{\\rtf1 a{\\v hidden}b}", "ab"},
        {"pntext and listtext are no text", "{\\rtf1 {\\pntext \\'b7\\tab}{\\listtext 1.\\tab}item}", "item"},
        {"BOM and blanks before", "\xef\xbb\xbf \r\n{\\rtf1 x}", "x"},
        {"empty document", "{\\rtf1}", ""},
    };
    // A picture appears as U+FFFC, and only the \\shppict copy is kept. Table cells are joined by
    // a tab and each \\row ends a paragraph, so two rows give "a\tb|c\td".
    for (const Case& c : cases) {
        // Each case gets a fresh document, so one case's formats or lists cannot leak into the
        // next.
        QTextDocument doc;
        const ReadResult r = Read(c.rtf, doc);
        EXPECT_TRUE(r.ok()) << c.what << ": " << r.error.toStdString();
        EXPECT_EQ(ReadText(doc), c.text) << c.what;
    }
}

// Input that is empty after blanks and a BOM is read as an empty document and succeeds. Text that
// does not start with the RTF group gives NotRtf, even when a group follows later.
TEST(RtfReader, EmptyInputIsAnEmptyDocumentAndOtherTextIsNoRtf) {
    for (const char* empty : {"", " \r\n", "\xef\xbb\xbf"}) {
        QTextDocument doc;
        // The document is first filled with "old", so isEmpty proves that Read cleared it, and the
        // NotRtf case proves it was left alone.
        doc.setPlainText("old");
        EXPECT_TRUE(Read(std::string_view(empty), doc).ok());
        EXPECT_TRUE(doc.isEmpty()) << empty;
    }
    QTextDocument doc;
    doc.setPlainText("old");
    EXPECT_EQ(Read(std::string_view("Hello {\\rtf1}"), doc).status, ReadStatus::NotRtf);
    EXPECT_EQ(doc.toPlainText(), "old");
}

TEST(RtfReader, CharacterFormats) {
    const std::string rtf =
        "{\\rtf1\\ansi\\deff1{\\fonttbl{\\f0 Times New Roman;}{\\f1 Arial;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}"
        "plain \\b bold\\b0  {\\i italic} {\\ul under\\ulnone  not} {\\strike gone} "
        "{\\f0\\fs40 big} {\\cf1 red} {\\highlight3 marked} x{\\super 2}y{\\sub 3} {\\uldb double}"
        "\\b\\i\\plain  reset {\\f9999 nofont} {\\cf99 nocolour}}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    // \\plain drops bold and italic. \\f9999 and \\cf99 name no table entry and change nothing, so
    // the last three words merge into one run.
    EXPECT_EQ(Describe(doc),
              "[plain |Arial 12]"
              "[bold|Arial 12 b]"
              "[ |Arial 12]"
              "[italic|Arial 12 i]"
              "[ |Arial 12]"
              "[under|Arial 12 u]"
              "[ not |Arial 12]"
              "[gone|Arial 12 s]"
              "[ |Arial 12]"
              "[big|Times New Roman 20]"
              "[ |Arial 12]"
              "[red|Arial 12 fg#ff0000]"
              "[ |Arial 12]"
              "[marked|Arial 12 bg#ffff00]"
              "[ x|Arial 12]"
              "[2|Arial 12 sup]"
              "[y|Arial 12]"
              "[3|Arial 12 sub]"
              "[ |Arial 12]"
              "[double|Arial 12 u]"
              "[ reset nofont nocolour|Arial 12]"
              "\n");
}

// Margins come out at a fifteenth of their twips: \\li1500, \\ri300 and \\fi-150 read as 100, 20
// and -10. The paragraph "two" has no \\pard, so it stays in list #1. The \\pntext groups add no
// text.
TEST(RtfReader, ParagraphFormatsAndLists) {
    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}"
        "\\pard\\qc centre\\par"
        "\\pard\\qr\\li1500\\ri300\\fi-150 right\\par"
        "\\pard\\qj justified\\par"
        "\\pard{\\pntext\\f1\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li960 one\\par"
        "{\\pntext\\f1\\'b7\\tab}two\\par"
        "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta .}}\\fi-360\\li960 first\\par"
        "\\pard after}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    EXPECT_EQ(test::DescribeBlocks(doc),
              "centre: centre\n"
              "right: right li100 ri20 fi-10\n"
              "justified: justify\n"
              "one: left li24 list-disc#1\n"
              "two: left li24 list-disc#1\n"
              "first: left li24 list-decimal#2\n"
              "after: left\n");
}

// \\ls1 and \\ls2 reach list 100 and list 200 through the override table. levelnfc23 reads as
// disc, levelnfc4 as lower-alpha and levelnfc0 as decimal. \\ilvl1 gives list indent 2, reported
// as "level2". \\ls7 has no override and still becomes a disc list. Each paragraph gets a list of
// its own, numbered #1 to #4.
TEST(RtfReader, ListTableBulletsAndNumbers) {
    // As word processors write lists: a list table, overrides, \ls and \ilvl.
    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 Arial;}}"
        "{\\*\\listtable"
        "{\\list\\listtemplateid1{\\listlevel\\levelnfc23{\\leveltext \\'01\\u8226 ?;}{\\levelnumbers;}}"
        "{\\listlevel\\levelnfc4{\\leveltext \\'02\\'01.;}{\\levelnumbers\\'01;}}\\listid100}"
        "{\\list\\listtemplateid2{\\listlevel\\levelnfc0{\\leveltext \\'02\\'00.;}{\\levelnumbers\\'01;}}\\listid200}}"
        "{\\*\\listoverridetable{\\listoverride\\listid100\\listoverridecount0\\ls1}"
        "{\\listoverride\\listid200\\listoverridecount0\\ls2}}"
        "\\pard\\ls1\\ilvl0\\li600{\\listtext \\u8226 ?\\tab}dot\\par"
        "\\pard\\ls1\\ilvl1\\li1200{\\listtext a.\\tab}letter\\par"
        "\\pard\\ls2\\li600{\\listtext 1.\\tab}number\\par"
        "\\pard\\ls7\\li600 unknown list\\par}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    EXPECT_EQ(test::DescribeBlocks(doc),
              "dot: left list-disc#1\n"
              "letter: left list-lower-alpha#2 level2\n"
              "number: left list-decimal#3\n"
              "unknown list: left list-disc#4\n");
}

// The quoted URL keeps its space. The \\\\o switch does not enter the href, and \\\\l "part2"
// becomes "#part2". The PAGE field keeps only its result "7" and adds no link.
TEST(RtfReader, HyperlinkFields) {
    const std::string rtf =
        "{\\rtf1 see {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a b\" \\\\o \"tip\"}}"
        "{\\fldrslt{\\ul\\cf1 the site}}} and {\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt here}}"
        " and {\\field{\\*\\fldinst PAGE}{\\fldrslt 7}}.}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    EXPECT_EQ(ReadText(doc), "see the site and here and 7.");
    EXPECT_EQ(test::Links(doc), "the site=https://example.org/a b;here=#part2;");
}

// Encodes a solid-colour image as PNG bytes in memory, through a QBuffer, for embedding as hex in
// \\pict groups.
QByteArray PngOf(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    image.save(&b, "PNG");
    return png;
}

// Goal sizes are in twips, so 600x300 gives 40x20. For wmetafile8, picw2540 and pich1270 in
// hundredths of a millimetre are one inch by half an inch, so 96x48. \\picscalex50 and
// \\picscaley200 turn the 20x10 image into 10x20.
TEST(RtfReader, PicturesAtTheirGoalSize) {
    const QByteArray png = PngOf({20, 10}, Qt::red);
    const std::string rtf = "{\\rtf1 a{\\pict\\pngblip\\picw20\\pich10\\picwgoal600\\pichgoal300 " + png.toHex().toStdString() +
                            "}b{\\pict\\wmetafile8\\picw2540\\pich1270 0100090000}"
                            "{\\pict\\pngblip\\picscalex50\\picscaley200 " + png.toHex().toStdString() + "}}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    EXPECT_EQ(test::Pictures(doc),
              "pngblip 40x20 image 20x10 #ff0000;"
              "wmetafile8 96x48 image 96x48 #f4f4f4;"
              "pngblip 10x20 image 20x10 #ff0000;");
}

// Crafted input: an error or a partial document, never a crash or a hang.
TEST(RtfReader, CraftedInputIsBounded) {
    // Three hundred nested groups go past the reader's depth limit. The text read before the limit
    // stays.
    const std::string deep = "{\\rtf1 ok" + std::string(300, '{') + "x" + std::string(300, '}') + "}";
    // One extra closing brace closes the \\* group as well as the 300 inner ones.
    const std::string deepSkipped = "{\\rtf1 ok{\\*\\x" + std::string(300, '{') + std::string(301, '}') + "}";
    const std::string huge = "{\\rtf1 ok{\\pict\\pngblip\\bin2000000000 ab}}";
    // 2000 hex digits are 1000 bytes of 0xff, which no decoder reads as an image; the expectation
    // is still a U+FFFC placeholder.
    const std::string bigPicture = "{\\rtf1 ok{\\pict\\pngblip " + std::string(2000, 'f') + "}}";
    // A PNG header that claims 100000 x 100000 pixels.
    QByteArray giant = PngOf({1, 1}, Qt::red);
    // In PNG, bytes 16 to 19 and 20 to 23 are the IHDR width and height, stored big-endian; both
    // are set to 0x000186A0.
    giant[16] = 0, giant[17] = 1, giant[18] = char(0x86), giant[19] = char(0xA0);
    giant[20] = 0, giant[21] = 1, giant[22] = char(0x86), giant[23] = char(0xA0);
    const std::string giantPicture = "{\\rtf1 ok{\\pict\\pngblip " + giant.toHex().toStdString() + "}}";
    std::string badEscapes = "{\\rtf1 ok";
    // Each "\\'zz" stands for empty text, so 100000 of them add nothing and the document stays Ok.
    for (int i = 0; i < 100000; ++i) badEscapes += "\\'zz";
    badEscapes += "}";
    struct Case {
        const char* what;
        std::string rtf;
        ReadStatus status;
        const char* text;
    } cases[] = {
        {"deep nesting", deep, ReadStatus::Damaged, "ok"},
        {"deep nesting in a skipped group", deepSkipped, ReadStatus::Damaged, "ok"},
        {"huge \\bin", huge, ReadStatus::Damaged, "ok"},
        {"\\bin past the end", "{\\rtf1 ok\\bin10 ab}", ReadStatus::Damaged, "ok"},
        {"\\u-1", "{\\rtf1 ok\\u-1?}", ReadStatus::Ok, "ok\xef\xbf\xbd"},
        {"\\u out of range", "{\\rtf1 ok\\u99999?\\u-99999?}", ReadStatus::Ok, "ok\xef\xbf\xbd\xef\xbf\xbd"},
        {"font 9999", "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\f9999 ok}", ReadStatus::Ok, "ok"},
        {"colour 9999", "{\\rtf1{\\colortbl;\\red1\\green2\\blue3;}\\cf9999\\highlight-5 ok}", ReadStatus::Ok, "ok"},
        {"cut hex at the end", "{\\rtf1 ok\\'4", ReadStatus::Damaged, "ok"},
        {"cut hex in a picture", "{\\rtf1 ok{\\pict\\pngblip 89504}}", ReadStatus::Ok, "ok\xef\xbf\xbc"},
        {"picture that is no picture", bigPicture, ReadStatus::Ok, "ok\xef\xbf\xbc"},
        {"picture too large to decode", giantPicture, ReadStatus::Ok, "ok\xef\xbf\xbc"},
        {"long control word", "{\\rtf1 ok\\" + std::string(40, 'x') + " more}", ReadStatus::Damaged, "ok"},
        {"huge parameters", "{\\rtf1\\fs99999999999\\li-99999999999\\uc99999999 ok}", ReadStatus::Ok, "ok"},
        {"no closing brace", "{\\rtf1 ok\\par more", ReadStatus::Damaged, "ok|more"},
        {"only closing braces", "{\\rtf1 ok}}}}}", ReadStatus::Ok, "ok"},
        {"many bad escapes", badEscapes, ReadStatus::Ok, "ok"},
    };
    for (const Case& c : cases) {
        QTextDocument doc;
        const ReadResult r = Read(c.rtf, doc);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.error.toStdString();
        // Only a prefix the length of the expected text is compared, so whatever a damaged read
        // adds after it does not count.
        EXPECT_EQ(ReadText(doc).substr(0, std::string(c.text).size()), c.text) << c.what;
    }
}

TEST(RtfReader, PictureDataIsLimited) {
    // maxBlob is 1000 bytes. The second picture has 2002 hex digits, 1001 bytes, one over the
    // limit, so it leaves no image fragment and Pictures lists only the first. Read's result is
    // not checked here.
    ReadLimits limits;
    limits.maxBlob = 1000;
    const QByteArray png = PngOf({4, 4}, Qt::blue);
    ASSERT_LT(png.size(), 1000);
    QTextDocument doc;
    Read("{\\rtf1{\\pict\\pngblip " + png.toHex().toStdString() + "}{\\pict\\pngblip " + std::string(2002, '0') + "}}", doc,
         limits);
    EXPECT_EQ(test::Pictures(doc), "pngblip 4x4 image 4x4 #0000ff;");
}

// The progress call hears the bytes read so far, rising to the end, and
// stops the reading where it answers false: what came before stays.
TEST(RtfReader, ProgressIsToldAndCanStopTheReading) {
    std::string rtf = "{\\rtf1\\ansi ";
    // Twenty thousand paragraphs make the input long enough for the progress callback to run more
    // than twice.
    for (int i = 0; i < 20000; ++i) rtf += "para " + std::to_string(i) + "\\par\n";
    rtf += "}";
    std::vector<size_t> told;
    QTextDocument whole;
    ASSERT_TRUE(Read(rtf, whole, {}, [&](size_t done) {
                    told.push_back(done);
                    return true;
                }).ok());
    ASSERT_GT(told.size(), 2u);
    EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
    // Reported offsets never pass the input size.
    EXPECT_LE(told.back(), rtf.size());
    EXPECT_EQ(whole.blockCount(), 20000);

    QTextDocument part;
    // The callback answers false once the offset reaches the second reported value, so reading
    // stops partway and the earlier paragraphs stay.
    const ReadResult r = Read(rtf, part, {}, [&](size_t done) { return done < told[1]; });
    EXPECT_EQ(r.status, ReadStatus::Stopped);
    EXPECT_GT(part.blockCount(), 1);
    EXPECT_LT(part.blockCount(), 20000);
    EXPECT_TRUE(part.toPlainText().startsWith("para 0\npara 1\n"));
}

// The seeds of the fuzz target, read and written again.
TEST(RtfReader, FuzzSeedsReadAndWriteBack) {
    // TELVO_TEST_DATA_DIR is defined when building; the seeds directory is found relative to it.
    const QDir seeds(QString(TELVO_TEST_DATA_DIR) + "/../../fuzz/seeds");
    const QStringList files = seeds.entryList(QDir::Files);
    ASSERT_FALSE(files.isEmpty());
    for (const QString& name : files) {
        QFile f(seeds.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        QTextDocument doc, again;
        // The first read's result is not checked, because seeds may be damaged on purpose. Only
        // writing that document and reading it again must succeed and keep the plain text.
        Read(f.readAll(), doc);
        EXPECT_TRUE(Read(Write(doc), again).ok()) << name.toStdString();
        EXPECT_EQ(again.toPlainText(), doc.toPlainText()) << name.toStdString();
    }
}

// --- writer -------------------------------------------------------------------

TEST(RtfWriter, HeaderTablesAndEscapes) {
    QTextDocument doc;
    doc.setDefaultFont(QFont("Arial", 10));
    QTextCursor c(&doc);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontFamilies({"Courier New"});
    red.setFontPointSize(14);
    c.insertText("a\\b{c}\td", QTextCharFormat());
    c.insertText(QString::fromUtf8("é€\xf0\x9f\x98\x80"), red);
    // Arial, the default font, becomes \\f0 and Courier New \\f1. The colour table starts with an
    // empty entry, so red is \\cf1. Points double into half-points: 10 becomes \\fs20 and 14
    // becomes \\fs28.
    const std::string out = Write(doc).toStdString();
    // rfind with start 0 returns 0 only when the output begins with the header.
    EXPECT_EQ(out.rfind("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}{\\f1\\fnil\\fcharset0 Courier New;}}", 0), 0u)
        << out;
    EXPECT_NE(out.find("{\\colortbl ;\\red255\\green0\\blue0;}"), std::string::npos) << out;
    EXPECT_NE(out.find("\\uc1"), std::string::npos);
    EXPECT_NE(out.find("\\plain\\f0\\fs20 a\\\\b\\{c\\}\\tab d"), std::string::npos) << out;
    EXPECT_NE(out.find("\\plain\\f1\\fs28\\cf1 \\u233?\\u8364?\\u-10179?\\u-8704?"), std::string::npos) << out;
}

// A document with everything the writer writes; read back, it is the same
// document, and written again the same bytes.
TEST(RtfWriter, RoundTripIsLossless) {
    QTextDocument doc;
    test::FillSampleDocument(doc);
    const QByteArray first = Write(doc);
    QTextDocument back;
    ASSERT_TRUE(Read(first, back).ok());
    EXPECT_EQ(Describe(back), Describe(doc));
    EXPECT_EQ(test::DescribeBlocks(back), test::DescribeBlocks(doc));
    EXPECT_EQ(test::Links(back), test::Links(doc));
    EXPECT_EQ(test::Pictures(back), test::Pictures(doc));
    // Writing the read-back document must give the same bytes as the first write.
    EXPECT_EQ(Write(back).toStdString(), first.toStdString());
}

TEST(RtfWriter, PicturesKeepTheirBytesAndKind) {
    const QByteArray png = PngOf({3, 2}, Qt::green);
    const std::string rtf = "{\\rtf1{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60 " + png.toHex().toStdString() +
                            "}{\\pict\\wmetafile8\\picw100\\pich50\\picwgoal150\\pichgoal75 0100090000}}";
    QTextDocument doc;
    ASSERT_TRUE(Read(rtf, doc).ok());
    // Newlines are removed, so the search does not depend on where the writer breaks lines.
    const std::string out = Write(doc).replace('\n', "").toStdString();
    // The picture is written back with its kind, its picw, pich and goal words, and its original
    // hex, which follows the last word directly.
    EXPECT_NE(out.find("{\\pict\\pngblip\\picw3\\pich2\\picwgoal90\\pichgoal60" + png.toHex().toStdString() + "}"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("{\\pict\\wmetafile8\\picw100\\pich50\\picwgoal150\\pichgoal750100090000}"), std::string::npos)
        << out;
}

}  // namespace
}  // namespace telvo::rtf
