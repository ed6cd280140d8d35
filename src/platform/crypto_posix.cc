/*
 * Implements the platform cryptography on OpenSSL's libcrypto: SHA-256 and random bytes through
 * one-shot calls, and AES-128-GCM through a cipher context made for each call and freed by its
 * unique_ptr on every return. Each function reports failure as false, and lengths above INT_MAX
 * fail because OpenSSL takes int lengths.
 */
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <climits>
#include <cstring>
#include <memory>

#include "platform/crypto.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Null when OpenSSL cannot allocate; callers test the context before use.
CipherContext NewContext() { return CipherContext(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free); }
}  // namespace

// Options that do work: with none, OpenSSL returns before it starts.
void StartCrypto() { OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr); }

bool Sha256(const uint8_t* data, size_t length, uint8_t digest[kSha256Size]) {
  // A test hook can force failure before OpenSSL is touched.
  if (DigestFaultInjected()) return false;
  unsigned int written = 0;
  // True only when OpenSSL succeeds and wrote exactly 32 bytes.
  return EVP_Digest(data, length, digest, &written, EVP_sha256(), nullptr) == 1 && written == kSha256Size;
}

bool RandomBytes(uint8_t* out, size_t length) {
  // A length above INT_MAX fails instead of being cut to fit the int count.
  return length <= INT_MAX && RAND_bytes(out, static_cast<int>(length)) == 1;
}

bool Aes128GcmSeal(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* plain,
                   size_t length, uint8_t* sealed, uint8_t tag[kGcmTagSize]) {
  CipherContext context = NewContext();
  int written = 0;
  int final_written = 0;
  // The && chain stops at the first failing step, and the tag is read only after EncryptFinal
  // completes the message.
  return context && length <= INT_MAX &&
         EVP_EncryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, key, nonce) == 1 &&
         EVP_EncryptUpdate(context.get(), sealed, &written, plain, static_cast<int>(length)) == 1 &&
         EVP_EncryptFinal_ex(context.get(), sealed + written, &final_written) == 1 &&
         EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, kGcmTagSize, tag) == 1;
}

bool Aes128GcmOpen(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* sealed,
                   size_t length, const uint8_t tag[kGcmTagSize], uint8_t* plain) {
  CipherContext context = NewContext();
  int written = 0;
  int final_written = 0;
  uint8_t expected_tag[kGcmTagSize];
  // Copied because the SET_TAG control takes a non-const pointer.
  std::memcpy(expected_tag, tag, kGcmTagSize);
  bool opened = context && length <= INT_MAX &&
                EVP_DecryptInit_ex(context.get(), EVP_aes_128_gcm(), nullptr, key, nonce) == 1 &&
                EVP_DecryptUpdate(context.get(), plain, &written, sealed, static_cast<int>(length)) == 1 &&
                EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, kGcmTagSize, expected_tag) == 1 &&
                EVP_DecryptFinal_ex(context.get(), plain + written, &final_written) == 1;
  // Plaintext that failed authentication must not be left for anyone.
  if (!opened && length > 0) std::memset(plain, 0, length);
  return opened;
}

}  // namespace platform
}  // namespace tavlin
