#pragma once
// Hashes and ciphers of RAR archives: RAR 2.0's own block cipher, SHA-1
// and the RAR 3 key derivation (AES-128), SHA-256, HMAC and PBKDF2 for
// RAR 5 (AES-256, its password check value and the key that turns file
// checks into MACs), BLAKE2sp for RAR 5 file hashes. AES itself is
// libcrypto's, opened on the first enciphered entry; everything else here
// is ours.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace telvo::arc::rar {

class TSha1 {
public:
    TSha1() { Reset(); }
    void Reset();
    void Update(const void* data, size_t n);
    // The digest of what was hashed so far; the state goes on unchanged.
    void Peek(uint8_t out[20]) const;
    // One 64-byte block through the compression function.
    void Block(const uint8_t* p);

private:
    uint32_t FState[5];
    uint64_t FLength = 0;
    uint8_t FBuffer[64];
};

class TSha256 {
public:
    TSha256() { Reset(); }
    void Reset();
    void Update(const void* data, size_t n);
    void Final(uint8_t out[32]);
    void Block(const uint8_t* p);

private:
    uint32_t FState[8];
    uint64_t FLength = 0;
    uint8_t FBuffer[64];
};

// HMAC-SHA256 with the key's pads hashed once.
class THmacSha256 {
public:
    THmacSha256(const void* key, size_t keyLen);
    void Mac(const void* data, size_t n, uint8_t out[32]) const;

private:
    TSha256 FInner, FOuter;
};

void Sha256(const void* data, size_t n, uint8_t out[32]);

// RAR 3: the AES-128 key and initial vector from the password (UTF-8 here,
// hashed as UTF-16LE) and the 8-byte salt.
void Rar3Key(const std::string& password, const uint8_t salt[8], uint8_t key[16], uint8_t iv[16]);

// RAR 5: PBKDF2-HMAC-SHA256 over 2^log2Count rounds gives the AES-256 key;
// 16 rounds more the key for MACs, 32 rounds more the password check value
// (folded to 8 bytes).
struct TRar5Keys {
    uint8_t Key[32];
    uint8_t HashKey[32];
    uint8_t Check[8];
};
bool Rar5Keys(const std::string& password, const uint8_t salt[16], int log2Count, TRar5Keys& out);

// A CRC-32 or BLAKE2sp value of an entry enciphered with MACs: the value
// passed through HMAC-SHA256 under the hash key.
uint32_t Rar5MacCrc(const uint8_t hashKey[32], uint32_t crc);
void Rar5MacHash(const uint8_t hashKey[32], uint8_t hash[32]);

class TBlake2sp {
public:
    TBlake2sp() { Reset(); }
    void Reset();
    void Update(const void* data, size_t n);
    void Final(uint8_t out[32]);

private:
    struct TState {
        uint32_t H[8];
        uint32_t T[2];
        uint8_t Buf[64];
        size_t Len;
        bool LastNode;
    };
    static void Init(TState& s, uint32_t nodeOffset, int nodeDepth, bool lastNode);
    static void Compress(TState& s, const uint8_t* block, bool last);
    static void Feed(TState& s, const uint8_t* p, size_t n);
    static void Finish(TState& s, uint8_t out[32]);
    TState FLeaves[8];
    uint64_t FBuffered = 0;  // bytes taken so far
};

// The cipher of entries packed by RAR 2.x (versions 20 and 26): 16-byte
// blocks of four 32-bit words through 32 Feistel rounds, whose round
// function looks bytes up in a table that the password shuffles. The four
// key words change after every block with the enciphered bytes, so each
// entry starts again from SetKey. No salt and no check value: a wrong
// password shows only in the data.
class TRar20Cipher {
public:
    // The password's bytes as given.
    void SetKey(const std::string& password);
    // Whole 16-byte blocks, in place.
    void Encrypt(uint8_t* data, size_t n);
    void Decrypt(uint8_t* data, size_t n);

private:
    void EncryptBlock(uint8_t* block);
    void DecryptBlock(uint8_t* block);
    void Rounds(uint32_t w[4], bool backward) const;
    void Output(const uint32_t w[4], uint8_t* block) const;
    void NextKey(const uint8_t* cipherBlock);
    uint32_t Substitute(uint32_t v) const;
    uint32_t FKey[4] = {};
    uint8_t FTable[256] = {};
};

// AES in CBC mode, deciphering whole 16-byte blocks in place.
class TAesCbc {
public:
    TAesCbc();
    ~TAesCbc();
    TAesCbc(const TAesCbc&) = delete;
    TAesCbc& operator=(const TAesCbc&) = delete;
    // keyBits 128 or 256; false when libcrypto cannot be had.
    bool Init(const uint8_t* key, int keyBits, const uint8_t iv[16]);
    void Decrypt(uint8_t* data, size_t n);

private:
    void* FContext = nullptr;
};

}  // namespace telvo::arc::rar
