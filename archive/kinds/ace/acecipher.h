#pragma once
// The ACE entry cipher: Blowfish (three words of its first S-box differ
// from the standard ones) in CBC mode, a zero IV per entry, blocks as two
// little-endian words, under a 160-bit key made by one SHA-1 compression of
// the password with the format's own padding. There is no password check
// in the format: a wrong password shows as a failed CRC.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace telvo::arc::ace {

inline constexpr size_t kCipherBlock = 8;
inline constexpr size_t kMaxPasswordBytes = 50;  // the rest is ignored

std::array<uint32_t, 5> DeriveKey(const std::string& password);

class TCipher {
public:
    explicit TCipher(const std::string& password);

    // Whole blocks in place, chaining across calls. Only test fixtures are
    // enciphered: nothing here writes ACE archives.
    void Decrypt(uint8_t* p, size_t blocks);
    void Encrypt(uint8_t* p, size_t blocks);

private:
    uint32_t Round(uint32_t x) const;
    void EncryptBlock(uint32_t& l, uint32_t& r) const;
    void DecryptBlock(uint32_t& l, uint32_t& r) const;

    uint32_t FP[18];
    uint32_t FS[4][256];
    uint32_t FChain[2] = {};
};

}  // namespace telvo::arc::ace
