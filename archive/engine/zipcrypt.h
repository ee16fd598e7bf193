#pragma once
// The traditional zip stream cipher (three 32-bit keys, 12-byte header).

#include <cstdint>
#include <string>

namespace telvo::arc {

inline constexpr uint32_t kZipKey0 = 0x12345678u;
inline constexpr uint32_t kZipKey1 = 0x23456789u;
inline constexpr uint32_t kZipKey2 = 0x34567890u;

struct TZipKeys {
    uint32_t Key0 = kZipKey0, Key1 = kZipKey1, Key2 = kZipKey2;

    void UpdateKeys(uint8_t c);
    uint8_t DecryptByte() const;
    void InitKeys(const std::string& password);
    uint8_t EncryptByte(uint8_t c);
    uint8_t DecryptOne(uint8_t c);
    void EncryptBuffer(uint8_t* buf, long length);
    void DecryptBuffer(uint8_t* buf, long length);
};

// The key register of an entry being enciphered or deciphered belongs to the
// component (or test) working on that entry: ZipKeys() is a member there.

// Makes the 12-byte header from the password and the entry's CRC; keys are
// left ready to encipher the entry's data.
void MakeEncryptionHeader(TZipKeys& keys, const std::string& password, uint32_t crc, uint8_t header[12]);
// buffer holds 24 bytes: the stored header in its second half; the plain
// header lands in the first half and keys are left ready to decipher the
// entry's data. False without a password.
bool CheckEncryptionHeader(TZipKeys& keys, uint8_t buffer[24], uint16_t flags, uint32_t crc,
                           const std::string& password, uint32_t dosTime);

}  // namespace telvo::arc
