#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"
#include "archive/kinds/kindtypes.h"

using namespace telvo::arc;

namespace {
// Capabilities as letters: List, Extract, Test, Add, Delete, encrYpt,
// Split, Comment.
TKindCaps CapsOfLetters(const char* letters) {
    TKindCaps caps = 0;
    for (const char* p = letters; *p; ++p) {
        switch (*p) {
            case 'L': caps |= kcList; break;
            case 'E': caps |= kcExtract; break;
            case 'T': caps |= kcTest; break;
            case 'A': caps |= kcAdd; break;
            case 'D': caps |= kcDelete; break;
            case 'Y': caps |= kcEncrypt; break;
            case 'S': caps |= kcSplit; break;
            case 'C': caps |= kcComment; break;
            default: ADD_FAILURE() << "letter " << *p;
        }
    }
    return caps;
}

// Traits as letters: zip Records, zip End record, Zip cipher, Outside
// library, resource oFfset, split Volumes, disK-spanned, May span disks,
// password Xor, Plain tar, tar Inside, Gzipped tar, Deflate members, liNe
// ends, entries not rUn.
TKindTraits TraitsOfLetters(const char* letters) {
    static const struct {
        char letter;
        TKindTrait trait;
    } kLetters[] = {{'R', ktZipRecords},   {'E', ktZipEndRecord},   {'Z', ktZipCipher},         {'O', ktOutsideLibrary},
                    {'F', ktResourceOffset}, {'V', ktSplitVolumes}, {'K', ktDiskSpanned},      {'M', ktMaySpanDisks},
                    {'X', ktPasswordXor},  {'P', ktPlainTar},       {'I', ktTarInside},         {'G', ktGzippedTar},
                    {'D', ktDeflateMembers}, {'N', ktLineEndTranslation}, {'U', ktEntriesNotRun}};
    TKindTraits traits = 0;
    for (const char* p = letters; *p; ++p) {
        bool known = false;
        for (const auto& l : kLetters)
            if (l.letter == *p) {
                traits |= l.trait;
                known = true;
            }
        if (!known) ADD_FAILURE() << "letter " << *p;
    }
    return traits;
}

struct KindRow {
    TArcType type;
    const char* kind;  // null: no kind
    const char* caps;
    const char* traits;
};

// Every TArcType. Extract, test, add and comment are the published kind
// sets; delete is add without CAB, encrypt the writers that encipher, split
// the kinds the splitter takes. The traits are the sets the components
// single out: the zip family (R) is jar and zip with their self-extractors
// and split sets, what the run component leaves alone (U) the spanned and
// split zip sets and the cabinet and jar self-extractors, line ends are
// translated for gzip and MsGZ only.
const KindRow kKindRows[] = {
    {atNA, nullptr, "", ""},
    {atUnsupported, nullptr, "", ""},
    {atFileOpenErr, nullptr, "", ""},
    {atUnknown, nullptr, "", ""},
    {atAce, "ACE", "LET", "O"},
    {atAceExe, "ACE", "LET", "O"},
    {atArc, "ARC", "LET", ""},
    {atArcExe, "ARC", "LET", ""},
    {atArj, "ARJ", "LET", "X"},
    {atArjExe, "ARJ", "LET", "X"},
    {atBh, "BH", "LETADY", "Z"},
    {atBhExe, "BH", "LET", "Z"},
    {atCab, "CAB", "LEA", "O"},
    {atCabExe, "CAB", "LE", "OU"},
    {atGZip, "GZip", "LETAD", "IDN"},
    {atHA, "HA", "L", ""},
    {atJar, "ZIP", "LETADYS", "REZF"},
    {atJarExe, "ZIP", "LTS", "REZFU"},
    {atLha, "LHA", "LETAD", ""},
    {atLhaExe, "LHA", "LET", ""},
    {atLzh, "LHA", "LETAD", ""},
    {atLzhExe, "LHA", "LET", ""},
    {atMsGZ, "MsGZ", "L", "N"},
    {atPak, "ARC", "L", ""},
    {atPakExe, "ARC", "L", ""},
    {atRar, "RAR", "LET", "O"},
    {atRarExe, "RAR", "LET", "O"},
    {atTar, "TAR", "LETAD", "P"},
    {atTarGZip, "TAR", "", "G"},
    {atUUE, "UUE", "LET", ""},
    {atZip, "ZIP", "LETADYSC", "REZFM"},
    {atZipExe, "ZIP", "LETSC", "REZF"},
    {atZipDS, "ZIP", "LET", "EZKU"},
    {atZipMV, "ZIP", "LETADYC", "REZVU"},
    {atZoo, "ZOO", "LET", ""},
};
static_assert(std::size(kKindRows) == kArcTypeCount);
}  // namespace

