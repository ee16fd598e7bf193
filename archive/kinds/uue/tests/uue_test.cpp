#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <sstream>

#include "archive/engine/messages.h"
#include "archive/kinds/uue/uue.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace {

namespace fs = std::filesystem;

const int kSizes[] = {0, 1, 44, 45, 46, 57, 1000};

struct DecodeRun {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    std::vector<std::string> Extended;
    int VolumeAsks = 0;
};

template <class F>
DecodeRun Decode(const std::string& text, const std::string& out, bool test, F configure) {
    TUUDecode d;
    d.SetArchiveFile(text);
    d.SetExtractDir(out);
    DecodeRun r;
    d.OnEnd = [&](const std::string& n, bool pass) { r.Verdicts[n] = pass; };
    d.OnError = [&](const std::string&, const std::string& ext, const std::string&, int c) {
        r.Errors.push_back(c);
        r.Extended.push_back(ext);
    };
    configure(d);
    r.Count = test ? d.Test() : d.Extract();
    return r;
}
DecodeRun Decode(const std::string& text, const std::string& out, bool test = false) {
    return Decode(text, out, test, [](TUUDecode&) {});
}

struct EncodeRun {
    int Count = 0;
    std::vector<int> Errors;
    bool EndPass = false;
};

template <class F>
EncodeRun Encode(const std::string& source, TCompressMethod method, F configure) {
    TUUEncode e;
    e.SetCompressMethod(method);
    e.SetArchiveFile(source);
    EncodeRun r;
    e.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    e.OnEnd = [&](const std::string&, bool pass) { r.EndPass = pass; };
    configure(e);
    r.Count = e.Compress();
    return r;
}

