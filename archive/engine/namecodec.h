#pragma once
// Stored names of one archive to names in memory (UTF-8, "/" between folders).
//
// Names an archive does not mark as UTF-8 are in whatever code page the
// program that wrote them used. The code page is guessed once from all such
// names of the archive together, and each name is decoded whole before it is
// split into folders: in a double-byte code page the second byte of a
// character may be 0x5C, a backslash. What the archive says of the system
// that wrote a name (the host marks) weighs in the guess.
//
//   TNameDecoder names;
//   for (raw : every stored name) names.Learn(raw);
//   names.Settle();
//   name = names.Decode(raw, flags);

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace telvo::arc {

class TNameDecoder {
public:
    // How a name is marked by its archive. nfBytes: the name is a file's
    // own bytes and is taken as it stands (see ZipNameMarks). The host marks
    // name the system that wrote it: nfOemHost DOS, OS/2 or Windows (an OEM
    // code page), nfUnixHost a Unix (its locale's code page), nfSjisHost an
    // LHA header of MS-DOS or of no system, where Shift-JIS comes first.
    enum : uint16_t { nfOemHost = 0x0001, nfUnixHost = 0x0002, nfSjisHost = 0x0004, nfUtf8 = 0x0800,
                      nfBytes = 0x8000 };

    // A stored name of the archive with its marks. A name marked as UTF-8
    // that is no UTF-8 was written by a program that marks every name: it
    // counts as unmarked.
    void Learn(std::string_view raw, uint16_t flags = 0);
    // Guesses the code page of the learnt names: the one in which every name
    // reads as a name of that language, with the host marks and, over enough
    // text, libuchardet's answer as tie-breakers. Where every name is marked
    // as a DOS one, the DOS pages of Western and Central Europe (850, 852)
    // are tried too, and the page that reads the most names as words, with
    // nothing against them, comes before the scores. Without names, or when
    // no code page reads them plausibly, names are OEM (CP437).
    void Settle();
    // Forgets the archive: the next names belong to another.
    void Reset();
    // The names may be those of a writer that stores every name in CP437:
    // Settle then takes OEM where it reads some name as a word and no other
    // page reads more names without a fault (a symbol stuck to a letter, two
    // alphabets or a capital after a small letter in one word...); of the
    // others it takes the one that reads the most names as OEM does.
    void PreferOem() { FPreferOem = true; }

    // The code page names are decoded from (an iconv name), "UTF-8", or
    // empty for OEM.
    const std::string& CodePage() const { return FCodePage; }
    bool Settled() const { return FSettled; }

    // A stored name as text, folders split at "/" and "\". nfUtf8 in flags
    // takes the bytes as UTF-8; translate false keeps unmarked names' bytes.
    // A marked name that is no UTF-8 is read in the learnt code page; bytes
    // that it cannot read either stay, written as "%XX".
    std::string Decode(std::string_view raw, uint16_t flags, bool translate = true) const;

private:
    std::vector<std::string> FNames;
    size_t FSampleSize = 0;
    unsigned FOemHost = 0, FUnixHost = 0, FSjisHost = 0;
    std::string FCodePage;
    bool FSettled = false;
    bool FPreferOem = false;
};

// The host mark of a zip entry from its "version made by".
uint16_t ZipHostMark(uint16_t versionMadeBy);

// utf8 in codePage (an iconv name; empty: CP437) when that code page holds
// every character of it.
bool EncodeInCodePage(const std::string& codePage, std::string_view utf8, std::string& out);

// The "version made by" of an entry whose name is a Unix file's own bytes:
// Unix, by a writer that knows the UTF-8 mark (6.3) and left it off.
inline constexpr uint16_t kZipMadeByUnixNames = 0x033F;

// The marks of a stored zip name. A name of a Unix writer that knows the
// UTF-8 mark, unmarked and no UTF-8, is the file's own bytes (a Linux name
// in a legacy code page or none). Our zip writer once marked such bytes as
// UTF-8; those names give back the bytes they were made from too.
uint16_t ZipNameMarks(std::string_view raw, uint16_t zipFlags, uint16_t versionMadeBy);

// raw (no name marked as UTF-8) as text in codePage (an iconv name; empty:
// CP437; "UTF-8"), as TNameDecoder reads it once settled on that code page;
// bytes the code page cannot read give the CP437 reading. Folder separators
// are left as they are.
std::string DecodeInCodePage(const std::string& codePage, std::string_view raw);

// Whether the bytes are well-formed UTF-8.
bool IsUtf8(std::string_view s);
// Well-formed UTF-8 as it is, every other byte as "%XX".
std::string EscapeNonUtf8(std::string_view s);

}  // namespace telvo::arc
