#pragma once
// Short secrets kept in files (access password, security answer, key-file
// and feed passwords) are stored RC4-enciphered in a 25-byte buffer written
// as 50 upper-case hex digits. Plain values of earlier versions still read.

#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace telvo {

namespace platform {
class Registry;
}

struct RC4State {
    std::array<uint8_t, 256> s{};
    std::array<uint8_t, 256> saved{};
};

// Throws std::invalid_argument("RC4: Invalid key length") unless 1..256 bytes.
void RC4Init(RC4State& state, const uint8_t* key, size_t length);
void RC4Crypt(RC4State& state, const uint8_t* in, uint8_t* out, size_t length);
void RC4Reset(RC4State& state);
void RC4Burn(RC4State& state);

inline constexpr size_t kProtectedBytes = 25;

// The installation's key: the registry value "ProtectionKey" under
// "Software\Telvo\Security" (hex digits) when present, else the default.
std::string DefaultProtectionKey();
const std::string& ProtectionKey();
void SetProtectionKey(const std::string& key);
void LoadProtectionKey(const platform::Registry& registry);
inline constexpr const char* kSecurityKey = "Software\\Telvo\\Security";

std::string ProtectText(const std::string& text);
std::string UnprotectText(const std::string& stored);

// Why a password cannot be kept in protected form (too long, or a character
// that would not read back), or empty when it can. Entry dialogs show the
// text and keep the old password.
std::string ProtectedTextProblem(const std::string& text);

}  // namespace telvo
