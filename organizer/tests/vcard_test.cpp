// vCard reading over cards in the shapes other address books write
// (Outlook 2.1, Google and Apple 3.0, Nextcloud 4.0), writing 3.0 checked
// by python3-vobject, and the round trip.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "archive/formats/tests/toolrun.h"
#include "organizer/vcard.h"
#include <unistd.h>

namespace telvo::vcard {
namespace vcard_test {

using Strings = std::vector<std::string>;

// Reads a file from the test data folder's vcard subfolder as raw bytes, so encodings and line
// ends reach Parse unchanged.
std::string Fixture(const std::string& name) {
    std::ifstream in(std::string(TELVO_TEST_DATA_DIR) + "/vcard/" + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

ParseResult ParseFixture(const std::string& name) { return Parse(Fixture(name)); }

TEST(VCardRead, Outlook21) {
    const ParseResult r = ParseFixture("outlook21.vcf");
    // No problem reported means every card in the file parsed.
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.contacts.size(), 2u);
    const Contact& c = r.contacts[0];
    EXPECT_EQ(c.formattedName, "J\xC3\xBCrgen M\xC3\xBCller");  // Windows-1252 without a CHARSET
    EXPECT_EQ(c.family, "M\xC3\xBCller");
    EXPECT_EQ(c.given, "J\xC3\xBCrgen");
    EXPECT_EQ(c.additional, "Karl");
    EXPECT_EQ(c.prefix, "Herr");
    EXPECT_EQ(c.organization, "Kellner & S\xC3\xB6hne");
    EXPECT_EQ(c.unit, "Vertrieb");
    EXPECT_EQ(c.title, "Gesch\xC3\xA4" "ftsf\xC3\xBChrer");
    EXPECT_EQ(c.workPhone, "+49 30 1234567");
    EXPECT_EQ(c.homePhone, "+49 30 7654321");
    EXPECT_EQ(c.mobile, "+49 170 1111111");
    EXPECT_EQ(c.workFax, "+49 30 1234568");
    EXPECT_EQ(c.pager, "555 0101");
    EXPECT_EQ(c.work.street, "Hauptstra\xC3\x9F" "e 5\nHinterhaus");  // quoted-printable line break
    EXPECT_EQ(c.work.locality, "Berlin");
    EXPECT_EQ(c.work.postalCode, "10115");
    EXPECT_EQ(c.work.country, "Deutschland");
    EXPECT_EQ(c.emails, (Strings{"juergen@kellner.example", "jm@home.example"}));
    EXPECT_EQ(c.url, "http://www.kellner.example/");
    // A soft line break joins the next line as it is; CHARSET=ISO-8859-1 is read.
    EXPECT_EQ(c.note, "Erste Zeile\nZweite Zeile mit \xC3\xA4 und einer langen Fortsetzung");
    // The birthday is split into separate year, month and day fields.
    EXPECT_EQ(c.birthYear, 1965);
    EXPECT_EQ(c.birthMonth, 4);
    EXPECT_EQ(c.birthDay, 12);
    // An organisation's card.
    EXPECT_EQ(DisplayName(r.contacts[1]), "Kellner & S\xC3\xB6hne");
    EXPECT_EQ(r.contacts[1].workPhone, "030 999");
}

TEST(VCardRead, Google30) {
    const ParseResult r = ParseFixture("google30.vcf");
    ASSERT_EQ(r.contacts.size(), 1u);
    const Contact& c = r.contacts[0];
    EXPECT_EQ(ComposedName(c), "Dr. Ann Marie Lee");
    EXPECT_EQ(c.emails, (Strings{"ann.lee@work.example", "ann@home.example"}));  // PREF first
    EXPECT_EQ(c.mobile, "+1 555 0100");
    EXPECT_EQ(c.workPhone, "+1 555 0101");
    EXPECT_EQ(c.homePhone, "+1 555 0102");
    // A TEL whose type none of the named phone fields covers goes into otherPhones.
    EXPECT_EQ(c.otherPhones, Strings{"+1 555 0199"});
    // Address parts follow ADR order: post office box, extended address, street, locality, region,
    // postal code, country. The street keeps its embedded line break.
    EXPECT_EQ(c.home, (Address{"", "Apt 4", "12 Elm Street\nBack door", "Springfield", "IL", "62704", "USA"}));
    EXPECT_EQ(c.work, (Address{"PO Box 9", "", "1 Main St", "Springfield", "IL", "62701", "USA"}));
    EXPECT_EQ(c.organization, "Acme, Inc.");
    EXPECT_EQ(c.unit, "Research");
    EXPECT_EQ(c.url, "https://ann.example/blog");  // the group prefix is dropped
    EXPECT_EQ(c.birthYear, 1970);
    EXPECT_EQ(c.note,
              "Met at the conference; likes tea.\nSecond line with a comma, too. This note is long enough "
              "to be folded over several lines by the writer of the file.");
}

TEST(VCardRead, Apple30) {
    const ParseResult r = ParseFixture("apple30.vcf");
    ASSERT_EQ(r.contacts.size(), 1u);
    const Contact& c = r.contacts[0];
    EXPECT_EQ(c.formattedName, "Bo Berg");
    EXPECT_EQ(c.organization, "Berg Design");
    EXPECT_EQ(c.emails, Strings{"bo@berg.example"});
    EXPECT_EQ(c.workPhone, "(555) 010-2000");
    // A fax typed as home lands in homeFax, separately from the work phone.
    EXPECT_EQ(c.homeFax, "(555) 010-2001");
    EXPECT_EQ(c.url, "http://www.berg.example");  // "\:" unescaped
}

TEST(VCardRead, Nextcloud40) {
    const ParseResult r = ParseFixture("nextcloud40.vcf");
    ASSERT_EQ(r.contacts.size(), 2u);
    const Contact& c = r.contacts[0];
    EXPECT_EQ(c.emails, (Strings{"cy@home.example", "cy@work.example"}));  // PREF=1 first
    EXPECT_EQ(c.homePhone, "+44-20-7946-0001");                             // "tel:" dropped
    EXPECT_EQ(c.mobile, "+44-7700-900001");
    EXPECT_EQ(c.workFax, "+44-20-7946-0002");
    EXPECT_EQ(c.home.street, "1 Abbey Road");
    EXPECT_EQ(c.home.postalCode, "NW8 9AY");
    EXPECT_EQ(c.birthYear, 0);  // "--0315" has no year
    EXPECT_EQ(c.note, "Caf\xC3\xA9 \xE2\x98\x95 \xC3\xBC" "ber alles");
    // The second card has no family name, so its display name comes from FN.
    EXPECT_EQ(DisplayName(r.contacts[1]), "Dee Dunn");
    EXPECT_TRUE(r.contacts[1].family.empty());
}

TEST(VCardRead, FailedCardsAreReportedAndLeftOut) {
    const ParseResult r = ParseFixture("broken.vcf");
    // The file yields one good card and two reports. Reported cards are numbered from 1 in file
    // order and carry a line number and, where one was read, the name.
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_EQ(r.contacts[0].formattedName, "Eve Early");
    ASSERT_EQ(r.problems.size(), 2u);
    EXPECT_EQ(r.problems[0].card, 2);
    EXPECT_EQ(r.problems[0].line, 6);
    EXPECT_NE(r.problems[0].reason.find("no name"), std::string::npos);
    EXPECT_EQ(r.problems[1].card, 3);
    EXPECT_EQ(r.problems[1].name, "Fay Late");
    EXPECT_NE(r.problems[1].reason.find("END:VCARD"), std::string::npos);
}

TEST(VCardRead, OddInputStaysBounded) {
    // Lines without a colon, stray END lines, an embedded 2.1 agent card,
    // a lone "=" at the end of a quoted-printable value, bare CR line ends.
    const std::string text =
        "garbage\rEND:VCARD\rBEGIN:VCARD\rVERSION:2.1\rFN:Outer\rAGENT:\rBEGIN:VCARD\rFN:Agent\r"
        "END:VCARD\rNOTE;QUOTED-PRINTABLE:a=4\rEMAIL:x@y.z\rEND:VCARD\r";
    // The stray END before the first BEGIN is ignored, and the agent card inside the 2.1 card is
    // not counted as a contact.
    const ParseResult r = Parse(text);
    ASSERT_EQ(r.contacts.size(), 1u);
    EXPECT_EQ(r.contacts[0].formattedName, "Outer");
    // "=4" is not a complete escape, so it stays as plain text.
    EXPECT_EQ(r.contacts[0].note, "a=4");
    EXPECT_EQ(r.contacts[0].emails, Strings{"x@y.z"});
    // Empty text and a lone BEGIN line both produce no contact.
    EXPECT_TRUE(Parse("").contacts.empty());
    EXPECT_TRUE(Parse("BEGIN:VCARD").contacts.empty());
}

// Only a 2.1 AGENT embeds a card: a BEGIN:VCARD anywhere else inside a card
// means its END:VCARD is missing, and both cards are read.
TEST(VCardRead, ACardWithoutEndEndsWhereTheNextBegins) {
    struct Case {
        const char* name;
        std::string text;
        Strings contacts;     // display names read
        std::vector<int> problems;  // cards reported
    } cases[] = {
        {"END missing before the next card",
         "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ann Lee\r\nTEL:1\r\nBEGIN:VCARD\r\nVERSION:3.0\r\nFN:Bo Berg\r\n"
         "TEL:2\r\nEND:VCARD\r\n",
         {"Ann Lee", "Bo Berg"},
         {}},
        {"two missing, the last cut off",
         "BEGIN:VCARD\nFN:Ann\nBEGIN:VCARD\nFN:Bo\nBEGIN:VCARD\nFN:Cy\nEND:VCARD\nBEGIN:VCARD\nFN:Dee\n",
         {"Ann", "Bo", "Cy"},
         {4}},
        {"an empty card without END",
         "BEGIN:VCARD\nVERSION:3.0\nBEGIN:VCARD\nFN:Bo\nEND:VCARD\n",
         {"Bo"},
         {1}},
        {"a 2.1 agent card stays inside its card",
         "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Outer\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\nFN:Agent\r\n"
         "END:VCARD\r\nTEL;WORK:555\r\nEND:VCARD\r\nBEGIN:VCARD\r\nFN:Next\r\nEND:VCARD\r\n",
         {"Outer", "Next"},
         {}},
    };
    // In the second case, the cards of Ann, Bo and Cy are each cut off by the next BEGIN and read,
    // while Dee's card runs out at the end of the text and is reported as card 4. In the third
    // case, the empty card cut off by Bo's BEGIN is reported as card 1. A named card cut off the
    // same way, as in the first case, is read without a report.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = Parse(c.text);
        Strings names;
        for (const Contact& contact : r.contacts) names.push_back(DisplayName(contact));
        EXPECT_EQ(names, c.contacts);
        std::vector<int> problems;
        for (const Problem& p : r.problems) problems.push_back(p.card);
        EXPECT_EQ(problems, c.problems);
    }
    // The agent's values stay out of the card that carries it.
    const ParseResult agent = Parse(cases[3].text);
    ASSERT_EQ(agent.contacts.size(), 2u);
    // TEL;WORK:555 after the agent's END belongs to the outer card, and the next card gets nothing
    // from it.
    EXPECT_EQ(agent.contacts[0].workPhone, "555");
    EXPECT_EQ(agent.contacts[1].workPhone, "");
}

// Of several FN or N values the most preferred is taken (PREF=n, or the 2.1
// and 3.0 type PREF), else the first; an empty one does not count.
TEST(VCardRead, SeveralNamesTakeThePreferredElseTheFirst) {
    struct Case {
        const char* lines;
        const char* formattedName;
        const char* family;
    } cases[] = {
        {"FN:First\nFN:Second\nN:Lee;Ann\nN:Doe;Jo\n", "First", "Lee"},
        {"FN:First\nFN;PREF=1:Preferred\nN:Lee;Ann\nN;PREF=1:Doe;Jo\n", "Preferred", "Doe"},
        {"FN;PREF=2:Two\nFN;PREF=1:One\nFN;PREF=3:Three\n", "One", ""},
        {"FN;TYPE=PREF:Typed\nFN;PREF=1:Also first choice\n", "Typed", ""},
        {"FN:First\nFN;TYPE=PREF:Typed\n", "Typed", ""},
        {"FN:\nFN:Filled\nN:;;;;\nN:Doe;Jo\n", "Filled", "Doe"},
    };
    // Traced: case 3 takes PREF=1 over 2 and 3. Case 4 ranks TYPE=PREF and PREF=1 alike, so the
    // first one wins. Case 6 skips the empty FN and the N made only of separators. family stays
    // empty where no N is given.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const ParseResult r = Parse(std::string("BEGIN:VCARD\nVERSION:4.0\n") + c.lines + "END:VCARD\n");
        ASSERT_EQ(r.contacts.size(), 1u);
        EXPECT_EQ(r.contacts[0].formattedName, c.formattedName);
        EXPECT_EQ(r.contacts[0].family, c.family);
    }
}

// "Unicode" files of Windows address books: UTF-16, either byte order, with
// a BOM or without. One written by python3-vobject and Python's UTF-16
// codec, the same cards in big-endian order and both without their BOM,
// read as vobject reads them back.
TEST(VCardRead, Utf16FilesWithOrWithoutABom) {
    // mkdtemp fills in the X's of the writable array; the folder is removed at the end, after its
    // two files.
    char dir[] = "/tmp/telvo-vcard-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/utf16.vcf", out = std::string(dir) + "/read.txt";
    // The script writes two cards with Python's UTF-16 codec, which puts a BOM first. It then
    // reads the file back with vobject and prints FN, family, given and TEL joined by '|', one
    // line per card.
    const char* script = R"PY(
import sys, vobject
cards = []
for fn, family, given, tel in (('J\u00fcrgen M\u00fcller', 'M\u00fcller', 'J\u00fcrgen', '+49 30 1234567'),
                               ('\u5c71\u7530 \u592a\u90ce \U0001F600', '\u5c71\u7530', '\u592a\u90ce', '03 1234 5678')):
    c = vobject.vCard()
    c.add('n').value = vobject.vcard.Name(family=family, given=given)
    c.add('fn').value = fn
    t = c.add('tel'); t.value = tel; t.type_param = 'WORK'
    cards.append(c.serialize())
open(sys.argv[1], 'w', encoding='utf-16', newline='').write(''.join(cards))
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-16').read()):
    print(card.fn.value + '|' + card.n.value.family + '|' + card.n.value.given + '|' + card.tel.value)
)PY";
    // RunToFile sends the script's output to out; an exit status of 0 means both the write and the
    // read-back ran.
    ASSERT_EQ(arc::test::RunToFile({"/usr/bin/python3", "-c", script, file}, out), 0);
    const std::string utf16 = [&] {
        std::ifstream in(file, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }();
    std::ifstream in(out);
    Strings theirs;
    for (std::string l; std::getline(in, l);) theirs.push_back(l);
    ASSERT_EQ(theirs.size(), 2u);
    EXPECT_EQ(theirs[1], "\xE5\xB1\xB1\xE7\x94\xB0 \xE5\xA4\xAA\xE9\x83\x8E \xF0\x9F\x98\x80|\xE5\xB1\xB1\xE7\x94\xB0|"
                         "\xE5\xA4\xAA\xE9\x83\x8E|03 1234 5678");

    ASSERT_GE(utf16.size(), 2u);
    std::string bigEndian = "\xFE\xFF";
    // Skips the two BOM bytes when they are present. Each following pair is swapped and appended
    // after a big-endian BOM, giving the same text in the other byte order.
    const size_t start = utf16.compare(0, 2, "\xFF\xFE") == 0 ? 2 : 0;
    for (size_t i = start; i + 1 < utf16.size(); i += 2) bigEndian += {utf16[i + 1], utf16[i]};
    // The four texts below take the file to begin with the little-endian BOM, which this asserts.
    ASSERT_EQ(utf16.compare(0, 2, "\xFF\xFE"), 0);
    // The four forms are little-endian with BOM, big-endian with BOM, and each one without its
    // BOM, so the parser must find the byte order from the text itself.
    const std::string texts[] = {utf16, bigEndian, utf16.substr(2), bigEndian.substr(2)};
    for (const std::string& text : texts) {
        // &text - texts is the index, 0 to 3, of the form under test.
        SCOPED_TRACE(&text - texts);
        const ParseResult r = Parse(text);
        EXPECT_TRUE(r.problems.empty());
        // An empty unreadable means the text was accepted as card text.
        EXPECT_EQ(r.unreadable, "");
        Strings ours;
        for (const Contact& c : r.contacts) ours.push_back(c.formattedName + "|" + c.family + "|" + c.given + "|" + c.workPhone);
        EXPECT_EQ(ours, theirs);
    }
    std::remove(file.c_str());
    std::remove(out.c_str());
    ::rmdir(dir);
}

// Address books of Greek, Hebrew and Ukrainian Windows wrote their code page
// without a CHARSET, quoted-printable values too; the file's values together
// tell which. Latin text stays Windows-1252. The files are made by iconv.
TEST(VCardRead, CodePagesWithoutACharset) {
    struct Case {
        const char* codePage;
        const char* family;
        const char* given;
        const char* organization;
        const char* note;  // written quoted-printable
    } cases[] = {
        {"CP1253", "Παπαδόπουλος", "Γιώργος", "Εταιρεία Ηλεκτρονικών Αθηνών", "Άλλη σημείωση για τον πελάτη"},
        {"CP1255", "כהן", "דוד", "חברת תל אביב", "הערה על הלקוח"},
        {"CP1251", "Шевченко", "Олександр", "Київська міська їдальня", "Зустріч у четвер"},
        {"KOI8-U", "Шевченко", "Олександр", "Київська міська їдальня", "Зустріч у четвер"},
        {"CP1252", "Müller", "Jürgen", "Kellner & Söhne", "Grüße aus Köln"},
    };
    char dir[] = "/tmp/telvo-vcard-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string utf8File = std::string(dir) + "/card.txt", legacyFile = std::string(dir) + "/card.vcf";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        // The card is written in UTF-8 with CRLF line ends and no CHARSET, then iconv converts it
        // into the case's code page.
        std::ofstream(utf8File, std::ios::binary)
            << "BEGIN:VCARD\r\nVERSION:2.1\r\nN:" << c.family << ";" << c.given << "\r\nFN:" << c.given << " "
            << c.family << "\r\nORG:" << c.organization << "\r\nTEL;WORK;VOICE:+1 555 0100\r\nNOTE:" << c.note
            << "\r\nEND:VCARD\r\n";
        ASSERT_EQ(arc::test::RunToFile({"iconv", "-f", "UTF-8", "-t", c.codePage, utf8File}, legacyFile), 0);
        std::string text = [&] {
            std::ifstream in(legacyFile, std::ios::binary);
            std::stringstream s;
            s << in.rdbuf();
            return s.str();
        }();
        // The note as Outlook writes a value with 8-bit bytes.
        const size_t note = text.find("NOTE:"), end = text.find("\r\n", note);
        ASSERT_NE(note, std::string::npos);
        // Every byte of the note value becomes =XX in upper-case hex, e.g. byte 0xE4 -> "=E4". The
        // note's 8-bit text therefore reaches the parser only through quoted-printable decoding.
        // hex[4] holds "=XX" and its terminating NUL.
        std::string encoded = "NOTE;ENCODING=QUOTED-PRINTABLE:";
        for (size_t i = note + 5; i < end; ++i) {
            char hex[4];
            std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(text[i]));
            encoded += hex;
        }
        text.replace(note, end - note, encoded);

