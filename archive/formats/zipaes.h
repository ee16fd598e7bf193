#pragma once
// The zip AES entry form: PBKDF2-HMAC-SHA1 keys, AES in counter mode with a
// little-endian counter, and a 10-byte HMAC-SHA1 code over the ciphertext.

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdint>
#include <string>

namespace telvo::arc {

class TZipAes {
public:
    TZipAes() = default;
    ~TZipAes();
    TZipAes(const TZipAes&) = delete;
    TZipAes& operator=(const TZipAes&) = delete;

    static int SaltLength(int strength) { return 4 + 4 * strength; }  // 1..3 -> 8, 12, 16
    // Derives the keys; verifier receives the two check bytes.
    bool Init(const std::string& password, int strength, const uint8_t* salt, uint8_t verifier[2]);
    void Encrypt(uint8_t* data, size_t n);  // HMAC over the result
    void Decrypt(uint8_t* data, size_t n);  // HMAC over the input
    void Code(uint8_t out[10]);

private:
    void Crypt(uint8_t* data, size_t n);
    EVP_CIPHER_CTX* FCipher = nullptr;
    EVP_MAC_CTX* FMac = nullptr;
    EVP_MAC* FMacAlg = nullptr;
    uint8_t FCounter[16] = {};
    uint8_t FStream[16] = {};
    int FUsed = 16;
};

}  // namespace telvo::arc
