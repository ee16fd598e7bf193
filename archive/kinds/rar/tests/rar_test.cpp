#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/engine/messages.h"
#include "archive/kinds/rar/rarcrypt.h"
#include "archive/kinds/rar/rar.h"
#include "archive/formats/tests/fixtures.h"
#include "archive/kinds/rar/tests/rarwriter.h"
#include "archive/formats/tests/toolrun.h"
#include "archive/kinds/kindtypes.h"

namespace telvo::arc::test {
namespace rar_test {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::Each;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

const std::string kCorpus = TELVO_SAMPLE_CORPUS "/rar/";

using Outcome = ExtractOutcome;

template <class F>
Outcome UnRar(const std::string& archive, const std::string& outDir, bool test, F configure) {
    return RunExtractor<TUnRar>(archive, outDir, test, false, configure);
}
Outcome UnRar(const std::string& archive, const std::string& outDir, bool test = false) {
    return UnRar(archive, outDir, test, [](TUnRar&) {});
}

std::map<std::string, Bytes> Tree(const std::string& root) {
    std::map<std::string, Bytes> t;
    if (!fs::exists(root)) return t;
    // A link is kept as what it names.
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        const std::string rel = e.path().lexically_relative(root).string();
        if (e.is_symlink()) {
            const std::string target = "-> " + fs::read_symlink(e.path()).string();
            t[rel] = Bytes(target.begin(), target.end());
        } else if (e.is_regular_file()) {
            t[rel] = ReadFileBytes(e.path().string());
        }
    }
    return t;
}

std::vector<bool> Passes(const Outcome& r) {
    std::vector<bool> v;
    for (const auto& [k, p] : r.Verdicts) v.push_back(p);
    return v;
}

TEST(UnRar, SamplesExtractAsBsdtarDoes) {
    for (const char* name : {"test_read_format_rar.rar", "test_read_format_rar_compress_normal.rar",
                             "test_read_format_rar5_stored.rar", "test_read_format_rar5_compressed.rar",
                             "test_read_format_rar5_solid.rar"}) {
        TempDir d;
        fs::create_directories(d.file("peer"));
        ASSERT_EQ(RunTool({"bsdtar", "-xf", kCorpus + name, "-C", d.file("peer")}), 0) << name;
        Outcome r = UnRar(kCorpus + name, d.file("ours"));
        const auto expected = Tree(d.file("peer"));
        EXPECT_THAT(r.Errors, IsEmpty()) << name;
        EXPECT_EQ(r.Count, int(expected.size())) << name;
        EXPECT_THAT(Passes(r), Each(true)) << name;
        EXPECT_EQ(Tree(d.file("ours")), expected) << name;
    }
}

TEST(UnRar, TestingDecodesEveryEntryAndWritesNothing) {
    TempDir d;
    Outcome r = UnRar(kCorpus + "test_read_format_rar5_solid.rar", d.file("out"), true);
    EXPECT_EQ(r.Count, 7);
    EXPECT_EQ(r.Verdicts.size(), 7u);
    EXPECT_THAT(Passes(r), Each(true));
    EXPECT_FALSE(fs::exists(d.file("out")));
}

TEST(UnRar, EightVolumeSetAsksForEachPartAndMatchesUnar) {
    TempDir d;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar";
        fs::copy_file(kCorpus + n, d.file(n));
    }
    ASSERT_EQ(RunTool({"unar", "-q", "-o", d.file("peer"), d.file("test_read_format_rar5_multiarchive.part01.rar")}), 0);
    Outcome r = UnRar(d.file("test_read_format_rar5_multiarchive.part01.rar"), d.file("ours"));
    std::vector<std::string> parts;
    for (int i = 2; i <= 8; ++i) parts.push_back("test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar");
    EXPECT_EQ(r.Asked, parts);
    EXPECT_THAT(r.Errors, IsEmpty());
    const auto expected = Tree(d.file("peer"));
    EXPECT_EQ(r.Count, int(expected.size()));
    EXPECT_THAT(Passes(r), Each(true));
    EXPECT_EQ(Tree(d.file("ours")), expected);
}

TEST(UnRar, RefusedVolumeEndsTheRunWithoutAHalfFile) {
    TempDir d;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar";
        fs::copy_file(kCorpus + n, d.file(n));
    }
    ASSERT_EQ(RunTool({"unar", "-q", "-o", d.file("peer"), d.file("test_read_format_rar5_multiarchive.part01.rar")}), 0);
    const auto whole = Tree(d.file("peer"));
    Outcome r = UnRar(d.file("test_read_format_rar5_multiarchive.part01.rar"), d.file("out"), false, [](TUnRar& u) {
        u.OnNextVolume = [](std::string& name, int, bool, bool& cancel) {
            if (name.find("part03") != std::string::npos) cancel = true;
        };
    });
    EXPECT_THAT(r.Errors, Contains(msg::UserCanceled));
    // Whatever was written is whole; nothing half-written or temporary is left.
    for (const auto& [name, bytes] : Tree(d.file("out"))) {
        ASSERT_TRUE(whole.count(name)) << name;
        EXPECT_EQ(bytes, whole.at(name)) << name;
    }
    EXPECT_LT(Tree(d.file("out")).size(), whole.size());
}

TEST(UnRar, FourDigitPartSetsOfOurWriterFollowAndSpanningFilePasses) {
    TempDir d;
    TestRar4 w;
    w.VolumeData = 4000;
    const Bytes big = SampleData(9000, 3), small = RandomBytes(500, 4);
    w.Entries = {RarFile("first.txt", small), RarFile("dir\\big.bin", big), RarFile("last.txt", small)};
    const auto vols = w.Build();
    ASSERT_EQ(vols.size(), 3u);
    for (size_t i = 0; i < vols.size(); ++i) WriteFileBytes(d.file("s.part000" + std::to_string(i + 1) + ".rar"), vols[i]);
    ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), d.file("s.part0001.rar")}), 0) << "the peer refuses the fixture";
    Outcome r = UnRar(d.file("s.part0001.rar"), d.file("ours"));
    EXPECT_THAT(r.Asked, ElementsAre("s.part0002.rar", "s.part0003.rar"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 3);
    EXPECT_THAT(Passes(r), Each(true));
    EXPECT_EQ(Tree(d.file("ours")), Tree(d.file("peer")));
    EXPECT_EQ(ReadFileBytes(d.file("ours/dir/big.bin")), big);
}