        // CP1251 and KOI8-U carry the same words in different bytes, so the parser must pick the
        // code page from the values themselves to get identical results.
        const ParseResult r = Parse(text);
        EXPECT_TRUE(r.problems.empty());
        ASSERT_EQ(r.contacts.size(), 1u);
        const Contact& contact = r.contacts[0];
        EXPECT_EQ(contact.family, c.family);
        EXPECT_EQ(contact.given, c.given);
        EXPECT_EQ(contact.formattedName, std::string(c.given) + " " + c.family);
        EXPECT_EQ(contact.organization, c.organization);
        EXPECT_EQ(contact.note, c.note);
    }
    std::remove(utf8File.c_str());
    std::remove(legacyFile.c_str());
    ::rmdir(dir);
}

// A text without any card says why: nothing in it, a form of Unicode the
// reader does not take, or no BEGIN:VCARD line.
TEST(VCardRead, ATextWithoutACardSaysWhy) {
    using namespace std::string_literals;
    std::string utf32;
    // Each character is followed by three NUL bytes, giving little-endian UTF-32. The s literal is
    // a std::string, so no terminating NUL is looped over.
    for (char ch : "BEGIN:VCARD\r\nFN:Ann Lee\r\nEND:VCARD\r\n"s) utf32 += {ch, '\0', '\0', '\0'};
    struct Case {
        const char* name;
        std::string text;
        const char* reason;  // "": cards were found
    } cases[] = {
        {"empty", "", "the file is empty"},
        {"blank lines after a BOM", "\xEF\xBB\xBF\r\n \r\n\t\n", "the file is empty"},
        {"only a UTF-16 BOM", "\xFF\xFE", "the file is empty"},
        {"UTF-32", utf32, "its text is in no encoding the import reads (UTF-8, UTF-16 or a Windows code page)"},
        {"some other text", "Name;Phone\r\nAnn Lee;555 0100\r\n", "no line of it reads BEGIN:VCARD"},
        {"a card that holds nothing", "BEGIN:VCARD\r\nVERSION:3.0\r\nEND:VCARD\r\n", ""},
        {"a card cut off", "BEGIN:VCARD\r\nFN:Ann", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ParseResult r = Parse(c.text);
        EXPECT_TRUE(r.contacts.empty());
        EXPECT_EQ(r.unreadable, c.reason);
        // A text with a reason reports no card problems. The last two cases do find a card, but
        // one that holds nothing or is cut off, and each reports it as a single problem instead of
        // a contact.
        EXPECT_EQ(r.problems.size(), *c.reason ? 0u : 1u);
    }
}

TEST(VCardWrite, EscapesAndFoldsAt75Octets) {
    Contact c;
    c.given = "Ann";
    c.family = "Lee";
    // The note mixes every character that needs escaping with 40 x's, three two-byte UTF-8
    // sequences and 40 y's. Its line must therefore fold, and a fold can fall next to the
    // multi-byte sequences.
    c.note = "a;b,c\\d\ne " + std::string(40, 'x') + "\xC3\xA9\xC3\xA9\xC3\xA9" + std::string(40, 'y');
    c.emails = {"ann@example.org"};
    const std::string out = Write(c);
    // N is written with all five components, empty ones as bare separators, and FN is composed
    // from the given and family names.
    EXPECT_EQ(out.rfind("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\n", 0), 0u);
    // The one email is tagged both INTERNET and PREF.
    EXPECT_NE(out.find("EMAIL;TYPE=INTERNET,PREF:ann@example.org\r\n"), std::string::npos);
    EXPECT_NE(out.find("NOTE:a\\;b\\,c\\\\d\\ne "), std::string::npos);
    size_t at = 0;
    // Walks the output line by line; each physical line, without its CRLF, must be at most 75
    // octets.
    while (at < out.size()) {
        const size_t end = out.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - at, 75u) << out.substr(at, end - at);
        // A folded line never starts inside a UTF-8 sequence.
        if (end + 2 < out.size() && out[end + 2] == ' ') {
            // A continuation line begins with one space, and the byte after it must not be a UTF-8
            // continuation byte (10xxxxxx), so no character is split between lines.
            EXPECT_NE(static_cast<unsigned char>(out[end + 3]) & 0xC0, 0x80);
        }
        at = end + 2;
    }
    // Reading the output back gives the original contact with formattedName filled in, since Write
    // composes an FN that c did not set.
    EXPECT_EQ(Parse(out).contacts.at(0), [&] {
        Contact back = c;
        back.formattedName = "Ann Lee";
        return back;
    }());
}

