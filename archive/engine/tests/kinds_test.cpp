/*
 * Checks the archive kind table against a list, written by hand, of every TArcType. It covers
 * which descriptor claims each type, its name, its extensions and its capabilities, and also the
 * order in which four-byte signatures are probed. kKinds must list the types in enum order,
 * because the first test indexes it by value. Capabilities are written as letter strings and
 * turned into TKindCaps masks by Caps.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <set>
#include <string>

#include "archive/engine/arcbase.h"
#include "archive/engine/arckinds.h"

using namespace telvo::arc;

namespace {
// Capabilities as letters: List, Extract, Test, Add, Delete, encrYpt,
// Split, Comment.
TKindCaps Caps(const char* letters) {
    // Letters may come in any order. An unknown letter fails the running test instead of being
    // skipped, so a typo in kKinds cannot quietly drop a capability.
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

// caps is a letter string for Caps; an empty string means no capability.
struct KindCase {
    TArcType type;
    const char* kind;  // null: no kind
    const char* caps;
};

// Every TArcType. Extract, test, add and comment are the published kind
// sets; delete is add without CAB, encrypt the writers that encipher, split
// the kinds the splitter takes.
const KindCase kKinds[] = {
    {atNA, nullptr, ""},
    {atUnsupported, nullptr, ""},
    {atFileOpenErr, nullptr, ""},
    {atUnknown, nullptr, ""},
    {atAce, "ACE", "LET"},
    {atAceExe, "ACE", "LET"},
    {atArc, "ARC", "LET"},
    {atArcExe, "ARC", "LET"},
    {atArj, "ARJ", "LET"},
    {atArjExe, "ARJ", "LET"},
    {atBh, "BH", "LETADY"},
    {atBhExe, "BH", "LET"},
    {atCab, "CAB", "LEA"},
    {atCabExe, "CAB", "LE"},
    {atGZip, "GZip", "LETAD"},
    {atHA, "HA", "L"},
    {atJar, "ZIP", "LETADYS"},
    {atJarExe, "ZIP", "LTS"},
    {atLha, "LHA", "LETAD"},
    {atLhaExe, "LHA", "LET"},
    {atLzh, "LHA", "LETAD"},
    {atLzhExe, "LHA", "LET"},
    {atMsGZ, "MsGZ", "L"},
    {atPak, "ARC", "L"},
    {atPakExe, "ARC", "L"},
    {atRar, "RAR", "LET"},
    {atRarExe, "RAR", "LET"},
    {atTar, "TAR", "LETAD"},
    {atTarGZip, "TAR", ""},
    {atUUE, "UUE", "LET"},
    {atZip, "ZIP", "LETADYSC"},
    {atZipExe, "ZIP", "LETSC"},
    {atZipDS, "ZIP", "LET"},
    {atZipMV, "ZIP", "LETADYC"},
    {atZoo, "ZOO", "LET"},
};
// Adding a TArcType without a row here breaks the build.
static_assert(std::size(kKinds) == kArcTypeCount);
}  // namespace

TEST(KindTable, EveryTypeHasItsOneDescriptor) {
    for (int i = 0; i < kArcTypeCount; ++i) {
        const KindCase& c = kKinds[i];
        SCOPED_TRACE(ArcTypeNames[c.type]);
        // Each row must sit at the index equal to its type, or the loop would check one type
        // against another type's row.
        ASSERT_EQ(int(c.type), i);
        const TArcKind* kind = ArcKindOf(c.type);
        int covering = 0;
        // Covers is summed over every descriptor, so a type claimed by two kinds is caught, not
        // only a type claimed by none.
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
    // One past the last type has no descriptor.
    EXPECT_EQ(ArcKindOf(TArcType(kArcTypeCount)), nullptr);
    // One module per kind; an extension names one kind.
    std::set<std::string> names, extensions;
    for (const TArcKind* k : ArcKinds()) {
        EXPECT_TRUE(names.insert(k->Name).second) << k->Name;
        for (const std::string& e : k->Extensions) {
            // Each extension starts with a dot, has at least one character after it, is lowercase,
            // and belongs to one kind only.
            EXPECT_TRUE(e.size() > 1 && e[0] == '.') << e;
            for (char ch : e) EXPECT_FALSE(std::isupper(uint8_t(ch))) << e;
            EXPECT_TRUE(extensions.insert(e).second) << e;
        }
    }
}

TEST(KindTable, AnswersTheCapabilityTable) {
    const TKindCap all[] = {kcList,   kcExtract, kcTest,  kcAdd,
                            kcDelete, kcEncrypt, kcSplit, kcComment};
    for (const KindCase& c : kKinds) {
        SCOPED_TRACE(ArcTypeNames[c.type]);
        // All eight capabilities are checked both ways, so an extra capability fails as surely as
        // a missing one. For atCab, "LEA" expects add but not test or delete.
        const TKindCaps want = Caps(c.caps);
        for (TKindCap cap : all)
            EXPECT_EQ(KindCan(c.type, cap), (want & cap) != 0) << "capability " << cap;
        // The single-purpose queries must agree with KindCan.
        EXPECT_EQ(CanExtract(c.type), (want & kcExtract) != 0);
        EXPECT_EQ(CanTest(c.type), (want & kcTest) != 0);
        EXPECT_EQ(CanCompress(c.type), (want & kcAdd) != 0);
        EXPECT_EQ(SupportsComments(c.type), (want & kcComment) != 0);
    }
}

// The first four bytes of a plain file or behind an executable stub, in
// the table's probe order: an LHA method at bytes 2 and 3 wins over the
// kinds that look only at the first two.
TEST(KindTable, SignatureProbesKeepTheirOrder) {
    // An exeOffset of -1 is what a fresh TRegisterArc holds when the probe leaves OffsetStart
    // alone.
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
        // The four bytes are read little-endian, so 'P', 'K', 3, 4 becomes 0x04034B50.
        const uint32_t v = GetLE32(c.b);
        SCOPED_TRACE(testing::Message() << std::hex << v);
        TRegisterArc plain, exe;
        // The rows starting 0x1A, 0x08 show the order: followed by '-', 'l' they give atLha,
        // followed by zeros they give atArc. The rows starting 0x1F, 0x8B and 'P', 'K' show the
        // same.
        EXPECT_EQ(plain.SignatureKind(1, v), c.plain);
        EXPECT_EQ(exe.SignatureKind(0, v), c.exe);
        EXPECT_EQ(exe.OffsetStart, c.exeOffset);
    }
}