TEST(UnRar, WrongPasswordsFailEntriesOneByOneAndCostNoFile) {
    const std::string archive = kCorpus + "test_read_format_rar_encryption_data.rar";
    struct Case {
        const char* what;
        std::string password;
        bool handler;
        int asks;
        int refusals;  // 26517s: one per wrong answer, the last the entry's own
    };
    // Each entry that fails its password asks again, PasswordAttempts times.
    for (const Case& c : {Case{"password set", "secret", true, 6, 6}, Case{"asked", "", true, 6, 6},
                          Case{"no handler", "", false, 0, 2}}) {
        TempDir d;
        fs::create_directories(d.file("out"));
        WriteFileText(d.file("out/foo.txt"), "keep me");
        Outcome r = UnRar(archive, d.file("out"), false, [&](TUnRar& u) {
            u.Password = c.password;
            if (c.handler)
                u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                    ++r.PasswordAsks;
                    pw = "guess";
                    again = true;
                };
            else
                u.OnGetPassword = nullptr;
        });
        EXPECT_EQ(r.Count, 0) << c.what;
        EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), 26517), c.refusals) << c.what;
        EXPECT_EQ(r.PasswordAsks, c.asks) << c.what;
        EXPECT_EQ(ReadFileBytes(d.file("out/foo.txt")), (Bytes{'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << c.what;
        EXPECT_FALSE(fs::exists(d.file("out/bar.txt"))) << c.what;
        for (const auto& e : fs::directory_iterator(d.file("out")))
            EXPECT_EQ(e.path().filename(), "foo.txt") << "a temporary file was left: " << c.what;
    }
}

// The password samples hold a.txt to d.txt, each "This is from x.txt".
// Solid archives and those with enciphered names use "password" for all
// four; the others leave a.txt and c.txt plain, b.txt uses "password" and
// d.txt "password2".
TEST(UnRar, PasswordSamplesDecipherToTheirKnownContents) {
    struct Case {
        const char* archive;
        const char* password;
        const char* extracted;  // the entries written, the rest fail with 26517
        bool headersEnciphered;
    };
    const std::vector<Case> cases = {
        {"test_read_format_rar4_encrypted.rar", "password", "abc", false},
        {"test_read_format_rar4_encrypted.rar", "password2", "acd", false},
        {"test_read_format_rar4_encrypted.rar", "wrong", "ac", false},
        {"test_read_format_rar5_encrypted.rar", "password", "abc", false},
        {"test_read_format_rar5_encrypted.rar", "password2", "acd", false},
        {"test_read_format_rar5_encrypted.rar", "wrong", "ac", false},
        {"test_read_format_rar4_solid_encrypted.rar", "password", "abcd", false},
        {"test_read_format_rar4_solid_encrypted.rar", "wrong", "", false},
        {"test_read_format_rar5_solid_encrypted.rar", "password", "abcd", false},
        {"test_read_format_rar5_solid_encrypted.rar", "wrong", "", false},
        {"test_read_format_rar4_encrypted_filenames.rar", "password", "abcd", true},
        {"test_read_format_rar4_encrypted_filenames.rar", "wrong", "", true},
        {"test_read_format_rar5_encrypted_filenames.rar", "password", "abcd", true},
        {"test_read_format_rar5_encrypted_filenames.rar", "wrong", "", true},
        {"test_read_format_rar4_encrypted_filenames.rar", "", "", true},
        {"test_read_format_rar5_encrypted_filenames.rar", "", "", true},
    };
    for (const Case& c : cases) {
        const std::string what = std::string(c.archive) + " with " + c.password;
        TempDir d;
        Outcome r = UnRar(kCorpus + c.archive, d.file("out"), false, [&](TUnRar& u) { u.Password = c.password; });
        const std::string written = c.extracted;
        std::map<std::string, Bytes> expected;
        for (char n : written) {
            const std::string text = std::string("This is from ") + n + ".txt";
            expected[std::string(1, n) + ".txt"] = Bytes(text.begin(), text.end());
        }
        EXPECT_EQ(Tree(d.file("out")), expected) << what;
        EXPECT_EQ(r.Count, int(written.size())) << what;
        if (c.headersEnciphered && written.empty()) {
            // Nothing can be listed: the first header does not open, and
            // the password is what is wrong, not the header.
            EXPECT_THAT(r.Errors, ElementsAre(msg::InvalidPassword)) << what;
            continue;
        }
        EXPECT_EQ(std::count(r.Errors.begin(), r.Errors.end(), 26517), int(4 - written.size())) << what;
        EXPECT_EQ(int(r.Errors.size()), int(4 - written.size())) << what;
        std::map<std::string, bool> verdicts;
        for (const auto& [path, pass] : r.Verdicts) verdicts[fs::path(path).filename()] = pass;
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
            ASSERT_TRUE(verdicts.count(n)) << what << " " << n;
            EXPECT_EQ(verdicts.at(n), written.find(n[0]) != std::string::npos) << what << " " << n;
        }
    }
}

TEST(UnRar, AnEntryWhosePasswordDiffersFromTheOneBeforeAsksAgain) {
    // b.txt takes "password", d.txt "password2": the answer that opened b
    // fails d, which asks again, as zip entries do.
    for (const char* archive : {"test_read_format_rar4_encrypted.rar", "test_read_format_rar5_encrypted.rar"}) {
        for (const bool test : {false, true}) {
            SCOPED_TRACE(std::string(archive) + (test ? " tested" : " extracted"));
            TempDir d;
            std::vector<std::string> answers = {"password", "password2"};
            Outcome r = UnRar(kCorpus + archive, d.file("out"), test, [&](TUnRar& u) {
                u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                    pw = size_t(r.PasswordAsks) < answers.size() ? answers[size_t(r.PasswordAsks)] : "";
                    ++r.PasswordAsks;
                    again = true;
                };
            });
            EXPECT_EQ(r.PasswordAsks, 2);
            EXPECT_THAT(r.Errors, IsEmpty());
            EXPECT_EQ(r.Count, 4);
            EXPECT_THAT(Passes(r), Each(true));
            if (test) continue;
            std::map<std::string, Bytes> expected;
            for (char n : std::string("abcd")) {
                const std::string text = std::string("This is from ") + n + ".txt";
                expected[std::string(1, n) + ".txt"] = Bytes(text.begin(), text.end());
            }
            EXPECT_EQ(Tree(d.file("out")), expected);
        }
    }
}

// The samples that take "password" for all four entries: names and data
// enciphered, or the data in one solid stream.
const char* const kOnePasswordSamples[] = {
    "test_read_format_rar4_encrypted_filenames.rar", "test_read_format_rar5_encrypted_filenames.rar",
    "test_read_format_rar4_solid_encrypted.rar", "test_read_format_rar5_solid_encrypted.rar"};

bool NamesEnciphered(const std::string& archive) { return archive.find("filenames") != std::string::npos; }

std::map<std::string, Bytes> KnownContents(const std::string& letters) {
    std::map<std::string, Bytes> t;
    for (char n : letters) {
        const std::string text = std::string("This is from ") + n + ".txt";
        t[std::string(1, n) + ".txt"] = Bytes(text.begin(), text.end());
    }
    return t;
}

