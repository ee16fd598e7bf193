#pragma once
// The zip AES entry form: PBKDF2-HMAC-SHA1 keys, AES in counter mode with a
// little-endian counter, and a 10-byte HMAC-SHA1 code over the ciphertext.

#include <openssl/types.h>

#include <cstdint>
#include <memory>
#include <string>

#include "archive/engine/lazylib.h"

namespace telvo::arc {

struct TCryptoCalls;

// libcrypto, opened when an AES entry is first read or written: the rare
// encrypted entry should not make every archive process load it at start.
class TCryptoLibrary {
public:
    explicit TCryptoLibrary(std::string name);
    TCryptoLibrary(const TCryptoLibrary&) = delete;
    TCryptoLibrary& operator=(const TCryptoLibrary&) = delete;
    ~TCryptoLibrary();
    // Opened on the first call; nullptr when it cannot be opened or lacks a call.
    const TCryptoCalls* Calls() const;
    const std::string& Name() const;

private:
    std::unique_ptr<TLazyLibrary<TCryptoCalls>> FLibrary;
};

// The process's, under the library's soname.
std::shared_ptr<const TCryptoLibrary> CryptoLibrary();

// Random bytes from the library; false when it failed or is missing.
bool RandomBytes(const TCryptoLibrary& library, uint8_t* data, int n);

class TZipAes {
public:
    explicit TZipAes(const TCryptoCalls& calls) : FCalls(calls) {}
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
    const TCryptoCalls& FCalls;
    EVP_CIPHER_CTX* FCipher = nullptr;
    EVP_MAC_CTX* FMac = nullptr;
    EVP_MAC* FMacAlg = nullptr;
    uint8_t FCounter[16] = {};
    uint8_t FStream[16] = {};
    int FUsed = 16;
};

}  // namespace telvo::arc