// The totals line lines names up by their width; MsGZ's keeps its tab.
TEST(ArcTypeNames, KindsKeepTheirShownNames) {
    EXPECT_STREQ(ArcTypeNames[atMsGZ], "MsGZ     \t");
    EXPECT_STREQ(ArcTypeNames[atBhExe], "BH  SFX   ");
}

TEST(KindTable, EveryTypeHasItsOneDescriptor) {
    for (int i = 0; i < kArcTypeCount; ++i) {
        const KindRow& c = kKindRows[i];
        SCOPED_TRACE(ArcTypeNames[c.type]);
        ASSERT_EQ(int(c.type), i);
        const TArcKind* kind = ArcKindOf(c.type);
        int covering = 0;
        for (const TArcKind* k : ArcKinds()) covering += k->Covers(c.type);
        if (!c.kind) {
            EXPECT_EQ(kind, nullptr);
            EXPECT_EQ(covering, 0);
            EXPECT_FALSE(IsArchiveType(c.type));
            continue;
        }
        ASSERT_NE(kind, nullptr);
        EXPECT_STREQ(kind->Name, c.kind);
        EXPECT_EQ(covering, 1);
        EXPECT_TRUE(IsArchiveType(c.type));
        // What can be listed has a walk.
        if (kind->CapsOf(c.type) & kcList) {
            EXPECT_NE(kind->NewWalk, nullptr);
        }
    }
    EXPECT_EQ(ArcKindOf(TArcType(kArcTypeCount)), nullptr);
    // One module per kind; an extension names one kind.
    std::set<std::string> names, extensions;
    for (const TArcKind* k : ArcKinds()) {
        EXPECT_TRUE(names.insert(k->Name).second) << k->Name;
        for (const std::string& e : k->Extensions) {
            EXPECT_TRUE(e.size() > 1 && e[0] == '.') << e;
            for (char ch : e) EXPECT_FALSE(std::isupper(uint8_t(ch))) << e;
            EXPECT_TRUE(extensions.insert(e).second) << e;
        }
    }
}

TEST(KindTable, AnswersTheCapabilityTable) {
    const TKindCap all[] = {kcList,   kcExtract, kcTest,  kcAdd,
                            kcDelete, kcEncrypt, kcSplit, kcComment};
    for (const KindRow& c : kKindRows) {
        SCOPED_TRACE(ArcTypeNames[c.type]);
        const TKindCaps want = CapsOfLetters(c.caps);
        for (TKindCap cap : all)
            EXPECT_EQ(KindCan(c.type, cap), (want & cap) != 0) << "capability " << cap;
        EXPECT_EQ(CanExtract(c.type), (want & kcExtract) != 0);
        EXPECT_EQ(CanTest(c.type), (want & kcTest) != 0);
        EXPECT_EQ(CanCompress(c.type), (want & kcAdd) != 0);
        EXPECT_EQ(SupportsComments(c.type), (want & kcComment) != 0);
    }
}

