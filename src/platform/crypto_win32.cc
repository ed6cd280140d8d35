/*
 * Provides SHA-256, random bytes and AES-GCM sealing and opening on Windows CNG (BCrypt). Each
 * call opens its own algorithm provider and releases it before returning, so no handle outlives a
 * call or is shared between threads. GcmKey pairs a key handle with the provider it came from and
 * destroys them in reverse order. GcmInfo fills the authenticated-mode record that BCryptEncrypt
 * writes the tag into and BCryptDecrypt checks it against. StartCrypto has nothing to prepare.
 */
#include <windows.h>
#include <bcrypt.h>

#include <cstring>

#include "platform/crypto.h"
#include "platform/test_hooks.h"

namespace tavlin {
namespace platform {

namespace {

// Same test as NT_SUCCESS: success and informational codes are non-negative, while warnings and
// errors have the high bit set.
bool Succeeded(NTSTATUS status) { return status >= 0; }

// An AES key in GCM mode, closed with its algorithm provider.
class GcmKey {
 public:
  // Any failed step returns early with key_ still null, which callers test through handle(); a
  // provider already opened is still closed by the destructor.
  explicit GcmKey(const uint8_t key[kAesKeySize]) {
    if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm_, BCRYPT_AES_ALGORITHM, nullptr, 0))) return;
    // sizeof of the wide literal counts its terminating null, which CNG expects in a string
    // property's byte length.
    if (!Succeeded(BCryptSetProperty(algorithm_, BCRYPT_CHAINING_MODE,
                                     reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_GCM)),
                                     sizeof(BCRYPT_CHAIN_MODE_GCM), 0))) {
      return;
    }
    BCryptGenerateSymmetricKey(algorithm_, &key_, nullptr, 0, const_cast<PUCHAR>(key), kAesKeySize, 0);
  }
  ~GcmKey() {
    if (key_ != nullptr) BCryptDestroyKey(key_);
    if (algorithm_ != nullptr) BCryptCloseAlgorithmProvider(algorithm_, 0);
  }
  GcmKey(const GcmKey&) = delete;
  GcmKey& operator=(const GcmKey&) = delete;

  BCRYPT_KEY_HANDLE handle() const { return key_; }

 private:
  BCRYPT_ALG_HANDLE algorithm_ = nullptr;
  BCRYPT_KEY_HANDLE key_ = nullptr;
};

// No associated data: BCRYPT_INIT_AUTH_MODE_INFO leaves those fields zero. The record only points
// at the caller's nonce and tag, so both must outlive the cipher call.
BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO GcmInfo(const uint8_t* nonce, uint8_t* tag) {
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info;
  BCRYPT_INIT_AUTH_MODE_INFO(info);
  info.pbNonce = const_cast<PUCHAR>(nonce);
  info.cbNonce = kGcmNonceSize;
  info.pbTag = tag;
  info.cbTag = kGcmTagSize;
  return info;
}

}  // namespace

void StartCrypto() {}

// Hashed in pieces: CNG takes 32-bit lengths, and a replay section with
// its header may be longer.
bool Sha256(const uint8_t* data, size_t length, uint8_t digest[kSha256Size]) {
  if (DigestFaultInjected()) return false;
  BCRYPT_ALG_HANDLE algorithm = nullptr;
  if (!Succeeded(BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA256_ALGORITHM, nullptr, 0))) return false;
  BCRYPT_HASH_HANDLE hash = nullptr;
  bool hashed = Succeeded(BCryptCreateHash(algorithm, &hash, nullptr, 0, nullptr, 0, 0));
  // Pieces of 2^30 bytes keep each length within ULONG: 3 GiB hashes as three calls, at offsets 0,
  // 2^30 and 2^31.
  constexpr size_t kPiece = size_t{1} << 30;
  for (size_t done = 0; hashed && done < length; done += kPiece) {
    size_t piece = length - done < kPiece ? length - done : kPiece;
    hashed = Succeeded(BCryptHashData(hash, const_cast<PUCHAR>(data + done), static_cast<ULONG>(piece), 0));
  }
  // Finishing runs only when creation and every piece succeeded; the handles are released on every
  // path once the provider opened.
  hashed = hashed && Succeeded(BCryptFinishHash(hash, digest, kSha256Size, 0));
  if (hash != nullptr) BCryptDestroyHash(hash);
  BCryptCloseAlgorithmProvider(algorithm, 0);
  return hashed;
}

bool RandomBytes(uint8_t* out, size_t length) {
  // A null algorithm handle with BCRYPT_USE_SYSTEM_PREFERRED_RNG uses the system generator without
  // opening a provider.
  return Succeeded(BCryptGenRandom(nullptr, out, static_cast<ULONG>(length), BCRYPT_USE_SYSTEM_PREFERRED_RNG));
}

bool Aes128GcmSeal(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* plain,
                   size_t length, uint8_t* sealed, uint8_t tag[kGcmTagSize]) {
  GcmKey gcm(key);
  if (gcm.handle() == nullptr) return false;
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, tag);
  ULONG written = 0;
  // GCM output is as long as its input, so success also requires every byte to have been written.
  return Succeeded(BCryptEncrypt(gcm.handle(), const_cast<PUCHAR>(plain), static_cast<ULONG>(length), &info,
                                 nullptr, 0, sealed, static_cast<ULONG>(length), &written, 0)) &&
         written == length;
}

bool Aes128GcmOpen(const uint8_t key[kAesKeySize], const uint8_t nonce[kGcmNonceSize], const uint8_t* sealed,
                   size_t length, const uint8_t tag[kGcmTagSize], uint8_t* plain) {
  GcmKey gcm(key);
  uint8_t expected_tag[kGcmTagSize];
  // CNG gets a local copy of the tag, so the caller's const buffer is never passed where a
  // writable pointer is declared.
  std::memcpy(expected_tag, tag, kGcmTagSize);
  BCRYPT_AUTHENTICATED_CIPHER_MODE_INFO info = GcmInfo(nonce, expected_tag);
  ULONG written = 0;
  // BCryptDecrypt fails when the computed tag differs from the given one; a key that could not be
  // built also counts as not opened, so the wipe below still runs.
  bool opened = gcm.handle() != nullptr &&
                Succeeded(BCryptDecrypt(gcm.handle(), const_cast<PUCHAR>(sealed), static_cast<ULONG>(length), &info,
                                        nullptr, 0, plain, static_cast<ULONG>(length), &written, 0)) &&
                written == length;
  // Plaintext that failed authentication must not be left for anyone.
  if (!opened && length > 0) std::memset(plain, 0, length);
  return opened;
}

}  // namespace platform
}  // namespace tavlin