std::vector<std::string> Lines(const std::string& path) {
    const Bytes b = ReadFileBytes(path);
    std::vector<std::string> out;
    std::string cur;
    for (uint8_t c : b) {
        if (c == '\n') {
            if (!cur.empty() && cur.back() == '\r') cur.pop_back();
            out.push_back(cur);
            cur.clear();
        } else {
            cur += char(c);
        }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
}

// Peer-made texts decode to the bytes they carry, for sizes around the
// 45-byte line (so the first line is a short one for files under 45).
TEST(UUDecodeTest, ReadsPeerTexts) {
    struct Peer {
        const char* Name;
        std::vector<std::string> Argv;  // the file name is appended
        bool ToStdout;
    };
    const std::vector<Peer> peers = {
        {"uuencode", {"uuencode"}, true},
        {"uuenview -u", {"uuenview", "-u"}, true},
        {"uuenview -x", {"uuenview", "-x"}, true},
    };
    for (const Peer& peer : peers) {
        for (int size : kSizes) {
            SCOPED_TRACE(std::string(peer.Name) + " size " + std::to_string(size));
            TempDir t;
            const Bytes data = RandomBytes(size_t(size), uint32_t(size + 3));
            WriteFileBytes(t.file("data.bin"), data);
            std::vector<std::string> argv = peer.Argv;
            argv.push_back("data.bin");
            if (peer.Argv[0] == "uuencode") argv.push_back("data.bin");
            ASSERT_EQ(RunToFile(argv, t.file("data.uue"), t.path()), 0);
            const DecodeRun r = Decode(t.file("data.uue"), t.file("out"));
            EXPECT_TRUE(r.Errors.empty()) << r.Errors.front();
            EXPECT_EQ(r.Count, 1);
            EXPECT_EQ(ReadFileBytes(t.file("out/data.bin")), data);
        }
    }
}

// Our texts are read by the peers: UU by uudecode and uudeview, XX by
// uudeview, base64 by munpack and by base64 -d on the data lines.
TEST(UUEncodeTest, PeersReadOurTexts) {
    for (int size : kSizes) {
        SCOPED_TRACE("size " + std::to_string(size));
        TempDir t;
        const Bytes data = RandomBytes(size_t(size), uint32_t(size + 11));
        fs::create_directories(t.file("src"));
        WriteFileBytes(t.file("src/file.bin"), data);

        ASSERT_EQ(Encode(t.file("src/file.bin"), cmUUEncode, [](TUUEncode&) {}).Count, 1);
        ASSERT_TRUE(fs::exists(t.file("src/file.uue")));
        EXPECT_EQ(RunTool({"uudecode", "-o", t.file("uudecode.bin"), t.file("src/file.uue")}), 0);
        EXPECT_EQ(ReadFileBytes(t.file("uudecode.bin")), data);
        fs::create_directories(t.file("uv"));
        EXPECT_EQ(RunTool({"uudeview", "-i", "-q", "-o", "-p", t.file("uv") + "/", t.file("src/file.uue")}), 0);
        EXPECT_EQ(ReadFileBytes(t.file("uv/file.bin")), data);

        ASSERT_EQ(Encode(t.file("src/file.bin"), cmXXEncode, [&](TUUEncode& e) { e.SetOutFilename(t.file("x.xxe")); })
                      .Count,
                  1);
        fs::create_directories(t.file("xx"));
        EXPECT_EQ(RunTool({"uudeview", "-i", "-q", "-o", "-p", t.file("xx") + "/", t.file("x.xxe")}), 0);
        EXPECT_EQ(ReadFileBytes(t.file("xx/file.bin")), data);

        ASSERT_EQ(Encode(t.file("src/file.bin"), cmBase64, [&](TUUEncode& e) { e.SetOutFilename(t.file("m.mim")); })
                      .Count,
                  1);
        fs::create_directories(t.file("mp"));
        if (size > 0) {
            // munpack writes no part without data.
            EXPECT_EQ(RunTool({"munpack", "-f", "-q", "-C", t.file("mp"), t.file("m.mim")}), 0);
            EXPECT_EQ(ReadFileBytes(t.file("mp/file.bin")), data);
        }
        // The data lines: after the first empty line that follows the headers, up to "end".
        const std::vector<std::string> lines = Lines(t.file("m.mim"));
        std::string b64;
        size_t i = 0;
        while (i < lines.size() && lines[i].rfind("Content-Disposition", 0) != 0) ++i;
        for (i += 2; i < lines.size() && lines[i] != "end"; ++i) b64 += lines[i] + "\n";
        WriteFileText(t.file("data.b64"), b64);
        EXPECT_EQ(RunToFile({"base64", "-d", t.file("data.b64")}, t.file("b64.bin")), 0);
        EXPECT_EQ(ReadFileBytes(t.file("b64.bin")), data);

        // And our own decoder reads the UU and XX texts back.
        for (const char* text : {"src/file.uue", "x.xxe"}) {
            const DecodeRun r = Decode(t.file(text), t.file(std::string("own-") + text[0]));
            EXPECT_TRUE(r.Errors.empty()) << text;
            EXPECT_EQ(ReadFileBytes(t.file(std::string("own-") + text[0] + "/file.bin")), data) << text;
        }
    }
}

TEST(UUEncodeTest, LineLayout) {
    TempDir t;
    WriteFileBytes(t.file("f45.bin"), RandomBytes(45, 1));
    WriteFileBytes(t.file("one.txt"), Bytes{'A'});
    const struct {
        const char* Source;
        TCompressMethod Method;
        const char* Begin;     // the line that opens the data
        const char* DataLine;  // the one data line (prefix for UU/XX)
        size_t Length;
    } cases[] = {
        {"f45.bin", cmUUEncode, "begin 644 f45.bin", "M", 61},
        {"f45.bin", cmXXEncode, "begin 644 f45.bin", "h", 61},
        {"one.txt", cmBase64, "", "QQ==", 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DataLine);
        const std::string out = t.file(std::string("layout") + c.DataLine + ".txt");
        ASSERT_EQ(Encode(t.file(c.Source), c.Method, [&](TUUEncode& e) { e.SetOutFilename(out); }).Count, 1);
        const std::vector<std::string> lines = Lines(out);
        ASSERT_GE(lines.size(), 5u);
        // Every line ends with CR LF.
        const Bytes raw = ReadFileBytes(out);
        size_t lf = 0, crlf = 0;
        for (size_t i = 0; i < raw.size(); ++i)
            if (raw[i] == '\n') ++lf, crlf += i > 0 && raw[i - 1] == '\r';
        EXPECT_EQ(lf, crlf);
        size_t at = 0;
        if (c.Method == cmBase64) {
            EXPECT_EQ(lines[0].substr(0, 9), "B64Encode");
            EXPECT_EQ(lines[2], "Content-Type: text/plain; Charset=US-ASCII; name=\"one.txt\";");
            EXPECT_EQ(lines[3], "Content-Transfer-Encoding: base64");
            EXPECT_EQ(lines[4], "Content-Disposition: attachment; filename=\"one.txt\"");
            at = 6;
        } else {
            EXPECT_EQ(lines[0].substr(0, 10), c.Method == cmUUEncode ? "UUEncode  " : "XXEncode  ");
            EXPECT_EQ(lines[2], c.Begin);
            at = 3;
        }
        EXPECT_EQ(lines[at].substr(0, std::strlen(c.DataLine)), c.DataLine);
        EXPECT_EQ(lines[at].size(), c.Length);
        if (c.Method == cmBase64) {
            // Nothing follows the data: a MIME decoder would read it as more data.
            EXPECT_EQ(lines.size(), at + 1);
            continue;
        }
        EXPECT_EQ(lines[at + 1], c.Method == cmUUEncode ? "`" : "+");  // the line of no bytes
        EXPECT_EQ(lines[at + 2], "end");
        EXPECT_EQ(lines[at + 3], "45 bytes");
    }
}

// A 5 KB file in 1 KB volumes: the outputs are named by the extension, each
// after the first opens with "part" and "begin 644", and the decoder asks
// for each next volume once and writes one file.
TEST(UUEncodeTest, VolumesAreFollowedByTheDecoder) {
    TempDir t;
    const Bytes data = RandomBytes(5000, 5);
    WriteFileBytes(t.file("five.bin"), data);
    ASSERT_EQ(Encode(t.file("five.bin"), cmUUEncode, [](TUUEncode& e) { e.KBytesPerVolume = 1; }).Count, 1);
    std::vector<std::string> volumes = {t.file("five.uue")};
    for (int n = 2; fs::exists(t.file("five.uu" + std::to_string(n))); ++n)
        volumes.push_back(t.file("five.uu" + std::to_string(n)));
    ASSERT_GE(volumes.size(), 5u);
    for (size_t i = 1; i < volumes.size(); ++i) {
        const std::vector<std::string> lines = Lines(volumes[i]);
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], "part " + std::to_string(i + 1));
        EXPECT_EQ(lines[1], "begin 644 five.bin");
        EXPECT_LE(lines.size(), 16u + 3u);
    }
    EXPECT_EQ(Lines(volumes.back()).back(), "encoded into " + std::to_string(volumes.size()) + " file(s)");

    std::vector<std::string> asked;
    const DecodeRun r = Decode(t.file("five.uue"), t.file("out"), false, [&](TUUDecode& d) {
        d.OnNextVolume = [&](std::string& name, int, bool exists, bool& cancel) {
            asked.push_back(name);
            cancel = !exists;
        };
    });
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(asked.size(), volumes.size() - 1);
    EXPECT_EQ(ReadFileBytes(t.file("out/five.bin")), data);
}

