/*
 * Implements the traditional zip stream cipher: each plain byte steps three keys, and each
 * keystream byte comes from Key2 alone. Encryption and decryption both update the keys with the
 * plain byte, which keeps the two sides in step. The 12-byte header primes the keys and ends with
 * a check byte.
 */
#include "archive/engine/zipcrypt.h"

#include <random>

#include "archive/engine/arcutil.h"

namespace telvo::arc {

void TZipKeys::UpdateKeys(uint8_t c) {
    Key0 = Crc32Byte(c, Key0);
    Key1 = (Key1 + (Key0 & 0xFF)) * 134775813u + 1;
    Key2 = Crc32Byte(uint8_t(Key1 >> 24), Key2);
}

uint8_t TZipKeys::DecryptByte() const {
    // Only the low 16 bits of Key2, with the bit of value 2 forced on, feed the keystream byte.
    uint32_t t = (Key2 | 2) & 0xFFFF;
    return uint8_t((t * (t ^ 1)) >> 8);
}

void TZipKeys::InitKeys(const std::string& password) {
    Key0 = kZipKey0;
    Key1 = kZipKey1;
    Key2 = kZipKey2;
    for (unsigned char c : password) UpdateKeys(c);
}

uint8_t TZipKeys::EncryptByte(uint8_t c) {
    uint8_t k = DecryptByte();
    UpdateKeys(c);
    return c ^ k;
}

uint8_t TZipKeys::DecryptOne(uint8_t c) {
    uint8_t p = c ^ DecryptByte();
    UpdateKeys(p);
    return p;
}

void TZipKeys::EncryptBuffer(uint8_t* buf, long length) {
    for (long i = 0; i < length; ++i) buf[i] = EncryptByte(buf[i]);
}

void TZipKeys::DecryptBuffer(uint8_t* buf, long length) {
    for (long i = 0; i < length; ++i) buf[i] = DecryptOne(buf[i]);
}

void MakeEncryptionHeader(TZipKeys& k, const std::string& password, uint32_t crc, uint8_t header[12]) {
    k.InitKeys(password);
    // A device per call: one shared device is not safe to draw from two threads.
    std::random_device rd;
    std::mt19937 gen(rd());
    // Ten random bytes, then the CRC's top two bytes; the last is the byte CheckEncryptionHeader
    // compares.
    for (int i = 0; i < 10; ++i) header[i] = k.EncryptByte(uint8_t((gen() % 32767) >> 7));
    header[10] = k.EncryptByte(uint8_t(crc >> 16));
    header[11] = k.EncryptByte(uint8_t(crc >> 24));
}

bool CheckEncryptionHeader(TZipKeys& k, uint8_t buffer[24], uint16_t flags, uint32_t crc,
                           const std::string& password, uint32_t dosTime) {
    if (password.empty()) return false;
    k.InitKeys(password);
    for (int i = 0; i < 12; ++i) buffer[i] = k.DecryptOne(buffer[12 + i]);
    // When the flag bit of value 8 is set, the check byte is the high byte of the time; otherwise
    // it is the CRC's top byte.
    const uint8_t check = (flags & 8) ? uint8_t(dosTime >> 8) : uint8_t(crc >> 24);
    return buffer[11] == check;
}

}  // namespace telvo::arc
