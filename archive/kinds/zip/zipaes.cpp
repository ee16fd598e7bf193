/*
 * Binds the libcrypto calls the zip AES form needs on first use and builds that form on them.
 * PBKDF2 turns the password and salt into keys and a two-byte verifier, AES-encrypted counter
 * blocks are XORed over the data, and an HMAC-SHA1 runs over the ciphertext. Init must succeed
 * before Encrypt, Decrypt or Code, and Code finishes the HMAC, so it comes after the last data
 * call.
 */
#include "archive/kinds/zip/zipaes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace telvo::arc {

// Each entry pairs a TCryptoCalls member name with the libcrypto symbol bound to it; the list is
// expanded once for the members and once for the binding in Bind.
#define TELVO_CRYPTO_CALLS(X) \
    X(pbkdf2_hmac_sha1, PKCS5_PBKDF2_HMAC_SHA1) \
    X(aes_128_ecb, EVP_aes_128_ecb) \
    X(aes_192_ecb, EVP_aes_192_ecb) \
    X(aes_256_ecb, EVP_aes_256_ecb) \
    X(cipher_ctx_new, EVP_CIPHER_CTX_new) \
    X(cipher_ctx_free, EVP_CIPHER_CTX_free) \
    X(cipher_ctx_set_padding, EVP_CIPHER_CTX_set_padding) \
    X(encrypt_init_ex, EVP_EncryptInit_ex) \
    X(encrypt_update, EVP_EncryptUpdate) \
    X(mac_fetch, EVP_MAC_fetch) \
    X(mac_free, EVP_MAC_free) \
    X(mac_ctx_new, EVP_MAC_CTX_new) \
    X(mac_ctx_free, EVP_MAC_CTX_free) \
    X(mac_init, EVP_MAC_init) \
    X(mac_update, EVP_MAC_update) \
    X(mac_final, EVP_MAC_final) \
    X(param_utf8_string, OSSL_PARAM_construct_utf8_string) \
    X(param_end, OSSL_PARAM_construct_end) \
    X(rand_bytes, RAND_bytes)
struct TCryptoCalls {
    TELVO_CRYPTO_CALLS(TELVO_LAZY_MEMBER)
};

namespace {

bool Bind(void* lib, TCryptoCalls& calls) { return true TELVO_CRYPTO_CALLS(TELVO_LAZY_BIND); }

}  // namespace

TCryptoLibrary::TCryptoLibrary(std::string name)
    : FLibrary(std::make_unique<TLazyLibrary<TCryptoCalls>>(std::move(name), Bind)) {}
TCryptoLibrary::~TCryptoLibrary() = default;
const TCryptoCalls* TCryptoLibrary::Calls() const { return FLibrary->Get(); }
const std::string& TCryptoLibrary::Name() const { return FLibrary->Name(); }

// A function-local static, so every caller shares one instance, made on the first call under the
// soname of the OpenSSL version compiled against.
std::shared_ptr<const TCryptoLibrary> CryptoLibrary() {
    static const auto library =
        std::make_shared<const TCryptoLibrary>("libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION));
    return library;
}

bool RandomBytes(const TCryptoLibrary& library, uint8_t* data, int n) {
    const TCryptoCalls* c = library.Calls();
    return c && c->rand_bytes(data, n) == 1;
}

TZipAes::~TZipAes() {
    if (FCipher) FCalls.cipher_ctx_free(FCipher);
    if (FMac) FCalls.mac_ctx_free(FMac);
    if (FMacAlg) FCalls.mac_free(FMacAlg);
}

bool TZipAes::Init(const std::string& password, int strength, const uint8_t* salt, uint8_t verifier[2]) {
    if (strength < 1 || strength > 3) return false;
    const TCryptoCalls& c = FCalls;
    // Strength 1, 2, 3 gives 16, 24, 32 key bytes. PBKDF2 with 1000 rounds yields the AES key,
    // then the HMAC key, then two verifier bytes; for strength 3 that is 66 bytes from a 16-byte
    // salt, with the verifier at 64 and 65.
    const int keyLen = 8 + 8 * strength;
    std::vector<uint8_t> keys(size_t(2 * keyLen + 2));
    if (c.pbkdf2_hmac_sha1(password.data(), int(password.size()), salt, SaltLength(strength), 1000,
                           int(keys.size()), keys.data()) != 1)
        return false;
    verifier[0] = keys[size_t(2 * keyLen)];
    verifier[1] = keys[size_t(2 * keyLen + 1)];
    const EVP_CIPHER* cipher = strength == 1 ? c.aes_128_ecb() : strength == 2 ? c.aes_192_ecb() : c.aes_256_ecb();
    FCipher = c.cipher_ctx_new();
    // ECB on single 16-byte blocks with padding off serves as the raw block cipher for counter
    // mode, so no IV is passed.
    if (!FCipher || c.encrypt_init_ex(FCipher, cipher, nullptr, keys.data(), nullptr) != 1) return false;
    c.cipher_ctx_set_padding(FCipher, 0);
    FMacAlg = c.mac_fetch(nullptr, "HMAC", nullptr);
    if (!FMacAlg) return false;
    FMac = c.mac_ctx_new(FMacAlg);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {c.param_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), c.param_end()};
    if (!FMac || c.mac_init(FMac, keys.data() + keyLen, size_t(keyLen), params) != 1) return false;
    std::memset(FCounter, 0, sizeof FCounter);
    // With the counter at zero and FUsed at 16, the first Crypt call bumps the counter to 1 before
    // encrypting the first keystream block.
    FUsed = 16;
    return true;
}

void TZipAes::Crypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (FUsed == 16) {
            // Little-endian increment: byte 0 is bumped and the carry moves upward only while a
            // byte wraps to 0.
            for (int k = 0; k < 16 && ++FCounter[k] == 0; ++k) {
            }
            int outLen = 0;
            FCalls.encrypt_update(FCipher, FStream, &outLen, FCounter, 16);
            FUsed = 0;
        }
        data[i] ^= FStream[FUsed++];
    }
}

// In both directions the HMAC covers the ciphertext: Encrypt hashes after enciphering, Decrypt
// before deciphering.
void TZipAes::Encrypt(uint8_t* data, size_t n) {
    Crypt(data, n);
    FCalls.mac_update(FMac, data, n);
}

void TZipAes::Decrypt(uint8_t* data, size_t n) {
    FCalls.mac_update(FMac, data, n);
    Crypt(data, n);
}

// Only the first 10 bytes of the 20-byte HMAC-SHA1 result are kept.
void TZipAes::Code(uint8_t out[10]) {
    uint8_t full[64];
    size_t len = 0;
    FCalls.mac_final(FMac, full, &len, sizeof full);
    std::memcpy(out, full, 10);
}

}  // namespace telvo::arc