// Passwords offered: the known ones (Passwords), then what OnGetPassword
// answers in turn; past its answers it cancels.
struct PasswordOffer {
    const char* what;
    std::vector<std::string> known;
    std::vector<std::string> answers;
    size_t asks;
    bool opens;
    // Answers an extractor asked again after: each is said (26517) first.
    size_t refused;
};
const PasswordOffer kPasswordOffers[] = {
    {"the first known password wrong, the second right", {"12345678", "password"}, {}, 0, true, 0},
    {"none known, asked: wrong, then right", {}, {"wrong", "password"}, 2, true, 1},
    {"the known one wrong, asked: right", {"12345678"}, {"password"}, 1, true, 0},
    {"asked: an empty answer", {}, {""}, 1, false, 0},
    {"asked: canceled", {}, {}, 1, false, 0},
    {"known and asked, wrong each time", {"12345678"}, {"a", "b", "c", "d"}, 3, false, 2},
};

// The asker of an offer, counting its questions and keeping the names asked for.
struct Asker {
    const PasswordOffer& Offer;
    std::vector<std::string> Names;
    void operator()(const std::string& name, std::string& pw, bool& again) {
        again = Names.size() < Offer.answers.size();
        if (again) pw = Offer.answers[Names.size()];
        Names.push_back(name);
    }
};

TEST(UnRar, KnownPasswordsInTurnThenTheEventAgainAfterEachWrongAnswer) {
    for (const char* archive : kOnePasswordSamples) {
        for (const PasswordOffer& o : kPasswordOffers) {
            for (const bool test : {false, true}) {
                SCOPED_TRACE(std::string(archive) + ", " + o.what + (test ? ", tested" : ""));
                TempDir d;
                Asker asker{o, {}};
                Outcome r = UnRar(kCorpus + archive, d.file("out"), test, [&](TUnRar& u) {
                    u.Passwords = o.known;
                    u.OnGetPassword = std::ref(asker);
                });
                EXPECT_EQ(asker.Names.size(), o.asks);
                // Enciphered names are asked for under the archive's name,
                // data under the entry's.
                for (const std::string& n : asker.Names)
                    EXPECT_EQ(fs::path(n).filename(), NamesEnciphered(archive) ? archive : "a.txt");
                EXPECT_EQ(Tree(d.file("out")), test || !o.opens ? KnownContents("") : KnownContents("abcd"));
                std::vector<int> refusals(o.refused, msg::InvalidPassword);
                if (o.opens) {
                    EXPECT_EQ(r.Count, 4);
                    EXPECT_EQ(r.Errors, refusals);
                    EXPECT_EQ(Passes(r), std::vector<bool>(4, true));
                } else if (NamesEnciphered(archive)) {
                    EXPECT_EQ(r.Count, 0);
                    refusals.push_back(msg::InvalidPassword);
                    EXPECT_EQ(r.Errors, refusals);
                } else {
                    // A solid stream that did not open: every entry fails, none asks again.
                    EXPECT_EQ(r.Count, 0);
                    EXPECT_EQ(r.Errors, std::vector<int>(o.refused + 4, msg::InvalidPassword));
                    EXPECT_EQ(Passes(r), std::vector<bool>(4, false));
                }
            }
        }
    }
}

// A wrong answer is said (26517, under the name it was asked for) before
// the question comes again, as the zip extractor says it; the answer that
// fits, and the last one, are not said there.
TEST(UnRar, AWrongAnswerIsSaidBeforeTheQuestionComesAgain) {
    struct Case {
        const char* archive;
        std::vector<std::string> answers;  // then canceled
        std::vector<std::string> events;
    } cases[] = {
        {"test_read_format_rar5_encrypted.rar",
         {"wrong", "password", "password2"},
         {"asked b.txt", "b.txt 26517", "asked b.txt", "asked d.txt"}},
        {"test_read_format_rar4_encrypted.rar",
         {"wrong", "password", "worse", "password2"},
         {"asked b.txt", "b.txt 26517", "asked b.txt", "asked d.txt", "d.txt 26517", "asked d.txt"}},
        {"test_read_format_rar5_encrypted_filenames.rar",
         {"wrong", "password"},
         {"asked test_read_format_rar5_encrypted_filenames.rar",
          "test_read_format_rar5_encrypted_filenames.rar 26517",
          "asked test_read_format_rar5_encrypted_filenames.rar"}},
        // Canceled after a wrong answer: the entry's own failure follows.
        {"test_read_format_rar5_encrypted.rar",
         {"wrong"},
         {"asked b.txt", "b.txt 26517", "asked b.txt", "b.txt 26517", "asked d.txt", "d.txt 26517"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.archive) + " " + std::to_string(c.answers.size()));
        TempDir d;
        std::vector<std::string> events;
        size_t answered = 0;
        UnRar(kCorpus + c.archive, d.file("out"), false, [&](TUnRar& u) {
            u.OnError = [&](const std::string& name, const std::string&, const std::string&, int code) {
                events.push_back(std::string(fs::path(name).filename()) + " " + std::to_string(code));
            };
            u.OnGetPassword = [&](const std::string& name, std::string& pw, bool& again) {
                events.push_back("asked " + std::string(fs::path(name).filename()));
                again = answered < c.answers.size();
                if (again) pw = c.answers[answered++];
            };
        });
        EXPECT_EQ(events, c.events);
    }
}

// In a solid stream the entries before the one selected are decoded too:
// their password is found the same way.
TEST(UnRar, EntriesPassedOverInASolidStreamFindTheirPasswordInTurn) {
    for (const char* archive : {"test_read_format_rar4_solid_encrypted.rar", "test_read_format_rar5_solid_encrypted.rar"}) {
        for (const PasswordOffer& o : kPasswordOffers) {
            if (!o.opens) continue;
            SCOPED_TRACE(std::string(archive) + ", " + o.what);
            TempDir d;
            Asker asker{o, {}};
            Outcome r = UnRar(kCorpus + archive, d.file("out"), false, [&](TUnRar& u) {
                u.FileSpec = {"c.txt"};
                u.Passwords = o.known;
                u.OnGetPassword = std::ref(asker);
            });
            EXPECT_EQ(asker.Names.size(), o.asks);
            EXPECT_EQ(Tree(d.file("out")), KnownContents("c"));
            EXPECT_EQ(r.Count, 1);
            EXPECT_EQ(r.Errors, std::vector<int>(o.refused, msg::InvalidPassword));
        }
    }
}

// Where the data of the entry named name starts in a RAR 4 archive whose
// headers are enciphered: each block is its salt, then its header
// enciphered under the key of that salt, then its data.
int64_t Rar4EncipheredDataAt(const Bytes& rar, const std::string& password, const std::string& name) {
    size_t pos = 7 + GetLE16(rar.data() + 12);
    while (pos + 24 <= rar.size()) {
        uint8_t key[16], iv[16];
        rar::Rar3Key(password, rar.data() + pos, key, iv);
        Bytes head(rar.begin() + long(pos) + 8, rar.begin() + long(pos) + 24);
        rar::TAesCbc aes;
        if (!aes.Init(key, 128, iv)) return -1;
        aes.Decrypt(head.data(), 16);
        const size_t padded = (GetLE16(head.data() + 5) + 15u) & ~size_t(15);
        if (head[2] != 0x74 || pos + 8 + padded > rar.size()) return -1;
        head.assign(rar.begin() + long(pos) + 8, rar.begin() + long(pos + 8 + padded));
        aes.Init(key, 128, iv);
        aes.Decrypt(head.data(), padded);
        const size_t at = pos + 8 + padded;
        if (std::string(head.begin() + 32, head.begin() + 32 + GetLE16(head.data() + 26)) == name) return int64_t(at);
        pos = at + GetLE32(head.data() + 7);
    }
    return -1;
}