TEST(KindTable, AnswersTheTraitTable) {
    for (const KindRow& c : kKindRows) {
        SCOPED_TRACE(ArcTypeNames[c.type]);
        const TKindTraits want = TraitsOfLetters(c.traits);
        for (int bit = 0; bit < 16; ++bit) {
            const auto trait = TKindTrait(1u << bit);
            EXPECT_EQ(KindHas(c.type, trait), (want & trait) != 0) << "trait " << trait;
        }
        TRegisterArc arc;
        arc.ArcType = c.type;
        EXPECT_EQ(arc.IsZipKind(), (want & ktZipRecords) != 0);
    }
    // The types the components look up by what they are.
    struct Lookup {
        TKindTraits traits;
        TArcType type;
    } lookups[] = {
        {ktZipRecords | ktSplitVolumes, atZipMV},  // the zip splitter's sets
        {ktZipEndRecord | ktDiskSpanned, atZipDS}, // a disk of a spanned set
        {ktGzippedTar, atTarGZip},                 // the tar writer's gzipped tar
        {ktPlainTar | ktGzippedTar, atNA},
    };
    for (const Lookup& l : lookups) EXPECT_EQ(TypeWith(l.traits), l.type) << l.traits;
}

// The first four bytes of a plain file or behind an executable stub, in
// the table's probe order: an LHA method at bytes 2 and 3 wins over the
// kinds that look only at the first two.
TEST(KindTable, SignatureProbesKeepTheirOrder) {
    struct Case {
        uint8_t b[4];
        TArcType plain, exe;
        int64_t exeOffset;  // OffsetStart after the exe probe; -1 untouched
    };
    const Case cases[] = {
        {{'B', 'H', 5, 7}, atBh, atBhExe, -1},
        {{'R', 'a', 'r', '!'}, atRar, atRarExe, -1},
        {{'P', 'K', 'G', '5'}, atUnknown, atUnknown, -1},
        {{'M', 'S', 'C', 'F'}, atCab, atCabExe, -1},
        {{0xB7, 0xDF, 'T', 'W'}, atArc, atArcExe, 7716},
        {{0x13, 0x5D, 0x65, 0x8C}, atMsGZ, atUnsupported, -1},
        {{0x1A, 0x08, '-', 'l'}, atLha, atLhaExe, -1},
        {{0x1F, 0x8B, '-', 'l'}, atLha, atLhaExe, -1},
        {{'P', 'K', '-', 'l'}, atLha, atLhaExe, -1},
        {{0x60, 0xEA, '-', 'l'}, atLha, atLhaExe, -1},
        {{0x1A, 0x02, 0, 0}, atArc, atUnsupported, -1},
        {{0x1A, 0x08, 0, 0}, atArc, atArcExe, -1},
        {{0x1A, 0x0A, 0, 0}, atPak, atPakExe, -1},
        {{0x1F, 0x8B, 8, 0}, atGZip, atUnsupported, -1},
        {{0x1F, 0x9D, 0x90, 0}, atGZip, atUnsupported, -1},
        {{'%', '!', 'P', 'S'}, atNA, atNA, -1},
        {{'H', 'A', 2, 0}, atHA, atUnsupported, -1},
        {{'P', 'K', 3, 4}, atZip, atZipExe, -1},
        {{'P', 'L', 3, 4}, atZip, atZipExe, -1},
        {{'P', 'K', 'G', '4'}, atNA, atNA, -1},
        {{'P', 'K', 'C', 'I'}, atNA, atNA, -1},
        {{'Z', 'O', 'O', ' '}, atZoo, atUnsupported, -1},
        {{0x60, 0xEA, 0x20, 0}, atArj, atArjExe, -1},
        {{0xB7, 0x92, 0, 0}, atArcExe, atArcExe, 7716},
        {{0, 0, 0, 0}, atNA, atNA, -1},
    };
    for (const Case& c : cases) {
        const uint32_t v = GetLE32(c.b);
        SCOPED_TRACE(testing::Message() << std::hex << v);
        TRegisterArc plain, exe;
        EXPECT_EQ(plain.SignatureKind(1, v), c.plain);
        EXPECT_EQ(exe.SignatureKind(0, v), c.exe);
        EXPECT_EQ(exe.OffsetStart, c.exeOffset);
    }
}
