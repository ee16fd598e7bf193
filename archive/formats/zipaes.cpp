#include "archive/formats/zipaes.h"

#include <openssl/core_names.h>
#include <openssl/params.h>

#include <cstring>
#include <vector>

namespace telvo::arc {

TZipAes::~TZipAes() {
    if (FCipher) EVP_CIPHER_CTX_free(FCipher);
    if (FMac) EVP_MAC_CTX_free(FMac);
    if (FMacAlg) EVP_MAC_free(FMacAlg);
}

bool TZipAes::Init(const std::string& password, int strength, const uint8_t* salt, uint8_t verifier[2]) {
    if (strength < 1 || strength > 3) return false;
    const int keyLen = 8 + 8 * strength;
    std::vector<uint8_t> keys(size_t(2 * keyLen + 2));
    if (PKCS5_PBKDF2_HMAC_SHA1(password.data(), int(password.size()), salt, SaltLength(strength), 1000,
                               int(keys.size()), keys.data()) != 1)
        return false;
    verifier[0] = keys[size_t(2 * keyLen)];
    verifier[1] = keys[size_t(2 * keyLen + 1)];
    const EVP_CIPHER* c = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
    FCipher = EVP_CIPHER_CTX_new();
    if (!FCipher || EVP_EncryptInit_ex(FCipher, c, nullptr, keys.data(), nullptr) != 1) return false;
    EVP_CIPHER_CTX_set_padding(FCipher, 0);
    FMacAlg = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    if (!FMacAlg) return false;
    FMac = EVP_MAC_CTX_new(FMacAlg);
    char digest[] = "SHA1";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
    if (!FMac || EVP_MAC_init(FMac, keys.data() + keyLen, size_t(keyLen), params) != 1) return false;
    std::memset(FCounter, 0, sizeof FCounter);
    FUsed = 16;
    return true;
}

void TZipAes::Crypt(uint8_t* data, size_t n) {
    for (size_t i = 0; i < n; ++i) {
        if (FUsed == 16) {
            for (int k = 0; k < 16 && ++FCounter[k] == 0; ++k) {
            }
            int outLen = 0;
            EVP_EncryptUpdate(FCipher, FStream, &outLen, FCounter, 16);
            FUsed = 0;
        }
        data[i] ^= FStream[FUsed++];
    }
}

void TZipAes::Encrypt(uint8_t* data, size_t n) {
    Crypt(data, n);
    EVP_MAC_update(FMac, data, n);
}

void TZipAes::Decrypt(uint8_t* data, size_t n) {
    EVP_MAC_update(FMac, data, n);
    Crypt(data, n);
}

void TZipAes::Code(uint8_t out[10]) {
    uint8_t full[64];
    size_t len = 0;
    EVP_MAC_final(FMac, full, &len, sizeof full);
    std::memcpy(out, full, 10);
}

}  // namespace telvo::arc