TEST(UnRar, ADamagedEntryUnderEncipheredNamesCostsOnlyItself) {
    Bytes rar = ReadFileBytes(kCorpus + "test_read_format_rar4_encrypted_filenames.rar");
    const int64_t at = Rar4EncipheredDataAt(rar, "password", "b.txt");
    ASSERT_GT(at, 0);
    rar[size_t(at)] ^= 0x55;
    TempDir d;
    WriteFileBytes(d.file("damaged.rar"), rar);
    Outcome r = UnRar(d.file("damaged.rar"), d.file("out"), false, [](TUnRar& u) { u.Password = "password"; });
    EXPECT_EQ(Tree(d.file("out")), KnownContents("acd"));
    EXPECT_EQ(r.Count, 3);
    EXPECT_THAT(r.Errors, ElementsAre(msg::InvalidPassword));
}

// A RAR 2.0 compressed stream that holds text as literals: fresh tables
// (every bit-length code 5 bits long; literals and lengths 9 bits,
// distances 6, repeats 5), then each byte.
Bytes Rar20Literals(const std::string& text) {
    Bytes out;
    size_t bits = 0;
    auto put = [&](uint32_t v, int n) {
        for (int i = n - 1; i >= 0; --i, ++bits) {
            if (bits % 8 == 0) out.push_back(0);
            if ((v >> i) & 1) out.back() |= uint8_t(0x80 >> (bits % 8));
        }
    };
    put(0, 2);  // not audio, tables anew
    for (int i = 0; i < 19; ++i) put(5, 4);
    for (const auto& [count, length] : {std::pair{298, 9}, std::pair{48, 6}, std::pair{28, 5}})
        for (int i = 0; i < count; ++i) put(uint32_t(length), 5);
    for (char c : text) put(uint8_t(c), 9);
    return out;
}

// RAR 2.x enciphers each entry with a block cipher keyed by the password
// alone: no check value, so a wrong password shows only in the data. The
// writer enciphers with our cipher; unar deciphers the archive with its
// own.
TEST(UnRar, Rar20EncipheredEntriesDecipherWithTheirPassword) {
    const std::string storedText = "Kept under the RAR 2.0 cipher, 46 bytes long.\n";
    const std::string packedText = "Packed, then enciphered: the padding is the cipher's.";
    auto entry = [](const std::string& name, const std::string& text, uint8_t version, bool enciphered) {
        TestRarEntry e = RarFile(name, Bytes(text.begin(), text.end()));
        e.Version = version;
        e.Encrypted = enciphered;
        if (enciphered) e.Rar20Password = "secret";
        return e;
    };
    TestRar4 rar;
    rar.Entries.push_back(entry("stored.txt", storedText, 20, true));
    TestRarEntry packed = entry("packed.txt", packedText, 20, true);
    packed.Method = 0x33;
    packed.Packed = Rar20Literals(packedText);
    rar.Entries.push_back(packed);
    rar.Entries.push_back(entry("plain.txt", "not enciphered", 20, false));
    rar.Entries.push_back(entry("v26.txt", std::string(40, 'x'), 26, true));
    TempDir d;
    WriteFileBytes(d.file("r20.rar"), rar.Build()[0]);
    std::map<std::string, Bytes> all;
    for (const TestRarEntry& e : rar.Entries) all[e.Name] = e.Data;

    // The peer deciphers version 20 only; version 26 takes the same cipher
    // as the format's descriptions give it.
    RunTool({"unar", "-q", "-D", "-p", "secret", "-o", d.file("peer"), d.file("r20.rar")});
    std::map<std::string, Bytes> peer = Tree(d.file("peer")), expected = all;
    peer.erase("v26.txt");
    expected.erase("v26.txt");
    ASSERT_EQ(peer, expected) << "the peer reads the fixture otherwise";

    struct Case {
        const char* what;
        std::string password;
        std::vector<std::string> answers;  // OnGetPassword's, in turn; then "guess"
        bool test;
        int asks;
        int failed;  // enciphered entries that fail with 26517
        int refused;  // answers asked again after, each said with 26517
    };
    const Case cases[] = {
        {"password set", "secret", {}, false, 0, 0, 0},
        {"asked once", "", {"secret"}, false, 1, 0, 0},
        {"a wrong answer, then the right one", "", {"nope", "secret"}, false, 2, 0, 1},
        {"tested", "secret", {}, true, 0, 0, 0},
        // Each enciphered entry asks PasswordAttempts times.
        {"wrong", "", {}, false, 9, 3, 6},
        {"wrong, tested", "", {}, true, 9, 3, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string out = d.file(std::string("out-") + std::to_string(&c - cases));
        Outcome r = UnRar(d.file("r20.rar"), out, c.test, [&](TUnRar& u) {
            u.Password = c.password;
            u.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                pw = size_t(r.PasswordAsks) < c.answers.size() ? c.answers[size_t(r.PasswordAsks)] : "guess";
                ++r.PasswordAsks;
                again = true;
            };
        });
        EXPECT_EQ(r.PasswordAsks, c.asks);
        EXPECT_EQ(r.Errors, std::vector<int>(size_t(c.failed + c.refused), 26517));
        EXPECT_EQ(r.Count, 4 - c.failed);
        std::map<std::string, bool> verdicts;
        for (const auto& [path, pass] : r.Verdicts) verdicts[fs::path(path).filename()] = pass;
        std::map<std::string, Bytes> written;
        for (const auto& [name, data] : all) {
            const bool opens = c.failed == 0 || name == "plain.txt";
            if (opens) written[name] = data;
            ASSERT_TRUE(verdicts.count(name)) << name;
            EXPECT_EQ(verdicts.at(name), opens) << name;
        }
        if (c.test) written.clear();
        EXPECT_EQ(Tree(out), written);
    }
}

// Every regular file under root by its relative path: its size and CRC-32,
// read in blocks (some samples decode to hundreds of megabytes).
std::map<std::string, std::pair<uintmax_t, uint32_t>> Digests(const std::string& root) {
    std::map<std::string, std::pair<uintmax_t, uint32_t>> t;
    if (!fs::exists(root)) return t;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
        if (!e.is_regular_file() || e.is_symlink()) continue;
        TFileStream32 s(e.path().string(), fmOpenRead);
        std::vector<uint8_t> buf(1 << 20);
        uint32_t crc = kCrc32Start;
        for (;;) {
            const int n = s.Read(buf.data(), int(buf.size()));
            if (n <= 0) break;
            crc = UpdateCrc32(crc, buf.data(), n);
        }
        t[fs::relative(e.path(), root).string()] = {e.file_size(), crc};
    }
    return t;
}

