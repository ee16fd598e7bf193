/*
 * Derives AES and HMAC-SHA1 keys from a password, then runs counter-mode encryption with a running
 * authentication code over data. All libcrypto calls go through function pointers that are looked
 * up by name at run time. Init must succeed before Encrypt, Decrypt or Code are used. Encrypt or
 * Decrypt may be fed data in chunks of any size, and Code closes the authentication.
 */
#include "archive/formats/zipaes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/opensslv.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <cstring>
#include <vector>

namespace telvo::arc {

// Each field has the exact type of the libcrypto function it names, so a call through the bound
// pointer gets the same type checks as a direct call.
struct TCryptoCalls {
    decltype(&PKCS5_PBKDF2_HMAC_SHA1) pbkdf2_hmac_sha1;
    decltype(&EVP_aes_128_ecb) aes_128_ecb;
    decltype(&EVP_aes_192_ecb) aes_192_ecb;
    decltype(&EVP_aes_256_ecb) aes_256_ecb;
    decltype(&EVP_CIPHER_CTX_new) cipher_ctx_new;
    decltype(&EVP_CIPHER_CTX_free) cipher_ctx_free;
    decltype(&EVP_CIPHER_CTX_set_padding) cipher_ctx_set_padding;
    decltype(&EVP_EncryptInit_ex) encrypt_init_ex;
    decltype(&EVP_EncryptUpdate) encrypt_update;
    decltype(&EVP_MAC_fetch) mac_fetch;
    decltype(&EVP_MAC_free) mac_free;
    decltype(&EVP_MAC_CTX_new) mac_ctx_new;
    decltype(&EVP_MAC_CTX_free) mac_ctx_free;
    decltype(&EVP_MAC_init) mac_init;
    decltype(&EVP_MAC_update) mac_update;
    decltype(&EVP_MAC_final) mac_final;
    decltype(&OSSL_PARAM_construct_utf8_string) param_utf8_string;
    decltype(&OSSL_PARAM_construct_end) param_end;
    decltype(&RAND_bytes) rand_bytes;
};

namespace {

// The chain stops at the first symbol BindCall cannot resolve and answers false, so one missing
// function fails the whole set.
bool Bind(void* lib, TCryptoCalls& c) {
    return BindCall(lib, "PKCS5_PBKDF2_HMAC_SHA1", c.pbkdf2_hmac_sha1) &&
           BindCall(lib, "EVP_aes_128_ecb", c.aes_128_ecb) && BindCall(lib, "EVP_aes_192_ecb", c.aes_192_ecb) &&
           BindCall(lib, "EVP_aes_256_ecb", c.aes_256_ecb) &&
           BindCall(lib, "EVP_CIPHER_CTX_new", c.cipher_ctx_new) &&
           BindCall(lib, "EVP_CIPHER_CTX_free", c.cipher_ctx_free) &&
           BindCall(lib, "EVP_CIPHER_CTX_set_padding", c.cipher_ctx_set_padding) &&
           BindCall(lib, "EVP_EncryptInit_ex", c.encrypt_init_ex) &&
           BindCall(lib, "EVP_EncryptUpdate", c.encrypt_update) && BindCall(lib, "EVP_MAC_fetch", c.mac_fetch) &&
           BindCall(lib, "EVP_MAC_free", c.mac_free) && BindCall(lib, "EVP_MAC_CTX_new", c.mac_ctx_new) &&
           BindCall(lib, "EVP_MAC_CTX_free", c.mac_ctx_free) && BindCall(lib, "EVP_MAC_init", c.mac_init) &&
           BindCall(lib, "EVP_MAC_update", c.mac_update) && BindCall(lib, "EVP_MAC_final", c.mac_final) &&
           BindCall(lib, "OSSL_PARAM_construct_utf8_string", c.param_utf8_string) &&
           BindCall(lib, "OSSL_PARAM_construct_end", c.param_end) && BindCall(lib, "RAND_bytes", c.rand_bytes);
}

}  // namespace

TCryptoLibrary::TCryptoLibrary(std::string name)
    : FLibrary(std::make_unique<TLazyLibrary<TCryptoCalls>>(std::move(name), Bind)) {}
TCryptoLibrary::~TCryptoLibrary() = default;
const TCryptoCalls* TCryptoLibrary::Calls() const { return FLibrary->Get(); }
const std::string& TCryptoLibrary::Name() const { return FLibrary->Name(); }

// One instance is created on the first call and shared after that. The file name carries the
// shared-library version of the OpenSSL headers in use.
std::shared_ptr<const TCryptoLibrary> CryptoLibrary() {
    static const auto library =
        std::make_shared<const TCryptoLibrary>("libcrypto.so." OPENSSL_MSTR(OPENSSL_SHLIB_VERSION));
    return library;
}

// Answers false both when the library or its symbols cannot be loaded and when RAND_bytes does not
// report success.
bool RandomBytes(const TCryptoLibrary& library, uint8_t* data, int n) {
    const TCryptoCalls* c = library.Calls();
    return c && c->rand_bytes(data, n) == 1;
}

// Each handle is freed only if Init obtained it, which also covers an Init that failed part way.
TZipAes::~TZipAes() {
    if (FCipher) FCalls.cipher_ctx_free(FCipher);
    if (FMac) FCalls.mac_ctx_free(FMac);
    if (FMacAlg) FCalls.mac_free(FMacAlg);
}

bool TZipAes::Init(const std::string& password, int strength, const uint8_t* salt, uint8_t verifier[2]) {
    if (strength < 1 || strength > 3) return false;
    const TCryptoCalls& c = FCalls;
    // Strength 1, 2 or 3 gives a 16, 24 or 32 byte key. One PBKDF2-HMAC-SHA1 run of 1000
    // iterations fills the encryption key, then the MAC key, then two verifier bytes. For strength
    // 3 that is 66 bytes, with the verifier at indexes 64 and 65.
    const int keyLen = 8 + 8 * strength;
    std::vector<uint8_t> keys(size_t(2 * keyLen + 2));
    if (c.pbkdf2_hmac_sha1(password.data(), int(password.size()), salt, SaltLength(strength), 1000,
                           int(keys.size()), keys.data()) != 1)
        return false;
    verifier[0] = keys[size_t(2 * keyLen)];
    verifier[1] = keys[size_t(2 * keyLen + 1)];
    // ECB with padding off only turns single counter blocks into keystream; Crypt builds the
    // counter mode itself.
    const EVP_CIPHER* cipher = strength == 1 ? c.aes_128_ecb() : strength == 2 ? c.aes_192_ecb() : c.aes_256_ecb();
    FCipher = c.cipher_ctx_new();
    if (!FCipher || c.encrypt_init_ex(FCipher, cipher, nullptr, keys.data(), nullptr) != 1) return false;
    c.cipher_ctx_set_padding(FCipher, 0);
    FMacAlg = c.mac_fetch(nullptr, "HMAC", nullptr);
    if (!FMacAlg) return false;
    FMac = c.mac_ctx_new(FMacAlg);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {c.param_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), c.param_end()};
    if (!FMac || c.mac_init(FMac, keys.data() + keyLen, size_t(keyLen), params) != 1) return false;
    std::memset(FCounter, 0, sizeof FCounter);
    // Marks the keystream as used up, so the first byte given to Crypt makes a new block.
    FUsed = 16;
    return true;
}

void TZipAes::Crypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (FUsed == 16) {
            // Adds one to the 16-byte counter with byte 0 lowest, carrying while a byte wraps to
            // zero. The first block therefore uses counter 1.
            for (int k = 0; k < 16 && ++FCounter[k] == 0; ++k) {
            }
            int outLen = 0;
            FCalls.encrypt_update(FCipher, FStream, &outLen, FCounter, 16);
            FUsed = 0;
        }
        data[i] ^= FStream[FUsed++];
    }
}

// The MAC runs over ciphertext: here after encrypting, and in Decrypt before decrypting, so both
// directions authenticate the same bytes.
void TZipAes::Encrypt(uint8_t* data, size_t n) {
    Crypt(data, n);
    FCalls.mac_update(FMac, data, n);
}

void TZipAes::Decrypt(uint8_t* data, size_t n) {
    FCalls.mac_update(FMac, data, n);
    Crypt(data, n);
}

// Finishes the HMAC-SHA1 and keeps only its first 10 bytes.
void TZipAes::Code(uint8_t out[10]) {
    uint8_t full[64];
    size_t len = 0;
    FCalls.mac_final(FMac, full, &len, sizeof full);
    std::memcpy(out, full, 10);
}

}  // namespace telvo::arc
