// Cryptography from the system's provider: OpenSSL's libcrypto on POSIX,
// CNG (bcrypt) on Windows. The cipher component links this service, and
// the replay layer for the digests of its integrity trailer.
#ifndef TAVLIN_PLATFORM_CRYPTO_H_
#define TAVLIN_PLATFORM_CRYPTO_H_

#include <cstddef>
#include <cstdint>

namespace tavlin {
namespace platform {

constexpr size_t kAesKeySize = 16;
constexpr size_t kGcmNonceSize = 12;
constexpr size_t kGcmTagSize = 16;
constexpr size_t kSha256Size = 32;

// Readies the system's cryptography. OpenSSL registers its own clean-up
// at exit when it starts; starting it here, when the cipher is first
// asked for, puts that clean-up after any exit handler registered later,
// so that a host's background work can still seal while those run.
void StartCrypto();

bool Sha256(const uint8_t* data, size_t length, uint8_t digest[kSha256Size]);

// Cryptographically strong random bytes.
bool RandomBytes(uint8_t* out, size_t length);

// AES-128-GCM without additional data. Seal writes `length` bytes of
// ciphertext and the tag. Open writes `length` bytes of plaintext and
// returns true only when the tag matches; on false the output holds zeros.
bool Aes128GcmSeal(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* plain,
                   size_t length, uint8_t* sealed, uint8_t tag[kGcmTagSize]);
bool Aes128GcmOpen(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* sealed,
                   size_t length, const uint8_t tag[kGcmTagSize], uint8_t* plain);

}  // namespace platform
}  // namespace tavlin

#endif  // TAVLIN_PLATFORM_CRYPTO_H_