TEST(UnRar, SelfExtractorFilterPpmdAndNameSamplesExtractAsUnarDoes) {
    for (const char* name : {"test_read_format_rar_sfx.exe", "test_read_format_rar_filter.rar",
                             "test_read_format_rar_multi_lzss_blocks.rar",
                             "test_read_format_rar_ppmd_lzss_conversion.rar", "test_read_format_rar_unicode.rar"}) {
        TempDir d;
        ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), kCorpus + name}), 0) << name;
        Outcome r = UnRar(kCorpus + name, d.file("ours"));
        const auto expected = Digests(d.file("peer"));
        ASSERT_FALSE(expected.empty()) << name;
        EXPECT_THAT(r.Errors, IsEmpty()) << name;
        EXPECT_THAT(Passes(r), Each(true)) << name;
        EXPECT_EQ(Digests(d.file("ours")), expected) << name;
    }
}

TEST(UnRar, LaterVolumeExtractsTheWholeSetFromItsFirst) {
    TempDir d;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar";
        fs::copy_file(kCorpus + n, d.file(n));
    }
    ASSERT_EQ(RunTool({"unar", "-q", "-o", d.file("peer"), d.file("test_read_format_rar5_multiarchive.part01.rar")}), 0);
    Outcome r = UnRar(d.file("test_read_format_rar5_multiarchive.part04.rar"), d.file("ours"));
    EXPECT_THAT(r.Errors, IsEmpty());
    const auto expected = Tree(d.file("peer"));
    EXPECT_EQ(r.Count, int(expected.size()));
    EXPECT_THAT(Passes(r), Each(true));
    EXPECT_EQ(Tree(d.file("ours")), expected);
}

Bytes Blake2sp(const Bytes& data) {
    rar::TBlake2sp h;
    h.Update(data.data(), data.size());
    Bytes out(32);
    h.Final(out.data());
    return out;
}