TEST(VCardWrite, EveryFixtureSurvivesItsOwnRoundTrip) {
    for (const char* name : {"outlook21.vcf", "google30.vcf", "apple30.vcf", "nextcloud40.vcf"}) {
        for (const Contact& c : ParseFixture(name).contacts) {
            // Every contact from the four fixture files is written and read back; only
            // formattedName may change, and only to DisplayName(c).
            const ParseResult back = Parse(Write(c));
            ASSERT_EQ(back.contacts.size(), 1u) << name;
            Contact expected = c;
            expected.formattedName = DisplayName(c);
            EXPECT_EQ(back.contacts[0], expected) << name << ": " << DisplayName(c);
        }
    }
}

// Our 3.0 output as python3-vobject reads it.
TEST(VCardWrite, VobjectReadsOurExport) {
    char dir[] = "/tmp/telvo-vcard-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/out.vcf", out = std::string(dir) + "/read.txt";
    // All the written cards go into one file so vobject reads them in a single pass.
    std::string all;
    for (const char* name : {"outlook21.vcf", "google30.vcf", "apple30.vcf", "nextcloud40.vcf"})
        for (const Contact& c : ParseFixture(name).contacts) all += Write(c);
    std::ofstream(file, std::ios::binary) << all;
    // validate=True makes vobject check each card. The script prints FN, the N parts, each EMAIL,
    // TEL and ADR with its TYPE list, and ORG, NOTE and BDAY where present.
    const char* script = R"PY(
import sys, vobject
for card in vobject.readComponents(open(sys.argv[1], encoding='utf-8').read(), validate=True):
    n = card.n.value
    print('FN', card.fn.value)
    print('N', n.family, '|', n.given, '|', n.additional, '|', n.prefix)
    for e in card.contents.get('email', []): print('EMAIL', e.value, ','.join(e.params.get('TYPE', [])))
    for t in card.contents.get('tel', []): print('TEL', t.value, ','.join(t.params.get('TYPE', [])))
    for a in card.contents.get('adr', []): print('ADR', repr(a.value.street), a.value.city, a.value.code)
    if 'org' in card.contents: print('ORG', '|'.join(card.org.value))
    if 'note' in card.contents: print('NOTE', repr(card.note.value))
    if 'bday' in card.contents: print('BDAY', card.bday.value)
)PY";
    ASSERT_EQ(arc::test::RunToFile({"/usr/bin/python3", "-c", script, file}, out), 0);
    std::ifstream in(out);
    std::stringstream got;
    got << in.rdbuf();
    const std::string text = got.str();
    // Each expected line must appear somewhere in the output. ADR and NOTE are printed with Python
    // repr, so a line break shows as a backslash followed by n.
    for (const char* line :
         {"FN J\xC3\xBCrgen M\xC3\xBCller\n", "N M\xC3\xBCller | J\xC3\xBCrgen | Karl | Herr\n",
          "EMAIL juergen@kellner.example INTERNET,PREF\n", "TEL +49 30 1234568 WORK,FAX\n",
          "ORG Kellner & S\xC3\xB6hne|Vertrieb\n", "BDAY 1965-04-12\n",
          "ADR '12 Elm Street\\nBack door' Springfield 62704\n", "ORG Acme, Inc.|Research\n",
          "NOTE 'Met at the conference; likes tea.\\nSecond line with a comma, too. This note is long enough to be "
          "folded over several lines by the writer of the file.'\n",
          "TEL +44-7700-900001 CELL\n", "NOTE 'Caf\xC3\xA9 \xE2\x98\x95 \xC3\xBC" "ber alles'\n",
          "FN Dee Dunn\n"})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\nin:\n" << text;
    std::remove(file.c_str());
    std::remove(out.c_str());
    ::rmdir(dir);
}

}  // namespace vcard_test
}  // namespace telvo::vcard

