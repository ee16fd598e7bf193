/*
 * Tests the RC4 routines against known keystreams, their key length limits, and Reset and Burn. It
 * then tests the text protection built on them: the fixed stored form ProtectText gives, what
 * UnprotectText returns for protected and unprotected strings, the protection key as a global
 * setting loaded from the registry, and which passwords ProtectedTextProblem refuses. The
 * protection key is process-wide, so the tests that change it set it back to the default.
 */
#include "protect.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "platform/registry.h"
#include "test_env.h"

namespace telvo {
namespace {

// Encrypting n zero bytes leaves the raw keystream. Each byte becomes two lowercase hex digits, so
// 16 bytes give 32 characters.
std::string Keystream(const std::string& key, size_t n) {
    RC4State st;
    RC4Init(st, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    std::string zeros(n, '\0'), out(n, '\0');
    RC4Crypt(st, reinterpret_cast<const uint8_t*>(zeros.data()),
             reinterpret_cast<uint8_t*>(out.data()), n);
    std::string hex;
    for (unsigned char c : out) {
        char b[3];
        std::snprintf(b, sizeof b, "%02x", c);
        hex += b;
    }
    return hex;
}

TEST(RC4, PublishedVectors) {
    // RFC 6229 keystream for 40-bit and 128-bit keys, and the classic vectors.
    EXPECT_EQ(Keystream("\x01\x02\x03\x04\x05", 16), "b2396305f03dc027ccc3524a0a1118a8");
    EXPECT_EQ(Keystream(std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10", 16), 16),
              "9ac7cc9a609d1ef7b2932899cde41b97");
    EXPECT_EQ(Keystream("Key", 9), "eb9f7781b734ca72a7");  // XOR "Plaintext" gives bbf316e8d940af0ad3
}

// Lengths 0 and 257 must both throw invalid_argument with exactly this text. ADD_FAILURE is
// reached only when no exception is thrown. Length 256 is accepted, so it is the largest valid
// key.
TEST(RC4, KeyLengthIsChecked) {
    RC4State st;
    std::string key(257, 'k');
    for (size_t len : {size_t(0), size_t(257)}) {
        try {
            RC4Init(st, reinterpret_cast<const uint8_t*>(key.data()), len);
            ADD_FAILURE() << len;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "RC4: Invalid key length");
        }
    }
    EXPECT_NO_THROW(RC4Init(st, reinterpret_cast<const uint8_t*>(key.data()), 256));
}

// The same four zero bytes encrypted before and after Reset give equal output, so Reset rewinds to
// the start of the keystream for the key given to Init. After Burn, every byte of the state array
// reads 0xFF.
TEST(RC4, ResetRestartsTheKeystreamAndBurnWipes) {
    RC4State st;
    RC4Init(st, reinterpret_cast<const uint8_t*>("abc"), 3);
    uint8_t a[4] = {}, b[4] = {};
    RC4Crypt(st, a, a, 4);
    RC4Reset(st);
    RC4Crypt(st, b, b, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(a), 4), std::string(reinterpret_cast<char*>(b), 4));
    RC4Burn(st);
    for (uint8_t v : st.s) EXPECT_EQ(v, 0xFF);
}

TEST(ProtectedText, StoredFormAndReading) {
    // The key is a global setting, so it is set explicitly before expecting the default output.
    SetProtectionKey(DefaultProtectionKey());
    const std::string empty = ProtectText("");
    // An empty text still gives 50 uppercase hex characters, that is 25 bytes.
    ASSERT_EQ(empty.size(), 50u);
    for (char c : empty) EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F'));
    EXPECT_EQ(UnprotectText(empty), "");
    // With a fixed key the output is the same on every call.
    EXPECT_EQ(ProtectText("secret"), ProtectText("secret"));
    EXPECT_EQ(UnprotectText(ProtectText("secret")), "secret");
    EXPECT_EQ(UnprotectText(ProtectText("caf\xC3\xA9")), "caf");  // code page byte 0xE9 > 130
    // A 30-character input comes back as 25 characters, the most the 25-byte stored form holds.
    EXPECT_EQ(UnprotectText(ProtectText(std::string(30, 'x'))), std::string(25, 'x'));
    // The control byte 0x01 ends the text read back, so only "ab" returns.
    EXPECT_EQ(UnprotectText(ProtectText("ab\x01" "cd")), "ab");
}

// UnprotectText returns its input unchanged when the input is not a valid stored form: plain text,
// an empty string, 50 characters with a non-hex 'G' at index 10, or only 48 characters.
TEST(ProtectedText, PlainValuesOfEarlierVersionsReadUnchanged) {
    EXPECT_EQ(UnprotectText("feedpass1234"), "feedpass1234");
    EXPECT_EQ(UnprotectText(""), "");
    std::string almost = ProtectText("x");
    almost[10] = 'G';
    EXPECT_EQ(UnprotectText(almost), almost);
    EXPECT_EQ(UnprotectText(ProtectText("x").substr(0, 48)), ProtectText("x").substr(0, 48));
}

// This test relies on the key being the default when it starts, since it compares against output
// taken then. An empty key throws invalid_argument.
TEST(ProtectedText, KeyIsASetting) {
    const std::string before = ProtectText("pw");
    SetProtectionKey("another key");
    EXPECT_NE(ProtectText("pw"), before);
    EXPECT_EQ(UnprotectText(ProtectText("pw")), "pw");
    SetProtectionKey("");
    EXPECT_THROW(ProtectText("pw"), std::invalid_argument);
    SetProtectionKey(DefaultProtectionKey());
    EXPECT_EQ(ProtectText("pw"), before);
}

// Up to 25 characters are accepted and 26 are refused. A tab and several multi-byte UTF-8 texts
// are refused with "cannot be stored".
TEST(ProtectedText, PasswordsThatCannotBeKeptAreRefused) {
    EXPECT_EQ(ProtectedTextProblem("good Pass-123"), "");
    EXPECT_EQ(ProtectedTextProblem(std::string(25, 'a')), "");
    EXPECT_NE(ProtectedTextProblem(std::string(26, 'a')).find("at most 25"), std::string::npos);
    for (const char* bad : {"caf\xC3\xA9", "tab\there", "nb\xC2\xA0sp", "\xF0\x9F\x98\x80"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(ProtectedTextProblem(bad).find("cannot be stored"), std::string::npos);
    }
}

using ProtectionKeySetting = testing::Profile;

// With no registry value, the key is the default. A value of 32 hex digits becomes the 16 raw
// bytes it spells. A value that is not hex falls back to the default.
TEST_F(ProtectionKeySetting, ComesFromTheRegistryStore) {
    platform::Registry reg;
    LoadProtectionKey(reg);
    EXPECT_EQ(ProtectionKey(), DefaultProtectionKey());
    reg.WriteString(kSecurityKey, "ProtectionKey", "00112233445566778899aabbccddeeff");
    LoadProtectionKey(reg);
    EXPECT_EQ(ProtectionKey(), std::string("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa\xbb\xcc\xdd\xee\xff", 16));
    reg.WriteString(kSecurityKey, "ProtectionKey", "not hex");
    LoadProtectionKey(reg);
    EXPECT_EQ(ProtectionKey(), DefaultProtectionKey());
}

}  // namespace
}  // namespace telvo