TEST(UnRar, Rar5Blake2HashesAreCheckedAndAFailedOneCostsNoFile) {
    TempDir d;
    const Bytes first = SampleData(70000, 9), second = RandomBytes(3000, 10);
    TestRar5 w;
    w.Files = {{"hashed.bin", first, false, Blake2sp(first), 0x81A4, 0, ""},
               {"both.bin", second, true, Blake2sp(second), 0x81A4, 0, ""}};
    const Bytes good = w.Build();
    WriteFileBytes(d.file("h.rar"), good);
    fs::create_directories(d.file("peer"));
    ASSERT_EQ(RunTool({"bsdtar", "-xf", d.file("h.rar"), "-C", d.file("peer")}), 0) << "the peer refuses the fixture";
    Outcome r = UnRar(d.file("h.rar"), d.file("ours"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 2);
    EXPECT_EQ(Tree(d.file("ours")), Tree(d.file("peer")));

    // One byte of the hashed file changed: its hash fails, nothing replaces the old file.
    Bytes bad = good;
    const auto at = std::search(bad.begin(), bad.end(), first.begin(), first.begin() + 64);
    ASSERT_NE(at, bad.end());
    at[5000] ^= 0x20;
    WriteFileBytes(d.file("bad.rar"), bad);
    fs::create_directories(d.file("out"));
    WriteFileText(d.file("out/hashed.bin"), "old");
    Outcome b = UnRar(d.file("bad.rar"), d.file("out"));
    EXPECT_THAT(b.Errors, Contains(msg::BadBlock));
    EXPECT_EQ(ReadFileBytes(d.file("out/hashed.bin")), (Bytes{'o', 'l', 'd'}));
    for (const auto& e : fs::directory_iterator(d.file("out")))
        EXPECT_EQ(e.path().filename(), "hashed.bin") << "a temporary file was left";
}

std::vector<std::string> LsarFiles(const std::string& archive, const std::string& scratch);
std::vector<std::string> ListedFiles(const Listing& r);

TEST(UnRar, OldNamingSetOpenedAtALaterVolumeExtractsFromItsFirst) {
    TempDir d;
    TestRar4 w;
    w.VolumeData = 4000;
    w.OldNaming = true;
    w.Entries = {RarFile("first.txt", SampleData(3000, 1)), RarFile("big.bin", RandomBytes(9000, 2)),
                 RarFile("last.txt", SampleData(500, 3))};
    const auto vols = w.Build();
    ASSERT_EQ(vols.size(), 4u);
    const std::vector<std::string> names = {"s.rar", "s.r00", "s.r01", "s.r02"};
    for (size_t i = 0; i < vols.size(); ++i) WriteFileBytes(d.file(names[i]), vols[i]);
    ASSERT_EQ(RunTool({"unar", "-q", "-D", "-o", d.file("peer"), d.file("s.rar")}), 0) << "the peer refuses the fixture";
    Outcome r = UnRar(d.file("s.r01"), d.file("ours"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_THAT(r.Asked, ElementsAre("s.r00", "s.r01", "s.r02"));
    EXPECT_EQ(r.Count, 3);
    EXPECT_EQ(Tree(d.file("ours")), Tree(d.file("peer")));
    for (const char* start : {"s.rar", "s.r01"}) {
        Listing l = ListArchive(d.file(start), [&](TArcLister& x) { x.OnNextVolume = [&](std::string&, int, bool, bool&) {}; });
        EXPECT_EQ(ListedFiles(l), LsarFiles(d.file(start), d.path())) << start;
    }
}

TEST(UnRar, GarbledEntryLeavesTheExistingFileAlone) {
    TempDir d;
    TestRar4 w;
    const Bytes data = SampleData(3000, 8);
    w.Entries = {RarFile("victim.txt", data)};
    Bytes rar = w.Build()[0];
    rar[rar.size() - 100] ^= 0x55;  // inside the stored data
    WriteFileBytes(d.file("g.rar"), rar);
    fs::create_directories(d.file("out"));
    WriteFileText(d.file("out/victim.txt"), "precious");
    Outcome r = UnRar(d.file("g.rar"), d.file("out"));
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, Not(IsEmpty()));
    EXPECT_EQ(ReadFileBytes(d.file("out/victim.txt")), (Bytes{'p', 'r', 'e', 'c', 'i', 'o', 'u', 's'}));
    for (const auto& e : fs::directory_iterator(d.file("out")))
        EXPECT_EQ(e.path().filename(), "victim.txt") << "a temporary file was left";
    EXPECT_THAT(Passes(r), ElementsAre(false));
    Outcome t = UnRar(d.file("g.rar"), d.file("out"), true);
    EXPECT_EQ(t.Count, 0);
    EXPECT_THAT(Passes(t), ElementsAre(false));
}

TEST(UnRar, UnicodeNamesExtractUnderTheirDecodedNames) {
    TempDir d;
    TestRar4 w;
    TestRarEntry e;
    e.UnicodeForm = true;
    e.WideName = u"caf\u00e9 \u65e5\u672c.txt";
    e.Data = {'u', 'n', 'i'};
    w.Entries = {e};
    WriteFileBytes(d.file("u.rar"), w.Build()[0]);
    Outcome r = UnRar(d.file("u.rar"), d.file("out"));
    EXPECT_THAT(r.Errors, IsEmpty());
    EXPECT_EQ(r.Count, 1);
    EXPECT_EQ(ReadFileBytes(d.file("out/caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt")), e.Data);
}

TEST(UnRar, WalkReadsHighSizesUnicodeAndRar5Headers) {
    TempDir d;
    TestRar4 w;
    TestRarEntry big;
    big.Name = "huge.bin";
    TestRarEntry uni;
    uni.UnicodeForm = true;
    uni.WideName = u"\u00fcber.txt";
    uni.Data = {'x'};
    w.Entries = {uni};
    Bytes rar = w.Build()[0];
    // A header claiming 5 GiB of data that is not there: only the walk reads it.
    const Bytes end(rar.end() - 7, rar.end());
    rar.resize(rar.size() - 7);
    TestRar4::PutHeader(rar, w.FileHeader(big, 5ull << 30, 6ull << 30, 0, false, false));
    rar.insert(rar.end(), end.begin(), end.end());
    WriteFileBytes(d.file("h.rar"), rar);
    TFileStream32 s(d.file("h.rar"), fmOpenRead);
    TRarVolumeInfo info;
    ASSERT_TRUE(WalkRarVolume(s, 0, true, info));
    ASSERT_EQ(info.Files.size(), 2u);
    EXPECT_EQ(info.Files[0].Name, "\xC3\xBC" "ber.txt");
    EXPECT_EQ(info.Files[1].Packed, int64_t(5) << 30);
    EXPECT_EQ(info.Files[1].Unpacked, int64_t(6) << 30);
    EXPECT_FALSE(info.Rar5);

    TFileStream32 r5(kCorpus + "test_read_format_rar5_solid.rar", fmOpenRead);
    ASSERT_TRUE(WalkRarVolume(r5, 0, true, info));
    EXPECT_TRUE(info.Rar5);
    EXPECT_TRUE(info.Solid);
    ASSERT_EQ(info.Files.size(), 7u);
    EXPECT_EQ(info.Files[1].Name, "test1.bin");
    EXPECT_EQ(info.Files[1].Unpacked, 4096);
    EXPECT_TRUE(info.Files[1].HasCrc);

    TFileStream32 v1(kCorpus + "test_read_format_rar5_multiarchive.part01.rar", fmOpenRead);
    ASSERT_TRUE(WalkRarVolume(v1, 0, true, info));
    EXPECT_TRUE(info.Volume);
    EXPECT_TRUE(info.NextVolume);
    TFileStream32 v8(kCorpus + "test_read_format_rar5_multiarchive.part08.rar", fmOpenRead);
    ASSERT_TRUE(WalkRarVolume(v8, 0, true, info));
    EXPECT_TRUE(info.Volume);
    EXPECT_FALSE(info.NextVolume);
}

TEST(UnRar, NextVolumeNames) {
    struct Row {
        const char* name;
        bool parts;
        const char* next;
    };
    for (const Row& r : {Row{"/a/x.part1.rar", true, "/a/x.part2.rar"}, Row{"x.part0001.rar", true, "x.part0002.rar"},
                         Row{"x.part09.rar", true, "x.part10.rar"}, Row{"x.part9.rar", true, "x.part10.rar"},
                         Row{"x.part99.rar", false, "x.part100.rar"}, Row{"x.rar", false, "x.r00"},
                         Row{"X.RAR", false, "X.R00"}, Row{"x.r00", false, "x.r01"}, Row{"x.r99", false, "x.s00"},
                         Row{"x.zip", false, ""}, Row{"x.part1.rar", false, "x.part2.rar"}})
        EXPECT_EQ(NextRarVolumeName(r.name, r.parts), r.next) << r.name;
}

TEST(UnRar, MissingLibraryReports25260) {
    TempDir d;
    Outcome r = UnRar(kCorpus + "test_read_format_rar5_stored.rar", d.file("out"), false,
                      [](TUnRar& u) { u.Library = unrar::MissingUnrarDll(); });
    EXPECT_EQ(r.Count, 0);
    EXPECT_THAT(r.Errors, ElementsAre(25260));
}

TEST(UnRar, EscapingNamesStayInsideTheTarget) {
    struct Case {
        std::string stored;
        std::string landsAt;  // empty: refused
    };
    for (const Case& c : {Case{"../evil.txt", ""}, Case{"a/../../evil.txt", ""}, Case{"/abs/rooted.txt", "abs/rooted.txt"},
                          Case{"ok/plain.txt", "ok/plain.txt"}}) {
        TempDir d;
        TestRar4 w;
        w.Entries = {RarFile(c.stored, Bytes{'x', 'y'})};
        WriteFileBytes(d.file("e.rar"), w.Build()[0]);
        Outcome r = UnRar(d.file("e.rar"), d.file("out/in"));
        EXPECT_FALSE(fs::exists(d.file("out/evil.txt"))) << c.stored;
        EXPECT_FALSE(fs::exists(d.file("evil.txt"))) << c.stored;
        if (c.landsAt.empty()) {
            EXPECT_EQ(r.Count, 0) << c.stored;
            EXPECT_THAT(r.Errors, Contains(msg::InvalidFileName)) << c.stored;
        } else {
            EXPECT_EQ(ReadFileBytes(d.file("out/in/" + c.landsAt)), (Bytes{'x', 'y'})) << c.stored;
        }
    }
}

TEST(UnRar, CraftedArchivesGiveErrorsNotCrashes) {
    TestRar4 w;
    w.Entries = {RarFile("a.txt", SampleData(2000, 1)), RarFile("b.txt", SampleData(100, 2))};
    const Bytes good = w.Build()[0];
    const size_t file1 = 7 + 13;
    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const std::vector<Case> cases = {
        {"truncated in the data", [](Bytes& b) { b.resize(b.size() / 2); }},
        {"truncated in a header", [](Bytes& b) { b.resize(file1 + 10); }},
        {"header size zero", [&](Bytes& b) { PutLE16(b.data() + file1 + 5, 0); }},
        {"name longer than its header", [&](Bytes& b) { PutLE16(b.data() + file1 + 26, 0xFFFF); }},
        {"packed size past the end", [&](Bytes& b) { PutLE32(b.data() + file1 + 7, 0xFFFFFFF0); }},
        {"unknown method", [&](Bytes& b) { b[file1 + 25] = 0x3F; }},
        // 64-bit sizes announced by a header too short to hold them.
        {"high sizes past a short header", [&](Bytes& b) { b[file1 + 4] |= 0x01; }},
        {"only the marker", [](Bytes& b) { b.resize(7); }},
    };
    for (const auto& c : cases) {
        TempDir d;
        Bytes bad = good;
        c.damage(bad);
        WriteFileBytes(d.file("bad.rar"), bad);
        Outcome r = UnRar(d.file("bad.rar"), d.file("out"));
        EXPECT_THAT(r.Errors, Not(IsEmpty())) << c.what;
        TFileStream32 s(d.file("bad.rar"), fmOpenRead);
        TRarVolumeInfo info;
        WalkRarVolume(s, 0, true, info);  // must end, whatever it finds
    }
}

// ---- listing ------------------------------------------------------------------

// The file names lsar lists (folders left out), in its order.
std::vector<std::string> LsarFiles(const std::string& archive, const std::string& scratch) {
    const std::string out = scratch + "/lsar.txt";
    EXPECT_EQ(RunTool({"sh", "-c", "lsar '" + archive + "' > '" + out + "'"}), 0);
    std::vector<std::string> names;
    const Bytes text = ReadFileBytes(out);
    std::string line;
    bool first = true;
    for (uint8_t c : text) {
        if (c != '\n') {
            line += char(c);
            continue;
        }
        if (!first && !line.empty() && line.back() != '/') names.push_back(line);
        first = false;
        line.clear();
    }
    return names;
}

std::vector<std::string> ListedFiles(const Listing& r) {
    std::vector<std::string> n;
    for (const auto& e : r.Entries)
        if (!(e.ExternalAttr & 0x10)) n.push_back(e.Name);
    return n;
}

TEST(RarListing, Rar5ArchivesListAsLsarDoes) {
    TempDir d;
    for (const char* name : {"test_read_format_rar5_stored.rar", "test_read_format_rar5_compressed.rar",
                             "test_read_format_rar5_solid.rar", "test_read_format_rar.rar"}) {
        Listing r = ListArchive(kCorpus + name);
        EXPECT_TRUE(r.Errors.empty()) << name;
        EXPECT_EQ(ListedFiles(r), LsarFiles(kCorpus + name, d.path())) << name;
    }
    Listing solid = ListArchive(kCorpus + "test_read_format_rar5_solid.rar");
    ASSERT_EQ(solid.Entries.size(), 7u);
    EXPECT_EQ(solid.Entries[1].Unpacked, 4096);
    EXPECT_EQ(solid.TotalUnpacked, 1200 + 6 * 4096);
}

TEST(RarListing, LaterVolumesAndUnixNamesListAsLsarDoes) {
    TempDir d;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "m.part0" + std::to_string(i) + ".rar";
        fs::copy_file(kCorpus + "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar", d.file(n));
    }
    for (const std::string& archive : {d.file("m.part04.rar"), d.file("m.part08.rar"),
                                       kCorpus + "test_read_format_rar_unicode.rar",
                                       kCorpus + "test_read_format_rar_sfx.exe"}) {
        Listing r = ListArchive(archive, [&](TArcLister& l) { l.OnNextVolume = [&](std::string&, int, bool, bool&) {}; });
        EXPECT_TRUE(r.Errors.empty()) << archive;
        EXPECT_EQ(ListedFiles(r), LsarFiles(archive, d.path())) << archive;
    }
}

TEST(RarListing, SelfExtractorsWithLongStubsAndFalseMarkersListAndExtract) {
    TempDir d;
    const Bytes rar = ReadFileBytes(kCorpus + "test_read_format_rar.rar");
    ASSERT_EQ(RunTool({"bsdtar", "-xf", kCorpus + "test_read_format_rar.rar", "-C", d.path()}), 0);
    const Bytes text = ReadFileBytes(d.file("test.txt"));
    // A marker in the stub whose archive header fails its check is passed over.
    const Bytes falseMark = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00, 0x12, 0x34, 0x73, 0, 0, 13, 0};
    struct Case {
        size_t stub;
        std::vector<size_t> marks;
    } cases[] = {{128000, {}}, {728000, {}}, {728000, {5000, 300000, 700000}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.stub << " with " << c.marks.size() << " false markers");
        Bytes exe(c.stub, 0x90);
        exe[0] = 'M';
        exe[1] = 'Z';
        for (size_t at : c.marks) std::copy(falseMark.begin(), falseMark.end(), exe.begin() + long(at));
        exe.insert(exe.end(), rar.begin(), rar.end());
        WriteFileBytes(d.file("sfx.exe"), exe);
        const Listing r = ListArchive(d.file("sfx.exe"));
        EXPECT_EQ(r.Kind, atRarExe);
        EXPECT_TRUE(r.Errors.empty());
        EXPECT_EQ(ListedFiles(r), LsarFiles(kCorpus + "test_read_format_rar.rar", d.path()));
        Outcome x = UnRar(d.file("sfx.exe"), d.file("out"));
        EXPECT_TRUE(x.Errors.empty());
        EXPECT_EQ(ReadFileBytes(d.file("out/test.txt")), text);
        fs::remove_all(d.file("out"));
    }
}