namespace telvo::vcard {
namespace vcard_test {

// Cards as python3-vobject writes them: its folding of long UTF-8 lines,
// its escapes and its parameter forms.
TEST(VCardRead, WhatVobjectWrites) {
    char dir[] = "/tmp/telvo-vcard-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    const std::string file = std::string(dir) + "/vobject.vcf";
    // The script builds two cards with vobject's own serializer. The first has a long UTF-8 note
    // that must be folded and an ORG part holding a comma and a semicolon that must be escaped;
    // the second has a TEL without any type.
    const char* script = R"PY(
import sys, vobject
out = []
c = vobject.vCard()
c.add('n').value = vobject.vcard.Name(family='M\u00fcller-Wei\u00df', given='J\u00fcrgen', additional='Karl', prefix='Dr.')
c.add('fn').value = 'Dr. J\u00fcrgen Karl M\u00fcller-Wei\u00df'
c.add('org').value = ['Kellner, S\u00f6hne & Co; KG', 'Vertrieb']
c.add('title').value = 'Gesch\u00e4ftsf\u00fchrer'
e = c.add('email'); e.value = 'jm@kellner.example'; e.type_param = ['INTERNET', 'PREF']
e = c.add('email'); e.value = 'home@example.net'; e.type_param = 'INTERNET'
t = c.add('tel'); t.value = '+49 30 1234567'; t.type_param = ['WORK', 'VOICE']
t = c.add('tel'); t.value = '+49 170 1111111'; t.type_param = 'CELL'
t = c.add('tel'); t.value = '+49 30 1234568'; t.type_param = ['WORK', 'FAX']
a = c.add('adr'); a.type_param = 'WORK'
a.value = vobject.vcard.Address(street='Hauptstra\u00dfe 5\nHinterhaus', city='Berlin', code='10115', country='Deutschland')
c.add('note').value = 'Line one; with a semicolon, and a comma.\nLine two: ' + '\u00e4\u00f6\u00fc' * 40
out.append(c.serialize())
c = vobject.vCard()
c.add('n').value = vobject.vcard.Name(family='Lee', given='Ann')
c.add('fn').value = 'Ann Lee'
c.add('tel').value = '555 0100'
out.append(c.serialize())
open(sys.argv[1], 'w', encoding='utf-8', newline='').write(''.join(out))
)PY";
    // The script writes the card file itself; py.out only captures its stdout and is removed at
    // the end.
    ASSERT_EQ(arc::test::RunToFile({"/usr/bin/python3", "-c", script, file}, std::string(dir) + "/py.out"), 0);
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const ParseResult r = Parse(text.str());
    EXPECT_TRUE(r.problems.empty());
    ASSERT_EQ(r.contacts.size(), 2u) << text.str();
    const Contact& c = r.contacts[0];
    EXPECT_EQ(c.family, "M\xC3\xBCller-Wei\xC3\x9F");
    EXPECT_EQ(c.given, "J\xC3\xBCrgen");
    EXPECT_EQ(c.additional, "Karl");
    EXPECT_EQ(c.prefix, "Dr.");
    // The comma and semicolon inside the first ORG part come back as text, not as separators.
    EXPECT_EQ(c.organization, "Kellner, S\xC3\xB6hne & Co; KG");
    EXPECT_EQ(c.unit, "Vertrieb");
    EXPECT_EQ(c.title, "Gesch\xC3\xA4" "ftsf\xC3\xBChrer");
    // The email typed PREF stays first.
    EXPECT_EQ(c.emails, (Strings{"jm@kellner.example", "home@example.net"}));
    EXPECT_EQ(c.workPhone, "+49 30 1234567");
    EXPECT_EQ(c.mobile, "+49 170 1111111");
    EXPECT_EQ(c.workFax, "+49 30 1234568");
    EXPECT_EQ(c.work.street, "Hauptstra\xC3\x9F" "e 5\nHinterhaus");
    EXPECT_EQ(c.work.locality, "Berlin");
    EXPECT_EQ(c.work.postalCode, "10115");
    EXPECT_EQ(c.work.country, "Deutschland");
    std::string umlauts;
    for (int i = 0; i < 40; ++i) umlauts += "\xC3\xA4\xC3\xB6\xC3\xBC";
    // The long note arrives whole after unfolding, its 40 repetitions matching the script's.
    EXPECT_EQ(c.note, "Line one; with a semicolon, and a comma.\nLine two: " + umlauts);
    EXPECT_EQ(r.contacts[1].formattedName, "Ann Lee");
    // An untyped TEL goes into otherPhones.
    EXPECT_EQ(r.contacts[1].otherPhones, Strings{"555 0100"});
    std::remove(file.c_str());
    std::remove((std::string(dir) + "/py.out").c_str());
    ::rmdir(dir);
}

}  // namespace vcard_test
}  // namespace telvo::vcard
