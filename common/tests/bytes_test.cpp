#include "common/bytes.h"

#include <gtest/gtest.h>

#include <string>

namespace telvo {
namespace {

// A record written field by field reads back the same on any host, and its
// bytes are the stored order, low byte first (big-endian fields high first).
TEST(Bytes, FieldsInStoredOrder) {
    uint8_t rec[22] = {};
    PutLE16(rec, 0x0201);
    PutLE32(rec + 2, 0x06050403u);
    PutLE64(rec + 6, 0x0E0D0C0B0A090807ull);
    PutBE16(rec + 14, 0x0F10);
    PutBE32(rec + 16, 0x11121314u);
    PutLE(rec + 20, 0x1615, 2);
    for (int i = 0; i < 22; ++i) EXPECT_EQ(rec[i], i + 1) << i;
    EXPECT_EQ(GetLE16(rec), 0x0201);
    EXPECT_EQ(GetLE32(rec + 2), 0x06050403u);
    EXPECT_EQ(GetLE64(rec + 6), 0x0E0D0C0B0A090807ull);
    EXPECT_EQ(GetBE16(rec + 14), 0x0F10);
    EXPECT_EQ(GetBE32(rec + 16), 0x11121314u);
    EXPECT_EQ(GetLE(rec + 2, 3), 0x050403u);
    EXPECT_EQ(GetLE32(reinterpret_cast<const uint8_t*>("\xFF\xFF\xFF\xFF")), 0xFFFFFFFFu);  // no sign spill

    std::string out;
    AppendLE(out, 0xA1B2C3, 3);
    AppendLE(out, uint64_t(-2), 8);
    ASSERT_EQ(out.size(), 11u);
    EXPECT_EQ(out.substr(0, 3), "\xC3\xB2\xA1");
    EXPECT_EQ(GetLE(std::string_view(out).substr(3), 8), uint64_t(-2));
}

}  // namespace
}  // namespace telvo