// A split zip set is encoded volume by volume, one output file each, and
// the decoder writes the volumes back as separate files.
TEST(UUEncodeTest, SplitZipSetVolumeByVolume) {
    TempDir t;
    fs::create_directories(t.file("src"));
    WriteFileBytes(t.file("src/data.bin"), RandomBytes(200000, 8));
    ASSERT_EQ(RunTool({"zip", "-q", "-0", "-s", "64k", "../set.zip", "data.bin"}, t.file("src")), 0);
    const std::vector<std::string> parts = {"set.z01", "set.z02", "set.z03", "set.zip"};
    for (const auto& p : parts) ASSERT_TRUE(fs::exists(t.file(p))) << p;
    ASSERT_EQ(Encode(t.file("set.zip"), cmUUEncode, [](TUUEncode& e) { e.KBytesPerVolume = 1; }).Count, 1);
    const std::vector<std::string> outputs = {"set.uue", "set.uu2", "set.uu3", "set.uu4"};
    EXPECT_FALSE(fs::exists(t.file("set.uu5")));
    EXPECT_EQ(Lines(t.file("set.uue"))[2], "begin 999 set.z01");
    for (size_t i = 1; i < outputs.size(); ++i) {
        const std::vector<std::string> lines = Lines(t.file(outputs[i]));
        ASSERT_GE(lines.size(), 2u);
        EXPECT_EQ(lines[0], "part " + std::to_string(i + 1));
        EXPECT_EQ(lines[1], "begin 644 " + parts[i]);
    }
    int asked = 0;
    const DecodeRun r = Decode(t.file("set.uue"), t.file("out"), false, [&](TUUDecode& d) {
        d.OnNextVolume = [&](std::string&, int, bool exists, bool& cancel) {
            ++asked;
            cancel = !exists;
        };
    });
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(asked, 3);
    EXPECT_EQ(r.Count, 4);
    for (const auto& p : parts) EXPECT_EQ(ReadFileBytes(t.file("out/" + p)), ReadFileBytes(t.file(p))) << p;
}