TEST(RarListing, Rar5TimesInTheExtraAreaAreListedAsLsarGivesThem) {
    TempDir d;
    ZoneScope utc("UTC");
    for (const char* name : {"test_read_format_rar5_stored.rar", "test_read_format_rar5_compressed.rar",
                             "test_read_format_rar5_solid.rar"}) {
        SCOPED_TRACE(name);
        // lsar's JSON gives each entry's modification time in UTC.
        RunToFile({"lsar", "-j", kCorpus + name}, d.file("j.txt"));
        const Bytes json = ReadFileBytes(d.file("j.txt"));
        const std::string text(json.begin(), json.end());
        std::vector<int64_t> times;
        const std::string key = "\"XADLastModificationDate\": \"";
        for (size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
            std::tm t{};
            ASSERT_TRUE(strptime(text.c_str() + at + key.size(), "%Y-%m-%d %H:%M:%S", &t));
            times.push_back(int64_t(timegm(&t)));
        }
        const Listing r = ListArchive(kCorpus + name);
        ASSERT_FALSE(times.empty());
        ASSERT_EQ(r.Entries.size(), times.size());
        for (size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(r.Entries[i].Date, DosDateTimeToDateTime(FileTimeToDosDateTime(times[i]))) << r.Entries[i].Name;
    }
}

TEST(RarListing, ASetWithoutItsNextVolumeListsWhatIsThereAndSaysWhatIsMissing) {
    TempDir d;
    for (int i = 1; i <= 3; ++i)
        fs::copy_file(kCorpus + "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar",
                      d.file("m.part0" + std::to_string(i) + ".rar"));
    // The first file ends in the third volume (lsar lists it so, and stops
    // there); the second runs on into the fourth, which is missing.
    const std::string first = "home/antek/temp/build/unrar5/libarchive/bin/bsdcat_test";
    const std::string second = "home/antek/temp/build/unrar5/libarchive/bin/bsdtar_test";
    RunToFile({"lsar", "-L", d.file("m.part01.rar")}, d.file("lsar.txt"));
    const Bytes lsar = ReadFileBytes(d.file("lsar.txt"));
    const std::string lsarText(lsar.begin(), lsar.end());
    ASSERT_NE(lsarText.find("Name:                           " + first), std::string::npos);
    ASSERT_NE(lsarText.find("(38912 bytes)"), std::string::npos);
    for (const bool asking : {false, true}) {
        SCOPED_TRACE(asking);
        std::vector<std::string> asked;
        const Listing r = ListArchive(d.file("m.part01.rar"), [&](TArcLister& l) {
            if (asking) l.OnNextVolume = [&](std::string& n, int, bool, bool&) { asked.push_back(fs::path(n).filename()); };
            else l.OnNextVolume = nullptr;
        });
        ASSERT_THAT(ListedFiles(r), ElementsAre(first, second));
        EXPECT_EQ(r.Entries[0].Packed, 38912);
        EXPECT_EQ(r.Entries[0].Unpacked, 144608);
        EXPECT_THAT(r.Errors, ElementsAre(msg::FileNotFound));
        EXPECT_EQ(asked.empty(), !asking);
        if (asking) {
            EXPECT_EQ(asked.back(), "m.part04.rar");
        }
    }
}

TEST(RarListing, EncipheredHeadersAreListedWithThePasswordAskedFor) {
    struct Case {
        const char* label;
        std::string password;
        std::vector<std::string> answers;  // what OnGetPassword answers in turn; none: no handler
        bool handler;
        size_t listed;
        std::vector<int> errors;
    } cases[] = {
        {"asked, wrong first", "", {"wrong", "password"}, true, 4, {}},
        {"password set", "password", {}, false, 4, {}},
        {"wrong each time", "", {"a", "b", "c", "d"}, true, 0, {msg::InvalidPassword}},
        {"nobody to ask", "", {}, false, 0, {msg::EventNotAssigned}},
    };
    for (const char* archive : {"test_read_format_rar4_encrypted_filenames.rar", "test_read_format_rar5_encrypted_filenames.rar"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(archive) + ": " + c.label);
            size_t asks = 0;
            const Listing r = ListArchive(kCorpus + archive, [&](TArcLister& l) {
                l.Password = c.password;
                if (c.handler)
                    l.OnGetPassword = [&](const std::string&, std::string& pw, bool& again) {
                        pw = asks < c.answers.size() ? c.answers[asks] : "";
                        ++asks;
                        again = true;
                    };
            });
            EXPECT_EQ(r.Errors, c.errors);
            if (c.listed == 0) {
                EXPECT_THAT(r.Entries, IsEmpty());
                if (c.handler) {
                    EXPECT_EQ(asks, 3u);  // PasswordAttempts
                }
                continue;
            }
            EXPECT_THAT(r.Names(), ElementsAre("a.txt", "b.txt", "c.txt", "d.txt"));
            EXPECT_EQ(asks, c.answers.size());
            for (const auto& e : r.Entries) EXPECT_EQ(e.Unpacked, 18) << e.Name;
        }
    }
}

