/*
 * Checks an ACE reader against archives that a test-side writer builds from Archive and Entry
 * descriptions, where an entry's Plan splits its bytes into blocks of given modes. Each fixture
 * from Cases() is first written and handed to an independent Python reader, then rebuilt entry by
 * entry through ace::TDecoder from Archive::Pack, and finally extracted and tested through TUnACE.
 * Other tests drive the decoder directly with cut, flipped or hand-built bit streams, compare key
 * derivation and the cipher with fixed values, and exercise TUnACE's callbacks: volume changes,
 * passwords, overwrite modes, renames, name lists and path containment, some through a scripted
 * TAceDll. Every generator is seeded, so Cases() can be rebuilt on each call and yields the same
 * archives each time.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>
#include <stdexcept>

#include "archive/engine/tests/testutil.h"
#include "archive/kinds/ace/tests/acewriter.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/engine/messages.h"
#include "archive/kinds/ace/ace.h"
#include "archive/kinds/ace/acedecode.h"

namespace telvo::arc::test {
namespace {

using namespace telvo::arc::acetest;
using ace::TResult;
namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

// String-literal concatenation with the TELVO_PEERS macro gives the reader script's full path at
// compile time.
const char* const kAceReader = TELVO_PEERS "/acefile/acefile.py";

// The independent reader's verdict on a written set (its first volume).
int PeerTest(const std::string& first, const std::string& password = {}) {
    // The test passes when RunTool returns 0; only the first volume is named, and the reader finds
    // the rest of a set itself.
    std::vector<std::string> args = {"/usr/bin/python3", kAceReader, "--test", "-b", first};
    // Inserting before the last element keeps the archive path last, e.g. {python3, reader,
    // --test, -b, -p, "pass word", first}; an empty password adds no option.
    if (!password.empty()) args.insert(args.end() - 1, {"-p", password});
    return RunTool(args);
}

// Entry-sized data that an x86 filter has work in: calls and jumps spread
// through text, none in the last bytes.
Bytes CodeLike(size_t n, uint32_t seed) {
    // Every 37th byte from offset 7 becomes an opcode followed by a 4-byte little-endian operand;
    // stopping at i + 16 < n leaves the last 16 bytes as sampled text.
    Bytes b = SampleData(n, seed);
    for (size_t i = 7; i + 16 < n; i += 37) {
        // The slot number i / 37 picks 0xE9 when divisible by 3, 0xE8 otherwise: i = 7 gives 0xE9,
        // i = 44 and i = 81 give 0xE8, i = 118 gives 0xE9 again.
        b[i] = (i / 37) % 3 == 0 ? 0xE9 : 0xE8;
        // Operands stay small and near each other, 0x1000 plus i mod 512, so between 0x1000 and
        // 0x11FF.
        PutLE32(&b[i + 1], uint32_t(0x1000 + (i % 512)));
    }
    return b;
}

// Interleaved audio-like bytes: slow waves per byte lane, a silent stretch
// (runs of zero residues) and a noisy burst (the other residue model).
Bytes SoundLike(size_t n, uint32_t seed) {
    Bytes b(n);
    // Drawn once with the same seed, so the noisy burst is reproducible.
    const Bytes noise = RandomBytes(n, seed);
    for (size_t i = 0; i < n; ++i) {
        // Byte i belongs to lane i % 4 at time step i / 4, so the four lanes interleave like
        // channels.
        const size_t lane = i % 4, t = i / 4;
        // Each lane has its own frequency (0.01 plus 0.013 per lane) and the seed shifts the
        // phase; the amplitude 60 keeps v within -60..60 before the burst.
        int v = int(60.0 * std::sin(double(t) * (0.01 + 0.013 * double(lane)) + double(seed)));
        // Bytes strictly between n/3 and n/2 are silenced.
        if (i > n / 3 && i < n / 2) v = 0;
        // The burst covers 2000 bytes after 3n/4 and adds 0..89 to the wave.
        if (i > 3 * n / 4 && i < 3 * n / 4 + 2000) v += noise[i] % 90;
        // Negative values wrap modulo 256, so -1 becomes 255.
        b[i] = uint8_t(v);
    }
    return b;
}

// Picture-like bytes: rows of interleaved planes, smooth gradients with a
// little grain.
Bytes PictureLike(size_t width, size_t rows, size_t planes, uint32_t seed) {
    // width counts bytes per row with all planes interleaved, so the buffer is width * rows bytes.
    Bytes b(width * rows);
    const Bytes grain = RandomBytes(b.size(), seed);
    for (size_t y = 0; y < rows; ++y)
        for (size_t x = 0; x < width; ++x) {
            // Byte x of a row belongs to plane x % planes and pixel x / planes; with 3 planes, x =
            // 5 is plane 2 of pixel 1.
            const size_t p = x % planes, px = x / planes;
            // Value 2*px + 3*y + 40*p, plus 50 on alternate 16-pixel by 8-row tiles, plus grain
            // 0..4, wrapped to a byte.
            b[y * width + x] = uint8_t(px * 2 + y * 3 + p * 40 + (px / 16 + y / 8) % 2 * 50 + grain[y * width + x] % 5);
        }
    return b;
}

// One entry's packed data through a decoder (already begun): its result
// and the bytes it made.
std::pair<TResult, Bytes> DecodeOne(ace::TDecoder& dec, int method, const Bytes& p, uint64_t size) {
    size_t at = 0;
    // Serves the packed bytes in order; a request past the end returns fewer bytes, and zero once
    // all is read.
    const ace::TRead read = [&](uint8_t* buf, size_t n) {
        // at never passes p.size(), so the subtraction cannot underflow.
        n = std::min(n, p.size() - at);
        std::copy_n(p.begin() + std::ptrdiff_t(at), n, buf);
        at += n;
        return n;
    };
    Bytes got;
    // Keeps everything written, even past size, and reports false once the collected bytes exceed
    // size; callers can then see an overshoot in got.
    const ace::TWrite write = [&](const uint8_t* d, size_t n) {
        got.insert(got.end(), d, d + n);
        return got.size() <= size;
    };
    // The bytes come back with the result even on failure, so tests can check how much a damaged
    // stream produced.
    const TResult r = dec.Decode(method, size, read, write);
    return {r, got};
}

// Every entry of an archive decoded from its packed data.
std::vector<Bytes> DecodeAll(const Archive& a, bool& ok) {
    // Pack yields one packed stream per entry, in the same order as Entries, without writing any
    // file.
    const std::vector<Bytes> packs = a.Pack();
    // One decoder for the whole archive, so a solid entry can copy from the window the entries
    // before it filled.
    ace::TDecoder dec;
    std::vector<Bytes> out;
    ok = true;
    for (size_t i = 0; i < a.Entries.size(); ++i) {
        const Entry& e = a.Entries[i];
        if (e.Dir) {
            // A directory gets an empty placeholder so out stays index-aligned with Entries.
            out.emplace_back();
            continue;
        }
        // Only entries after the first continue a solid run; the first begins a fresh window.
        dec.Begin(a.Solid && i > 0, a.DicBits);
        auto [r, got] = DecodeOne(dec, e.Method, packs[i], e.Data.size());
        // A failing entry clears ok but the loop goes on, so later entries are still compared.
        if (r != TResult::Ok) ok = false;
        out.push_back(std::move(got));
    }
    return out;
}

// One named fixture; the name serves as trace text, output file stem and, with non-alphanumerics
// replaced, the test parameter name.
struct Case {
    const char* name;
    Archive archive;
};

// Builds every fixture from scratch on each call; the tests index the result, so the order of the
// pushes fixes each case's parameter number.
std::vector<Case> Cases() {
    std::vector<Case> cs;
    {
        Archive a;
        // Stored data, including a zero-length entry.
        a.Entries = {File("stored.txt", SampleData(5000, 1), ace::kStored), File("empty.txt", {}, ace::kStored)};
        cs.push_back({"stored", a});
    }
    {
        Archive a;
        a.BlockSymbols = 700;  // several blocks, each with its own codes
        // Compressible text, incompressible random bytes, a single byte and one long run of a
        // single value.
        a.Entries = {File("text.txt", SampleData(60000, 2)), File("noise.bin", RandomBytes(3000, 3)),
                     File("one.txt", Bytes(1, 'x')), File("runs.bin", Bytes(20000, 0xAB))};
        cs.push_back({"lz77", a});
    }
    {
        Archive a;
        // With 20 bits the window is 1 MiB, which holds the 250000-byte distance below.
        a.DicBits = 20;
        a.Entries = {File("far.bin", [] {
                         // A repeat a quarter of a megabyte back: long distances.
                         Bytes r = RandomBytes(300000, 4);
                         // Bytes 0..39999 reappear at offset 250000, so a match must reach 250000
                         // bytes back.
                         std::copy_n(r.begin(), 40000, r.begin() + 250000);
                         return r;
                     }())};
        cs.push_back({"lz77-far", a});
    }
    {
        Archive a;
        a.Solid = true;
        a.V20 = true;
        const Bytes base = SampleData(20000, 5);
        // second differs from base in one bit at byte 100, so b.txt can be coded as matches into
        // a.txt across the stored entry in between.
        Bytes second = base;
        second[100] ^= 1;
        a.Entries = {File("a.txt", base), File("s.txt", SampleData(3000, 6), ace::kStored), File("b.txt", second),
                     File("c.txt", base, ace::kBlocked)};
        cs.push_back({"solid", a});
    }
    {
        Archive a;
        a.V20 = true;
        // 8000 records of 4 bytes make 32000 bytes, the 1000 'z' bytes bring it to 33000.
        Entry delta = File("table.bin", {}, ace::kBlocked);
        // Records of four slowly changing bytes: planes of differences.
        for (int i = 0; i < 8000; ++i)
            for (int k = 0; k < 4; ++k) delta.Data.push_back(uint8_t(i * (k + 1) + k * 50));
        delta.Data.resize(delta.Data.size() + 1000, 'z');
        // The block lengths 1000 + 16000 + 16000 + 1000 add up to 34000, the size set below.
        delta.Plan = {{ace::kModeLz77, 1000, 0, 0},
                      {ace::kModeDelta, 16000, 4, 0},
                      {ace::kModeDelta, 16000, 4, 0},
                      {ace::kModeLz77, 1000, 0, 0}};
        // Grows the data from 33000 to 34000 with zero bytes so it matches the Plan.
        delta.Data.resize(34000);
        a.Entries.push_back(delta);
        cs.push_back({"delta", a});
    }
    {
        Archive a;
        a.V20 = true;
        a.Solid = true;
        a.VolumeSize = 9000;  // the second entry runs on into the next volume
        a.Entries = {File("first.txt", SampleData(12000, 10)), File("second.bin", RandomBytes(8000, 11)),
                     File("third.txt", SampleData(4000, 12))};
        cs.push_back({"volumes", a});
    }
    {
        // Each sound mode once, the first split into two blocks of the same
        // mode (its predictors carry on), small symbol blocks.
        Archive a;
        a.V20 = true;
        a.BlockSymbols = 3000;
        // Relies on the sound modes being consecutive values from kModeSound8 to kModeSound32B;
        // each gets one 24000-byte entry.
        for (int mode = ace::kModeSound8; mode <= ace::kModeSound32B; ++mode) {
            Entry e = File("sound" + std::to_string(mode) + ".raw", SoundLike(24000, uint32_t(mode)), ace::kBlocked);
            // 10000 + 14000 = 24000, the whole entry.
            e.Plan = {{mode, 10000, 0, 0}, {mode, 14000, 0, 0}};
            a.Entries.push_back(e);
        }
        cs.push_back({"sound", a});
    }
    {
        // Planes that do not divide the width, the last row cut by the
        // entry's end; one plane and a grey single plane.
        Archive a;
        a.V20 = true;
        Entry rgb = File("rgb.pic", PictureLike(301, 41, 3, 20), ace::kBlocked);
        // 301 * 41 = 12341 bytes, cut to 12241.
        rgb.Data.resize(rgb.Data.size() - 100);
        // The first block is 20 whole rows (6020 bytes); the second is the remaining 6221, i.e. 20
        // rows plus 201 bytes of a cut row. 301 is no multiple of 3.
        rgb.Plan = {{ace::kModePicture, 301 * 20, 0, 0, 301, 3}, {ace::kModePicture, rgb.Data.size() - 301 * 20, 0, 0, 301, 3}};
        Entry grey = File("grey.pic", PictureLike(64, 50, 1, 21), ace::kBlocked);
        // 64 * 50 = 3200 bytes in one plane.
        grey.Plan = {{ace::kModePicture, grey.Data.size(), 0, 0, 64, 1}};
        Entry four = File("four.pic", PictureLike(96, 30, 4, 22), ace::kBlocked);
        // 96 * 30 = 2880 bytes in four planes; 96 divides evenly by 4.
        four.Plan = {{ace::kModePicture, four.Data.size(), 0, 0, 96, 4}};
        a.Entries = {rgb, grey, four};
        cs.push_back({"picture", a});
    }
    {
        // Every mode in one entry and across a solid run: LZ77 blocks copy
        // from bytes that sound and picture blocks put in the window.
        Archive a;
        a.V20 = true;
        a.Solid = true;
        a.BlockSymbols = 2000;
        const Bytes snd = SoundLike(8000, 30), pic = PictureLike(120, 40, 3, 31);
        Entry mixed = File("mixed.bin", {}, ace::kBlocked);
        const Bytes text = SampleData(3000, 32), code = CodeLike(6000, 33);
        // Parts: text 3000, sound 8000, picture 4800, sound 8000, code 6000, picture 4800, text
        // 3000, 37600 bytes in all.
        for (const Bytes* part : {&text, &snd, &pic, &snd, &code, &pic, &text})
            mixed.Data.insert(mixed.Data.end(), part->begin(), part->end());
        // Blocks follow the parts, except that the second sound run is coded as LZ77 and the
        // second picture as 3600 bytes of sound plus 1200 of delta; the lengths also total 37600.
        mixed.Plan = {{ace::kModeLz77, 3000, 0, 0},
                      {ace::kModeSound16, 8000, 0, 0},
                      {ace::kModePicture, pic.size(), 0, 0, 120, 3},
                      {ace::kModeLz77, 8000, 0, 0},
                      {ace::kModeExe, 6000, 0, 1},
                      {ace::kModeSound8, 3600, 0, 0},
                      {ace::kModeDelta, 1200, 4, 0},
                      {ace::kModeLz77, 3000, 0, 0}};
        Entry audio = File("audio.raw", SoundLike(12000, 34), ace::kBlocked);
        audio.Plan = {{ace::kModeSound32A, 12000, 0, 0}};
        // Same bytes as audio.raw under the default method, so in the solid run it can match what
        // the sound block left in the window.
        Entry again = File("again.raw", audio.Data);  // plain LZ77 over the sound bytes
        Entry picture = File("picture.pic", pic, ace::kBlocked);
        picture.Plan = {{ace::kModePicture, pic.size(), 0, 0, 120, 3}};
        a.Entries = {mixed, audio, again, picture, File("tail.txt", SampleData(2000, 35))};
        cs.push_back({"mixed-modes", a});
    }
    {
        // The smallest window: sound and picture bytes are flushed every 512
        // bytes, picture rows are wider than the window, and a sound block
        // ends inside a group of four, its type code read mid-group.
        Archive a;
        a.V20 = true;
        // A 10-bit dictionary gives a 1024-byte window.
        a.DicBits = 10;
        Entry s16 = File("s16.raw", SoundLike(9000, 60), ace::kBlocked);
        // 4002 is two bytes past a multiple of four, so the sound block ends mid-group; 4002 + 998
        // + 4000 = 9000.
        s16.Plan = {{ace::kModeSound16, 4002, 0, 0}, {ace::kModeLz77, 998, 0, 0}, {ace::kModeSound16, 4000, 0, 0}};
        Entry s32 = File("s32.raw", SoundLike(6000, 61), ace::kBlocked);
        s32.Plan = {{ace::kModeSound32B, 6000, 0, 0}};
        // Rows of 1500 bytes, wider than the 1024-byte window; 1500 * 12 = 18000 bytes.
        Entry wide = File("wide.pic", PictureLike(1500, 12, 3, 62), ace::kBlocked);
        wide.Plan = {{ace::kModePicture, wide.Data.size(), 0, 0, 1500, 3}};
        a.Entries = {s16, s32, wide};
        cs.push_back({"small-window", a});
    }
    {
        // Enciphered entries in a solid volume set, one stored with a size
        // that is no whole number of cipher blocks, one in sound mode.
        Archive a;
        a.V20 = true;
        a.Solid = true;
        a.VolumeSize = 6000;
        a.Password = "pass word";
        // 1001 bytes is no multiple of the 8-byte cipher block that TCipher works in below.
        std::vector<Entry> es = {File("first.txt", SampleData(12000, 40)), File("stored.bin", RandomBytes(1001, 41), ace::kStored),
                                 File("plain.txt", SampleData(3000, 42)), File("sound.raw", SoundLike(8000, 43), ace::kBlocked)};
        es[3].Plan = {{ace::kModeSound16, 8000, 0, 0}};
        // plain.txt stays unenciphered between enciphered entries.
        for (size_t i : {0, 1, 3}) es[i].Encrypted = true;
        a.Entries = es;
        cs.push_back({"encrypted", a});
    }
    // exeMode 0 and 1 become the fixtures "exe16" and "exe32".
    for (int exeMode : {0, 1}) {
        Archive a;
        a.V20 = true;
        Entry exe = File("prog.exe", CodeLike(30000, 8), ace::kBlocked);
        exe.Plan = {{ace::kModeExe, 30000, 0, exeMode}};
        Entry mixed = File("mixed.bin", CodeLike(20000, 9), ace::kBlocked);
        // 4000 bytes of LZ77, then 16000 in exe mode, covering the 20000 bytes.
        mixed.Plan = {{ace::kModeLz77, 4000, 0, 0}, {ace::kModeExe, 16000, 0, exeMode}};
        a.Entries = {exe, mixed};
        cs.push_back({exeMode ? "exe32" : "exe16", a});
    }
    return cs;
}

// The parameter is an index into Cases().
class AceFixtures : public ::testing::TestWithParam<size_t> {};

TEST_P(AceFixtures, PeerAcceptsAndOurDecoderGivesTheSameBytes) {
    const Case c = Cases()[GetParam()];
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Write returns the names of every volume written; names[0] is the first.
    const auto names = c.archive.Write(dir.file(c.name));
    // Stops this case if the peer refuses, so decoder mismatches are only reported for archives
    // the peer accepts.
    ASSERT_EQ(PeerTest(names[0], c.archive.Password), 0) << "the independent reader refuses the fixture";
    bool ok = false;
    // Decodes from Pack output, apart from the written files and from TUnACE.
    const std::vector<Bytes> got = DecodeAll(c.archive, ok);
    EXPECT_TRUE(ok);
    for (size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], c.archive.Entries[i].Data) << c.archive.Entries[i].Name;

    // The same through the component: extracted files, then a test run.
    for (bool test : {false, true}) {
        const std::string out = dir.file(test ? "tested" : "out");
        fs::create_directories(out);
        TUnACE u;
        u.SetArchiveFile(names[0]);
        u.SetExtractDir(out);
        std::vector<int> errors;
        std::map<std::string, bool> verdicts;
        u.OnError = [&](const std::string&, const std::string&, const std::string&, int code) { errors.push_back(code); };
        u.OnEnd = [&](const std::string& n, bool pass) { verdicts[fs::path(n).filename()] = pass; };
        // A handler that keeps the proposed name and does not cancel lets volume sets continue;
        // without one the run reports EventNotAssigned.
        u.OnNextVolume = [](std::string&, int, bool, bool&) {};
        u.Password = c.archive.Password;
        int files = 0;
        // Extract and Test count files only, so directories are left out of the expected number.
        for (const auto& e : c.archive.Entries) files += e.Dir ? 0 : 1;
        EXPECT_EQ(test ? u.Test() : u.Extract(), files);
        EXPECT_THAT(errors, IsEmpty());
        for (const auto& e : c.archive.Entries) {
            if (e.Dir) continue;
            // Verdicts are keyed by file name only; fixture names here have no folders, so e.Name
            // matches.
            EXPECT_TRUE(verdicts[e.Name]) << e.Name;
            if (!test) {
                EXPECT_EQ(ReadFileBytes(out + "/" + e.Name), e.Data) << e.Name;
            }
        }
        if (test) {
            EXPECT_TRUE(fs::is_empty(out));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ace, AceFixtures, ::testing::Range<size_t>(0, Cases().size()),
                         [](const auto& info) {
                             // gtest parameter names allow only letters, digits and underscores:
                             // "lz77-far" becomes "lz77_far", "small-window" becomes
                             // "small_window".
                             std::string n = Cases()[info.param].name;
                             for (auto& ch : n)
                                 if (!isalnum(uint8_t(ch))) ch = '_';
                             return n;
                         });

// The lister's method is the header's method byte (27), named by the
// quality (28) it ran at, as the independent reader reads them.
TEST(AceLister, MethodIsTheMethodByteNamedByItsQuality) {
    TempDir dir;
    Archive a;
    a.V20 = true;
    a.Entries = {File("stored.txt", SampleData(3000, 1), ace::kStored), File("fast.txt", SampleData(4000, 2)),
                 File("best.txt", SampleData(5000, 3)), File("blocked.bin", SampleData(6000, 4), ace::kBlocked)};
    // Quality 2 names "Fast", 5 "Best"; the blocked entry runs at quality 1, "Fastest".
    a.Entries[1].Quality = 2;
    a.Entries[2].Quality = 5;
    a.Entries[3].Quality = 1;
    const std::string ace = a.Write(dir.file("m"))[0];
    // Runs the peer in dir.path() so the relative names m.ace and list.txt resolve there; its
    // stderr is discarded.
    ASSERT_EQ(RunTool({"sh", "-c", std::string("/usr/bin/python3 '") + kAceReader + "' --list -v m.ace > list.txt 2>/dev/null"},
                      dir.path()),
              0);
    // "CQD FES size packed rel timestamp filename": method and quality digits first.
    std::map<std::string, std::pair<int, int>> peer;
    const Bytes text = ReadFileBytes(dir.file("list.txt"));
    std::istringstream lines(std::string(text.begin(), text.end()));
    for (std::string line; std::getline(lines, line);) {
        // The file name is the last space-separated word of a listing line.
        const size_t name = line.rfind(' ');
        if (line.size() < 3 || name == std::string::npos) continue;
        // The first two characters are the method and quality digits, turned into numbers by
        // subtracting '0'.
        peer[line.substr(name + 1)] = {line[0] - '0', line[1] - '0'};
    }
    // Every entry must have been listed exactly once by name.
    ASSERT_EQ(peer.size(), a.Entries.size());
    // Indexed by quality 1..5; slot 0 is never used because stored entries are named "Stored".
    const char* const kNames[] = {"", "Fastest", "Fast", "Normal", "Good", "Best"};

    TArcLister l;
    l.SetArchiveFile(ace);
    std::map<std::string, std::pair<int, std::string>> listed;
    // OnRead fires per entry during Activate; Current() describes the entry just read.
    l.OnRead = [&](int64_t, int) {
        const TCurrentEntry& e = l.Current();
        listed[e.FileName] = {e.MethodNumber, e.MethodName};
    };
    l.Activate();
    ASSERT_EQ(listed.size(), a.Entries.size());
    for (const auto& [name, methodQuality] : peer) {
        SCOPED_TRACE(name);
        const auto [method, quality] = methodQuality;
        EXPECT_EQ(listed[name].first, method);
        EXPECT_EQ(listed[name].second, method == 0 ? "Stored" : kNames[quality]);
    }
    // Fixed values as well, so an agreement between lister and peer on wrong values is caught.
    EXPECT_EQ(listed["blocked.bin"].first, 2);
    EXPECT_EQ(listed["best.txt"].second, "Best");
}

// The window follows the entry's dictionary (10 to 22 bits), grows in a
// solid run to the largest asked for, and starts over otherwise.
TEST(AceDecoder, WindowIsTheDictionaryNotTheData) {
    ace::TDecoder dec;
    const struct {
        bool solid;
        int bits;
        size_t window;
    } steps[] = {{false, 15, 1u << 15}, {true, 12, 1u << 15}, {true, 20, 1u << 20}, {false, 10, 1u << 10},
                 {false, 40, 1u << 22}, {false, -3, 1u << 10}};
    for (const auto& s : steps) {
        dec.Begin(s.solid, s.bits);
        EXPECT_EQ(dec.WindowSize(), s.window) << s.bits;
    }
}

// A match reaching before the entry's start is refused, as is one past the
// entry's size; a solid entry may reach into the one before it.
TEST(AceDecoder, MatchesStayInsideWhatWasDecoded) {
    Archive a;
    a.Solid = true;
    const Bytes base = SampleData(3000, 14);
    // Two identical entries: the second packs as matches into the first.
    a.Entries = {File("a", base), File("b", base)};
    const std::vector<Bytes> packs = a.Pack();
    // Every run uses a 15-bit dictionary and plain LZ77.
    auto run = [&](ace::TDecoder& dec, const Bytes& p, size_t size, bool solid) {
        dec.Begin(solid, 15);
        return DecodeOne(dec, ace::kLz77, p, size);
    };
    ace::TDecoder dec;
    ASSERT_EQ(run(dec, packs[0], base.size(), false).first, TResult::Ok);
    const auto solid = run(dec, packs[1], base.size(), true);
    EXPECT_EQ(solid.first, TResult::Ok);
    EXPECT_EQ(solid.second, base);
    ace::TDecoder fresh;
    // A fresh, non-solid decoder has nothing before the entry, so the second entry's back
    // references must fail.
    EXPECT_EQ(run(fresh, packs[1], base.size(), false).first, TResult::Corrupt);
    // A run of one byte ends in a match, which may not overshoot the size.
    Archive runs;
    runs.Entries = {File("r", Bytes(3000, 'x'))};
    ace::TDecoder shorter;
    // 3000 'x' bytes packed but 2999 asked for: the closing match would write one byte too many.
    EXPECT_EQ(run(shorter, runs.Pack()[0], 2999, false).first, TResult::Corrupt);
}

// Damaged sound and picture data: an error, never a crash, a hang or more
// bytes than the entry's size.
TEST(AceDecoder, DamagedSoundAndPictureBlocksAreErrors) {
    // A new non-solid decoder per call; whatever the result, the output may never exceed size.
    const auto decode = [](const Bytes& p, uint64_t size, int dicBits, Bytes* out = nullptr) {
        ace::TDecoder dec;
        dec.Begin(false, dicBits);
        auto [r, got] = DecodeOne(dec, ace::kBlocked, p, size);
        EXPECT_LE(got.size(), size);
        if (out) *out = got;
        return r;
    };
    Archive a;
    a.V20 = true;
    // 500 symbols per block, so the streams hold many blocks to damage.
    a.BlockSymbols = 500;
    Entry snd = File("s", SoundLike(8000, 50), ace::kBlocked);
    snd.Plan = {{ace::kModeSound32B, 8000, 0, 0}};
    Entry pic = File("p", PictureLike(200, 30, 3, 51), ace::kBlocked);
    pic.Plan = {{ace::kModePicture, 6000, 0, 0, 200, 3}};
    Entry odd = File("o", SoundLike(4002, 52), ace::kBlocked);  // no whole group of four at the end
    odd.Plan = {{ace::kModeSound8, 4002, 0, 0}};
    a.Entries = {snd, pic, odd};
    const std::vector<Bytes> packs = a.Pack();
    // Only the sound and picture entries; the odd-length one is checked after the loop.
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(a.Entries[i].Name);
        const Bytes& p = packs[i];
        const uint64_t size = a.Entries[i].Data.size();
        EXPECT_EQ(decode(p, size, 15), TResult::Ok);
        // Half the packed stream must end in Corrupt, not in a hang or a short Ok.
        EXPECT_EQ(decode(Bytes(p.begin(), p.begin() + std::ptrdiff_t(p.size() / 2)), size, 15), TResult::Corrupt);
        // 4000 bytes more than the data holds must be refused.
        EXPECT_EQ(decode(p, size + 4000, 15), TResult::Corrupt) << "a size past the data";
        // 64 single-byte flips at positions k * 7 modulo the stream length.
        for (size_t k = 0; k < 64; ++k) {
            Bytes b = p;
            // The mask 0x11 * (1..15) runs from 0x11 to 0xFF and is never zero, so each flip
            // changes the byte.
            b[k * 7 % b.size()] ^= uint8_t(0x11 * (k % 15 + 1));
            Bytes got;
            // A flip may still decode; then the output must be exactly the entry's size.
            if (decode(b, size, 15, &got) == TResult::Ok) {
                EXPECT_EQ(got.size(), size);
            }
        }
    }
    // The sound entry whose 4002 bytes stop two short of a group of four is expected to be Corrupt
    // when decoded alone.
    EXPECT_EQ(decode(packs[2], 4002, 15), TResult::Corrupt);

    // Hand-made picture headers after a switch from LZ77.
    const auto picture = [](uint32_t width, uint32_t planes, const std::function<void(BitOut&)>& rest) {
        // An LZ77 stream whose single token is a type code switching to picture mode, then width
        // and plane count written by PutRice with 12 and 2.
        BitOut bo;
        Token t;
        t.Sym = ace::kTypeCode;
        t.Mode = ace::kModePicture;
        PutTokens(bo, {t}, 100);
        PutRice(bo, width, 12);
        PutRice(bo, planes, 2);
        rest(bo);
        // 256 zero bits of padding after the crafted fields.
        for (int i = 0; i < 8; ++i) bo.Put(0, 32);
        return bo.Finish();
    };
    const auto nothing = [](BitOut&) {};
    const struct {
        const char* name;
        Bytes packed;
    } crafted[] = {
        {"no width", picture(0, 1, nothing)},
        {"more planes than width", picture(4, 9, nothing)},
        {"width without end", [] {
             BitOut bo;
             Token t;
             t.Sym = ace::kTypeCode;
             t.Mode = ace::kModePicture;
             PutTokens(bo, {t}, 100);
             // Twelve zero bits, then 4000 one bits where the width would continue.
             bo.Put(0, 12);
             for (int i = 0; i < 4000; ++i) bo.Put(1, 1);
             return bo.Finish();
         }()},
        {"plane kind 3", picture(4, 2, [](BitOut& bo) {
             bo.Put(1, 1);     // a row
             bo.Put(0, 4);     // plane 0: two zero residues (3, then 2 Rice bits)
             bo.Put(0, 3);
             bo.Put(3, 2);     // plane 1: no such kind
         })},
        {"unknown mode", [] {
             BitOut bo;
             Token t;
             t.Sym = ace::kTypeCode;
             // Mode 8 in the type code, which the decoder must reject.
             t.Mode = 8;
             PutTokens(bo, {t}, 100);
             return bo.Finish();
         }()},
    };
    // Each crafted stream is asked for 1000 bytes and must be refused.
    for (const auto& c : crafted) EXPECT_EQ(decode(c.packed, 1000, 15), TResult::Corrupt) << c.name;
    // Sanity for the hand-made form: a proper row of four zeros decodes.
    Bytes zeros;
    EXPECT_EQ(decode(picture(4, 2, [](BitOut& bo) {
                         bo.Put(1, 1);
                         bo.Put(0, 4);
                         bo.Put(0, 3);
                         bo.Put(0, 2);  // plane 1 as itself
                         bo.Put(0, 4);  // fresh statistics: 3 Rice bits
                         bo.Put(0, 3);
                     }),
                     4, 15, &zeros),
              TResult::Ok);
    // Width 4 with one row yields exactly 4 zero bytes.
    EXPECT_EQ(zeros, Bytes(4, 0));

    // Rows wider than the window (and the 64 KiB floor) are refused; the
    // same picture decodes under a dictionary that holds a row.
    Archive wide;
    wide.V20 = true;
    // 70000-byte rows, one plane, two rows: 140000 bytes.
    Entry w = File("w", PictureLike(70000, 2, 1, 53), ace::kBlocked);
    w.Plan = {{ace::kModePicture, w.Data.size(), 0, 0, 70000, 1}};
    wide.Entries = {w};
    const Bytes wp = wide.Pack()[0];
    // A 15-bit dictionary gives 32768 bytes, and the 65536 floor is still below 70000, so the row
    // cannot fit.
    EXPECT_EQ(decode(wp, w.Data.size(), 15), TResult::Corrupt);
    Bytes got;
    // A 17-bit dictionary gives 131072 bytes, which holds a 70000-byte row.
    EXPECT_EQ(decode(wp, w.Data.size(), 17, &got), TResult::Ok);
    EXPECT_EQ(got, w.Data);
}

// ---- the component ----------------------------------------------------------

struct Outcome {
    int Count = 0;
    std::map<std::string, bool> Verdicts;
    std::vector<int> Errors;
    std::vector<std::string> Asked;
    std::vector<int> AskedIds;
};

template <class F>
Outcome UnAce(const std::string& archive, const std::string& out, bool test, F configure) {
    TUnACE u;
    u.SetArchiveFile(archive);
    u.SetExtractDir(out);
    Outcome r;
    u.OnEnd = [&](const std::string& n, bool pass) { r.Verdicts[fs::path(n).filename()] = pass; };
    u.OnError = [&](const std::string&, const std::string&, const std::string&, int c) { r.Errors.push_back(c); };
    u.OnNextVolume = [&](std::string& name, int id, bool, bool&) {
        r.Asked.push_back(fs::path(name).filename());
        r.AskedIds.push_back(id);
    };
    configure(u);
    r.Count = test ? u.Test() : u.Extract();
    return r;
}
Outcome UnAce(const std::string& archive, const std::string& out, bool test = false) {
    return UnAce(archive, out, test, [](TUnACE&) {});
}


// Every folder under root, relative and sorted, so results compare independently of iteration
// order.
std::vector<std::string> Folders(const std::string& root) {
    std::vector<std::string> t;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory()) t.push_back(fs::relative(e.path(), root).string());
    std::sort(t.begin(), t.end());
    return t;
}

// 9000 random bytes do not compress, so with 4000-byte volumes the set spans at least three files.
Archive ThreeVolumes() {
    Archive a;
    a.V20 = true;
    a.VolumeSize = 4000;
    a.Entries = {File("big.bin", RandomBytes(9000, 21)), File("after.txt", SampleData(500, 22))};
    return a;
}

TEST(UnAce, VolumeSetAsksForEachNextVolumeByNumber) {
    TempDir dir;
    const auto names = ThreeVolumes().Write(dir.file("set"));
    ASSERT_GE(names.size(), 3u);
    const Outcome r = UnAce(names[0], dir.file("out"));
    EXPECT_EQ(r.Count, 2);
    EXPECT_THAT(r.Errors, IsEmpty());
    std::vector<std::string> want;
    std::vector<int> ids;
    // Volumes 1..n-1 are expected in order, each under its file name and its number.
    for (size_t i = 1; i < names.size(); ++i) {
        want.push_back(fs::path(names[i]).filename());
        ids.push_back(int(i));
    }
    EXPECT_EQ(r.Asked, want);
    EXPECT_EQ(r.AskedIds, ids);
    EXPECT_EQ(ReadFileBytes(dir.file("out/big.bin")), RandomBytes(9000, 21));
}

TEST(UnAce, VolumeChangeWithoutHandlerOrWithARefusalLeavesNoHalfFile) {
    TempDir dir;
    const auto names = ThreeVolumes().Write(dir.file("set"));
    {
        // Clearing the handler must report EventNotAssigned and leave no partial big.bin behind.
        const Outcome r = UnAce(names[0], dir.file("a"), false, [](TUnACE& u) { u.OnNextVolume = nullptr; });
        EXPECT_THAT(r.Errors, Contains(msg::EventNotAssigned));
        EXPECT_THAT(Tree(dir.file("a")), IsEmpty());
    }
    {
        const Outcome r = UnAce(names[0], dir.file("b"), false, [](TUnACE& u) {
            // A refusal ends the entry on the volume change, so no file counts.
            u.OnNextVolume = [](std::string&, int, bool, bool& cancel) { cancel = true; };
        });
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(Tree(dir.file("b")), IsEmpty());
    }
    {
        // The next volume is missing: the entry fails, nothing is left of it.
        fs::remove(names[1]);
        const Outcome r = UnAce(names[0], dir.file("c"), false, [](TUnACE& u) {
            // The handler points the request at a name that does not exist.
            u.OnNextVolume = [](std::string& name, int, bool, bool&) { name += ".gone"; };
        });
        EXPECT_EQ(r.Count, 0);
        EXPECT_THAT(r.Errors, Not(IsEmpty()));
        EXPECT_THAT(Tree(dir.file("c")), IsEmpty());
    }
}

TEST(UnAce, MissingLibraryReports25103AndWritesNothing) {
    TempDir dir;
    Archive a;
    a.Entries = {File("a.txt", SampleData(100, 1))};
    const auto names = a.Write(dir.file("x"));
    const Outcome r =
        UnAce(names[0], dir.file("out"), false, [](TUnACE& u) { u.Library = unace::MissingAceDll(); });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, ElementsAre(msg::AceMissing));
    EXPECT_THAT(Tree(dir.file("out")), IsEmpty());
}

TEST(UnAce, OverwriteModesAndStoredFolders) {
    TempDir dir;
    Archive a;
    a.Entries = {Folder("empty"), Folder("sub"), File("sub/a.txt", SampleData(300, 2)),
                 File("b.txt", SampleData(200, 3))};
    const auto names = a.Write(dir.file("x"));
    struct Case {
        TOverwriteMode mode;
        bool storedDirs, useDirs;
        bool keepsOld, emptyMade;
        const char* a;  // where sub/a.txt lands
    };
    // omSkip keeps the old b.txt; CreateStoredDirs makes the empty folder; clearing UseStoredDirs
    // puts sub/a.txt at the top level.
    const Case cases[] = {
        {omOverwrite, false, true, false, false, "sub/a.txt"},
        {omSkip, false, true, true, false, "sub/a.txt"},
        {omOverwrite, true, true, false, true, "sub/a.txt"},
        {omOverwrite, false, false, false, false, "a.txt"},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string out = dir.file("out" + std::to_string(n++));
        fs::create_directories(out);
        // A prior b.txt so the overwrite mode has something to keep or replace.
        WriteFileText(out + "/b.txt", "old");
        const Outcome r = UnAce(names[0], out, false, [&](TUnACE& u) {
            u.OverwriteMode = c.mode;
            u.CreateStoredDirs = c.storedDirs;
            u.UseStoredDirs = c.useDirs;
        });
        EXPECT_EQ(ReadFileBytes(out + "/b.txt") == Bytes({'o', 'l', 'd'}), c.keepsOld) << n;
        EXPECT_EQ(fs::is_directory(out + "/empty"), c.emptyMade) << n;
        EXPECT_EQ(ReadFileBytes(out + "/" + c.a), SampleData(300, 2)) << n;
        // Folders are not counted: two files, or one when b.txt is skipped.
        EXPECT_EQ(r.Count, c.keepsOld ? 1 : 2) << n;
    }
}

TEST(UnAce, GarbledEntryLeavesTheExistingFileAlone) {
    TempDir dir;
    Archive a;
    a.Entries = {File("a.txt", SampleData(40000, 4)), File("b.txt", SampleData(500, 5))};
    const auto names = a.Write(dir.file("x"));
    Bytes arc = ReadFileBytes(names[0]);
    // The middle byte falls in the 40000-byte entry, which makes up most of the file.
    arc[arc.size() / 2] ^= 0x5A;  // inside the first entry's data
    WriteFileBytes(names[0], arc);
    const std::string out = dir.file("out");
    fs::create_directories(out);
    WriteFileText(out + "/a.txt", "precious");
    // Clearing OnEnd keeps the verdicts map empty; the failure has to show up as CrcFailed.
    const Outcome r = UnAce(names[0], out, false, [](TUnACE& u) { u.OnEnd = nullptr; });
    EXPECT_THAT(r.Errors, Contains(msg::CrcFailed));
    EXPECT_EQ(ReadFileBytes(out + "/a.txt"), Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    EXPECT_EQ(ReadFileBytes(out + "/b.txt"), SampleData(500, 5));
    // Only a.txt and b.txt may be in out.
    EXPECT_EQ(Tree(out).size(), 2u) << "no temporary file is left";
}

// Published checks of the format's key derivation and cipher.
TEST(AceCipher, KnownKeyAndBlocks) {
    // The key is five 32-bit words.
    EXPECT_EQ(ace::DeriveKey("123456789"),
              (std::array<uint32_t, 5>{3071200156u, 3325860325u, 4058316933u, 1308772094u, 896611998u}));
    // Only the first 50 bytes count.
    EXPECT_EQ(ace::DeriveKey(std::string(50, 'k') + "tail"), ace::DeriveKey(std::string(50, 'k')));
    // Blocks chain, within a call and across calls.
    ace::TCipher bf("123456789");
    // Two one-block calls on one cipher: the second result depends on the first call's block.
    Bytes one(8, 0xFF), next(8, 0xC7);
    bf.Decrypt(one.data(), 1);
    bf.Decrypt(next.data(), 1);
    EXPECT_EQ(one, Bytes({0xb7, 'w', 'F', '@', '5', '.', 'e', 'r'}));
    EXPECT_EQ(next, Bytes({'e', 'E', 0x05, 0xc4, 0xa5, 0x85, ')', 0xbc}));
    Bytes two(16, '7');
    // A new cipher decrypting two blocks in one call.
    ace::TCipher("123456789").Decrypt(two.data(), 2);
    EXPECT_EQ(two, Bytes({'\t', '_', 0xd0, 'a', '}', 0x1d, 'h', 0xdd, '>', 'h', 0xe7, 'V', 'J', '*', '_', 0xea}));
}

TEST(UnAce, EncipheredEntriesTakeThePasswordSetOrAsked) {
    TempDir dir;
    Archive a;
    a.Password = "right pw";
    Entry secret = File("secret.txt", SampleData(5000, 6));
    secret.Encrypted = true;
    a.Entries = {secret, File("plain.txt", SampleData(400, 7))};
    const auto names = a.Write(dir.file("x"));
    // The peer accepts the right password and refuses the wrong one, so the fixture itself is
    // sound.
    ASSERT_EQ(RunTool({"/usr/bin/python3", kAceReader, "--test", "-b", "-p", "right pw", names[0]}), 0);
    ASSERT_NE(RunTool({"/usr/bin/python3", kAceReader, "--test", "-b", "-p", "wrong", names[0]}), 0);
    struct Case {
        const char* name;
        std::function<void(TUnACE&)> set;
        std::vector<int> errors;
        int asks;
        bool extracted;
    };
    int asks = 0;
    // Each call of the returned handler counts one question and answers with given.
    const auto answer = [&](const char* given) {
        return [&asks, given](const std::string&, std::string& pw, bool&) {
            ++asks;
            pw = given;
        };
    };
    const std::vector<Case> cases = {
        {"no handler", [](TUnACE&) {}, {msg::EventNotAssigned, msg::UnsupportedArcType}, 0, false},
        {"password set",
         [](TUnACE& u) { u.Password = "right pw"; },
         {},
         0,
         true},
        {"set before asking",
         [&](TUnACE& u) {
             u.Password = "right pw";
             // A set password is used before any question, so this handler is never called.
             u.OnGetPassword = answer("wrong");
         },
         {},
         0,
         true},
        {"asked",
         [&](TUnACE& u) { u.OnGetPassword = answer("right pw"); },
         {},
         1,
         true},
        {"wrong password",
         [](TUnACE& u) {
             u.Password = "wrong";
             // A wrong password is only detected by the CRC; OnEnd is cleared so the failure shows
             // as an error.
             u.OnEnd = nullptr;
         },
         {msg::CrcFailed},
         0,
         false},
        {"gives up",
         [&](TUnACE& u) {
             // Declining further tries without giving a password yields InvalidPassword after one
             // question.
             u.OnGetPassword = [&](const std::string&, std::string&, bool& again) {
                 ++asks;
                 again = false;
             };
         },
         {msg::InvalidPassword},
         1,
         false},
        {"empty every time", [&](TUnACE& u) { u.OnGetPassword = answer(""); }, {msg::PasswordFailed}, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        asks = 0;
        const std::string out = dir.file(std::string("o-") + c.name);
        fs::create_directories(out);
        // A prior secret.txt that only a passing entry may replace.
        WriteFileText(out + "/secret.txt", "precious");
        const Outcome r = UnAce(names[0], out, false, c.set);
        EXPECT_EQ(r.Errors, c.errors);
        EXPECT_EQ(asks, c.asks);
        // Nothing but a passing entry replaces the file already there.
        EXPECT_EQ(ReadFileBytes(out + "/secret.txt"),
                  c.extracted ? secret.Data : Bytes({'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
        // A cancelled password question ends the run; otherwise the plain entry follows.
        if (c.errors.empty() || (c.errors.back() != msg::InvalidPassword && c.errors.back() != msg::PasswordFailed)) {
            EXPECT_EQ(ReadFileBytes(out + "/plain.txt"), SampleData(400, 7));
        }
        // No temporary ".arc" names may remain in the output.
        for (const auto& [name, data] : Tree(out)) EXPECT_EQ(name.find(".arc"), std::string::npos) << name;
    }
}

// A password question that fails declines its entry, and the run goes on; a
// cancel thrown from it (no std::exception) ends the run instead of being
// taken for a declined password.
TEST(UnAce, ACancelFromThePasswordQuestionTravelsOn) {
    TempDir dir;
    Archive a;
    Entry secret = File("secret.txt", SampleData(3000, 6));
    secret.Encrypted = true;
    a.Password = "right pw";
    a.Entries = {secret, File("plain.txt", SampleData(400, 7))};
    const auto names = a.Write(dir.file("x"));
    struct Cancelled {};
    const std::string failed = dir.file("failed"), cancelled = dir.file("cancelled");
    UnAce(names[0], failed, false, [](TUnACE& u) {
        // A std::runtime_error from the handler declines secret.txt, and plain.txt still follows.
        u.OnGetPassword = [](const std::string&, std::string&, bool&) { throw std::runtime_error("no window"); };
    });
    EXPECT_FALSE(fs::exists(failed + "/secret.txt"));
    EXPECT_EQ(ReadFileBytes(failed + "/plain.txt"), SampleData(400, 7));
    // Cancelled does not derive from std::exception, so it leaves Extract and reaches
    // EXPECT_THROW.
    EXPECT_THROW(UnAce(names[0], cancelled, false,
                       [](TUnACE& u) {
                           u.OnGetPassword = [](const std::string&, std::string&, bool&) { throw Cancelled{}; };
                       }),
                 Cancelled);
    EXPECT_FALSE(fs::exists(cancelled + "/secret.txt"));
}

TEST(UnAce, RenamedFileMovesAndTheLibrarysEmptiedFoldersGoUpToTheTarget) {
    TempDir dir;
    Archive a;
    a.Entries = {File("deep/er/a.txt", SampleData(300, 8))};
    const auto names = a.Write(dir.file("x"));
    const std::string out = dir.file("out");
    const Outcome r = UnAce(names[0], out, false, [&](TUnACE& u) {
        // A no-op OnBegin installed alongside the rename handler.
        u.OnBegin = [](const std::string&, int, bool&) {};
        // Every file is redirected to out/moved.txt, away from deep/er.
        u.OnRenameFile = [&](const std::string&, std::string& renamed) { renamed = out + "/moved.txt"; };
    });
    EXPECT_EQ(r.Count, 1);
    EXPECT_THAT(Tree(out), ElementsAre(::testing::Pair("moved.txt", SampleData(300, 8))));
    // The folders made for deep/er are removed again, but out itself stays.
    EXPECT_THAT(Folders(out), IsEmpty());
    EXPECT_TRUE(fs::is_directory(out));
}

TEST(UnAce, WantedNameListHasNoFixedSize) {
    std::vector<std::string> spec;
    // 30000 names for the list below.
    for (int i = 0; i < 30000; ++i) spec.push_back("file" + std::to_string(i) + ".txt");
    const std::string list = TUnACE::FileList(spec);
    EXPECT_GT(list.size(), 196607u);
    // Each name ends in '\r', so the count of '\r' equals the number of names.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\r'), 30000);
    EXPECT_EQ(list.substr(list.size() - 14), "file29999.txt\r");
    // An empty spec selects everything.
    EXPECT_EQ(TUnACE::FileList({}), "*");

    TempDir dir;
    Archive a;
    a.Entries = {File("file29999.txt", SampleData(50, 9)), File("other.txt", SampleData(50, 10))};
    const auto names = a.Write(dir.file("x"));
    // Only file29999.txt matches the 30000-name spec.
    const Outcome r = UnAce(names[0], dir.file("out"), false, [&](TUnACE& u) { u.FileSpec = spec; });
    EXPECT_EQ(r.Count, 1);
    EXPECT_THAT(Tree(dir.file("out")), ElementsAre(::testing::Pair("file29999.txt", SampleData(50, 9))));
}

TEST(UnAce, EscapingNamesStayInsideTheTarget) {
    TempDir dir;
    // Parent steps, an absolute path, backslash separators, a drive letter and one plain path.
    const char* names[] = {"../evil1.txt", "/abs/ok2.txt", "a/../../evil3.txt", "..\\evil4.txt",
                           "C:\\dos\\ok5.txt", "fine/ok6.txt"};
    Archive a;
    for (const char* n : names) a.Entries.push_back(File(n, SampleData(64, 11)));
    const std::string out = dir.file("box/target");
    fs::create_directories(out);
    // The archive sits in box, next to the target, so an escape by one level would land beside it.
    const auto files = a.Write(dir.file("box/x"));
    UnAce(files[0], out);
    // Every path under the temporary directory must be inside out, or be the archive or box
    // itself.
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
        const std::string p = e.path().string();
        EXPECT_TRUE(p.rfind(out, 0) == 0 || p == files[0] || p == dir.file("box")) << p;
    }
    const auto tree = Tree(out);
    for (const auto& [name, data] : tree) EXPECT_EQ(name.find("evil"), std::string::npos) << name;
    EXPECT_TRUE(tree.count("fine/ok6.txt"));
    // "/abs/ok2.txt" lands as abs/ok2.txt inside the target.
    EXPECT_TRUE(tree.count("abs/ok2.txt"));  // the root is dropped
}

// Archives cut, lying or garbled: errors, never a crash or a hang.
TEST(UnAce, CraftedArchivesGiveErrorsNotCrashes) {
    TempDir dir;
    Archive a;
    a.V20 = true;
    a.Entries = {File("a.txt", SampleData(20000, 12)), File("b.bin", RandomBytes(2000, 13), ace::kStored)};
    // Only the first volume is used; with no VolumeSize there is only one.
    const Bytes good = a.Volumes()[0];
    // Skips the archive's first header: 2 bytes, the 16-bit length at offset 2, then that many
    // bytes; firstHead is where the first entry's header starts.
    const size_t firstHead = 4 + GetLE16(good.data() + 2);
    auto put32 = [](Bytes b, size_t at, uint32_t v) {
        PutLE32(&b[at], v);
        return b;
    };
    // Header CRC over the body again after a field was changed.
    auto reseal = [&](Bytes b) {
        // The entry header's body length is at firstHead + 2; its CRC-32 over the body is stored
        // as 16 bits at firstHead.
        const uint16_t len = GetLE16(&b[firstHead + 2]);
        PutLE16(&b[firstHead], uint16_t(UpdateCrc32(kCrc32Start, &b[firstHead + 4], len)));
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
    };
    std::vector<Case> cases = {
        {"truncated in data", Bytes(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2))},
        {"truncated in header", Bytes(good.begin(), good.begin() + std::ptrdiff_t(firstHead + 20))},
        {"huge packed size", reseal(put32(good, firstHead + 7, 0xFFFFFFF0u))},
        {"huge unpacked size", reseal(put32(good, firstHead + 11, 0xFFFFFFF0u))},
        {"zero unpacked size", reseal(put32(good, firstHead + 11, 0))},
        {"bad header crc", put32(good, firstHead + 23, 1)},
        {"unknown method", [&] {
             Bytes b = good;
             // Offset 27 is the method byte, per the lister test.
             b[firstHead + 27] = 9;
             return reseal(b);
         }()},
        {"widest dictionary", [&] {
             Bytes b = good;
             b[firstHead + 29] = 15;
             return reseal(b);
         }()},
    };
    // Garbled codes: every byte of the first entry's opening words.
    for (size_t k = 0; k < 24; ++k) {
        Bytes b = good;
        // firstHead + 4 + body length is the first byte after the entry header, where the first
        // entry's packed data begins.
        b[firstHead + 4 + GetLE16(&good[firstHead + 2]) + k] ^= uint8_t(0x11 * (k + 1));
        cases.push_back({"garbled codes", b});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string arc = dir.file("crafted.ace");
        WriteFileBytes(arc, c.bytes);
        const std::string out = dir.file("out");
        // A clean output folder per case, shared by the extract and the test pass.
        fs::remove_all(out);
        fs::create_directories(out);
        for (bool test : {false, true}) {
            const Outcome r = UnAce(arc, out, test);
            // An error or any failing verdict counts as a failure.
            bool failed = !r.Errors.empty();
            for (const auto& [name, pass] : r.Verdicts) failed = failed || !pass;
            // A packed size past the end still reads the first entry whole.
            if (c.name != std::string("widest dictionary") && c.name != std::string("huge packed size")) {
                EXPECT_TRUE(failed);
            }
        }
        for (const auto& [name, data] : Tree(out)) EXPECT_EQ(name.find(".arc"), std::string::npos) << name;
    }
}

// The callbacks against a scripted library: answers as the component must
// give them.
TEST(UnAce, CallbackAnswersAgainstAScriptedLibrary) {
    TempDir dir;
    Archive a;
    a.Entries = {File("a.txt", SampleData(10, 1))};
    const auto names = a.Write(dir.file("x"));
    const std::string out = dir.file("out");
    fs::create_directories(out);
    WriteFileText(out + "/a.txt", "x");
    // A file named x.c00 exists so the volume request can be answered with a real name.
    fs::copy_file(names[0], dir.file("x.c00"));

    std::vector<int> answers;
    std::string volumeGiven;
    // A loaded library whose ACEExtract calls the component's callbacks directly and records each
    // answer.
    auto script = std::make_shared<unace::TAceDll>();
    script->Loaded = true;
    script->ACEInitDll = [](unace::ACEInitDllStruc&) { return 0; };
    script->ACEExtract = [&](unace::ACEInitDllStruc& init, const std::string&, unace::ACEExtractStruc& x) {
        using namespace unace;
        EXPECT_EQ(x.Files.FileList, "*");
        EXPECT_EQ(x.DestinationDir.rfind(out, 0), 0u);
        ACECallbackStruc c;
        c.StructureType = ACE_CALLBACK_TYPE_ARCHIVE;
        for (int code : {ACE_CALLBACK_INFO_FILELISTCREATE, ACE_CALLBACK_INFO_FILELISTCREATEEND,
                         ACE_CALLBACK_INFO_FILEFOUND, 999}) {
            c.Code = code;
            answers.push_back(init.InfoCallback(c));
        }
        std::string vol = "ignored";
        c.Code = ACE_CALLBACK_REQUEST_CHANGEVOLUME;
        // The callback receives vol and writes the next volume's name into it.
        c.ArchiveName = &vol;
        c.VolumeNumber = 1;
        answers.push_back(init.RequestCallback(c));
        volumeGiven = vol;
        // An unknown archive request is answered with CANCEL.
        c.Code = 777;  // an archive request the component does not know
        answers.push_back(init.RequestCallback(c));
        ACECallbackStruc f;
        f.StructureType = ACE_CALLBACK_TYPE_FILE;
        f.Code = ACE_CALLBACK_REQUEST_OVERWRITE;
        f.FileName = "a.txt";
        f.OutputName = out + "/a.txt";
        answers.push_back(init.RequestCallback(f));
        f.Code = ACE_CALLBACK_REQUEST_PASSWORD;
        std::string pw;
        f.Password = &pw;
        answers.push_back(init.RequestCallback(f));
        EXPECT_EQ(pw, "given");
        answers.push_back(init.ErrorCallback(c));
        return 0;
    };
    int ids = 0;
    const Outcome r = UnAce(names[0], out, false, [&](TUnACE& u) {
        u.Library = script;
        // omSkip makes the overwrite request answer NO.
        u.OverwriteMode = omSkip;
        u.OnNextVolume = [&](std::string&, int id, bool, bool&) { ids = id; };
        u.OnGetPassword = [](const std::string&, std::string& pw, bool&) { pw = "given"; };
    });
    using namespace unace;
    // The order follows the calls in ACEExtract above.
    EXPECT_THAT(answers, ElementsAre(ACE_CALLBACK_RETURN_OK, ACE_CALLBACK_RETURN_NO, ACE_CALLBACK_RETURN_NO,
                                     ACE_CALLBACK_RETURN_NO,  // information
                                     ACE_CALLBACK_RETURN_OK, ACE_CALLBACK_RETURN_CANCEL,  // volumes
                                     ACE_CALLBACK_RETURN_NO,  // omSkip keeps the file
                                     ACE_CALLBACK_RETURN_OK,  // password handed over
                                     ACE_CALLBACK_RETURN_CANCEL));  // errors cancel
    EXPECT_EQ(fs::path(volumeGiven).filename(), "x.c00");
    EXPECT_EQ(ids, 1);
    (void)r;
}

// A file the library begins and then passes over is not counted as written.
TEST(UnAce, FileBegunButPassedOverIsNotCounted) {
    TempDir dir;
    Archive a;
    a.Entries = {File("a.txt", SampleData(10, 1))};
    const auto names = a.Write(dir.file("x"));
    const std::string out = dir.file("out");
    auto script = std::make_shared<unace::TAceDll>();
    script->Loaded = true;
    script->ACEInitDll = [](unace::ACEInitDllStruc&) { return 0; };
    script->ACEExtract = [&](unace::ACEInitDllStruc& init, const std::string&, unace::ACEExtractStruc& x) {
        using namespace unace;
        ACECallbackStruc f;
        f.StructureType = ACE_CALLBACK_TYPE_FILE;
        // Both files are begun, but only b.txt is then written and checked.
        for (const char* n : {"a.txt", "b.txt"}) {
            f.Code = ACE_CALLBACK_STATE_STARTFILE;
            f.FileName = n;
            f.OutputName = x.DestinationDir + n;
            EXPECT_EQ(init.StateCallback(f), ACE_CALLBACK_RETURN_OK);
        }
        WriteFileText(f.OutputName, "b");
        f.StructureType = ACE_CALLBACK_TYPE_CRCCHECK;
        // A CRC-check end with ACE_CRC_OK for the last file begun, b.txt.
        f.Code = ACE_CALLBACK_STATE_ENDCRCCHECK;
        f.CrcResult = ACE_CRC_OK;
        init.StateCallback(f);
        return 0;
    };
    const Outcome r = UnAce(names[0], out, false, [&](TUnACE& u) { u.Library = script; });
    // a.txt was begun but never finished, so only b.txt counts and gets a verdict.
    EXPECT_EQ(r.Count, 1);
    EXPECT_THAT(r.Verdicts, ElementsAre(::testing::Pair("b.txt", true)));
}

}  // namespace
}  // namespace telvo::arc::test
