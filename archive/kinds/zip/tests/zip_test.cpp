/*
 * Exercises the ZIP writer TZip and reader TUnZip end to end on Linux, and checks the archives
 * they make against outside readers (unzip, zipinfo, Python's zipfile and 7z) run through RunTool.
 * Most tests build a Tree of sample files in a TempDir and drive TZip through the Write helper.
 * Write collects the count Compress returns, the error codes passed to OnError and the names seen
 * at OnRead; the tests then inspect raw header bytes or a ListArchive listing. Cases cover deflate
 * levels, UTF-8 names, traditional and AES encryption, the update switches, comments, split sets,
 * archives cut before their directory, and failures that must leave the old archive untouched. A
 * few tests change process-wide state (current folder, umask, drive info provider, file size
 * limit) within a scope or put it back before they end.
 */
#include <gmock/gmock.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <stdexcept>
#include <map>
#include <set>

#include "archive/engine/messages.h"
#include "archive/kinds/zip/unzip.h"
#include "archive/kinds/zip/zip.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace zip_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::UnorderedElementsAre;

// Both names hold bytes at or above 0x80, so neither is plain ASCII, and the tests expect each to
// carry the UTF-8 flag 0x0800.
const std::string kUmlaut = "gr\xC3\xBC\xC3\x9F" "e.txt";   // CP437 can hold it
const std::string kKanji = "\xE6\x97\xA5\xE6\x9C\xAC.txt";  // it cannot

// RTLD_NOLOAD makes dlopen return a handle only for a library already mapped into the process, so
// this asks whether the crypto library is loaded without loading it.
bool CryptoLoaded() { return ::dlopen(CryptoLibrary()->Name().c_str(), RTLD_LAZY | RTLD_NOLOAD) != nullptr; }
// Taken before any test runs, whatever order they run in.
const bool kCryptoLoadedAtStart = CryptoLoaded();

// Sample source tree under a fresh TempDir. src holds a.txt (200000 bytes), sub/b.bin (30000
// random bytes), an empty file, a 100-byte random file under kUmlaut and a copy of a.txt's bytes
// under kKanji. That makes five files, which is why many tests expect a count of 5.
struct Tree {
    TempDir dir;
    // Each generator gets a different second argument, so the three contents differ; tests compare
    // extracted files against these members.
    Bytes text = SampleData(200000, 21), bin = RandomBytes(30000, 22), tiny = RandomBytes(100, 23);
    Tree() {
        fs::create_directories(dir.file("src/sub"));
        WriteFileBytes(dir.file("src/a.txt"), text);
        WriteFileBytes(dir.file("src/sub/b.bin"), bin);
        WriteFileBytes(dir.file("src/empty.txt"), {});
        WriteFileBytes(dir.file("src/" + kUmlaut), tiny);
        WriteFileBytes(dir.file("src/" + kKanji), text);
    }
    std::string src() const { return dir.file("src"); }
};

// What Write collects from one Compress run. Count is its return value, Errors holds the codes
// passed to OnError in order, and Reported holds the FileName of Current() at each OnRead call.
struct Result {
    int Count = 0;
    std::vector<int> Errors;
    std::vector<std::string> Reported;
};

// Runs one TZip over the archive. configure may set FileSpec, Switch and any event. It may also
// replace the OnError or OnRead set here, and then Errors or Reported stay empty.
template <class F>
Result Write(const std::string& archive, F configure) {
    TZip z;
    z.SetArchiveFile(archive);
    Result r;
    // Both lambdas capture r and z by reference, so they are valid only during this call; Compress
    // runs before either goes out of scope.
    z.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    z.OnRead = [&](int64_t, int) { r.Reported.push_back(z.Current().FileName); };
    // configure runs after the hooks are set and before Compress, so its settings win over the
    // defaults above.
    configure(z);
    r.Count = z.Compress();
    return r;
}

// Every independent reader accepts the archive.
void ExpectValid(const std::string& zip, const std::string& password = {}) {
    // Info-ZIP and Python check only unencrypted archives; with a password, 7z alone checks the
    // archive.
    if (password.empty()) {
        EXPECT_EQ(RunTool({"unzip", "-tqq", zip}), 0) << zip;
        EXPECT_EQ(RunTool({"zipinfo", zip}), 0) << zip;
        EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                           "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\nsys.exit(z.testzip() is not None)\n",
                           zip}),
                  0)
            << zip;
    }
    // 7z always gets a password, "x" when none is given, so it has one to hand for any encrypted
    // entry.
    EXPECT_EQ(RunTool({"7z", "t", "-p" + (password.empty() ? std::string("x") : password), zip}), 0) << zip;
}

// Lists the entry names as Python's zipfile reads them. The script writes them to names.txt in d
// as UTF-8, one per line, and the loop below splits that text back at each newline.
std::vector<std::string> PyNames(const std::string& zip, TempDir& d) {
    const std::string out = d.file("names.txt");
    RunTool({"/usr/bin/python3", "-c",
             "import zipfile,sys\nopen(sys.argv[2],'w',encoding='utf-8').write('\\n'.join(zipfile.ZipFile(sys.argv[1]).namelist()))\n",
             zip, out});
    std::vector<std::string> names;
    std::string all(reinterpret_cast<const char*>(ReadFileBytes(out).data()), ReadFileBytes(out).size());
    size_t p = 0;
    // An empty file yields no names. Otherwise each piece between newlines is one name, and the
    // last piece runs to the end of the text.
    while (p <= all.size() && !all.empty()) {
        const size_t nl = all.find('\n', p);
        names.push_back(all.substr(p, nl == std::string::npos ? std::string::npos : nl - p));
        if (nl == std::string::npos) break;
        p = nl + 1;
    }
    return names;
}

// At each deflate level five files go in and must come back out: every outside reader accepts the
// archive, the names match, and TUnZip rebuilds the contents.
TEST(Zip, NewArchivesAtEveryLevelAreReadByEveryone) {
    Tree t;
    for (TDeflateType level : {dtDeflateS, dtDeflateF, dtDeflateN, dtDeflateX}) {
        // The level's integer value goes into the file name, so each pass writes its own archive
        // in t.dir.
        const std::string zip = t.dir.file("l" + std::to_string(int(level)) + ".zip");
        Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.src() + "/*"};
            z.DeflateType = level;
        });
        EXPECT_EQ(r.Count, 5);
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_THAT(r.Reported, UnorderedElementsAre("a.txt", "sub/b.bin", "empty.txt", kUmlaut, kKanji));
        ExpectValid(zip);
        EXPECT_THAT(PyNames(zip, t.dir), UnorderedElementsAre("a.txt", "sub/b.bin", "empty.txt", kUmlaut, kKanji));
        Listing l = ListArchive(zip);
        const Listed* a = l.Find("a.txt");
        ASSERT_NE(a, nullptr);
        // In the ZIP standard method 0 is stored and 8 is deflate. dtDeflateS must store the large
        // text and every other level must deflate it.
        EXPECT_EQ(a->Method, level == dtDeflateS ? 0 : 8);
        // The empty file is always stored, and the CRC-32 of no bytes is 0.
        EXPECT_EQ(l.Find("empty.txt")->Method, 0);
        EXPECT_EQ(l.Find("empty.txt")->Crc, 0u);
        // The small text deflates to more than it holds and is stored.
        EXPECT_EQ(l.Find(kUmlaut)->Method, 0);

        // Extract returns the number of files written. The output folder is removed at the end of
        // each pass, so the next level extracts into an empty one.
        TUnZip u;
        u.SetArchiveFile(zip);
        u.SetExtractDir(t.dir.file("o"));
        EXPECT_EQ(u.Extract(), 5);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/a.txt")), t.text);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/sub/b.bin")), t.bin);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/" + kKanji)), t.text);
        fs::remove_all(t.dir.file("o"));
    }
    // Every name that is not plain ASCII is flagged as UTF-8, the one CP437
    // could hold too.
    const Bytes raw = ReadFileBytes(t.dir.file("l2.zip"));
    // Entry offsets from the listing point at local headers, whose general-purpose flags word sits
    // 6 bytes in.
    Listing l = ListArchive(t.dir.file("l2.zip"));
    for (const auto& e : l.Entries) {
        const uint16_t flags = GetLE16(raw.data() + e.Offset + 6);
        EXPECT_EQ((flags & 0x0800) != 0, e.Name == kKanji || e.Name == kUmlaut) << e.Name;
        // Bit 3 (0x0008) marks a data descriptor after the data; these entries must not have one.
        EXPECT_EQ(flags & 0x0008, 0) << e.Name;
    }
}

// Paths of all regular files under root, relative to it, so folders made by an extractor do not
// count.
std::set<std::string> FilesBelow(const std::string& root) {
    std::set<std::string> s;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) s.insert(fs::relative(e.path(), root).string());
    return s;
}

// Files named relative to the current folder without recursion: a bare
// name or mask is taken from the current folder as "./name" is, and as the
// recursive walk takes "./name".
TEST(Zip, FilesNamedRelativeToTheCurrentFolderAreAdded) {
    TempDir d;
    fs::create_directories(d.file("cwd"));
    WriteFileText(d.file("cwd/one.txt"), "one");
    // Changes the process's current folder for the test's lifetime and restores it in the
    // destructor, even when an assertion returns early.
    struct Cwd {
        fs::path old = fs::current_path();
        explicit Cwd(const std::string& to) { fs::current_path(to); }
        ~Cwd() { fs::current_path(old); }
    } cwd(d.file("cwd"));
    struct Case {
        const char* Spec;
        bool Recurse;
        std::vector<std::string> Stored;
    };
    // Each case gives the spec, whether to recurse, and the names expected in the archive. All
    // four must store the bare name with no "./" prefix.
    const Case cases[] = {
        {"one.txt", false, {"one.txt"}},
        {"o*.txt", false, {"one.txt"}},
        {"./one.txt", false, {"one.txt"}},
        {"./one.txt", true, {"one.txt"}},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.Spec) + (c.Recurse ? ", recursing" : ""));
        // Each case gets a fresh archive, so no case updates another's.
        const std::string zip = d.file("out" + std::to_string(n++) + ".zip");
        const Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {c.Spec};
            z.RecurseDirs = c.Recurse;
        });
        EXPECT_EQ(r.Count, int(c.Stored.size()));
        EXPECT_THAT(r.Errors, ::testing::IsEmpty());
        EXPECT_EQ(ListArchive(zip).Names(), c.Stored);
    }
}

