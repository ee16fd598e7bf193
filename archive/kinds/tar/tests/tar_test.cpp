/*
 * Tests the tar reader, lister, extractor and writer against GNU tar and bsdtar, which are run as
 * external tools on temporary trees. Archives come from those tools, from TarBuilder's hand-made
 * headers or from TTar itself, and are read back through TTarWalker, ListArchive and TUnTar by way
 * of the Untar helper, whose TarRun gathers the member count, the per-member verdicts and the
 * error codes. Damaged, crafted and escaping inputs check that failures come out as error codes or
 * walk steps, not crashes, and that nothing is written outside the target folder. The writer tests
 * check that peer tools read our output back byte for byte, with times and modes, and that names
 * the header cannot hold are refused with a reason.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>

#include "archive/engine/messages.h"
#include "archive/kinds/gzip/gzip.h"
#include "archive/kinds/tar/tar.h"
#include "archive/kinds/gzip/gzipkind.h"
#include "archive/kinds/tar/tarkind.h"
#include "archive/kinds/tar/untar.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace tar_test {

namespace fs = std::filesystem;

// One run's outcome. Count is what Test or Extract returned. Verdicts holds the pass flag OnEnd
// gave for each member name, so a repeated name keeps only its last flag. Errors collects the
// message codes from OnError in the order they came.
struct TarRun {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
};

// configure runs after the OnEnd and OnError hooks are set. A test can therefore add other hooks
// (the swap test adds OnBegin), change options, or even replace those two hooks before the run
// starts. With test true, Test is called instead of Extract; the peer test checks that this writes
// nothing to out.
template <class F>
TarRun Untar(const std::string& archive, const std::string& out, bool test, F configure) {
    TUnTar u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(out);
    u.CreateStoredDirs = true;
    TarRun r;
    u.OnEnd = [&](const std::string& n, bool pass) { r.Verdicts[n] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}
// No configuration beyond the defaults Untar sets.
TarRun Untar(const std::string& archive, const std::string& out, bool test = false) {
    return Untar(archive, out, test, [](TUnTar&) {});
}
// Only tells whether a code was reported at all; it does not count how many times.
bool Has(const std::vector<int>& v, int code) { return std::find(v.begin(), v.end(), code) != v.end(); }

std::string NameOf(size_t length, char fill) {
    // A last part of 99 bytes behind folders of at most 50, so that names
    // up to 255 bytes split into the ustar prefix and name.
    if (length <= 100) return std::string(length, fill);
    // The bytes before the final "/". For a length of 255 that is 155, the most the ustar prefix
    // field holds.
    const size_t prefix = length - 100;
    std::string s;
    // Every 51st byte becomes a "/" unless it would be the last byte, which gives folders of 50.
    // For 255, slashes fall at offsets 50, 101 and 152, leaving folders of 50, 50, 50 and 2 bytes,
    // then "/" and 99 bytes: 255 in all. For 101 the prefix is one byte and gets no slash. For 300
    // the prefix is 200 bytes, too long for the 155-byte field.
    for (size_t i = 0; i < prefix; ++i) s += (i + 1) % 51 == 0 && i + 1 < prefix ? '/' : fill;
    return s + "/" + std::string(99, fill);
}

// A source tree with long names, a symbolic link and a hard link.
struct Tree {
    TempDir d;
    std::vector<std::string> files;
    // Each length gets a fill letter of its own, counting up from 'a', so the names differ; the
    // data size and seed also come from the length. files lists the stored names with plain.txt
    // last, which the writer test relies on when it leaves out the last entry.
    explicit Tree(const std::vector<size_t>& nameLengths) {
        fs::create_directories(d.file("src"));
        fs::create_directories(d.file("out"));
        char fill = 'a';
        for (size_t len : nameLengths) {
            const std::string n = NameOf(len, fill++);
            // The member's folders are made first. A name with no folder goes straight into src.
            fs::create_directories(FolderOf(d.file("src/" + n)).empty() ? d.file("src") : FolderOf(d.file("src/" + n)));
            WriteFileBytes(d.file("src/" + n), SampleData(1000 + len, uint32_t(len)));
            files.push_back(n);
        }
        WriteFileBytes(d.file("src/plain.txt"), SampleData(5000, 1));
        ::chmod(d.file("src/plain.txt").c_str(), 0750);
        files.push_back("plain.txt");
        // The link target is relative, so it reads back as "plain.txt" whatever the output folder.
        fs::create_symlink("plain.txt", d.file("src/link"));
        // A second name for plain.txt's data. The writer test counts it, like link, as one more
        // member of its own.
        fs::create_hard_link(d.file("src/plain.txt"), d.file("src/hard"));
    }
};

// The ustar cases leave out the 300-byte name, since the prefix and name fields cannot hold a
// 200-byte prefix. The gnu and pax formats store that name through their long-name members or
// records.
TEST(UnTarPeers, ExtractsGnuTarAndBsdtarInEveryFormat) {
    struct Case {
        std::string label;
        std::vector<std::string> create;  // before the names
        std::vector<size_t> names;
    } cases[] = {
        {"GNU ustar", {"tar", "--format=ustar", "-cf"}, {100, 101, 255}},
        {"GNU gnu", {"tar", "--format=gnu", "-cf"}, {100, 101, 255, 300}},
        {"GNU pax", {"tar", "--format=pax", "-cf"}, {100, 101, 255, 300}},
        {"bsdtar ustar", {"bsdtar", "--format=ustar", "-cf"}, {100, 101, 255}},
        {"bsdtar gnutar", {"bsdtar", "--format=gnutar", "-cf"}, {100, 101, 255, 300}},
        {"bsdtar pax", {"bsdtar", "--format=pax", "-cf"}, {100, 101, 255, 300}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Tree t(c.names);
        std::vector<std::string> argv = c.create;
        argv.push_back(t.d.file("a.tar"));
        // Only each name's top folder is passed on the command line. tar adds what lies below it,
        // so the long names enter through their folders.
        for (const auto& f : t.files) argv.push_back(f.substr(0, f.find('/')));
        argv.push_back("link");
        argv.push_back("hard");
        ASSERT_EQ(RunTool(argv, t.d.file("src")), 0);
        // A plain extraction into out; every verdict must pass and no error code may come.
        const TarRun r = Untar(t.d.file("a.tar"), t.d.file("out"));
        EXPECT_TRUE(r.Errors.empty());
        for (const auto& [n, pass] : r.Verdicts) EXPECT_TRUE(pass) << n;
        // Each file's extracted bytes must equal its source, long names included.
        for (const auto& f : t.files) EXPECT_EQ(ReadFileBytes(t.d.file("out/" + f)), ReadFileBytes(t.d.file("src/" + f))) << f;
        EXPECT_TRUE(fs::is_symlink(t.d.file("out/link")));
        EXPECT_EQ(fs::read_symlink(t.d.file("out/link")), "plain.txt");
        EXPECT_EQ(ReadFileBytes(t.d.file("out/hard")), ReadFileBytes(t.d.file("src/plain.txt")));
        // Testing gives the same verdicts without writing.
        const TarRun test = Untar(t.d.file("a.tar"), t.d.file("out2"), true);
        // The test run walks the same members, so its count must equal the extraction's count.
        EXPECT_EQ(test.Count, r.Count);
        for (const auto& [n, pass] : test.Verdicts) EXPECT_TRUE(pass) << n;
        // out2 was never created, so Test wrote nothing.
        EXPECT_FALSE(fs::exists(t.d.file("out2")));
    }
}

// Drops trailing all-zero 512-byte blocks, both the two end blocks and any record padding, so that
// bytes can be appended right after the last member's data.
Bytes WithoutEndBlocks(Bytes tar) {
    while (tar.size() >= 512 && std::all_of(tar.end() - 512, tar.end(), [](uint8_t b) { return b == 0; }))
        tar.resize(tar.size() - 512);
    return tar;
}

// A file of holes and scattered data whose map fills GNU's extension
// blocks, ending in a hole.
void WriteSparseFile(const std::string& path) {
    // 40 chunks of 100 to 139 bytes, with letters cycling from a to z, each one starting 65536
    // bytes after the previous. The last chunk starts at 2555904, so truncating the file to
    // 6000000 bytes leaves a long hole at its end.
    FILE* f = std::fopen(path.c_str(), "wb");
    for (int i = 0; i < 40; ++i) {
        std::fseek(f, long(i) * 65536, SEEK_SET);
        const std::string chunk(100 + i, char('a' + i % 26));
        std::fwrite(chunk.data(), 1, chunk.size(), f);
    }
    std::fclose(f);
    ::truncate(path.c_str(), 6000000);
}

// Covers each GNU sparse encoding: the old GNU header with extension blocks, and the three pax
// versions. The expected bytes come from GNU tar's own extraction of the same archive. The "after"
// member checks that the walk picks up correctly past the sparse data.
TEST(UnTarPeers, SparseMembersInEveryGnuFormatExtractWithTheirHoles) {
    struct Case {
        std::string label;
        std::vector<std::string> options;
    } cases[] = {
        {"old GNU", {"--format=gnu"}},
        {"pax 0.0", {"--format=pax", "--sparse-version=0.0"}},
        {"pax 0.1", {"--format=pax", "--sparse-version=0.1"}},
        {"pax 1.0", {"--format=pax", "--sparse-version=1.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        fs::create_directories(d.file("src"));
        fs::create_directories(d.file("out"));
        fs::create_directories(d.file("gnu"));
        WriteSparseFile(d.file("src/sparse"));
        WriteFileBytes(d.file("src/after"), SampleData(900, 2));
        std::vector<std::string> argv = {"tar", "--sparse", "-cf", d.file("s.tar")};
        // The format options go in right after "tar", ahead of --sparse and -cf.
        argv.insert(argv.begin() + 1, c.options.begin(), c.options.end());
        argv.push_back("sparse");
        argv.push_back("after");
        ASSERT_EQ(RunTool(argv, d.file("src")), 0);
        ASSERT_EQ(RunTool({"tar", "-xf", d.file("s.tar")}, d.file("gnu")), 0);

        const TarRun r = Untar(d.file("s.tar"), d.file("out"));
        EXPECT_TRUE(r.Errors.empty());
        for (const auto& [n, pass] : r.Verdicts) EXPECT_TRUE(pass) << n;
        EXPECT_EQ(ReadFileBytes(d.file("out/sparse")), ReadFileBytes(d.file("gnu/sparse")));
        EXPECT_EQ(ReadFileBytes(d.file("out/after")), ReadFileBytes(d.file("src/after")));
        // The holes stay holes: far fewer blocks than the size needs.
        struct stat st {};
        ASSERT_EQ(::stat(d.file("out/sparse").c_str(), &st), 0);
        EXPECT_EQ(st.st_size, 6000000);
        // Under a million bytes of allocated blocks for a 6000000-byte file shows the holes were
        // not written out as zeros.
        EXPECT_LT(int64_t(st.st_blocks) * 512, 1000000);

        // The listing gives the expanded size, as tar -tv does.
        Listing l = ListArchive(d.file("s.tar"));
        ASSERT_NE(l.Find("sparse"), nullptr);
        // Unpacked is the expanded size, not the stored data's Size.
        EXPECT_EQ(l.Find("sparse")->Unpacked, 6000000);

        // Testing walks the holes too.
        const TarRun t = Untar(d.file("s.tar"), d.file("unused"), true);
        EXPECT_TRUE(t.Errors.empty());
        // Two members, sparse and after, both walked to their end.
        EXPECT_EQ(t.Count, 2);
        for (const auto& [n, pass] : t.Verdicts) EXPECT_TRUE(pass) << n;
    }
}

// A zero block ends the archive as peer tools read it without -i. The second archive's member is
// neither listed nor extracted, whether one zero block or a whole archive's end blocks come before
// it.
TEST(UnTarPeers, AZeroBlockEndsTheArchiveAsGnuTarAndBsdtarRead) {
    TempDir d;
    fs::create_directories(d.file("src"));
    fs::create_directories(d.file("out"));
    WriteFileBytes(d.file("src/a"), SampleData(700, 1));
    WriteFileBytes(d.file("src/b"), SampleData(900, 2));
    ASSERT_EQ(RunTool({"tar", "-cf", d.file("a.tar"), "a"}, d.file("src")), 0);
    ASSERT_EQ(RunTool({"tar", "-cf", d.file("b.tar"), "b"}, d.file("src")), 0);
    const Bytes a = ReadFileBytes(d.file("a.tar")), b = ReadFileBytes(d.file("b.tar"));
    struct Case {
        std::string label;
        Bytes bytes;
    };
    Bytes lone = WithoutEndBlocks(a);
    // One zero block takes the place of the end blocks, and the second archive follows it.
    lone.insert(lone.end(), 512, 0);
    lone.insert(lone.end(), b.begin(), b.end());
    Bytes joined = a;  // two archives one after the other, as cat makes them
    joined.insert(joined.end(), b.begin(), b.end());
    for (const Case& c : {Case{"lone zero block", lone}, Case{"concatenated archives", joined}}) {
        SCOPED_TRACE(c.label);
        WriteFileBytes(d.file("j.tar"), c.bytes);
        // Both peers must list only "a"; that is what our lister and extractor are held to.
        for (const char* peer : {"tar", "bsdtar"}) {
            ASSERT_EQ(RunToFile({peer, "-tf", d.file("j.tar")}, d.file("list")), 0);
            const Bytes listed = ReadFileBytes(d.file("list"));
            EXPECT_EQ(std::string(listed.begin(), listed.end()), "a\n") << peer;
        }
        Listing l = ListArchive(d.file("j.tar"));
        EXPECT_EQ(l.Names(), std::vector<std::string>{"a"});
        EXPECT_TRUE(l.Errors.empty());
        // A fresh output folder for each case, so out/b is judged for that case alone.
        fs::remove_all(d.file("out"));
        fs::create_directories(d.file("out"));
        const TarRun r = Untar(d.file("j.tar"), d.file("out"));
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(r.Count, 1);
        EXPECT_EQ(ReadFileBytes(d.file("out/a")), ReadFileBytes(d.file("src/a")));
        EXPECT_FALSE(fs::exists(d.file("out/b")));
    }
}

// The walker's names, one per line and in order, must equal the tar -tf output exactly. Long names
// must come out joined from GNU long-name members or taken from pax paths. Next must then end with
// End, not with an error step.
TEST(TarWalk, NamesAndSizesAsGnuTarListsThem) {
    Tree t({100, 101, 255, 300});
    {
        // A sparse file of 40 single bytes, 64 KiB apart, placed first in each archive.
        FILE* f = std::fopen(t.d.file("src/sparse").c_str(), "wb");
        for (int i = 0; i < 40; ++i) {
            std::fseek(f, long(i) * 65536, SEEK_SET);
            std::fputc('x', f);
        }
        std::fclose(f);
    }
    for (const std::string format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        std::vector<std::string> argv = {"tar", "--format=" + format, "--sparse", "-cf", t.d.file(format + ".tar"), "sparse"};
        for (const auto& f : t.files) argv.push_back(f.substr(0, f.find('/')));
        // Only the symbolic link is added here; hard is left out.
        argv.push_back("link");
        ASSERT_EQ(RunTool(argv, t.d.file("src")), 0);
        ASSERT_EQ(RunToFile({"tar", "-tf", t.d.file(format + ".tar")}, t.d.file("list")), 0);
        const Bytes raw = ReadFileBytes(t.d.file("list"));
        std::string expect(raw.begin(), raw.end());
        TFileStream32 s(t.d.file(format + ".tar"), fmOpenRead);
        TTarWalker w(s);
        TTarMember m;
        std::string got;
        TTarStep step;
        // Next fills m with each member in turn until a step other than Member comes.
        while ((step = w.Next(m)) == TTarStep::Member) {
            got += m.Name + "\n";
            if (m.Name == "sparse") {
                EXPECT_TRUE(m.Sparse);
            }
            if (m.Name == "link") {
                EXPECT_EQ(m.Type, '2');
                EXPECT_EQ(m.LinkName, "plain.txt");
            }
        }
        EXPECT_EQ(step, TTarStep::End);
        EXPECT_EQ(got, expect);
    }
}

TEST(UnTarPeers, HeaderEndingExactlyAtTheEndOfTheFileIsRead) {
    TempDir d;
    fs::create_directories(d.file("out"));
    // One header block and no data: an empty member, nothing after it.
    uint8_t h[512] = {};
    std::memcpy(h, "empty.txt", 9);
    PutTarOctal(h + 100, 8, 0644);
    PutTarOctal(h + 124, 12, 0);
    PutTarOctal(h + 136, 12, 1600000000);
    h[156] = '0';
    std::memcpy(h + 257, "ustar\0" "00", 8);
    SetTarChecksum(h);
    // Exactly 512 bytes with no end blocks. Reaching the end of the file right after a header must
    // give a member and then the end, not truncation.
    WriteFileBytes(d.file("e.tar"), Bytes(h, h + 512));
    const TarRun r = Untar(d.file("e.tar"), d.file("out"));
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(fs::exists(d.file("out/empty.txt")));
}

// ---- the escape table --------------------------------------------------

// Members built by hand, each header checksummed.
struct TarBuilder {
    Bytes b;
    // Appends one ustar member. Name and link are cut at 100 bytes and no prefix field is used;
    // the mode is 0644. The data is padded by (512 - size % 512) % 512, so 700 bytes get 324
    // zeros, while 0 or 512 bytes get none.
    TarBuilder& member(const std::string& name, char type, const std::string& data = "", const std::string& link = "",
                       int64_t mtime = 1600000000) {
        uint8_t h[512] = {};
        std::memcpy(h, name.data(), std::min<size_t>(name.size(), 100));
        PutTarOctal(h + 100, 8, 0644);
        PutTarOctal(h + 124, 12, data.size());
        PutTarOctal(h + 136, 12, uint64_t(mtime));
        h[156] = uint8_t(type);
        std::memcpy(h + 157, link.data(), std::min<size_t>(link.size(), 100));
        std::memcpy(h + 257, "ustar\0" "00", 8);
        SetTarChecksum(h);
        b.insert(b.end(), h, h + 512);
        b.insert(b.end(), data.begin(), data.end());
        b.insert(b.end(), (512 - data.size() % 512) % 512, 0);
        return *this;
    }
    // Returns a copy with the two zero end blocks added. b alone stays open-ended, so tests can
    // append to it or leave the last header at the very end of the file.
    Bytes done() {
        Bytes out = b;
        out.insert(out.end(), 1024, 0);
        return out;
    }
};

// What tar -tv shows of each member: name and size (folders end in "/").
std::map<std::string, int64_t> GnuTarListing(const std::string& tar, const std::string& scratch) {
    // Empty when tar fails. With --numeric-owner the owner is a single token, so the size is the
    // third field and the name the sixth. A repeated name keeps the last size.
    std::map<std::string, int64_t> out;
    if (RunToFile({"tar", "-tvf", tar, "--numeric-owner"}, scratch) != 0) return out;
    const Bytes raw = ReadFileBytes(scratch);
    std::istringstream lines(std::string(raw.begin(), raw.end()));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string perm, owner, size, date, time, name;
        f >> perm >> owner >> size >> date >> time >> name;
        out[name] = std::stoll(size);
    }
    return out;
}

// Listed sizes must match tar -tv, including the sparse member's expanded size, and no error may
// come. Folders count as 0 on our side, matching what tar -tv prints for them.
TEST(TarListing, TheListerShowsWhatGnuTarShows) {
    Tree t({100, 101, 255, 300});
    {
        FILE* f = std::fopen(t.d.file("src/sparse").c_str(), "wb");
        for (int i = 0; i < 40; ++i) {
            std::fseek(f, long(i) * 65536, SEEK_SET);
            std::fputc('x', f);
        }
        std::fclose(f);
    }
    for (const std::string format : {"gnu", "pax"}) {
        SCOPED_TRACE(format);
        // The sparse member comes first: what follows it must still be listed.
        std::vector<std::string> argv = {"tar", "--format=" + format, "--sparse", "-cf", t.d.file(format + ".tar"), "sparse"};
        for (const auto& f : t.files) argv.push_back(f.substr(0, f.find('/')));
        ASSERT_EQ(RunTool(argv, t.d.file("src")), 0);
        std::map<std::string, int64_t> expect = GnuTarListing(t.d.file(format + ".tar"), t.d.file("list"));
        // ShowEmptyDirs is set so that folder entries come out beside the files, as tar -tv lists
        // them.
        Listing r = ListArchive(t.d.file(format + ".tar"), [](TArcLister& l) { l.ShowEmptyDirs = true; });
        EXPECT_EQ(r.Kind, atTar);
        EXPECT_TRUE(r.Errors.empty());
        std::map<std::string, int64_t> got;
        // A folder's Unpacked value is not compared; it is replaced by 0.
        for (const auto& e : r.Entries) got[e.Name] = (e.ExternalAttr & faDirectory) ? 0 : e.Unpacked;
        EXPECT_EQ(got, expect);
    }
}

// The middle member has an empty name and must still be listed, as an empty name.
TEST(TarListing, EmptyNamesAndAHeaderAtTheVeryEnd) {
    TempDir d;
    // A member, a member with an empty name, and a last member whose
    // header ends the file.
    Bytes tar = TarBuilder().member("first", '0', "1234").member("", '0', "xy").member("last", '0', "").b;
    WriteFileBytes(d.file("t.tar"), tar);
    Listing r = ListArchive(d.file("t.tar"));
    EXPECT_EQ(r.Kind, atTar);
    EXPECT_TRUE(r.Errors.empty());
    ASSERT_EQ(r.Names(), (std::vector<std::string>{"first", "", "last"}));
    EXPECT_EQ(r.Entries[0].Unpacked, 4);
    EXPECT_EQ(r.Entries[1].Unpacked, 2);
    // One header alone is a tar as well.
    WriteFileBytes(d.file("one.tar"), TarBuilder().member("only", '0', "").b);
    Listing one = ListArchive(d.file("one.tar"));
    EXPECT_EQ(one.Kind, atTar);
    EXPECT_EQ(one.Names(), std::vector<std::string>{"only"});
}

TEST(TarListing, LabelsTimesBeforeTheEpochAndABadHeaderInTheMiddle) {
    TempDir d;
    fs::create_directories(d.file("src"));
    fs::create_directories(d.file("out"));
    WriteFileBytes(d.file("src/a"), SampleData(14, 1));
    // A volume label is listed as GNU tar lists it and never written out.
    ASSERT_EQ(RunTool({"tar", "-V", "My label", "-cf", d.file("label.tar"), "a"}, d.file("src")), 0);
    Listing label = ListArchive(d.file("label.tar"));
    EXPECT_EQ(label.Kind, atTar);
    ASSERT_EQ(label.Names(), (std::vector<std::string>{"My label", "a"}));
    EXPECT_TRUE(label.Entries[0].ExternalAttr & faVolumeID);
    EXPECT_EQ(label.Entries[1].Unpacked, 14);
    // Extracting the labelled archive must raise no error.
    const TarRun r = Untar(d.file("label.tar"), d.file("out"));
    EXPECT_TRUE(r.Errors.empty());
    // The output folder holds exactly one entry, "a"; the label is not made as a file.
    EXPECT_EQ(fs::directory_entry(d.file("out")).exists() ? std::distance(fs::directory_iterator(d.file("out")), {}) : 0, 1);

    // Times far before 1970 and past the octal field are base-256.
    ASSERT_EQ(RunTool({"tar", "--format=gnu", "--mtime=@-99999999999", "-cf", d.file("old.tar"), "a"}, d.file("src")), 0);
    ASSERT_EQ(RunTool({"tar", "--format=gnu", "--mtime=@99999999999", "-cf", d.file("late.tar"), "a"}, d.file("src")), 0);
    // 99999999999 needs more than the 11 octal digits of the mtime field, whose largest value is
    // 8589934591. GNU tar therefore writes both times in base-256, and the walker must read them
    // back exactly while the size stays 14.
    for (const auto& [file, time] : {std::pair{"old.tar", int64_t(-99999999999)}, std::pair{"late.tar", int64_t(99999999999)}}) {
        SCOPED_TRACE(file);
        TFileStream32 s(d.file(file), fmOpenRead);
        TTarWalker w(s);
        TTarMember m;
        ASSERT_EQ(w.Next(m), TTarStep::Member);
        EXPECT_EQ(m.MTime, time);
        EXPECT_EQ(m.Size, 14u);
        Listing l = ListArchive(d.file(file));
        ASSERT_EQ(l.Names(), std::vector<std::string>{"a"});
        EXPECT_EQ(l.Entries[0].Unpacked, 14);
    }

    // A header with a negative size ends the listing there, with a message;
    // what came before stays listed.
    Bytes bad = TarBuilder().member("first", '0', "1234").member("second", '0', "56").b;
    Bytes neg = TarBuilder().member("negative", '0', "").member("after", '0', "x").done();
    // Twelve 0xFF bytes read as base-256 with the sign set, which is a negative size. The checksum
    // is then computed again, so only the size is wrong.
    std::memset(neg.data() + 124, 0xFF, 12);
    SetTarChecksum(neg.data());
    // bad has no end blocks, so the bad header comes directly after "second"'s data.
    bad.insert(bad.end(), neg.begin(), neg.end());
    WriteFileBytes(d.file("bad.tar"), bad);
    Listing l = ListArchive(d.file("bad.tar"));
    // Only the members before the bad header are listed; "after" is never reached.
    EXPECT_EQ(l.Names(), (std::vector<std::string>{"first", "second"}));
    EXPECT_TRUE(Has(l.Errors, msg::BadFileHeader));
}

TEST(TarListing, AnArchiveOfOnlyAVolumeLabelIsATar) {
    TempDir d;
    // An empty file list from /dev/null leaves the label as the only member.
    ASSERT_EQ(RunTool({"tar", "-V", "Backup 1", "-cf", d.file("label.tar"), "-T", "/dev/null"}, d.path()), 0);
    Listing l = ListArchive(d.file("label.tar"));
    EXPECT_EQ(l.Kind, atTar);
    EXPECT_TRUE(l.Errors.empty());
    ASSERT_EQ(l.Names(), std::vector<std::string>{"Backup 1"});
    EXPECT_TRUE(l.Entries[0].ExternalAttr & faVolumeID);
}

TEST(TarHeaders, SizeFieldsReadAsGnuTarReadsThem) {
    // The first member's size field as stored, and the size GNU tar, bsdtar
    // and Python take from it: the digits end at the first zero byte.
    struct Case {
        std::string field;
        int64_t size;
    } cases[] = {
        {std::string(9, '\0') + "16" + std::string(1, '\0'), 0},
        {"00000000016" + std::string(1, '\0'), 14},
        {"        16 " + std::string(1, '\0'), 14},
        {"16" + std::string(10, '\0'), 14},
    };
    TempDir d;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.field));
        // The data written matches the expected size. After the field is replaced, the next header
        // therefore sits where every reader expects it. Octal 16 is 14; the first case ends its
        // digits at the leading zero byte, so its size is 0.
        Bytes tar = TarBuilder().member("first", '0', std::string(size_t(c.size), 'a')).member("after", '0', "xy").done();
        // Only the first header's size field at offset 124 is replaced, and that header's checksum
        // is computed again.
        std::memcpy(tar.data() + 124, c.field.data(), 12);
        SetTarChecksum(tar.data());
        WriteFileBytes(d.file("t.tar"), tar);
        const std::map<std::string, int64_t> gnu = GnuTarListing(d.file("t.tar"), d.file("gnu.txt"));
        // GNU tar must read each field as the case says, before our lister and extractor are held
        // to the same sizes.
        EXPECT_EQ(gnu, (std::map<std::string, int64_t>{{"first", c.size}, {"after", 2}}));
        Listing l = ListArchive(d.file("t.tar"));
        EXPECT_TRUE(l.Errors.empty());
        ASSERT_EQ(l.Names(), (std::vector<std::string>{"first", "after"}));
        EXPECT_EQ(l.Entries[0].Unpacked, c.size);
        EXPECT_EQ(l.Entries[1].Unpacked, 2);
        fs::remove_all(d.file("out"));
        fs::create_directories(d.file("out"));
        const TarRun r = Untar(d.file("t.tar"), d.file("out"));
        // Both members must be extracted, and after's bytes must land where its header says.
        EXPECT_EQ(r.Count, 2);
        EXPECT_EQ(ReadFileBytes(d.file("out/after")), (Bytes{'x', 'y'}));
    }
}

TEST(UnTarEscapes, NothingLandsOutsideTheTargetFolder) {
    struct Case {
        std::string label;
        Bytes tar;
        std::string inside;  // a file that must exist inside afterwards ("" none)
    };
    // In the "absolute name" case the leading "/" is taken off, so the member lands as abs/x
    // inside the target. In the link-to-"." chain, s/s/s resolves back to the target, so
    // ../../../up would point outside it.
    const std::vector<Case> cases = {
        {"dot-dot name", TarBuilder().member("../x", '0', "evil").member("ok.txt", '0', "fine").done(), "ok.txt"},
        {"absolute name", TarBuilder().member("/abs/x", '0', "rooted").done(), "abs/x"},
        {"symlink out then a member through it",
         TarBuilder().member("out", '2', "", "../..").member("out/x", '0', "evil").member("ok.txt", '0', "ok").done(),
         "ok.txt"},
        {"absolute symlink then through it",
         TarBuilder().member("etc", '2', "", "/etc").member("etc/evil", '0', "evil").done(), ""},
        {"hard link to /etc/passwd", TarBuilder().member("pw", '1', "", "/etc/passwd").done(), ""},
        {"hard link to an outside name",
         TarBuilder().member("pw", '1', "", "../../../../etc/passwd").member("ok.txt", '0', "ok").done(), "ok.txt"},
        {"link chain through a link to the folder itself",
         TarBuilder().member("s", '2', "", ".").member("s/s/s/t", '2', "", "../../../up").member("s/s/s/u", '0', "x").done(),
         ""},
        {"symlink inside is made",
         TarBuilder().member("d/real.txt", '0', "data").member("d/l", '2', "", "real.txt").done(), "d/real.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        const std::string box = d.file("box"), target = box + "/target";
        fs::create_directories(target);
        WriteFileBytes(d.file("a.tar"), c.tar);
        Untar(d.file("a.tar"), target);
        // The box must hold only the target, and d only the box and the archive. Anything written
        // past target would show up in one of the two.
        for (const auto& e : fs::directory_iterator(box)) EXPECT_EQ(e.path(), fs::path(target));
        for (const auto& e : fs::directory_iterator(d.path()))
            EXPECT_TRUE(e.path() == fs::path(box) || e.path() == fs::path(d.file("a.tar"))) << e.path();
        // Every link made points inside.
        for (const auto& e : fs::recursive_directory_iterator(target)) {
            if (!e.is_symlink()) continue;
            // The link is resolved against its own folder. weakly_canonical resolves the part of
            // the path that exists, so a link to a name that is missing but inside the target
            // still compares as inside.
            const fs::path resolved = fs::weakly_canonical(e.path().parent_path() / fs::read_symlink(e.path()));
            // The resolved path must begin with the canonical target path.
            EXPECT_EQ(resolved.string().rfind(fs::canonical(target).string(), 0), 0u) << e.path();
        }
        if (!c.inside.empty()) {
            EXPECT_TRUE(fs::exists(target + "/" + c.inside));
        }
    }
    // The inside symlink is really made.
    TempDir d;
    fs::create_directories(d.file("t"));
    // The loop only proves that every link made points inside; this run proves the inside link is
    // made at all.
    WriteFileBytes(d.file("a.tar"), TarBuilder().member("d/real.txt", '0', "data").member("d/l", '2', "", "real.txt").done());
    Untar(d.file("a.tar"), d.file("t"));
    EXPECT_TRUE(fs::is_symlink(d.file("t/d/l")));
}

// A folder of the output replaced between two members of one extraction
// (from OnBegin, right before the second member's file is opened): what the
// extraction writes after that stays inside the target folder.
TEST(UnTarEscapes, FolderSwappedForALinkBetweenMembersLeadsNowhere) {
    // Two ways to replace out/d: renamed away, so the folder still exists elsewhere inside, or
    // removed. In both, a symlink to outside then takes its name.
    for (const bool keepInside : {false, true}) {
        SCOPED_TRACE(keepInside ? "renamed inside, link planted" : "removed, link planted");
        TempDir d;
        WriteFileBytes(d.file("swap.tar"), TarBuilder()
                                               .member("d/a.txt", '0', "data")
                                               .member("d/b.txt", '0', "data")
                                               .member("d/sub/c.txt", '0', "data")
                                               .member("e.txt", '0', "data")
                                               .done());
        fs::create_directories(d.file("out"));
        fs::create_directories(d.file("outside"));
        TarRun r = Untar(d.file("swap.tar"), d.file("out"), false, [&](TUnTar& u) {
            // Acts only when called with number 2. It then plants the link before that member's
            // file is opened, as the comment above states.
            u.OnBegin = [&, keepInside](const std::string&, int number, bool&) {
                if (number != 2) return;
                if (keepInside) fs::rename(d.file("out/d"), d.file("out/moved"));
                else fs::remove_all(d.file("out/d"));
                fs::create_directory_symlink(d.file("outside"), d.file("out/d"));
            };
        });
        // outside must stay empty in both cases, and the top-level e.txt, which comes later, must
        // still be extracted.
        EXPECT_TRUE(fs::is_empty(d.file("outside")));
        EXPECT_TRUE(fs::exists(d.file("out/e.txt")));
        if (keepInside) {
            // The handle kept on the folder goes with it.
            EXPECT_TRUE(fs::exists(d.file("out/moved/b.txt")));
            EXPECT_TRUE(fs::exists(d.file("out/moved/sub/c.txt")));
        } else {
            // Without the folder kept, the member is reported with InvalidFileName instead of
            // being written through the link.
            EXPECT_TRUE(Has(r.Errors, msg::InvalidFileName));
        }
    }
}

// Tar keeps whole seconds: an odd one must not be rounded to the two-second
// form other formats store.
TEST(TarDates, ExtractedFilesGetTheMemberTimeToTheSecond) {
    TempDir d;
    // 1600000001 is odd, so any rounding to two seconds would show in the extracted file's time.
    WriteFileBytes(d.file("t.tar"), TarBuilder().member("odd.txt", '0', "x", "", 1600000001).done());
    fs::create_directories(d.file("out"));
    const TarRun r = Untar(d.file("t.tar"), d.file("out"));
    ASSERT_EQ(r.Count, 1);
    struct stat st {};
    ASSERT_EQ(::stat(d.file("out/odd.txt").c_str(), &st), 0);
    // st_mtime must equal the header's mtime exactly.
    EXPECT_EQ(st.st_mtime, 1600000001);
}

// ---- crafted input -------------------------------------------------------

TEST(UnTarCrafted, DamagedArchivesGiveErrorsNotCrashes) {
    TarBuilder ok;
    ok.member("first.txt", '0', std::string(700, 'a'));
    const Bytes good = ok.done();
    Bytes badSum = good;
    // Flips one bit in the name without computing the checksum again, so the stored sum no longer
    // holds.
    badSum[10] ^= 1;
    Bytes lyingSize = TarBuilder().member("big", '0', "abc").done();
    // Claims 1<<33 bytes of data where three follow, which reaches past the end of the file.
    PutTarOctal(lyingSize.data() + 124, 12, 1ull << 33);
    SetTarChecksum(lyingSize.data());
    Bytes hugeLong = TarBuilder().member("././@LongLink", 'L', "").member("x", '0', "d").done();
    // The long-name member claims a gigabyte of name, far more than the file holds.
    PutTarOctal(hugeLong.data() + 124, 12, 1ull << 30);
    SetTarChecksum(hugeLong.data());
    // The record claims 99999 bytes, but the whole pax data is 13.
    const Bytes badPax = TarBuilder().member("pax", 'x', "99999 path=x\n").member("y", '0', "d").done();
    // A record of exactly 16 bytes, its own length digits included, so member y is extracted under
    // the name "renamed".
    const Bytes paxPath = TarBuilder().member("pax", 'x', "16 path=renamed\n").member("y", '0', "data").done();
    Bytes base256 = TarBuilder().member("b256", '0', "four").done();
    // Base-256: the top bit of the first byte is set and the value sits in the remaining bytes,
    // most significant first. Here the value is 4, matching the data "four".
    std::memset(base256.data() + 124, 0, 12);
    base256[124] = 0x80;
    base256[135] = 4;
    SetTarChecksum(base256.data());
    Bytes negative = base256;
    // A first byte of 0xFF makes the same field negative.
    negative[124] = 0xFF;
    SetTarChecksum(negative.data());
    struct Case {
        std::string label;
        Bytes bytes;
        bool error;
        std::string present;  // extracted whole
    };
    const std::vector<Case> cases = {
        {"truncated header", Bytes(good.begin(), good.begin() + 300), true, ""},
        {"truncated data", Bytes(good.begin(), good.begin() + 800), true, ""},
        {"bad checksum", badSum, true, ""},
        {"size past the end", lyingSize, true, ""},
        {"long name of a gigabyte", hugeLong, true, ""},
        {"broken pax record", badPax, true, ""},
        {"pax path", paxPath, false, "renamed"},
        {"base-256 size", base256, false, "b256"},
        {"negative base-256 size", negative, true, ""},
        {"member after good data then garbage", [&] {
             // The good member with its end blocks dropped, followed by a block of 'G'. That gives
             // an error, yet first.txt is extracted whole before it.
             Bytes g = WithoutEndBlocks(good);
             g.insert(g.end(), 512, 'G');
             return g;
         }(), true, "first.txt"},
        {"empty file", {}, false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        TempDir d;
        fs::create_directories(d.file("out"));
        WriteFileBytes(d.file("a.tar"), c.bytes);
        // Test and extract must agree on failing. A failure is any error code or any failed
        // verdict.
        for (bool test : {true, false}) {
            const TarRun r = Untar(d.file("a.tar"), d.file("out"), test);
            bool failed = !r.Errors.empty();
            for (const auto& [n, pass] : r.Verdicts) failed |= !pass;
            EXPECT_EQ(failed, c.error) << (test ? "test" : "extract");
        }
        if (!c.present.empty()) {
            EXPECT_TRUE(fs::exists(d.file("out/" + c.present)));
        }
    }
}

// ---- writing ---------------------------------------------------------------

template <class F>
int MakeTar(const std::string& archive, const std::vector<std::string>& spec, F configure,
            std::vector<int>* errors = nullptr) {
    // configure runs first, before the archive name and the file list are set.
    TTar t;
    configure(t);
    t.SetArchiveFile(archive);
    t.FileSpec = spec;
    t.DeleteOptions = doFinal;
    // When errors is given, this OnError replaces any hook that configure set. The refusal test
    // therefore passes no errors vector, so its own hook stays in place.
    if (errors)
        t.OnError = [errors](const std::string&, const std::string&, const std::string&, int c) { errors->push_back(c); };
    return t.Compress();
}

TEST(TarWriter, GnuTarAndBsdtarReadOurOutput) {
    Tree t({100, 101, 255, 300});
    std::vector<int> errors;
    const int n = MakeTar(t.d.file("ours.tar"), {t.d.file("src/*")}, [](TTar&) {}, &errors);
    // The 300-byte name cannot be stored in ustar: refused, never cut.
    EXPECT_EQ(errors, std::vector<int>{msg::InvalidFileName});
    // Tree holds five files, four long names and plain.txt. The 300-byte one is refused, and link
    // and hard are added: 6 members.
    EXPECT_EQ(n, int(t.files.size()) - 1 + 2);  // link and hard come along as files
    const Bytes tar = ReadFileBytes(t.d.file("ours.tar"));
    // Padded to whole 10240-byte records, ending in at least two zero blocks.
    EXPECT_EQ(tar.size() % 10240, 0u);
    EXPECT_TRUE(std::all_of(tar.end() - 1024, tar.end(), [](uint8_t b) { return b == 0; }));
    for (const std::string tool : {"tar", "bsdtar"}) {
        SCOPED_TRACE(tool);
        const std::string out = t.d.file("x" + tool);
        fs::create_directories(out);
        ASSERT_EQ(RunTool({tool, "-xf", t.d.file("ours.tar")}, out), 0);
        // Every file but plain.txt, which is last. The name past 255 bytes is the refused one, so
        // it must be absent.
        for (size_t i = 0; i + 1 < t.files.size(); ++i) {
            const std::string& f = t.files[i];
            if (f.size() > 255) {
                EXPECT_FALSE(fs::exists(out + "/" + f));
                continue;
            }
            EXPECT_EQ(ReadFileBytes(out + "/" + f), ReadFileBytes(t.d.file("src/" + f))) << f;
        }
        struct stat st {};
        ASSERT_EQ(::stat((out + "/plain.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0750u);  // the file's own permission bits
        struct stat src {};
        ::stat(t.d.file("src/plain.txt").c_str(), &src);
        // The modification time is kept to the second.
        EXPECT_EQ(st.st_mtime, src.st_mtime);
    }
    // Our reader gives the same back.
    const TarRun r = Untar(t.d.file("ours.tar"), t.d.file("back"));
    EXPECT_TRUE(r.Errors.empty());
    // Our own extractor must read back what the writer stored.
    EXPECT_EQ(ReadFileBytes(t.d.file("back/plain.txt")), ReadFileBytes(t.d.file("src/plain.txt")));
}

// A name the header cannot hold is refused with the limit it passes: a
// plain name past the 100-byte name field is not "longer than 255".
TEST(TarWriter, ARefusedNameSaysTheLimitItPasses) {
    struct Case {
        std::string name;
        std::string said;
    } cases[] = {
        {std::string(101, 'n'), "Name longer than 100 bytes"},
        {"sub/" + std::string(101, 'n'), "Name after its folders longer than 100 bytes"},
        {std::string(160, 'p') + "/" + std::string(20, 'n'), "Folders of the name longer than 155 bytes"},
        {std::string(200, 'p') + "/" + std::string(80, 'n'), "Name longer than 256 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said);
        TempDir d;
        const std::string file = d.file("src/" + c.name);
        fs::create_directories(fs::path(file).parent_path());
        WriteFileText(file, "x");
        std::vector<std::string> said;
        // Each tree holds only the refused file, so nothing is added and exactly one message names
        // the limit.
        const int n = MakeTar(d.file("t.tar"), {d.file("src/*")}, [&](TTar& t) {
            // Code, stored name and extended message are joined, so each case checks all three.
            t.OnError = [&](const std::string& name, const std::string& extended, const std::string&, int code) {
                said.push_back(std::to_string(code) + " " + name + ": " + extended);
            };
        });
        EXPECT_EQ(n, 0);
        EXPECT_EQ(said, std::vector<std::string>{std::to_string(msg::InvalidFileName) + " " + c.name + ": " + c.said});
    }
}

// Names are stored as typed (UTF-8), as GNU tar stores them, also with
// TranslateOemChar set as TelvoZip sets it: GNU tar, bsdtar and our reader
// all give them back as typed.
TEST(TarWriter, NamesBeyondAsciiAreStoredAsTypedForEveryReader) {
    // The same name set must come from the raw header bytes, from both peers' listings and
    // extractions, from our lister and from our extraction, with TranslateOemChar both on and off.
    const std::vector<std::string>& names = TypedNames();
    const std::set<std::string> typed(names.begin(), names.end());
    for (const bool translate : {true, false}) {
        SCOPED_TRACE(translate ? "TranslateOemChar" : "no TranslateOemChar");
        TempDir d;
        WriteNamedFiles(d.file("src"), names);
        std::vector<int> errors;
        ASSERT_EQ(MakeTar(d.file("n.tar"), {d.file("src/*")}, [&](TTar& t) { t.TranslateOemChar = translate; }, &errors),
                  int(names.size()));
        EXPECT_TRUE(errors.empty());
        // The header bytes are the typed ones.
        TFileStream32 s(d.file("n.tar"), fmOpenRead);
        TTarWalker walk(s);
        TTarMember m;
        std::set<std::string> stored;
        while (walk.Next(m) == TTarStep::Member) stored.insert(m.Name);
        EXPECT_EQ(stored, typed);
        for (const std::string tool : {"tar", "bsdtar"}) {
            SCOPED_TRACE(tool);
            // A peer tool that is not installed is skipped, not failed.
            if (!HaveTool(tool)) continue;
            const std::vector<std::string> listed = PeerLines({tool, "-tf", d.file("n.tar")});
            EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), typed);
            const std::string out = d.file("x" + tool);
            fs::create_directories(out);
            // A UTF-8 locale, so the peer tools write the names unchanged.
            ASSERT_EQ(RunTool({"env", "LC_ALL=C.UTF-8", tool, "-xf", d.file("n.tar")}, out), 0);
            EXPECT_EQ(test::Tree(out), test::Tree(d.file("src")));
        }
        const std::vector<std::string> listed = ListArchive(d.file("n.tar")).Names();
        EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()), typed);
        const TarRun r = Untar(d.file("n.tar"), d.file("ours"), false, [&](TUnTar& u) { u.TranslateOemChar = translate; });
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(test::Tree(d.file("ours")), test::Tree(d.file("src")));
    }
}

TEST(TarWriter, PaddingAndFolders) {
    TempDir d;
    fs::create_directories(d.file("src/empty"));
    WriteFileBytes(d.file("src/f512"), SampleData(512, 1));
    WriteFileBytes(d.file("src/f513"), SampleData(513, 2));
    // Three members: the folder empty/, kept by StoreEmptySubDirs, and the two files.
    ASSERT_EQ(MakeTar(d.file("p.tar"), {d.file("src/*")}, [](TTar& t) { t.StoreEmptySubDirs = true; }), 3);
    ASSERT_EQ(RunToFile({"tar", "-tvf", d.file("p.tar")}, d.file("list")), 0);
    const Bytes list = ReadFileBytes(d.file("list"));
    const std::string text(list.begin(), list.end());
    EXPECT_NE(text.find("empty/"), std::string::npos);
    const Bytes tar = ReadFileBytes(d.file("p.tar"));
    EXPECT_EQ(tar.size() % 10240, 0u);
    // The walk sees 512 bytes of data take one block and 513 two.
    TMemoryStream32 m;
    m.Write(tar.data(), int(tar.size()));
    m.SetPosition(0);
    TTarWalker w(m);
    TTarMember e;
    std::map<std::string, int64_t> span;
    while (w.Next(e) == TTarStep::Member) span[e.Name] = w.Position() - e.DataPos;
    EXPECT_EQ(span["f512"], 512);
    EXPECT_EQ(span["f513"], 1024);
    EXPECT_EQ(span["empty/"], 0);
    const TarRun r = Untar(d.file("p.tar"), d.file("out"));
    EXPECT_TRUE(fs::is_directory(d.file("out/empty")));
}

TEST(TarWriter, AddingKeepsOldMembersAndDeletingRemovesThem) {
    TempDir d;
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/a"), SampleData(1000, 1));
    WriteFileBytes(d.file("src/b"), SampleData(2000, 2));
    // Start from a GNU tar archive with a long-named member.
    const std::string longName(150, 'n');
    WriteFileBytes(d.file("src/" + longName), SampleData(300, 3));
    // In the gnu format a 150-byte name needs GNU's long-name member.
    ASSERT_EQ(RunTool({"tar", "--format=gnu", "-cf", d.file("a.tar"), "a", longName}, d.file("src")), 0);
    // Adds b to the existing archive. a and the long name must stay, in their order, with b last.
    ASSERT_EQ(MakeTar(d.file("a.tar"), {d.file("src/b")}, [](TTar&) {}), 1);
    ASSERT_EQ(RunToFile({"tar", "-tf", d.file("a.tar")}, d.file("list")), 0);
    Bytes l = ReadFileBytes(d.file("list"));
    EXPECT_EQ(std::string(l.begin(), l.end()), "a\n" + longName + "\nb\n");
    // Deleting names the member as stored, "a", and returns 1 for the one member removed.
    ASSERT_EQ(MakeTar(d.file("a.tar"), {"a"}, [](TTar& t) { t.Switch = swDelete; }), 1);
    ASSERT_EQ(RunToFile({"tar", "-tf", d.file("a.tar")}, d.file("list")), 0);
    l = ReadFileBytes(d.file("list"));
    EXPECT_EQ(std::string(l.begin(), l.end()), longName + "\nb\n");
    // Rewriting after the delete still gives whole 10240-byte records.
    EXPECT_EQ(ReadFileBytes(d.file("a.tar")).size() % 10240, 0u);
}

TEST(TarWriter, AddingToAnArchiveWithSparseMembersKeepsThemWhole) {
    // For the old GNU form and each pax sparse version: after b is added, GNU tar must still
    // extract the sparse member byte for byte. Its headers, map and data were thus carried over
    // whole.
    for (const std::string version : {"gnu", "0.0", "0.1", "1.0"}) {
        SCOPED_TRACE(version);
        TempDir d;
        fs::create_directories(d.file("src"));
        fs::create_directories(d.file("gnu"));
        WriteSparseFile(d.file("src/sparse"));
        WriteFileBytes(d.file("src/b"), SampleData(2000, 2));
        std::vector<std::string> argv = {"tar", "--sparse", "-cf", d.file("a.tar"), "sparse"};
        if (version == "gnu") argv.insert(argv.begin() + 1, "--format=gnu");
        else argv.insert(argv.begin() + 1, {"--format=pax", "--sparse-version=" + version});
        ASSERT_EQ(RunTool(argv, d.file("src")), 0);
        ASSERT_EQ(MakeTar(d.file("a.tar"), {d.file("src/b")}, [](TTar&) {}), 1);
        ASSERT_EQ(RunTool({"tar", "-xf", d.file("a.tar")}, d.file("gnu")), 0);
        EXPECT_EQ(ReadFileBytes(d.file("gnu/sparse")), ReadFileBytes(d.file("src/sparse")));
        EXPECT_EQ(ReadFileBytes(d.file("gnu/b")), ReadFileBytes(d.file("src/b")));
    }
}

TEST(TarWriter, TarGzipLeavesTheTarAndItsGzipAndTouchesNothingWhenNamed) {
    TempDir d;
    fs::create_directories(d.file("src"));
    WriteFileBytes(d.file("src/a"), SampleData(30000, 1));
    WriteFileText(d.file("backup.tar"), "an older file of that name");
    TTar t;
    t.SetCompressMethod(cmTarGzip);
    t.SetArchiveFile(d.file("backup.tar.gz"));
    // Naming a .tar.gz with this method sets the gzip type. While the archive is being named,
    // ArchiveFile points at the inner .tar, and the older file of that name must not be touched.
    EXPECT_EQ(t.ArcType, atTarGZip);
    EXPECT_EQ(t.ArchiveFile, d.file("backup.tar"));
    // 26 is the length of the text written to that file above.
    EXPECT_EQ(ReadFileBytes(d.file("backup.tar")).size(), 26u);  // untouched by naming
    t.FileSpec = {d.file("src/a")};
    EXPECT_EQ(t.Compress(), 1);
    // After Compress the name is the .gz again. gzip -t checks the stream, tar -xzf the contents,
    // and tar -tf that the plain tar is left beside it.
    EXPECT_EQ(t.ArchiveFile, d.file("backup.tar.gz"));
    ASSERT_EQ(RunTool({"gzip", "-t", d.file("backup.tar.gz")}), 0);
    fs::create_directories(d.file("x"));
    ASSERT_EQ(RunTool({"tar", "-xzf", d.file("backup.tar.gz")}, d.file("x")), 0);
    EXPECT_EQ(ReadFileBytes(d.file("x/a")), ReadFileBytes(d.file("src/a")));
    ASSERT_EQ(RunTool({"tar", "-tf", d.file("backup.tar")}), 0);
}

TEST(TarWriter, InMemoryOutputIsByteIdenticalToTempFileOutput) {
    Tree t({101});
    ASSERT_GT(MakeTar(t.d.file("file.tar"), {t.d.file("src/*")}, [](TTar&) {}), 0);
    // cmInMemory must give the same bytes as the default path through a temporary file, here for a
    // tree with a long name and both links.
    ASSERT_GT(MakeTar(t.d.file("mem.tar"), {t.d.file("src/*")}, [](TTar& w) { w.CompressionMethod = cmInMemory; }), 0);
    EXPECT_EQ(ReadFileBytes(t.d.file("file.tar")), ReadFileBytes(t.d.file("mem.tar")));
}

// Bytes that a reader gets up to a point; a read past it fails with what
// the test throws, as a stream under a cancelled job or on a failing disk.
template <class E>
class TBreakingStream : public TStream32 {
public:
    // served holds the bytes a reader gets. size is what GetSize reports, and when it is larger
    // than served a walker believes more data is there.
    TBreakingStream(Bytes served, int64_t size) : FServed(std::move(served)), FSize(size) {}
    // Any read that starts at or past the end of the served bytes throws E. A read that starts
    // inside gets the rest of them, fewer than count if need be.
    int Read(void* buffer, int count) override {
        if (FPos >= int64_t(FServed.size())) throw E();
        const int n = int(std::min<int64_t>(count, int64_t(FServed.size()) - FPos));
        std::memcpy(buffer, FServed.data() + FPos, size_t(n));
        FPos += n;
        return n;
    }
    // Writes are ignored and report zero bytes.
    int Write(const void*, int) override { return 0; }
    int64_t Seek(int64_t offset, TSeekOrigin origin) override {
        // soEnd counts from the reported size, not from the served bytes. No bound is kept on
        // FPos, so a later read past served throws.
        FPos = origin == soBeginning ? offset : origin == soCurrent ? FPos + offset : FSize + offset;
        return FPos;
    }
    int64_t GetSize() override { return FSize; }

private:
    Bytes FServed;
    int64_t FSize;
    int64_t FPos = 0;
};

struct ReadFailure : std::runtime_error {
    ReadFailure() : std::runtime_error("read failed") {}
};
// Cancelled does not derive from std::exception, so a handler for std::exception does not catch
// it.
struct Cancelled {};

// A failed read ends the tar and compress walks like a cut file; a cancel
// is no failure of the file and is never turned into one.
TEST(TarGzipWalks, AFailedReadEndsTheWalkAndACancelTravelsOn) {
    const Bytes compress = {0x1F, 0x9D, 0x90};  // the header, then data that cannot be read
    {
        // Nothing is served, so the first header read fails. Next must then return a step other
        // than Member, and must not throw.
        TBreakingStream<ReadFailure> s({}, 2048);
        TTarWalker w(s);
        TTarMember m;
        EXPECT_NE(w.Next(m), TTarStep::Member);
        TBreakingStream<ReadFailure> z(compress, 4096);
        TGzListing l;
        // The compress header is read, and then the failing data read must end the listing without
        // an exception.
        EXPECT_NO_THROW(ReadGzipListing(z, "x.Z", l));
    }
    // A cancel thrown by the stream must reach the caller from the tar walk and from the compress
    // listing, whether it comes on the first read or after the header.
    TBreakingStream<Cancelled> s({}, 2048);
    TTarWalker w(s);
    TTarMember m;
    EXPECT_THROW(w.Next(m), Cancelled);
    for (const size_t served : {size_t(0), compress.size()}) {
        SCOPED_TRACE(served);
        TBreakingStream<Cancelled> z(Bytes(compress.begin(), compress.begin() + long(served)), 4096);
        TGzListing l;
        EXPECT_THROW(ReadGzipListing(z, "x.Z", l), Cancelled);
    }
}

TEST(TarHeaders, NumbersPastTheOctalFieldGoInBase256) {
    struct Case {
        uint64_t value;
        bool base256;
    } cases[] = {{0, false}, {511, false}, {(1ull << 33) - 1, false}, {1ull << 33, true}, {(1ull << 40) + 5, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        uint8_t f[12];
        PutTarNumber(f, 12, c.value);
        EXPECT_EQ((f[0] & 0x80) != 0, c.base256);
        int64_t back = -1;
        // The default allowNegative is false, which these unsigned values never need.
        ASSERT_TRUE(ParseTarNumber(f, 12, back));
        EXPECT_EQ(uint64_t(back), c.value);
    }
    // Times before 1970 go in negative base-256, as GNU tar writes them.
    for (const int64_t t : {int64_t(-1), int64_t(-301665600), int64_t(1) << 40, int64_t(1600000001)}) {
        SCOPED_TRACE(t);
        uint8_t f[12];
        PutTarTime(f, 12, t);
        EXPECT_EQ(f[0] == 0xFF, t < 0);
        int64_t back = 0;
        // allowNegative is true because times may be negative.
        ASSERT_TRUE(ParseTarNumber(f, 12, back, true));
        EXPECT_EQ(back, t);
    }
    // Splitting into prefix and name: never cut, refused when impossible,
    // saying the limit the path passes.
    struct Split {
        std::string path;
        bool ok;
        std::string refusal = {};
    } splits[] = {{std::string(100, 'a'), true},
                  {std::string(101, 'a'), false, "Name longer than 100 bytes"},
                  {std::string(100, 'd') + "/", false, "Name longer than 100 bytes"},
                  {std::string(155, 'p') + "/" + std::string(99, 'n'), true},
                  {std::string(155, 'p') + "/" + std::string(100, 'n'), true},
                  {std::string(155, 'p') + "/" + std::string(99, 'd') + "/", true},
                  {std::string(155, 'p') + "/" + std::string(101, 'n'), false, "Name longer than 256 bytes"},
                  {std::string(156, 'p') + "/" + std::string(99, 'n'), false, "Folders of the name longer than 155 bytes"},
                  {std::string(10, 'p') + "/" + std::string(101, 'n'), false,
                   "Name after its folders longer than 100 bytes"}};
    // 155 + "/" + 100 = 256 bytes still splits, with the name field full. 155 + "/" + 101 is
    // refused as over 256 although its prefix fits. 156 + "/" + 99 is 256 bytes, but its prefix
    // passes 155. 100 "d" + "/" has only a final "/", so it counts as a name over 100 bytes.
    for (const auto& c : splits) {
        std::string prefix, name;
        EXPECT_EQ(SplitTarName(c.path, prefix, name), c.ok) << c.path.size();
        if (c.ok) {
            // A successful split joined with "/" gives the path back, so nothing was cut.
            EXPECT_EQ(prefix.empty() ? name : prefix + "/" + name, c.path);
        } else {
            EXPECT_EQ(TarNameRefusal(c.path), c.refusal) << c.path.size();
        }
    }
}

// Times before 1970 are kept, as GNU tar keeps them: our members read back
// in GNU tar's listing, its extraction and ours, also after the archive was
// written again, and ours reads GNU tar's own (base-256 and pax).
TEST(TarDates, FilesDatedBefore1970KeepTheirTime) {
    // UTC, so tar --full-time prints the times as the cases list them.
    ZoneScope zone("UTC");
    const struct {
        const char* name;
        int64_t utc;
        const char* listed;  // by tar --full-time
    } cases[] = {{"sixties.txt", -301665600, "1960-06-10 12:00:00"},
                 {"eve.txt", -1, "1969-12-31 23:59:59"},
                 {"thirties.txt", -1262304000, "1930-01-01 00:00:00"}};
    TempDir d;
    fs::create_directories(d.file("src"));
    fs::create_directories(d.file("more"));
    for (const auto& c : cases) {
        WriteFileBytes(d.file("src/" + std::string(c.name)), SampleData(100, 1));
        // Access and modification times are both set to the case time.
        struct timespec ts[2] = {{time_t(c.utc), 0}, {time_t(c.utc), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, d.file("src/" + std::string(c.name)).c_str(), ts, 0), 0);
    }
    WriteFileBytes(d.file("more/new.txt"), SampleData(10, 2));
    ASSERT_EQ(MakeTar(d.file("ours.tar"), {d.file("src/*")}, [](TTar&) {}), 3);
    std::filesystem::copy_file(d.file("ours.tar"), d.file("again.tar"));
    // again.tar is ours written a second time by adding new.txt, so the old members pass through
    // the writer's copying.
    ASSERT_EQ(MakeTar(d.file("again.tar"), {d.file("more/new.txt")}, [](TTar&) {}), 1);
    // GNU tar's own archives in gnu and pax format. They are made from ".", so their names start
    // with "./".
    ASSERT_EQ(RunTool({"tar", "--format=gnu", "-cf", d.file("gnu.tar"), "."}, d.file("src")), 0);
    ASSERT_EQ(RunTool({"tar", "--format=pax", "-cf", d.file("pax.tar"), "."}, d.file("src")), 0);
    const auto mtimeOf = [](const std::string& path) {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtime) : int64_t(0);
    };
    for (const char* tar : {"ours.tar", "again.tar", "gnu.tar", "pax.tar"}) {
        SCOPED_TRACE(tar);
        const std::string archive = d.file(tar);
        // The peer checks run only on our own archives, ours and again: GNU tar's listing and its
        // extraction must each give every time.
        if (tar[0] != 'g' && tar[0] != 'p') {
            ASSERT_EQ(RunToFile({"env", "TZ=UTC", "tar", "--full-time", "-tvf", archive}, d.file("listed.txt")), 0);
            const Bytes listed = ReadFileBytes(d.file("listed.txt"));
            const std::string text(listed.begin(), listed.end());
            for (const auto& c : cases)
                EXPECT_NE(text.find(std::string(c.listed) + " " + c.name), std::string::npos) << c.name << "\n" << text;
            const std::string gnuOut = d.file(std::string("gnu-") + tar);
            fs::create_directories(gnuOut);
            ASSERT_EQ(RunTool({"tar", "-xf", archive}, gnuOut), 0);
            for (const auto& c : cases) EXPECT_EQ(mtimeOf(gnuOut + "/" + c.name), c.utc) << c.name;
        }
        const Listing l = ListArchive(archive);
        for (const auto& c : cases) {
            // Members of GNU tar's archives are stored under "./".
            const std::string name = tar[0] == 'g' || tar[0] == 'p' ? std::string("./") + c.name : c.name;
            const Listed* e = l.Find(name);
            ASSERT_NE(e, nullptr) << name;
            // The lister's date, converted back, must be the exact Unix time.
            EXPECT_EQ(DateTimeToUnixTime(e->Date), c.utc) << name;
        }
        const std::string out = d.file(std::string("ours-") + tar);
        fs::create_directories(out);
        EXPECT_TRUE(Untar(archive, out).Errors.empty());
        // Our extraction must give each file the case time to the second.
        for (const auto& c : cases) EXPECT_EQ(mtimeOf(out + "/" + c.name), c.utc) << c.name;
    }
}

TEST(TarDates, MemberTimesFollowTheZoneRulesAcrossSummerTime) {
    // A zone with summer time, so the two dates have different offsets from UTC.
    ZoneScope zone("Europe/Berlin");
    TempDir d;
    fs::create_directories(d.file("src"));
    struct Case {
        std::string name;
        int64_t utc;
        int hour;
    } cases[] = {{"summer", 1688212800, 14}, {"winter", 1673784000, 13}};
    for (const auto& c : cases) {
        WriteFileBytes(d.file("src/" + c.name), SampleData(100, 1));
        struct timespec ts[2] = {{time_t(c.utc), 0}, {time_t(c.utc), 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, d.file("src/" + c.name).c_str(), ts, 0), 0);
    }
    std::map<std::string, TDateTime> dates;
    TTar t;
    t.SetArchiveFile(d.file("t.tar"));
    t.FileSpec = {d.file("src/*")};
    // OnRead records each file's date as the writer took it, keyed by the current file name.
    t.OnRead = [&](int64_t, int) { dates[t.Current().FileName] = t.Current().FileDate; };
    ASSERT_EQ(t.Compress(), 2);
    fs::create_directories(d.file("out"));
    Untar(d.file("t.tar"), d.file("out"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(dates.count(c.name));
        // The fraction of the day times 24 is the local hour, which must follow the zone's rule
        // for that date: 14 for the summer case, 13 for the winter one.
        EXPECT_NEAR((dates[c.name] - std::floor(dates[c.name])) * 24.0, c.hour, 1e-6);
        struct stat st {};
        ASSERT_EQ(::stat(d.file("out/" + c.name).c_str(), &st), 0);
        // The extracted mtime is the UTC value, not shifted by the zone.
        EXPECT_EQ(st.st_mtime, c.utc);
    }
}

}  // namespace tar_test
}  // namespace telvo::arc::test
