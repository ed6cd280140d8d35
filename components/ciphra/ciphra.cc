// Ciphra: the cipher component. AES-128-GCM under a key derived from the
// key text (the first 16 bytes of its SHA-256). Each Encrypt draws a fresh
// random nonce and writes nonce, ciphertext and tag, so a sealed section
// is 28 bytes longer than its input and any change to it is detected.
#include <cstring>

#include "codec/codec_interfaces.h"
#include "platform/crypto.h"

namespace tavlin {
namespace {

using platform::kAesKeySize;
using platform::kGcmNonceSize;
using platform::kGcmTagSize;

constexpr uint32_t kOverhead = kGcmNonceSize + kGcmTagSize;

bool DeriveKey(const char* key_text, uint8_t key[kAesKeySize]) {
  if (key_text == nullptr) return false;
  uint8_t digest[platform::kSha256Size];
  if (!platform::Sha256(reinterpret_cast<const uint8_t*>(key_text), std::strlen(key_text), digest)) return false;
  std::memcpy(key, digest, kAesKeySize);
  return true;
}

class AesGcmCipher final : public ICipher {
 public:
  const char* Name() override { return "Ciphra AES-128-GCM"; }
  uint32_t Version() override { return 0x00010000; }

  uint32_t GetOutputLength(uint32_t length) override {
    return length > UINT32_MAX - kOverhead ? 0 : length + kOverhead;
  }

  int Encrypt(const uint8_t* source, uint32_t source_length, const char* key_text, uint8_t* destination,
              uint32_t* length) override {
    uint32_t capacity = *length;
    *length = 0;
    uint32_t needed = GetOutputLength(source_length);
    uint8_t key[kAesKeySize];
    if (needed == 0 || capacity < needed || !DeriveKey(key_text, key)) return 0;
    uint8_t* nonce = destination;
    uint8_t* sealed = destination + kGcmNonceSize;
    uint8_t* tag = sealed + source_length;
    if (!platform::RandomBytes(nonce, kGcmNonceSize) ||
        !platform::Aes128GcmSeal(key, nonce, source, source_length, sealed, tag)) {
      return 0;
    }
    *length = needed;
    return 1;
  }

  int Decrypt(const uint8_t* source, uint32_t source_length, const char* key_text, uint8_t* destination,
              uint32_t* length) override {
    uint32_t capacity = *length;
    *length = 0;
    if (source_length < kOverhead) return 0;
    uint32_t plain_length = source_length - kOverhead;
    uint8_t key[kAesKeySize];
    if (capacity < plain_length || !DeriveKey(key_text, key)) return 0;
    const uint8_t* nonce = source;
    const uint8_t* sealed = source + kGcmNonceSize;
    const uint8_t* tag = sealed + plain_length;
    if (!platform::Aes128GcmOpen(key, nonce, sealed, plain_length, tag, destination)) return 0;
    *length = plain_length;
    return 1;
  }
};

AesGcmCipher g_cipher;

}  // namespace
}  // namespace tavlin

extern "C" TAVLIN_COMPONENT_EXPORT tavlin::ICipher* TAVLIN_COMPONENT_CALL CreateObject(uint32_t id) {
  if (id != tavlin::kCipherObjectId) return nullptr;
  tavlin::platform::StartCrypto();
  return &tavlin::g_cipher;
}