// A name that is not plain ASCII is stored as UTF-8 with the mark (bit 11),
// in the local and the central header: unzip and 7-Zip on Linux make the
// files under the names they had. ASCII names stay unmarked.
TEST(Zip, NonAsciiNamesAreStoredAsMarkedUtf8) {
    TempDir d;
    // One plain ASCII name and three with letters outside ASCII, two of them under folders. Each
    // file's content is its own name, which is checked after extraction.
    const std::set<std::string> names = {"Größe_naïve.txt", "plain.txt", "Привет/мир.txt", "漢字/表.txt"};
    for (const auto& n : names) {
        fs::create_directories(fs::path(d.file("src/" + n)).parent_path());
        WriteFileText(d.file("src/" + n), n);
    }
    const std::string zip = d.file("n.zip");
    const Result r = Write(zip, [&](TZip& z) { z.FileSpec = {d.file("src/*")}; });
    ASSERT_EQ(r.Count, int(names.size()));
    EXPECT_TRUE(r.Errors.empty());

    // Each header's flags and stored name, local and central alike.
    const Bytes b = ReadFileBytes(zip);
    std::set<std::string> local, central;
    // Scans every byte offset for either header signature. Stopping 46 bytes before the end keeps
    // the larger fixed header part in bounds.
    for (size_t p = 0; p + 46 <= b.size(); ++p) {
        const uint32_t sig = GetLE32(b.data() + p);
        const bool isLocal = sig == 0x04034B50, isCentral = sig == 0x02014B50;
        if (!isLocal && !isCentral) continue;
        // In the ZIP layout the name length sits at 26 in a local header and at 28 in a central
        // one. The name itself starts at 30 and at 46, hence at + 4 and at + 18.
        const size_t at = isLocal ? 26 : 28;
        const std::string stored(reinterpret_cast<const char*>(b.data() + p + at + (isLocal ? 4 : 18)),
                                 GetLE16(b.data() + p + at));
        // The flags word is at offset 6 in a local header and at 8 in a central header, where it
        // follows the version-made-by field.
        const bool marked = (GetLE16(b.data() + p + (isLocal ? 6 : 8)) & 0x0800) != 0;
        const bool ascii = std::all_of(stored.begin(), stored.end(), [](char c) { return uint8_t(c) < 0x80; });
        EXPECT_EQ(marked, !ascii) << stored;
        (isLocal ? local : central).insert(stored);
    }
    // Each name must appear once in each kind of header, byte for byte the UTF-8 it had on disk.
    EXPECT_EQ(local, names);
    EXPECT_EQ(central, names);

    // LC_ALL=C.UTF-8 gives unzip a UTF-8 locale, so the marked names become UTF-8 file names.
    ASSERT_EQ(RunTool({"env", "LC_ALL=C.UTF-8", "unzip", "-q", zip, "-d", d.file("unzip")}), 0);
    EXPECT_EQ(FilesBelow(d.file("unzip")), names);
    ASSERT_EQ(RunTool({"7z", "x", "-y", "-o" + d.file("7z"), zip}), 0);
    EXPECT_EQ(FilesBelow(d.file("7z")), names);
    // Each file's content must equal its name's bytes, as written by WriteFileText above.
    for (const auto& n : names) EXPECT_EQ(ReadFileBytes(d.file("unzip/" + n)), Bytes(n.begin(), n.end())) << n;
    const std::vector<std::string> listed = ListArchive(zip).Names();
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), names);
}

// A failure while writing that is no archive error (here the window's
// handler) leaves no archive and is reported, not dropped.
TEST(Zip, AFailingHandlerWhileWritingIsReported) {
    Tree t;
    const std::string zip = t.dir.file("t.zip");
    const Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/a.txt"};
        // The exception leaves the handler. Compress must turn it into msg::UnknownError, return 0
        // and leave no archive behind.
        z.OnBegin = [](const std::string&, int, bool&) { throw std::runtime_error("view gone"); };
    });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, ::testing::Contains(msg::UnknownError));
    EXPECT_FALSE(fs::exists(zip));
}

