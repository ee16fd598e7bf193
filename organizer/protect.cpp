/*
 * Stores short texts, such as passwords, as hex. ProtectText copies the text's Windows-1252 bytes
 * into a zero-padded buffer of kProtectedBytes, runs RC4 over it with the process-wide key and
 * writes uppercase hex; UnprotectText reverses those steps. The key lives in one function-local
 * static: it starts as the built-in default and is replaced by SetProtectionKey or
 * LoadProtectionKey. A text reads back only under the key it was written with. RC4 only XORs a
 * keystream, so the same Cipher call both hides and recovers the bytes.
 */
#include "protect.h"

#include <cctype>
#include <utility>

#include "common/text.h"
#include "platform/registry.h"

namespace telvo {

namespace {

// The default key, 16 bytes.
constexpr const char* kDefaultKeyHex = "a7c4e9f0b25d8e61c3f07a9d4b1e6c58";

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An odd length or any character that is not a hex digit fails. out may then hold part of a
// result, so callers replace it.
bool HexToBytes(const std::string& hex, std::string& out) {
    if (hex.size() % 2) return false;
    out.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
        if (hi < 0 || lo < 0) return false;
        out.push_back(static_cast<char>(hi * 16 + lo));
    }
    return true;
}

std::string& KeyStore() {
    static std::string key = DefaultProtectionKey();
    return key;
}

// The state is built from the current key on every call, so each buffer gets the keystream from
// its start. A key outside 1 to 256 bytes makes RC4Init throw.
void Cipher(std::array<uint8_t, kProtectedBytes>& buffer) {
    const std::string& key = ProtectionKey();
    RC4State state;
    RC4Init(state, reinterpret_cast<const uint8_t*>(key.data()), key.size());
    RC4Crypt(state, buffer.data(), buffer.data(), buffer.size());
    RC4Reset(state);
    RC4Burn(state);
}

}  // namespace

void RC4Init(RC4State& state, const uint8_t* key, size_t length) {
    if (length < 1 || length > 256) throw std::invalid_argument("RC4: Invalid key length");
    for (int i = 0; i < 256; ++i) state.s[i] = static_cast<uint8_t>(i);
    uint8_t j = 0;
    for (int i = 0; i < 256; ++i) {
        j = static_cast<uint8_t>(j + state.s[i] + key[i % length]);
        std::swap(state.s[i], state.s[j]);
    }
    // The scrambled table is kept so RC4Reset can restore it.
    state.saved = state.s;
}

void RC4Crypt(RC4State& state, const uint8_t* in, uint8_t* out, size_t length) {
    uint8_t i = 0, j = 0;
    for (size_t n = 0; n < length; ++n) {
        i = static_cast<uint8_t>(i + 1);
        j = static_cast<uint8_t>(j + state.s[i]);
        std::swap(state.s[i], state.s[j]);
        out[n] = in[n] ^ state.s[static_cast<uint8_t>(state.s[i] + state.s[j])];
    }
}

void RC4Reset(RC4State& state) { state.s = state.saved; }

void RC4Burn(RC4State& state) {
    state.s.fill(0xFF);
    state.saved.fill(0xFF);
}

std::string DefaultProtectionKey() {
    std::string key;
    HexToBytes(kDefaultKeyHex, key);
    return key;
}

const std::string& ProtectionKey() { return KeyStore(); }

void SetProtectionKey(const std::string& key) { KeyStore() = key; }

void LoadProtectionKey(const platform::Registry& registry) {
    std::string key;
    const std::string hex = Trim(registry.ReadString(kSecurityKey, "ProtectionKey"));
    // A blank or malformed registry value falls back to the default key rather than to an empty
    // key, which RC4Init would refuse.
    if (hex.empty() || !HexToBytes(hex, key)) key = DefaultProtectionKey();
    SetProtectionKey(key);
}

std::string ProtectText(const std::string& text) {
    std::array<uint8_t, kProtectedBytes> buffer{};
    const std::string bytes = Utf8ToCp1252(text);
    for (size_t i = 0; i < bytes.size() && i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(bytes[i]);
    Cipher(buffer);
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : buffer) {
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

std::string UnprotectText(const std::string& stored) {
    // Only a value of exactly twice kProtectedBytes, all hex digits, is deciphered.
    bool protectedForm = stored.size() == 2 * kProtectedBytes;
    for (char c : stored)
        if (HexDigit(c) < 0) protectedForm = false;
    if (!protectedForm) return stored;  // plain value of an earlier version
    std::array<uint8_t, kProtectedBytes> buffer{};
    for (size_t i = 0; i < buffer.size(); ++i)
        buffer[i] = static_cast<uint8_t>(HexDigit(stored[2 * i]) * 16 + HexDigit(stored[2 * i + 1]));
    Cipher(buffer);
    std::string bytes;
    for (uint8_t b : buffer) {
        // The first byte outside 20 to 130 ends the text, which is how the zero padding is
        // dropped. ProtectedTextProblem refuses those same bytes, so a text it accepts reads back
        // whole.
        if (b < 20 || b > 130) break;
        bytes.push_back(static_cast<char>(b));
    }
    return Cp1252ToUtf8(bytes);
}

std::string ProtectedTextProblem(const std::string& text) {
    static const char* kBadCharacter =
        "The password holds a character that cannot be stored: use letters, digits and "
        "common punctuation only.";
    const std::string bytes = Utf8ToCp1252(text);
    // Text that changes on the way to Windows-1252 and back holds characters that code page lacks.
    if (Cp1252ToUtf8(bytes) != text) return kBadCharacter;
    for (char c : bytes) {
        const auto b = static_cast<uint8_t>(c);
        if (b < 20 || b > 130) return kBadCharacter;
    }
    if (bytes.size() > kProtectedBytes)
        return "The password is too long: it may hold at most 25 characters.";
    return {};
}

}  // namespace telvo