// The whole name of the "begin" line, blanks kept, goes through the
// extractor's path rule: nothing lands outside the target folder.
TEST(UUDecodeTest, BeginNamesStayInsideTheTarget) {
    const struct {
        const char* Name;
        const char* Lands;  // relative to the target; empty: refused
    } cases[] = {
        {"a name with blanks.txt", "a name with blanks.txt"},
        {"../x", ""},
        {"sub/../../x", ""},
        {"/etc/uu17-abs", "etc/uu17-abs"},
        {"dir/inner.txt", "dir/inner.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TempDir t;
        fs::create_directories(t.file("box/target"));
        WriteFileText(t.file("box/in.uue"), std::string("begin 644 ") + c.Name + "\n#:&D*\n`\nend\n");
        const DecodeRun r = Decode(t.file("box/in.uue"), t.file("box/target"));
        // Only the input and the target folder lie in the box.
        for (const auto& e : fs::directory_iterator(t.file("box")))
            EXPECT_TRUE(e.path().filename() == "in.uue" || e.path().filename() == "target") << e.path();
        EXPECT_FALSE(fs::exists(t.path() + "/x"));
        if (*c.Lands) {
            EXPECT_EQ(r.Count, 1);
            EXPECT_EQ(ReadFileBytes(t.file("box/target/") + c.Lands), (Bytes{'h', 'i', '\n'}));
        } else {
            EXPECT_EQ(r.Count, 0);
            EXPECT_EQ(r.Errors, std::vector<int>{msg::InvalidFileName});
            EXPECT_TRUE(fs::is_empty(t.file("box/target")));
        }
    }
}

// A "begin" line names one file: no code page can be learnt from it. A name
// that is no UTF-8 keeps its bytes, escaped, its "\\" a byte of the name (the
// second byte of CP932 "表" is 0x5C), listed as it is extracted.
TEST(UUDecodeTest, BeginNamesInLegacyCodePagesKeepTheirBytes) {
    const struct {
        const char* Raw;
        const char* Lands;
    } cases[] = {
        {"表.txt", "表.txt"},
        {"\x95\x5C.txt", "%95%5C.txt"},                                 // 表.txt in CP932
        {"\x97\x5C\x92\xE8\x95\x5C.txt", "%97%5C%92%E8%95%5C.txt"},     // 予定表.txt
        {"\x8F\xE0\xA8\xA2\xA5\xE2.txt", "%8F%E0%A8%A2%A5%E2.txt"},     // Привет.txt in CP866
        {"dir/\x95\x5C.txt", "dir/%95%5C.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Lands);
        TempDir t;
        WriteFileText(t.file("in.uue"), std::string("begin 644 ") + c.Raw + "\n#:&D*\n`\nend\n");
        EXPECT_EQ(ListArchive(t.file("in.uue")).Names(), std::vector<std::string>{c.Lands});
        const DecodeRun r = Decode(t.file("in.uue"), t.file("out"));
        EXPECT_EQ(r.Count, 1);
        EXPECT_EQ(ReadFileBytes(t.file("out/") + c.Lands), (Bytes{'h', 'i', '\n'}));
    }
}

// Crafted texts end with an error and a failed verdict, never a crash.
TEST(UUDecodeTest, CraftedTextsFail) {
    const std::string full = "M" + std::string(60, 'A');
    const struct {
        const char* What;
        std::string Text;
        int Error;
    } cases[] = {
        {"no begin line", "hello\nthere\n", msg::BadFileHeader},
        {"base64 text", "begin-base64 644 x\naGk=\n====\n", msg::UnsupportedMethod},
        {"first line of no alphabet", "begin 644 x\n#{{{{\nend\n", msg::UnsupportedMethod},
        {"count longer than the line", "begin 644 x\n" + full + "\nM:&D*\n`\nend\n", msg::CorruptInput},
        {"count shorter than the line", "begin 644 x\n" + full + "\n!:&D*:&D*\n`\nend\n", msg::CorruptInput},
        {"foreign character", "begin 644 x\n" + full + "\n#:&{*\n`\nend\n", msg::CorruptInput},
        {"over-long line", "begin 644 x\n" + full + "\n" + std::string(200, 'M') + "\nend\n", msg::CorruptInput},
        {"no end line", "begin 644 x\n" + full + "\n", msg::EolNotFound},
        {"bad table", "table\nabc\ndef\nbegin 644 x\nend\n", msg::UnsupportedMethod},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        TempDir t;
        WriteFileText(t.file("in.uue"), c.Text);
        const DecodeRun r = Decode(t.file("in.uue"), t.file("out"));
        EXPECT_EQ(r.Count, 0);
        ASSERT_FALSE(r.Errors.empty());
        EXPECT_EQ(r.Errors.back(), c.Error);
        for (const auto& [name, pass] : r.Verdicts) EXPECT_FALSE(pass) << name;
    }
}

// A text under 45 bytes whose first data line is short still decodes, and
// an alphabet given in a "table" header or a "charmap" line is used.
TEST(UUDecodeTest, AlphabetsFromTheText) {
    TempDir t;
    const Bytes data = RandomBytes(100, 9);
    WriteFileBytes(t.file("d.bin"), data);
    ASSERT_EQ(Encode(t.file("d.bin"), cmXXEncode, [&](TUUEncode& e) {
                  e.WriteTableToFile = true;
                  e.SetOutFilename(t.file("table.xxe"));
              }).Count,
              1);
    const std::vector<std::string> lines = Lines(t.file("table.xxe"));
    EXPECT_EQ(lines[2], "table");
    EXPECT_EQ(lines[3] + lines[4], kXXAlphabet);
    DecodeRun r = Decode(t.file("table.xxe"), t.file("out1"));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(ReadFileBytes(t.file("out1/d.bin")), data);

    // A private alphabet: the UU one reversed, given by "charmap".
    std::string reversed(kUUAlphabet);
    std::reverse(reversed.begin(), reversed.end());
    const TUUAlphabet uu(kUUAlphabet);
    std::string text = "charmap " + reversed + "\nbegin 644 c.bin\n";
    // The UU lines of a peer text mapped character by character.
    ASSERT_EQ(RunToFile({"uuencode", t.file("d.bin"), "c.bin"}, t.file("peer.uue")), 0);
    for (const std::string& l : Lines(t.file("peer.uue"))) {
        if (l.rfind("begin", 0) == 0 || l == "end") continue;
        std::string mapped;
        for (char ch : l) mapped += reversed[size_t(uu.Value[uint8_t(ch)])];
        text += mapped + "\n";
    }
    text += "end\n";
    WriteFileText(t.file("charmap.uue"), text);
    r = Decode(t.file("charmap.uue"), t.file("out2"));
    EXPECT_TRUE(r.Errors.empty());
    EXPECT_EQ(ReadFileBytes(t.file("out2/c.bin")), data);
}

TEST(UUDecodeTest, TestingWritesNothing) {
    TempDir t;
    WriteFileBytes(t.file("d.bin"), RandomBytes(300, 2));
    ASSERT_EQ(RunToFile({"uuencode", t.file("d.bin"), "d.bin"}, t.file("in.uue")), 0);
    const DecodeRun r = Decode(t.file("in.uue"), t.file("out"), true);
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(r.Verdicts, (std::map<std::string, bool>{{"d.bin", true}}));
    EXPECT_FALSE(fs::exists(t.file("out")));
}

// The encoder never writes over its own source, by name or through a link,
// and asks before replacing another file unless told to overwrite.
TEST(UUEncodeTest, OutputChecks) {
    TempDir t;
    const Bytes data = RandomBytes(500, 4);
    WriteFileBytes(t.file("s.bin"), data);
    ASSERT_EQ(::link(t.file("s.bin").c_str(), t.file("hard.uue").c_str()), 0);
    for (const std::string& out : {t.file("s.bin"), t.file("hard.uue")}) {
        SCOPED_TRACE(out);
        const EncodeRun r = Encode(t.file("s.bin"), cmUUEncode, [&](TUUEncode& e) { e.SetOutFilename(out); });
        EXPECT_EQ(r.Count, 0);
        EXPECT_EQ(r.Errors, std::vector<int>{msg::SameInputOutput});
        EXPECT_EQ(ReadFileBytes(t.file("s.bin")), data);
    }

    WriteFileText(t.file("s.uue"), "old");
    EncodeRun r = Encode(t.file("s.bin"), cmUUEncode, [](TUUEncode& e) { e.OverwriteMode = omSkip; });
    EXPECT_EQ(r.Errors, std::vector<int>{msg::EventNotAssigned});
    r = Encode(t.file("s.bin"), cmUUEncode, [](TUUEncode& e) {
        e.OverwriteMode = omSkip;
        e.OnFileExists = [](const std::string&, TDateTime, TOverwriteMode& m) { m = omSkip; };
    });
    EXPECT_EQ(r.Count, 0);
    EXPECT_EQ(ReadFileBytes(t.file("s.uue")), (Bytes{'o', 'l', 'd'}));
    r = Encode(t.file("s.bin"), cmUUEncode, [](TUUEncode&) {});
    EXPECT_EQ(r.Count, 1);
    EXPECT_TRUE(r.EndPass);
    EXPECT_EQ(Lines(t.file("s.uue"))[2], "begin 644 s.bin");
    // No temporary file is left beside the output.
    for (const auto& e : fs::directory_iterator(t.path()))
        EXPECT_NE(e.path().filename().string().rfind(".arc", 0), 0u) << e.path();

    r = Encode(t.file("s.bin"), cmUUEncode, [](TUUEncode& e) { e.SetOutFilename("."); });
    EXPECT_EQ(r.Errors, std::vector<int>{msg::InvalidFileName});
}

TEST(UUEncodeTest, Names) {
    TUUEncode e;
    e.SetArchiveFile("/d/report.final.doc");
    EXPECT_EQ(e.OutFilename(), "/d/report.final.uue");
    EXPECT_EQ(e.ArcType, atUUE);
    e.SetOutFilename("/d/other");
    EXPECT_EQ(e.OutFilename(), "/d/other.uue");
    e.SetOutFilename(".");
    EXPECT_EQ(e.OutFilename(), "");
    e.SetArchiveFile("");
    EXPECT_EQ(e.ArcType, atNA);
    TUUDecode d;
    d.SetVolumeStartNum(200);
    EXPECT_EQ(d.VolumeStartNum(), 10);
}

}  // namespace
}  // namespace telvo::arc::test