// Traditional ZIP encryption (emZIP_v2). unzip must pass with the right password and fail with a
// wrong one.
TEST(Zip, TraditionalEncryption) {
    Tree t;
    const std::string zip = t.dir.file("p.zip");
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/*"};
        z.EncryptionMethod = emZIP_v2;
        z.Password = "pw";
    });
    EXPECT_EQ(r.Count, 5);
    EXPECT_EQ(RunTool({"unzip", "-tqq", "-P", "pw", zip}), 0);
    EXPECT_NE(RunTool({"unzip", "-tqq", "-P", "wrong", zip}), 0);
    ExpectValid(zip, "pw");
    Listing l = ListArchive(zip);
    // The empty file has no data and is left unencrypted. The 100-byte random file is stored, yet
    // still enciphered.
    EXPECT_FALSE(l.Find("empty.txt")->Encrypted);
    EXPECT_TRUE(l.Find(kUmlaut)->Encrypted);
    EXPECT_EQ(l.Find(kUmlaut)->Method, 0);
    EXPECT_TRUE(l.Find("a.txt")->Encrypted);

    TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(t.dir.file("o"));
    u.Password = "pw";
    EXPECT_EQ(u.Extract(), 5);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o/a.txt")), t.text);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o/" + kUmlaut)), t.tiny);
}

// Each AES key size writes an archive that 7z checks and extracts and rejects with a wrong
// password, and that TUnZip reads back. Its entries use method 99, which marks AES entries.
TEST(Zip, AesEntriesAreRealAes) {
    // The library is opened by the first AES entry, not at start.
    EXPECT_FALSE(kCryptoLoadedAtStart);
    Tree t;
    for (TEncryptionMethod m : {emAES2_128, emAES2_192, emAES2_256}) {
        const std::string zip = t.dir.file("aes" + std::to_string(int(m)) + ".zip");
        Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.src() + "/*"};
            z.EncryptionMethod = m;
            z.Password = "s3cret";
        });
        EXPECT_EQ(r.Count, 5);
        // After the first AES archive the crypto library must be mapped, which it was not at
        // start.
        EXPECT_TRUE(CryptoLoaded());
        ExpectValid(zip, "s3cret");
        EXPECT_NE(RunTool({"7z", "t", "-pwrong", zip}), 0);
        Listing l = ListArchive(zip);
        EXPECT_EQ(l.Find("a.txt")->Method, 99);
        const std::string out = t.dir.file("x" + std::to_string(int(m)));
        ASSERT_EQ(RunTool({"7z", "x", "-ps3cret", "-o" + out, zip}), 0);
        EXPECT_EQ(ReadFileBytes(out + "/a.txt"), t.text);
        EXPECT_EQ(ReadFileBytes(out + "/sub/b.bin"), t.bin);

        TUnZip u;
        u.SetArchiveFile(zip);
        u.SetExtractDir(t.dir.file("o" + std::to_string(int(m))));
        u.Password = "s3cret";
        EXPECT_EQ(u.Extract(), 5);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o" + std::to_string(int(m)) + "/a.txt")), t.text);
    }
}

// AES must be refused, and not weakened or asked for, when the crypto library is absent, both when
// writing and when reading.
TEST(Zip, AesWithoutTheCryptoLibraryIsRefusedNotWeakenedOrAskedFor) {
    Tree t;
    // Crypto is pointed at a library name that is not installed, so AES cannot be used on either
    // side.
    const auto absent = std::make_shared<const TCryptoLibrary>("libtelvo-absent-crypto.so.3");
    // Writing: the archive is not made, and no entry falls back to the old cipher.
    const std::string zip = t.dir.file("w.zip");
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/a.txt"};
        z.EncryptionMethod = emAES2_256;
        z.Password = "s3cret";
        z.Crypto = absent;
    });
    EXPECT_EQ(r.Count, 0);
    // The only error is msg::UnsupportedMethod, with no wrong-password or fallback error beside
    // it.
    EXPECT_THAT(r.Errors, ElementsAre(msg::UnsupportedMethod));
    EXPECT_FALSE(fs::exists(zip));
    // Cancelled while the refusal is reported (the raised error then returns):
    // the entry is still not written.
    r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/a.txt"};
        z.EncryptionMethod = emAES2_256;
        z.Password = "s3cret";
        z.Crypto = absent;
        // This OnError replaces the one Write installed, so r.Errors stays empty here. It raises
        // the cancel flag only once, while the refusal is being reported.
        z.OnError = [&z](const std::string&, const std::string&, const std::string&, int) {
            if (!z.GetCancel()) z.SetCancel(true);
        };
    });
    EXPECT_EQ(r.Count, 0);
    EXPECT_FALSE(fs::exists(zip));

    // Reading: reported as unsupported, not as a wrong password; the plain
    // entry beside it still extracts.
    const std::string peer = t.dir.file("p.zip");
    // 7z writes a.txt as an AES-256 entry, then Info-ZIP adds empty.txt unencrypted. Both run
    // inside src, so the entry names are bare.
    ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-pkey", "-mem=AES256", peer, "a.txt"}, t.src()), 0);
    ASSERT_EQ(RunTool({"zip", "-q", peer, "empty.txt"}, t.src()), 0);
    std::vector<int> errors;
    std::map<std::string, bool> verdicts;
    int asked = 0;
    TUnZip u;
    u.Crypto = absent;
    u.SetArchiveFile(peer);
    u.SetExtractDir(t.dir.file("o"));
    u.Password = "key";
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { errors.push_back(c); };
    // Counts password prompts and declines any retry; an entry refused for its method must not
    // lead to a prompt.
    u.OnGetPassword = [&](const std::string&, std::string&, bool& again) {
        ++asked;
        again = false;
    };
    // Verdicts are keyed by file name alone, so the extract path does not matter.
    u.OnEnd = [&](const std::string& n, bool ok) { verdicts[fs::path(n).filename()] = ok; };
    // Only empty.txt is written.
    EXPECT_EQ(u.Extract(), 1);
    EXPECT_THAT(errors, ElementsAre(msg::UnsupportedMethod));
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(verdicts, (std::map<std::string, bool>{{"a.txt", false}, {"empty.txt", true}}));
    // a.txt may be missing or empty, but it must not hold content.
    EXPECT_FALSE(fs::exists(t.dir.file("o/a.txt")) && fs::file_size(t.dir.file("o/a.txt")) > 0);
}

TEST(Zip, SevenZipAesIsExtracted) {
    Tree t;
    // For each AES strength 7z writes a.txt and the sub folder, and TUnZip must extract both files
    // with the right password.
    for (std::string em : {"AES128", "AES256"}) {
        const std::string zip = t.dir.file(em + ".zip");
        ASSERT_EQ(RunTool({"7z", "a", "-tzip", "-pkey", "-mem=" + em, zip, "a.txt", "sub"}, t.src()), 0);
        std::map<std::string, bool> verdicts;
        TUnZip u;
        u.SetArchiveFile(zip);
        u.SetExtractDir(t.dir.file("o" + em));
        u.Password = "key";
        u.OnEnd = [&](const std::string& n, bool p) { verdicts[n] = p; };
        EXPECT_EQ(u.Extract(), 2);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o" + em + "/a.txt")), t.text);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o" + em + "/sub/b.bin")), t.bin);
        for (const auto& [n, p] : verdicts) EXPECT_TRUE(p) << n;

        // A wrong password writes nothing into the output.
        TUnZip w;
        w.SetArchiveFile(zip);
        w.SetExtractDir(t.dir.file("w" + em));
        w.Password = "nope";
        // Declining to try again makes the wrong password final, so Extract writes nothing and
        // returns 0.
        w.OnGetPassword = [](const std::string&, std::string&, bool& again) { again = false; };
        EXPECT_EQ(w.Extract(), 0);
        EXPECT_FALSE(fs::exists(t.dir.file("w" + em + "/a.txt")) && fs::file_size(t.dir.file("w" + em + "/a.txt")) > 0);
    }
}

// One archive passes through add, refresh, delete and move, and the outside readers check it after
// each step.
TEST(Zip, UpdateFlowsKeepTheArchiveValid) {
    Tree t;
    const std::string zip = t.dir.file("u.zip");
    const std::string src = t.src();
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {src + "/a.txt", src + "/sub/b.bin"}; }).Count, 2);

    // Files named one by one are stored relative to their own folder.
    // Add: the old entry's bytes are copied unchanged.
    const Bytes before = ReadFileBytes(zip);
    Listing l0 = ListArchive(zip);
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {src + "/empty.txt"}; }).Count, 1);
    ExpectValid(zip);
    const Bytes after = ReadFileBytes(zip);
    // Entries keep their order, so the first entry's bytes run from its offset to the next
    // entry's. After an add they must still lead the file unchanged.
    const int64_t firstLen = l0.Entries[1].Offset - l0.Entries[0].Offset;
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + firstLen, after.begin()));
    EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("a.txt", "b.bin", "empty.txt"));

    // Refresh: only a newer file replaces its entry; nothing newer is nothing to do.
    Result same = Write(zip, [&](TZip& z) {
        z.FileSpec = {src + "/*"};
        z.Switch = swRefresh;
    });
    EXPECT_EQ(same.Count, 0);
    EXPECT_THAT(same.Errors, Contains(msg::NothingToDo));
    const Bytes changed = SampleData(1234, 99);
    // The changed content is 1234 bytes. Its modification time is set an hour ahead, so the file
    // is surely newer than its entry.
    WriteFileBytes(t.dir.file("src/a.txt"), changed);
    fs::last_write_time(t.dir.file("src/a.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    Result refreshed = Write(zip, [&](TZip& z) {
        z.FileSpec = {src + "/*"};
        z.Switch = swRefresh;
    });
    EXPECT_EQ(refreshed.Count, 1);
    EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("a.txt", "b.bin", "empty.txt"));
    EXPECT_EQ(ListArchive(zip).Find("a.txt")->Unpacked, 1234);
    ExpectValid(zip);

    // Delete one entry, then the rest: the last leaves the bare end record.
    Result del = Write(zip, [&](TZip& z) {
        // Delete specs match entry names in the archive, not paths on disk.
        z.FileSpec = {"*.bin"};
        z.Switch = swDelete;
    });
    EXPECT_EQ(del.Count, 1);
    ExpectValid(zip);
    EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("a.txt", "empty.txt"));
    EXPECT_EQ(Write(zip, [&](TZip& z) {
                  z.FileSpec = {"*"};
                  z.Switch = swDelete;
              }).Count,
              2);
    const Bytes empty = ReadFileBytes(zip);
    // An archive with no entries and no comment is just the 22-byte end record.
    ASSERT_EQ(empty.size(), 22u);
    EXPECT_EQ(GetLE32(empty.data()), END_SIG);

    // Move: the sources go once they are in the archive.
    WriteFileText(t.dir.file("m1.txt"), "move me");
    Result moved = Write(t.dir.file("m.zip"), [&](TZip& z) {
        z.FileSpec = {t.dir.file("m1.txt")};
        z.Switch = swMove;
        z.DeleteOptions = doFinal;
    });
    EXPECT_EQ(moved.Count, 1);
    EXPECT_FALSE(fs::exists(t.dir.file("m1.txt")));
    ExpectValid(t.dir.file("m.zip"));

    // Refresh or delete on a missing archive does nothing.
    Result none = Write(t.dir.file("none.zip"), [&](TZip& z) {
        z.FileSpec = {src + "/*"};
        z.Switch = swDelete;
    });
    // msg::NothingToDo2 is reported, and no archive file is created.
    EXPECT_THAT(none.Errors, Contains(msg::NothingToDo2));
    EXPECT_FALSE(fs::exists(t.dir.file("none.zip")));
}

// A changed a.txt is added a second time. Without OnReplaceFile nothing is written; declining the
// replace and renaming keeps both versions; replacing keeps one a.txt with the new data.
TEST(Zip, DuplicateNamesMayBeRenamed) {
    Tree t;
    const std::string zip = t.dir.file("r.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; }).Count, 1);
    WriteFileBytes(t.dir.file("src/a.txt"), Bytes(10, 'n'));
    // A changed file needs the replace question answered.
    Result unanswered = Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; });
    EXPECT_EQ(unanswered.Count, 0);
    // The missing OnReplaceFile handler is reported as msg::EventNotAssigned, and the archive
    // keeps its one entry.
    EXPECT_THAT(unanswered.Errors, Contains(msg::EventNotAssigned));
    EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("a.txt"));

    // Declining the replace and renaming keeps the old entry under the new name.
    std::vector<std::string> replaceAsked;
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/a.txt"};
        // size is the archived entry's, 200000 bytes, and newSize is the file on disk, 10 bytes.
        z.OnReplaceFile = [&](const std::string& name, const std::string&, TDateTime, TDateTime, int64_t size,
                              int64_t newSize, uint32_t, uint32_t, bool& replace) {
            replaceAsked.push_back(name);
            EXPECT_EQ(size, int64_t(t.text.size()));
            EXPECT_EQ(newSize, 10);
            replace = false;
        };
        // Called after the replace is declined. The old entry is renamed to "a (2).txt" and the
        // new file takes "a.txt".
        z.OnRenameDupeFile = [](const std::string& name, std::string& newName, bool& rename) {
            EXPECT_EQ(name, "a.txt");
            newName = "a (2).txt";
            rename = true;
        };
    });
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(replaceAsked, std::vector<std::string>{"a.txt"});
    Listing l = ListArchive(zip);
    EXPECT_THAT(l.Names(), UnorderedElementsAre("a.txt", "a (2).txt"));
    EXPECT_EQ(l.Find("a (2).txt")->Unpacked, int64_t(t.text.size()));
    EXPECT_EQ(l.Find("a.txt")->Unpacked, 10);
    ExpectValid(zip);

    // Replace drops the old entry.
    WriteFileBytes(t.dir.file("src/a.txt"), Bytes(20, 'r'));
    Result replaced = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/a.txt"};
        ReplaceWithoutAsking(z);
    });
    EXPECT_EQ(replaced.Count, 1);
    l = ListArchive(zip);
    EXPECT_THAT(l.Names(), UnorderedElementsAre("a.txt", "a (2).txt"));
    EXPECT_EQ(l.Find("a.txt")->Unpacked, 20);
    ExpectValid(zip);
}

// Adding many files to an existing archive: each changed file of a name the
// archive holds (in any letter case) is asked about once and replaces its
// entry, the others are kept, the new ones added.
TEST(Zip, ManyFilesAddedToAnArchiveMeetTheirOldEntries) {
    TempDir dir;
    const std::string src = dir.file("src");
    fs::create_directories(src);
    // Two-digit names: name("f", 7) is "f07.txt". The digits are right only for i below 100.
    auto name = [](const char* stem, int i) { return std::string(stem) + char('0' + i / 10) + char('0' + i % 10) + ".txt"; };
    // Forty entries with the content "old i": 5 bytes for one digit and 6 for two, e.g. "old 30".
    for (int i = 0; i < 40; ++i) WriteFileText(src + "/" + name("f", i), "old " + std::to_string(i));
    const std::string zip = dir.file("m.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {src + "/*"}; }).Count, 40);
    // Ten changed, five of them now spelt in capitals; twenty new files.
    for (int i = 0; i < 10; ++i) {
        fs::remove(src + "/" + name("f", i));
        WriteFileText(src + "/" + name(i < 5 ? "F" : "f", i), "changed " + std::to_string(i));
    }
    for (int i = 0; i < 20; ++i) WriteFileText(src + "/" + name("g", i), "added");
    std::vector<std::string> asked;
    const Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {src + "/*"};
        z.OnReplaceFile = [&](const std::string& old, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                              uint32_t, uint32_t, bool& replace) {
            asked.push_back(old);
            replace = true;
        };
    });
    // 30 = 10 replaced plus 20 new. The other 30 old files are unchanged and not counted.
    EXPECT_EQ(r.Count, 30);
    EXPECT_TRUE(r.Errors.empty());
    std::sort(asked.begin(), asked.end());
    std::vector<std::string> expected;
    for (int i = 0; i < 10; ++i) expected.push_back(name("f", i));
    // OnReplaceFile gets the old entry names, all spelt with "f", one call each.
    EXPECT_EQ(asked, expected);
    const Listing l = ListArchive(zip);
    // 60 = 40 old names (the capital ones replacing their lower-case entries) plus 20 new.
    EXPECT_EQ(l.Names().size(), 60u);
    ASSERT_NE(l.Find(name("F", 3)), nullptr);
    // "changed 3" is 9 bytes, and the entry is now found under the capital spelling.
    EXPECT_EQ(l.Find(name("F", 3))->Unpacked, 9);
    ASSERT_NE(l.Find(name("f", 7)), nullptr);
    EXPECT_EQ(l.Find(name("f", 7))->Unpacked, 9);
    ASSERT_NE(l.Find(name("f", 30)), nullptr);
    // f30.txt was not touched: it still holds "old 30", 6 bytes.
    EXPECT_EQ(l.Find(name("f", 30))->Unpacked, 6);
    ExpectValid(zip);
}

// Info-ZIP reading from stdin writes an entry named "-" with a data descriptor. Adding b.bin must
// copy that entry so that every reader still accepts the archive.
TEST(Zip, EntriesOfOtherProgramsKeepTheirDataDescriptors) {
    Tree t;
    const std::string zip = t.dir.file("d.zip");
    // Info-ZIP writes a data descriptor when it reads from a pipe.
    ASSERT_EQ(RunTool({"sh", "-c", "zip -q d.zip - < src/a.txt"}, t.dir.path()), 0);
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/sub/b.bin"}; }).Count, 1);
    ExpectValid(zip);
    Listing l = ListArchive(zip);
    EXPECT_EQ(l.Entries.size(), 2u);
}

// Streamed Zip64 entries: a Zip64 field in the local header means 8-byte
// sizes in the data descriptor, however small the entry.
TEST(Zip, StreamedZip64EntriesKeepTheirWholeDescriptors) {
    Tree t;
    const std::string zip = t.dir.file("z.zip");
    // W wraps the file without seek or tell, so zipfile cannot go back to patch sizes and gives
    // each entry a data descriptor. force_zip64 adds a Zip64 field to each local header.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,io,sys\n"
                       "class W(io.RawIOBase):\n"
                       "  def __init__(s,f): s.f=f\n"
                       "  def writable(s): return True\n"
                       "  def write(s,b): return s.f.write(b)\n"
                       "with open(sys.argv[1],'wb') as raw:\n"
                       "  with zipfile.ZipFile(W(raw),'w',zipfile.ZIP_DEFLATED) as z:\n"
                       "    for n in ('one.txt','two.txt'):\n"
                       "      with z.open(n,'w',force_zip64=True) as f: f.write((n*500).encode())\n",
                       zip}),
              0);
    const Bytes in = ReadFileBytes(zip);
    const uint8_t localSig[] = {0x50, 0x4B, 0x03, 0x04}, centralSig[] = {0x50, 0x4B, 0x01, 0x02};
    // secondAt is the second local header, found by searching past the first signature; entriesEnd
    // is the first central header, where the entries end.
    const size_t secondAt = size_t(std::search(in.begin() + 4, in.end(), std::begin(localSig), std::end(localSig)) - in.begin());
    const size_t entriesEnd = size_t(std::search(in.begin(), in.end(), std::begin(centralSig), std::end(centralSig)) - in.begin());
    ASSERT_LT(secondAt, entriesEnd);
    ASSERT_LT(entriesEnd, in.size());
    // Each switch runs on its own copy of the same streamed archive.
    for (const TSwitch sw : {swAdd, swDelete}) {
        SCOPED_TRACE(sw == swAdd ? "add" : "delete");
        const std::string copy = t.dir.file(sw == swAdd ? "add.zip" : "delete.zip");
        fs::copy_file(zip, copy, fs::copy_options::overwrite_existing);
        const Result r = Write(copy, [&](TZip& z) {
            z.Switch = sw;
            z.FileSpec = {sw == swAdd ? t.src() + "/sub/b.bin" : "one.txt"};
        });
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(r.Errors.empty());
        ExpectValid(copy);
        // Copied entries keep every byte, their descriptors included.
        const Bytes out = ReadFileBytes(copy);
        // Adding keeps every old entry in front of the new one. Deleting one.txt moves two.txt's
        // bytes, descriptor and all, to the start.
        const Bytes kept = sw == swAdd ? Bytes(in.begin(), in.begin() + long(entriesEnd))
                                       : Bytes(in.begin() + long(secondAt), in.begin() + long(entriesEnd));
        ASSERT_GE(out.size(), kept.size());
        EXPECT_TRUE(std::equal(kept.begin(), kept.end(), out.begin()));
        // Add leaves one.txt, two.txt and b.bin; delete leaves two.txt.
        EXPECT_EQ(PyNames(copy, t.dir).size(), sw == swAdd ? 3u : 1u);
    }
}

// A 3000-byte stub starting with "MZ" is put before an Info-ZIP archive. An add must keep the stub
// intact, and 7z must still read the result.
TEST(Zip, StubIsKeptWhenASelfExtractorIsUpdated) {
    Tree t;
    ASSERT_EQ(RunTool({"zip", "-q", t.dir.file("s.zip"), "a.txt"}, t.src()), 0);
    Bytes all(3000, 0x90);
    all[0] = 'M';
    all[1] = 'Z';
    const Bytes z = ReadFileBytes(t.dir.file("s.zip"));
    all.insert(all.end(), z.begin(), z.end());
    WriteFileBytes(t.dir.file("s.exe"), all);
    TZip w;
    w.SetArchiveFile(t.dir.file("s.exe"));
    w.FileSpec = {t.src() + "/sub/b.bin"};
    EXPECT_EQ(w.Compress(), 1);
    const Bytes out = ReadFileBytes(t.dir.file("s.exe"));
    EXPECT_TRUE(std::equal(all.begin(), all.begin() + 3000, out.begin()));
    EXPECT_THAT(ListArchive(t.dir.file("s.exe")).Names(), UnorderedElementsAre("a.txt", "b.bin"));
    EXPECT_EQ(RunTool({"7z", "t", t.dir.file("s.exe")}), 0);
}

// Cancelling during an update and failing to write must both keep the old archive byte for byte
// and leave the temp folder empty.
TEST(Zip, CancelAndWriteFailureLeaveTheOldArchiveAsItWas) {
    Tree t;
    const std::string zip = t.dir.file("c.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; }).Count, 1);
    const Bytes before = ReadFileBytes(zip);
    fs::create_directories(t.dir.file("tmp"));

    Result cancelled = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/*"};
        z.SetTempDir(t.dir.file("tmp"));
        // Cancel is raised in OnBegin when its count argument is 2, so the run stops part-way.
        z.OnBegin = [&z](const std::string&, int count, bool&) {
            if (count == 2) z.SetCancel(true);
        };
    });
    EXPECT_EQ(cancelled.Count, 0);
    EXPECT_THAT(cancelled.Errors, Contains(msg::UserCanceled));
    EXPECT_EQ(ReadFileBytes(zip), before);
    EXPECT_TRUE(fs::is_empty(t.dir.file("tmp")));

    WriteFileBytes(t.dir.file("src/big.bin"), RandomBytes(400000, 5));
    Result full;
    {
        // The scope of the limit ends with this block, so the reads and checks below are not bound
        // by it. big.bin's 400000 random bytes cannot fit under 200000.
        const FileSizeLimit limit(200000);
        full = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.src() + "/big.bin"};
            z.SetTempDir(t.dir.file("tmp"));
        });
    }
    EXPECT_EQ(full.Count, 0);
    EXPECT_THAT(full.Errors, Contains(msg::ErrorWriting));
    EXPECT_EQ(ReadFileBytes(zip), before);
    EXPECT_TRUE(fs::is_empty(t.dir.file("tmp")));
}

// Editing comments must leave every byte before the central directory alone and rewrite only the
// directory and the end record.
TEST(Zip, CommentsRewriteOnlyTheDirectory) {
    Tree t;
    const std::string zip = t.dir.file("c.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) {
                  // The excludes leave a.txt and sub/b.bin, hence the count of 2.
                  z.FileSpec = {t.src() + "/*.txt", t.src() + "/*.bin"};
                  z.ExcludeSpec = {"empty.txt", "*" + kKanji, "*" + kUmlaut};
              }).Count,
              2);
    const Bytes before = ReadFileBytes(zip);
    // While the archive has no comment, the end record is its last 22 bytes, and the field at
    // offset 16 in it is where the central directory starts.
    const size_t cd = GetLE32(before.data() + before.size() - 22 + 16);
    TZip z;
    z.SetArchiveFile(zip);
    // LoadComments returns the number of entries, and each entry starts with an empty comment.
    ASSERT_EQ(z.LoadComments(), 2);
    std::string name, comment;
    int bin = -1;
    for (int i = 0; i < 2; ++i) {
        z.GetFileComment(i, name, comment);
        EXPECT_EQ(comment, "");
        if (name == "sub/b.bin") bin = i;
    }
    ASSERT_GE(bin, 0);
    z.SetFileComment(bin, "binary data");
    z.SetArchiveComment(std::string(70000, 'c'));  // capped at 65535
    ASSERT_TRUE(z.CommitComments());
    const Bytes after = ReadFileBytes(zip);
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + long(cd), after.begin()));
    // The comment ends the file and its 2-byte length comes just before it, so the cap must show
    // as 65535 there.
    EXPECT_EQ(GetLE16(after.data() + after.size() - 65535 - 2), 65535);
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1])\n"
                       "sys.exit(not(z.getinfo('sub/b.bin').comment==b'binary data' and len(z.comment)==65535))\n",
                       zip}),
              0);
    EXPECT_EQ(RunTool({"unzip", "-tqq", zip}), 0);

    // A second round reads back what the first wrote.
    TZip again;
    again.SetArchiveFile(zip);
    ASSERT_EQ(again.LoadComments(), 2);
    again.SetArchiveComment("short note");
    ASSERT_TRUE(again.CommitComments());
    TZip third;
    third.SetArchiveFile(zip);
    ASSERT_EQ(third.LoadComments(), 2);
    std::string c;
    third.GetArchiveComment(c);
    EXPECT_EQ(c, "short note");
    // bin still indexes sub/b.bin, because the commits keep the entry order.
    third.GetFileComment(bin, name, comment);
    EXPECT_EQ(comment, "binary data");
}

// Info-ZIP splits r1.bin and t.txt into 64 KiB volumes, the first named a.z01. Committing comments
// must leave that first volume untouched.
TEST(Zip, CommentsOfASplitSetKeepItsVolumes) {
    TempDir dir;
    const Bytes r1 = RandomBytes(150000, 41), text = SampleData(100000, 42);
    WriteFileBytes(dir.file("r1.bin"), r1);
    WriteFileBytes(dir.file("t.txt"), text);
    ASSERT_EQ(RunTool({"zip", "-q", "-s", "64k", "a.zip", "r1.bin", "t.txt"}, dir.path()), 0);
    const Bytes firstVolume = ReadFileBytes(dir.file("a.z01"));
    TZip z;
    z.SetArchiveFile(dir.file("a.zip"));
    ASSERT_EQ(z.ArcType, atZipMV);
    ASSERT_EQ(z.LoadComments(), 2);
    std::string name, comment;
    // Entry 1's name is read first so that the second round can compare it.
    z.GetFileComment(1, name, comment);
    z.SetFileComment(1, "second");
    z.SetArchiveComment("split set");
    ASSERT_TRUE(z.CommitComments());
    EXPECT_EQ(ReadFileBytes(dir.file("a.z01")), firstVolume);
    // 7z reads split sets (Info-ZIP 3.0 cannot test them, nor join this kind reliably).
    EXPECT_EQ(RunTool({"7z", "t", "-bso0", "a.zip"}, dir.path()), 0);
    TZip again;
    again.SetArchiveFile(dir.file("a.zip"));
    ASSERT_EQ(again.LoadComments(), 2);
    std::string n2, c2, archiveComment;
    again.GetFileComment(1, n2, c2);
    again.GetArchiveComment(archiveComment);
    EXPECT_EQ(n2, name);
    EXPECT_EQ(c2, "second");
    EXPECT_EQ(archiveComment, "split set");
    TUnZip u;
    u.SetArchiveFile(dir.file("a.zip"));
    u.SetExtractDir(dir.file("o"));
    // Extract is given a next-volume handler that does nothing; all the volumes are in dir.
    u.OnNextVolume = [](std::string&, int, bool, bool&) {};
    EXPECT_EQ(u.Extract(), 2);
    EXPECT_EQ(ReadFileBytes(dir.file("o/r1.bin")), r1);
    EXPECT_EQ(ReadFileBytes(dir.file("o/t.txt")), text);
}

// EncryptHeaders with traditional encryption. The file begins with LOCAL_SIG_ENC, and no entry
// name appears in the raw bytes. Yet listing and extraction with the password see all five files.
TEST(Zip, EncipheredHeadersAreListedAndExtracted) {
    Tree t;
    const std::string zip = t.dir.file("e.zip");
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/*"};
        z.EncryptHeaders = true;
        z.EncryptionMethod = emZIP_v2;
        z.Password = "pw";
    });
    ASSERT_EQ(r.Count, 5);
    const Bytes raw = ReadFileBytes(zip);
    EXPECT_EQ(GetLE32(raw.data()), LOCAL_SIG_ENC);
    // Names are not readable in the file.
    const std::string all(raw.begin(), raw.end());
    EXPECT_EQ(all.find("sub/b.bin"), std::string::npos);
    Listing l = ListArchive(zip);
    EXPECT_THAT(l.Names(), UnorderedElementsAre("a.txt", "sub/b.bin", "empty.txt", kUmlaut, kKanji));
    EXPECT_EQ(GetLE32(raw.data() + l.Entries[0].Offset), LOCAL_SIG_ENC);
    TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(t.dir.file("o"));
    u.Password = "pw";
    EXPECT_EQ(u.Extract(), 5);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o/sub/b.bin")), t.bin);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o/a.txt")), t.text);

    // An update keeps the old entries' form and adds new ones in it.
    WriteFileText(t.dir.file("more.txt"), "more");
    // This TZip sets EncryptHeaders but no password; after the add the archive must hold six
    // entries.
    TZip add;
    add.SetArchiveFile(zip);
    add.EncryptHeaders = true;
    add.FileSpec = {t.dir.file("more.txt")};
    EXPECT_EQ(add.Compress(), 1);
    EXPECT_EQ(ListArchive(zip).Entries.size(), 6u);

    // An old entry kept under a new name gets its header enciphered again.
    TZip rename;
    rename.SetArchiveFile(zip);
    rename.FileSpec = {t.dir.file("more.txt")};
    // Here the third parameter is the rename flag. The old more.txt entry is kept as
    // sub/moved.txt, and the file is added again as more.txt.
    rename.OnRenameDupeFile = [](const std::string&, std::string& newName, bool& again) {
        newName = "sub/moved.txt";
        again = true;
    };
    EXPECT_EQ(rename.Compress(), 1);
    const Bytes renamed = ReadFileBytes(zip);
    // The new name must not appear in clear anywhere in the file.
    EXPECT_EQ(std::string(renamed.begin(), renamed.end()).find("moved.txt"), std::string::npos);
    l = ListArchive(zip);
    ASSERT_NE(l.Find("sub/moved.txt"), nullptr);
    EXPECT_EQ(GetLE32(renamed.data() + l.Find("sub/moved.txt")->Offset), LOCAL_SIG_ENC);
    TUnZip again;
    again.SetArchiveFile(zip);
    again.SetExtractDir(t.dir.file("o2"));
    again.Password = "pw";
    // 7 = the five original files, more.txt, and its old copy under sub/moved.txt.
    EXPECT_EQ(again.Extract(), 7);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o2/sub/moved.txt")), (Bytes{'m', 'o', 'r', 'e'}));
    EXPECT_EQ(ReadFileBytes(t.dir.file("o2/more.txt")), (Bytes{'m', 'o', 'r', 'e'}));
}

TEST(Zip, InMemoryOutputMakesTheSameArchive) {
    Tree t;
    // The same sources are written once through a temp file and once in memory, and each archive
    // is then updated. The two archives must match byte for byte.
    for (const auto& [name, method] : {std::pair{"file.zip", cmTempFile}, std::pair{"mem.zip", cmInMemory}}) {
        const std::string zip = t.dir.file(name);
        ASSERT_EQ(Write(zip, [&](TZip& z) {
                      z.FileSpec = {t.src() + "/a.txt", t.src() + "/sub/b.bin"};
                      z.CompressionMethod = method;
                  }).Count,
                  2);
        // An update keeps the old entry and adds one.
        Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.src() + "/empty.txt"};
            z.CompressionMethod = method;
        });
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(r.Errors.empty());
    }
    EXPECT_EQ(ReadFileBytes(t.dir.file("mem.zip")), ReadFileBytes(t.dir.file("file.zip")));
    ExpectValid(t.dir.file("mem.zip"));
}

// keep.txt is unchanged and already archived. changed.txt differs and its replace is declined.
// new.txt is added as renamed.txt. Only sources whose data is in the archive may be deleted.
TEST(Zip, MoveDeletesOnlySourcesWhoseDataIsInTheArchive) {
    for (bool verify : {false, true}) {
        SCOPED_TRACE(verify ? "verify" : "no verify");
        Tree t;
        const std::string zip = t.dir.file("m.zip");
        fs::create_directories(t.dir.file("mv"));
        WriteFileText(t.dir.file("mv/keep.txt"), "same");
        WriteFileText(t.dir.file("mv/changed.txt"), "first");
        ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.dir.file("mv/*.txt")}; }).Count, 2);
        WriteFileText(t.dir.file("mv/changed.txt"), "second, longer");
        WriteFileText(t.dir.file("mv/new.txt"), "new");
        int asked = 0;
        Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.dir.file("mv/*.txt")};
            z.Switch = swMove;
            z.DeleteOptions = doFinal;
            z.VerifyBeforeDelete = verify;
            // The new file goes in under another name, which a check by name misses.
            z.OnRenameFile = [](const std::string& name, std::string& newName) {
                if (name == "new.txt") newName = "renamed.txt";
            };
            z.OnReplaceFile = [&](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                                  uint32_t, uint32_t, bool& replace) {
                ++asked;
                replace = false;
            };
        });
        // Only renamed.txt is written. keep.txt is not asked about, and changed.txt is asked about
        // once.
        EXPECT_EQ(r.Count, 1);
        EXPECT_EQ(asked, 1);
        // The unchanged file is in the archive already; the declined one is not.
        EXPECT_FALSE(fs::exists(t.dir.file("mv/keep.txt")));
        // Without verification new.txt survives, because its entry has another name. With
        // verification the renamed entry is found and the source is removed.
        EXPECT_EQ(fs::exists(t.dir.file("mv/new.txt")), verify);
        EXPECT_TRUE(fs::exists(t.dir.file("mv/changed.txt")));
        EXPECT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("keep.txt", "changed.txt", "renamed.txt"));
        ExpectValid(zip);
    }
}

// The archive goes onto the drive's disks; without the disk event nothing
// is put in place.
TEST(Zip, RemovableTargetWithoutTheDiskEventKeepsTheArchive) {
    Tree t;
    const std::string zip = t.dir.file("r.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; }).Count, 1);
    const Bytes before = ReadFileBytes(zip);
    // The fake drive reports free and total space of 1440 × 1024 = 1,474,560 bytes.
    auto fake = std::make_shared<TFakeDriveInfo>();
    fake->Fixed.DriveType = 2;
    fake->Fixed.FreeSpace = fake->Fixed.TotalSpace = 1440 * 1024;
    SetDriveInfoProvider(fake);
    // No disk event is assigned, so the run stops with a single msg::EventNotAssigned, reports no
    // file and leaves the archive bytes as they were.
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/sub/b.bin"};
        z.LeaveSpaceOnFirstDisk = 1000;
    });
    // The provider is global, so the Linux one is put back before the checks run.
    SetDriveInfoProvider(std::make_shared<TLinuxDriveInfo>());
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, ElementsAre(msg::EventNotAssigned));
    EXPECT_TRUE(r.Reported.empty());
    EXPECT_EQ(ReadFileBytes(zip), before);
}

// A split set whose second local header runs across the end of the first
// volume. Info-ZIP never cuts a header (and refuses such a set), but other
// writers cut volumes at any byte: the set is made by cutting a plain
// archive inside that header; "streamed" gives every entry a data descriptor.
const char* const kCutSet =
    "import zipfile,struct,sys,os\n"
    "class Pipe:\n"
    " def __init__(s,f): s.f=f\n"
    " def write(s,b): return s.f.write(b)\n"
    " def flush(s): s.f.flush()\n"
    "f=open('plain.zip','wb')\n"
    "z=zipfile.ZipFile(Pipe(f) if sys.argv[1]=='streamed' else f,'w',zipfile.ZIP_STORED)\n"
    "z.write('r1.bin');z.write('r2.bin');z.close();f.close()\n"
    "d=b'PK\\x07\\x08'+open('plain.zip','rb').read()\n"
    "e=d.rfind(b'PK\\x05\\x06')\n"
    "_,_,_,n,size,off,_=struct.unpack('<HHHHIIH',d[e+4:e+22])\n"
    "cd=bytearray(d[off+4:off+4+size])\n"
    "cut=4+z.getinfo('r2.bin').header_offset+10\n"
    "p=0\n"
    "for i in range(n):\n"
    " f=list(struct.unpack('<IHHHHHHIIIHHHHHII',cd[p:p+46]))\n"
    " a=f[16]+4;f[13]=0 if a<cut else 1;f[16]=a if a<cut else a-cut\n"
    " cd[p:p+46]=struct.pack('<IHHHHHHIIIHHHHHII',*f);p+=46+f[10]+f[11]+f[12]\n"
    "rest=d[cut:off+4]\n"
    "open('a.z01','wb').write(d[:cut])\n"
    "open('a.zip','wb').write(rest+cd+struct.pack('<IHHHHIIH',0x06054b50,1,1,n,n,size,len(rest),0))\n";

// Whether some local header of a.zip's set runs past the end of its volume.
const char* const kHeaderIsCut =
    "import struct,os,sys\n"
    "d=open('a.zip','rb').read();e=d.rfind(b'PK\\x05\\x06')\n"
    "disk,cd,_,n,_,off,_=struct.unpack('<HHHHIIH',d[e+4:e+22])\n"
    "vols=['a.z%02d'%(i+1) for i in range(disk)]+['a.zip'];v=open(vols[cd],'rb').read()\n"
    "p=off;cut=False\n"
    "for i in range(n):\n"
    " f=struct.unpack('<IHHHHHHIIIHHHHHII',v[p:p+46])\n"
    " cut|=f[16]+30>os.path.getsize(vols[f[13]]);p+=46+f[10]+f[11]+f[12]\n"
    "sys.exit(0 if cut else 1)\n";

// Each form of a set cut inside r2.bin's local header is updated three ways: new.txt is added,
// r1.bin is deleted, and a changed r2.bin is added while its old entry is renamed.
TEST(Zip, SplitSetWithAHeaderAcrossAVolumeEnd) {
    const Bytes r1 = RandomBytes(65450, 31), r2 = RandomBytes(20000, 32), added = SampleData(3000, 33);
    struct Case {
        const char* what;
        TSwitch sw;
        std::string spec;
        std::map<std::string, Bytes> expect;
    };
    const std::vector<Case> cases = {
        {"add", swAdd, "new.txt", {{"r1.bin", r1}, {"r2.bin", r2}, {"new.txt", added}}},
        {"delete the first", swDelete, "r1.bin", {{"r2.bin", r2}}},
        // r2.bin is kept under a new name: its header is rewritten.
        {"rename", swAdd, "r2.bin", {{"r1.bin", r1}, {"old-r2.bin", r2}, {"r2.bin", added}}},
    };
    for (const char* form : {"seekable", "streamed"})
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(form) + " " + c.what);
        TempDir dir;
        WriteFileBytes(dir.file("r1.bin"), r1);
        WriteFileBytes(dir.file("r2.bin"), r2);
        // kCutSet puts the 4-byte spanning signature before the archive and cuts it 10 bytes into
        // r2.bin's local header. Central entries before the cut get disk 0 and their offset plus
        // 4; later ones get disk 1 and that offset minus the cut. The head becomes a.z01, and the
        // rest plus the directory becomes a.zip.
        ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kCutSet, form}, dir.path()), 0);
        // kHeaderIsCut exits 0 only if some entry's offset plus the 30 fixed local header bytes
        // runs past the size of its volume.
        ASSERT_EQ(RunTool({"/usr/bin/python3", "-c", kHeaderIsCut}, dir.path()), 0);
        // Only the rename case changes r2.bin on disk. OnReplaceFile always declines, which leads
        // to the rename of the old entry.
        if (c.what == std::string("rename")) WriteFileBytes(dir.file("r2.bin"), added);
        WriteFileBytes(dir.file("new.txt"), added);
        TZip z;
        z.SetArchiveFile(dir.file("a.zip"));
        ASSERT_EQ(z.ArcType, atZipMV);
        z.Switch = c.sw;
        // Delete specs are entry names; add specs are paths in dir.
        z.FileSpec = {c.sw == swDelete ? c.spec : dir.file(c.spec)};
        z.OnReplaceFile = [](const std::string&, const std::string&, TDateTime, TDateTime, int64_t, int64_t,
                             uint32_t, uint32_t, bool& replace) { replace = false; };
        z.OnRenameDupeFile = [](const std::string& f, std::string& n, bool& rename) {
            n = "old-" + f;
            rename = true;
        };
        int asked = 0;
        z.OnNextVolume = [&](std::string&, int, bool, bool&) { ++asked; };
        std::vector<int> errors;
        z.OnError = [&](const std::string&, const std::string&, const std::string&, int e) { errors.push_back(e); };
        EXPECT_EQ(z.Compress(), 1);
        EXPECT_TRUE(errors.empty()) << errors.front();
        EXPECT_EQ(asked, 0);  // every volume was there
        ExpectValid(dir.file("a.zip"));
        Listing l = ListArchive(dir.file("a.zip"));
        std::vector<std::string> names;
        for (const auto& [name, data] : c.expect) names.push_back(name);
        EXPECT_THAT(l.Names(), ::testing::UnorderedElementsAreArray(names));
        TUnZip u;
        u.SetArchiveFile(dir.file("a.zip"));
        u.SetExtractDir(dir.file("o"));
        EXPECT_EQ(u.Extract(), int(c.expect.size()));
        for (const auto& [name, data] : c.expect) EXPECT_EQ(ReadFileBytes(dir.file("o/" + name)), data) << name;
    }
}

// swRead reports each entry through OnRead, and Compress returns 0 without touching the file. The
// sizes seen must match the listing, encrypted entries included.
TEST(Zip, ReadSwitchListsTheEntriesAndWritesNothing) {
    Tree t;
    const std::string zip = t.dir.file("l.zip");
    ASSERT_EQ(Write(zip, [&](TZip& z) {
                  z.FileSpec = {t.src() + "/*"};
                  z.EncryptionMethod = emZIP_v2;
                  z.Password = "pw";
              }).Count,
              5);
    const Bytes before = ReadFileBytes(zip);
    std::map<std::string, std::pair<int64_t, int64_t>> seen;
    TZip z;
    z.SetArchiveFile(zip);
    z.Switch = swRead;
    z.OnRead = [&](int64_t, int) { seen[z.Current().FileName] = {z.Current().UnpackedSize, z.Current().PackedSize}; };
    EXPECT_EQ(z.Compress(), 0);
    EXPECT_EQ(ReadFileBytes(zip), before);
    Listing l = ListArchive(zip);
    ASSERT_EQ(seen.size(), l.Entries.size());
    for (const auto& e : l.Entries) {
        ASSERT_TRUE(seen.count(e.Name)) << e.Name;
        EXPECT_EQ(seen[e.Name].first, e.Unpacked) << e.Name;
        EXPECT_EQ(seen[e.Name].second, e.Packed) << e.Name;
    }

    TZip none;
    none.SetArchiveFile(zip);
    none.Switch = swRead;
    std::vector<std::string> missing;
    // For msg::EventNotAssigned, the ext argument carries the name of the missing event.
    none.OnError = [&](const std::string&, const std::string& ext, const std::string&, int c) {
        if (c == msg::EventNotAssigned) missing.push_back(ext);
    };
    none.Compress();
    EXPECT_EQ(missing, std::vector<std::string>{"OnRead"});
}

// StoreEmptySubDirs stores hollow/ and hollow/deeper/ as folder entries. A refresh of one file
// must keep them and the empty file.
TEST(Zip, EmptyFoldersAndFilesAreStoredAndSurviveARefresh) {
    Tree t;
    fs::create_directories(t.dir.file("src/hollow/deeper"));
    const std::string zip = t.dir.file("f.zip");
    std::map<std::string, bool> verdicts;
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.src() + "/*"};
        z.StoreEmptySubDirs = true;
        z.OnEnd = [&](const std::string& name, bool pass) { verdicts[name] = pass; };
    });
    // Five files and both folders of the tree without files.
    EXPECT_EQ(r.Count, 7);
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(verdicts.size(), 7u);
    for (const auto& [name, pass] : verdicts) EXPECT_TRUE(pass) << name;
    ExpectValid(zip);
    // Python lists folder entries with a trailing slash.
    EXPECT_THAT(PyNames(zip, t.dir), ::testing::IsSupersetOf({"hollow/", "hollow/deeper/"}));

    // A refresh that replaces one file copies the folder and the empty file as they were.
    const Listing before = ListArchive(zip);
    WriteFileBytes(t.dir.file("src/a.txt"), SampleData(500, 5));
    fs::last_write_time(t.dir.file("src/a.txt"), fs::file_time_type::clock::now() + std::chrono::hours(1));
    EXPECT_EQ(Write(zip, [&](TZip& z) {
                  z.FileSpec = {t.src() + "/*"};
                  z.StoreEmptySubDirs = true;
                  z.Switch = swRefresh;
              }).Count,
              1);
    ExpectValid(zip);
    const Listing after = ListArchive(zip);
    EXPECT_EQ(after.Names(), before.Names());
    EXPECT_THAT(PyNames(zip, t.dir), ::testing::IsSupersetOf({"hollow/", "hollow/deeper/"}));
    ASSERT_NE(after.Find("empty.txt"), nullptr);
    EXPECT_EQ(after.Find("empty.txt")->Packed, 0);
    EXPECT_EQ(after.Find("a.txt")->Unpacked, 500);
}

// A text file named .zip is refused with msg::UnsupportedArcType and left byte for byte as it was.
TEST(Zip, AFileThatIsNoZipIsLeftAlone) {
    Tree t;
    const std::string zip = t.dir.file("text.zip");
    WriteFileText(zip, "this is no archive, just text that someone named .zip\n");
    const Bytes before = ReadFileBytes(zip);
    Result r = Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, Contains(msg::UnsupportedArcType));
    EXPECT_EQ(ReadFileBytes(zip), before);
}

// An archive of an older version: tag 100 holds the high words of sizes and
// offset, and the end record is the private large form.
TEST(Zip, OlderLargeRecordsAreReadAndWrittenAnewInTheStandardForm) {
    Tree t;
    const std::string data = "data of an older archive";
    // zlib's crc32 over the 24 data bytes, the value both headers carry.
    const uint32_t crc = uint32_t(::crc32(0, reinterpret_cast<const Bytef*>(data.data()), uInt(data.size())));
    // Writes the header fields after the signature; for the central form the caller writes the
    // version-made-by word first. The central form adds comment length, disk, internal and
    // external attributes and offset 0. The extra field is tag 100 with 4 zero data bytes locally
    // (length 8) and 6 centrally (length 10).
    auto header = [&](Builder& b, bool central) {
        b.u16(20).u16(0).u16(0).u16(0x6000).u16(0x5921).u32(crc).u32(uint32_t(data.size())).u32(uint32_t(data.size()));
        b.u16(7).u16(central ? 10 : 8);
        if (central) b.u16(0).u16(0).u16(1).u32(0x20).u32(0);
        b.str("old.txt").u16(100).u16(central ? 6 : 4).u16(0).u16(0);
        if (central) b.u16(0);
    };
    Builder b;
    b.u32(LOCAL_SIG);
    header(b, false);
    b.str(data);
    // The central directory starts right after the stored data, at offset cd.
    const uint32_t cd = uint32_t(b.size());
    b.u32(CENTRAL_SIG).u16(20);
    header(b, true);
    const uint32_t cdSize = uint32_t(b.size()) - cd;
    // The end record uses LARGE_END_SIG, with one entry on this disk and in all, then the
    // directory's size and offset.
    b.u32(LARGE_END_SIG).u16(0).u16(0).u16(1).u16(1).u32(cdSize).u32(cd).u32(0).u16(0);
    const std::string zip = t.dir.file("old.zip");
    WriteFileBytes(zip, b.b);
    ASSERT_THAT(ListArchive(zip).Names(), UnorderedElementsAre("old.txt"));

    // The add must read the old form and write an archive whose last 22 bytes are a standard end
    // record.
    EXPECT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/a.txt"}; }).Count, 1);
    ExpectValid(zip);
    const Bytes out = ReadFileBytes(zip);
    EXPECT_EQ(GetLE32(out.data() + out.size() - 22), END_SIG);
    TUnZip u;
    u.SetArchiveFile(zip);
    u.SetExtractDir(t.dir.file("o"));
    EXPECT_EQ(u.Extract(), 2);
    const Bytes old = ReadFileBytes(t.dir.file("o/old.txt"));
    EXPECT_EQ(std::string(old.begin(), old.end()), data);
    EXPECT_EQ(ReadFileBytes(t.dir.file("o/a.txt")), t.text);
}

// With umask 022 a new archive must get mode 0644 in both output methods, and an update must keep
// a mode the user set. The old mask is put back at the end.
TEST(Zip, ArchivesGetTheUsersModeNotTheTemporaryFilesOne) {
    Tree t;
    const mode_t oldMask = ::umask(022);
    for (const auto& [name, method] : {std::pair{"file.zip", cmTempFile}, std::pair{"mem.zip", cmInMemory}}) {
        SCOPED_TRACE(name);
        const std::string zip = t.dir.file(name);
        ASSERT_EQ(Write(zip, [&](TZip& z) {
                      z.FileSpec = {t.src() + "/a.txt"};
                      z.CompressionMethod = method;
                  }).Count,
                  1);
        EXPECT_EQ(fs::status(zip).permissions(), fs::perms(0644));
        // An update keeps the mode the user gave the archive.
        fs::permissions(zip, fs::perms(0640));
        ASSERT_EQ(Write(zip, [&](TZip& z) {
                      z.FileSpec = {t.src() + "/sub/b.bin"};
                      z.CompressionMethod = method;
                  }).Count,
                  1);
        EXPECT_EQ(fs::status(zip).permissions(), fs::perms(0640));
    }
    ::umask(oldMask);
}

// A 4-byte file is added to an archive that holds 3,000,000 random bytes. A progress report
// strictly between 0 and 100 percent can only come from copying the old entry.
TEST(Zip, CopyingOldEntriesShowsProgress) {
    Tree t;
    const std::string zip = t.dir.file("p.zip");
    WriteFileBytes(t.dir.file("big.bin"), RandomBytes(3000000, 51));
    ASSERT_EQ(Write(zip, [&](TZip& z) { z.FileSpec = {t.dir.file("big.bin")}; }).Count, 1);
    WriteFileText(t.dir.file("tiny.txt"), "tiny");
    std::vector<int> byFile;
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {t.dir.file("tiny.txt")};
        z.OnProgress = [&](uint8_t file, uint8_t) { byFile.push_back(file); };
    });
    EXPECT_EQ(r.Count, 1);
    // The tiny file is done in one step; a share of an entry comes from the copy.
    EXPECT_TRUE(std::any_of(byFile.begin(), byFile.end(), [](int p) { return p > 0 && p < 100; }));
    ExpectValid(zip);
}

// What is left of an archive whose writer stopped before the directory:
// the bytes up to the offset its end record names.
void CutBeforeDirectory(const std::string& zip) {
    Bytes b = ReadFileBytes(zip);
    ASSERT_GE(b.size(), 22u);
    // This assumes no archive comment, so the end record is the last 22 bytes. Its field at offset
    // 16 is where the directory starts, and everything from there on is dropped.
    const size_t end = b.size() - 22;
    ASSERT_EQ(GetLE32(b.data() + end), END_SIG);
    b.resize(GetLE32(b.data() + end + 16));
    WriteFileBytes(zip, b);
}

// Info-ZIP archives cut before their directory are read by walking their local headers, in three
// forms. An add then writes a complete archive that keeps every old entry, and a delete on a cut
// archive keeps the rest.
TEST(Zip, ArchivesWithoutADirectoryAreReadOverTheirLocalHeaders) {
    Tree t;
    WriteFileBytes(t.dir.file("src/sub/c.txt"), SampleData(3000, 24));
    fs::create_directories(t.dir.file("add"));
    WriteFileBytes(t.dir.file("add/new.txt"), SampleData(5000, 25));
    const std::map<std::string, Bytes> old = {{"a.txt", t.text}, {"sub/b.bin", t.bin},
                                              {"empty.txt", {}}, {"sub/c.txt", SampleData(3000, 24)}};
    struct Case {
        const char* what;
        std::vector<std::string> zipArgs;
    };
    const Case cases[] = {
        {"sizes in the local headers", {"zip", "-q", "-r"}},
        {"sizes in data descriptors", {"zip", "-q", "-r", "-fd"}},
        {"stored, sizes in data descriptors", {"zip", "-q", "-r", "-fd", "-0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string zip = t.dir.file("cut.zip");
        fs::remove(zip);
        std::vector<std::string> argv = c.zipArgs;
        // The paths are relative to t.dir, so the entries are named src/..., and the archive path
        // takes the place of "cut.zip".
        for (const char* a : {"cut.zip", "src/a.txt", "src/sub/b.bin", "src/empty.txt", "src/sub/c.txt"})
            argv.push_back(a == std::string("cut.zip") ? zip : a);
        ASSERT_EQ(RunTool(argv, t.dir.path()), 0);
        CutBeforeDirectory(zip);

        // Listing reads the same entries.
        std::map<std::string, int64_t> listed;
        TZip reader;
        reader.SetArchiveFile(zip);
        reader.Switch = swRead;
        reader.OnRead = [&](int64_t, int) { listed[reader.Current().FileName] = reader.Current().UnpackedSize; };
        reader.Compress();
        ASSERT_EQ(listed.size(), old.size());
        // The keys in listed carry the src/ prefix the entries were stored with.
        for (const auto& [name, data] : old) EXPECT_EQ(listed["src/" + name], int64_t(data.size())) << name;

        // An added file gets a real archive with every old entry kept.
        Result r = Write(zip, [&](TZip& z) { z.FileSpec = {t.dir.file("add/new.txt")}; });
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(r.Errors.empty());
        ExpectValid(zip);
        fs::remove_all(t.dir.file("x"));
        ASSERT_EQ(RunTool({"unzip", "-qq", zip, "-d", t.dir.file("x")}), 0);
        for (const auto& [name, data] : old) EXPECT_EQ(ReadFileBytes(t.dir.file("x/src/" + name)), data) << name;
        EXPECT_EQ(ReadFileBytes(t.dir.file("x/new.txt")), SampleData(5000, 25));

        // Deleting from a cut archive keeps the rest.
        CutBeforeDirectory(zip);
        r = Write(zip, [&](TZip& z) {
            z.Switch = swDelete;
            z.FileSpec = {"src/a.txt"};
        });
        EXPECT_EQ(r.Count, 1);
        ExpectValid(zip);
        Listing l = ListArchive(zip);
        EXPECT_EQ(l.Find("src/a.txt"), nullptr);
        ASSERT_NE(l.Find("src/sub/c.txt"), nullptr);
        EXPECT_EQ(l.Entries.size(), old.size());  // three old ones and the added one
    }
}

// Archives this TZip wrote with enciphered headers (traditional) or with AES are cut before the
// directory and then updated without a password. TUnZip with the password must then extract all
// six files.
TEST(Zip, OurEncipheredArchivesWithoutADirectoryAreUpdated) {
    struct Case {
        bool encryptHeaders;
        TEncryptionMethod method;
    };
    for (const Case& c : {Case{true, emZIP_v2}, Case{false, emAES2_256}}) {
        SCOPED_TRACE(int(c.method));
        Tree t;
        const std::string zip = t.dir.file("e.zip");
        ASSERT_EQ(Write(zip, [&](TZip& z) {
                      z.FileSpec = {t.src() + "/*"};
                      z.EncryptHeaders = c.encryptHeaders;
                      z.EncryptionMethod = c.method;
                      z.Password = "pw";
                  }).Count,
                  5);
        CutBeforeDirectory(zip);
        fs::create_directories(t.dir.file("add"));
        WriteFileText(t.dir.file("add/more.txt"), "more");
        Result r = Write(zip, [&](TZip& z) {
            z.FileSpec = {t.dir.file("add/more.txt")};
            z.EncryptHeaders = c.encryptHeaders;
        });
        EXPECT_EQ(r.Count, 1);
        EXPECT_TRUE(r.Errors.empty());
        // Only the AES archive is given to 7z; the other one keeps enciphered headers.
        if (!c.encryptHeaders) {
            EXPECT_EQ(RunTool({"7z", "t", "-ppw", zip}), 0);
        }
        TUnZip u;
        u.SetArchiveFile(zip);
        u.SetExtractDir(t.dir.file("o"));
        u.Password = "pw";
        EXPECT_EQ(u.Extract(), 6);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/a.txt")), t.text);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/sub/b.bin")), t.bin);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/" + kKanji)), t.text);
        EXPECT_EQ(ReadFileBytes(t.dir.file("o/more.txt")), (Bytes{'m', 'o', 'r', 'e'}));
    }
}

// Cutting 40 bytes off a directory-less archive ends it inside b.bin's data. The add must fail
// with msg::BadFileHeader and leave those bytes as they were.
TEST(Zip, ACutArchiveWhoseLastEntryIsIncompleteIsLeftAsItWas) {
    Tree t;
    const std::string zip = t.dir.file("cut.zip");
    ASSERT_EQ(RunTool({"zip", "-q", "-fd", zip, "src/a.txt", "src/sub/b.bin"}, t.dir.path()), 0);
    CutBeforeDirectory(zip);
    Bytes b = ReadFileBytes(zip);
    b.resize(b.size() - 40);  // into the last entry's data
    WriteFileBytes(zip, b);
    Result r = Write(zip, [&](TZip& z) { z.FileSpec = {t.src() + "/empty.txt"}; });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, Contains(msg::BadFileHeader));
    EXPECT_EQ(ReadFileBytes(zip), b);
}

// SetArchiveFile appends .jar to a name without it, and TUnJar reports atJar for the result.
TEST(Zip, JarWriterNamesAndKind) {
    Tree t;
    TJar j;
    j.SetArchiveFile(t.dir.file("lib"));
    EXPECT_EQ(j.ArchiveFile, t.dir.file("lib.jar"));
    j.FileSpec = {t.src() + "/a.txt"};
    EXPECT_EQ(j.Compress(), 1);
    EXPECT_EQ(RunTool({"unzip", "-tqq", t.dir.file("lib.jar")}), 0);
    TUnJar u;
    u.SetArchiveFile(t.dir.file("lib.jar"));
    EXPECT_EQ(u.ArcType, atJar);
}

}  // namespace zip_test
}  // namespace telvo::arc::test

namespace telvo::arc::test {
namespace zip_test {

// A 70,000-entry archive made by Python's zipfile: past the 65,535 entries
// a plain end record can count.
std::string ManyEntries(TempDir& d) {
    // 70 folders d000 to d069 with 1000 entries each. Entry i holds "entry i " repeated i % 5 + 1
    // times, so d069/f069999.txt holds it five times.
    const std::string zip = d.file("many.zip");
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w',zipfile.ZIP_DEFLATED)\n"
                       "[z.writestr('d%03d/f%06d.txt'%(i//1000,i),b'entry %d '%i*(i%5+1)) for i in range(70000)]\n"
                       "z.close()\n",
                       zip}),
              0);
    return zip;
}

// Old entries are copied over in runs of blocks: after adding one file and
// after deleting one entry of 70,000, every reader reads every entry.
TEST(Zip, UpdatesOfSeventyThousandEntriesStayReadable) {
    TempDir d;
    const std::string zip = ManyEntries(d);
    WriteFileText(d.file("added.txt"), "added");
    Result r = Write(zip, [&](TZip& z) {
        z.FileSpec = {d.file("added.txt")};
        // With sdNone the file is stored as added.txt, with no folder.
        z.StoredDirNames = sdNone;
    });
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(r.Errors.empty());
    r = Write(zip, [&](TZip& z) {
        z.Switch = swDelete;
        z.FileSpec = {"d050/f050000.txt"};
    });
    EXPECT_EQ(r.Count, 1);
    ExpectValid(zip);
    // 70000 entries remain, one added and one deleted.
    EXPECT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys\n"
                       "n=zipfile.ZipFile(sys.argv[1]).namelist()\n"
                       "sys.exit(not(len(n)==70000 and 'added.txt' in n and 'd050/f050000.txt' not in n\n"
                       "  and zipfile.ZipFile(sys.argv[1]).read('d069/f069999.txt')==b'entry 69999 '*5))\n",
                       zip}),
              0);
}

// The old archive's file is copied into the new one by a seam a test can
// make fail: a full disk or a cancel part-way through the copy leaves the
// old archive byte for byte as it was, and no stray file beside it.
class TFailingCopyZip : public TZip {
public:
    int FailAtCall = -1;  // that call fails as a full disk would
    // Incremented at every call before its outcome, failed calls included.
    int Calls = 0;
    bool Buffered = false;  // copy through the buffer, not the kernel
    // Calls counts every block copy, so FailAtCall is a zero-based index, and -1 never matches. At
    // that call errno is set to ENOSPC and -1 is returned without copying. Other calls go to
    // CopyFileBytes when Buffered is set, or else to TZip's own CopyFileBlock.
    int64_t CopyFileBlock(int in, int64_t inPos, int out, int64_t outPos, int64_t count) override {
        if (Calls++ == FailAtCall) {
            errno = ENOSPC;
            return -1;
        }
        return Buffered ? CopyFileBytes(in, inPos, out, outPos, count)
                        : TZip::CopyFileBlock(in, inPos, out, outPos, count);
    }
};

TEST(Zip, FullDiskOrCancelMidCopyLeavesTheOldArchive) {
    TempDir d;
    // About 6 MiB of kept entries: several copy blocks.
    ASSERT_EQ(RunTool({"/usr/bin/python3", "-c",
                       "import zipfile,sys,random\n"
                       "r=random.Random(5)\n"
                       "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                       "[z.writestr('f%02d.bin'%i,r.randbytes(300000)) for i in range(20)]\n"
                       "z.close()\n",
                       d.file("old.zip")}),
              0);
    const Bytes before = ReadFileBytes(d.file("old.zip"));
    WriteFileText(d.file("new.txt"), "new");
    struct Case {
        const char* what;
        int failAt;
        bool cancel;
        bool buffered;
    };
    // Full disk at block 0, at block 2, and at block 1 of a buffered copy, plus two cancels. Each
    // case must return 0 and leave old.zip unchanged. The folder, which is also the temp folder,
    // must then hold only new.txt and old.zip.
    for (const Case c : {Case{"disk full at the first block", 0, false, false},
                         Case{"disk full after two blocks", 2, false, false},
                         Case{"disk full, buffered copy", 1, false, true}, Case{"cancel after a block", -1, true, false},
                         Case{"cancel, buffered copy", -1, true, true}}) {
        SCOPED_TRACE(c.what);
        TFailingCopyZip z;
        z.SetArchiveFile(d.file("old.zip"));
        z.SetTempDir(d.path());
        z.FileSpec = {d.file("new.txt")};
        z.FailAtCall = c.failAt;
        z.Buffered = c.buffered;
        std::vector<int> errors;
        z.OnError = [&](const std::string&, const std::string&, const std::string&, int e) { errors.push_back(e); };
        // Cancel is raised at the first progress report that comes after a block has been copied.
        if (c.cancel) z.OnProgress = [&](uint8_t, uint8_t) {
            if (z.Calls > 0) z.SetCancel(true);
        };
        EXPECT_EQ(z.Compress(), 0);
        // At least one copy call must have happened, so the failure falls inside the copy.
        EXPECT_GT(z.Calls, 0);
        if (!c.cancel) {
            EXPECT_THAT(errors, ::testing::Contains(msg::ErrorWriting));
        }
        EXPECT_EQ(ReadFileBytes(d.file("old.zip")), before);
        std::vector<std::string> files;
        for (const auto& e : fs::directory_iterator(d.path())) files.push_back(e.path().filename().string());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<std::string>{"new.txt", "old.zip"}));
    }
    // The same copy, not interrupted, gives the old entries unchanged.
    TFailingCopyZip z;
    z.SetArchiveFile(d.file("old.zip"));
    z.FileSpec = {d.file("new.txt")};
    z.Buffered = true;
    EXPECT_EQ(z.Compress(), 1);
    ExpectValid(d.file("old.zip"));
    const Bytes after = ReadFileBytes(d.file("old.zip"));
    // The first 6,000,000 bytes lie within the twenty old entries, headers included, so they must
    // match.
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + 20 * 300000, after.begin()));
}

}  // namespace zip_test
}  // namespace telvo::arc::test