TEST(RarListing, KnownPasswordsInTurnThenTheEventAgainAfterEachWrongAnswer) {
    for (const char* archive : kOnePasswordSamples) {
        for (const PasswordOffer& o : kPasswordOffers) {
            SCOPED_TRACE(std::string(archive) + ", " + o.what);
            Asker asker{o, {}};
            const Listing r = ListArchive(kCorpus + archive, [&](TArcLister& l) {
                l.Passwords = o.known;
                l.OnGetPassword = std::ref(asker);
            });
            // Plain headers list without a password.
            const bool opens = o.opens || !NamesEnciphered(archive);
            EXPECT_EQ(asker.Names.size(), NamesEnciphered(archive) ? o.asks : 0u);
            for (const std::string& n : asker.Names) EXPECT_EQ(fs::path(n).filename(), archive);
            if (opens) {
                EXPECT_THAT(r.Names(), ElementsAre("a.txt", "b.txt", "c.txt", "d.txt"));
                EXPECT_THAT(r.Errors, IsEmpty());
            } else {
                EXPECT_THAT(r.Entries, IsEmpty());
                EXPECT_THAT(r.Errors, ElementsAre(msg::InvalidPassword));
            }
        }
    }
}

TEST(RarListing, EightVolumeRar5SetListsEachFileOnce) {
    TempDir d;
    for (int i = 1; i <= 8; ++i) {
        const std::string n = "m.part0" + std::to_string(i) + ".rar";
        fs::copy_file(kCorpus + "test_read_format_rar5_multiarchive.part0" + std::to_string(i) + ".rar", d.file(n));
    }
    std::vector<std::string> asked;
    Listing r = ListArchive(d.file("m.part01.rar"), [&](TArcLister& l) {
        l.OnNextVolume = [&](std::string& name, int, bool, bool&) { asked.push_back(fs::path(name).filename()); };
    });
    EXPECT_EQ(ListedFiles(r), LsarFiles(d.file("m.part01.rar"), d.path()));
    EXPECT_EQ(asked.size(), 7u);
    EXPECT_TRUE(r.Errors.empty());
}

TEST(RarListing, FourDigitPartSetAndUnicodeNamesListAsLsarDoes) {
    TempDir d;
    TestRar4 w;
    w.VolumeData = 4000;
    TestRarEntry uni;
    uni.UnicodeForm = true;
    uni.WideName = u"\u00fcber \u65e5\u672c.txt";
    uni.Data = SampleData(9000, 5);
    w.Entries = {RarFile("first.txt", SampleData(500, 4)), uni, RarFile("last.txt", SampleData(300, 6))};
    const auto vols = w.Build();
    for (size_t i = 0; i < vols.size(); ++i) WriteFileBytes(d.file("s.part000" + std::to_string(i + 1) + ".rar"), vols[i]);
    Listing r = ListArchive(d.file("s.part0001.rar"), [&](TArcLister& l) {
        l.OnNextVolume = [&](std::string&, int, bool, bool&) {};
    });
    EXPECT_EQ(ListedFiles(r), LsarFiles(d.file("s.part0001.rar"), d.path()));
    ASSERT_EQ(r.Entries.size(), 3u);
    EXPECT_EQ(r.Entries[1].Name, "\xC3\xBC" "ber \xE6\x97\xA5\xE6\x9C\xAC.txt");
    EXPECT_EQ(r.Entries[1].Unpacked, 9000);
    EXPECT_EQ(r.Entries[1].Packed, 9000);
    EXPECT_EQ(r.NumFiles, 3);
    EXPECT_EQ(r.TotalUnpacked, 500 + 9000 + 300);
}

}  // namespace rar_test
}  // namespace telvo::arc::test
