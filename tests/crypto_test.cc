// Published answers for the cryptography that the cipher component is built
// on, so that OpenSSL and CNG are shown to compute the same functions.
#include "platform/crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlin {
namespace platform {
namespace {

// Turns each pair of characters into one byte, and drops a trailing odd character: "0a1" gives
// {10}. std::stoi throws on a pair that is not hexadecimal.
std::vector<uint8_t> Hex(const std::string& text) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i + 1 < text.size(); i += 2) bytes.push_back(static_cast<uint8_t>(std::stoi(text.substr(i, 2), nullptr, 16)));
  return bytes;
}

// AES-128 test cases 2 and 3 published with GCM by McGrew and Viega.
struct GcmVector {
  // Each field holds hex text, decoded by Hex when the test runs.
  const char* key;
  const char* nonce;
  const char* plain;
  const char* sealed;
  const char* tag;
};
// The first case uses an all-zero key, nonce and 16-byte plaintext. The second uses a 64-byte
// plaintext.
const GcmVector kGcmVectors[] = {
    {"00000000000000000000000000000000", "000000000000000000000000", "00000000000000000000000000000000",
     "0388dace60b6a392f328c2b971b2fe78", "ab6e47d42cec13bdf53a67b21257bddf"},
    {"feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
     "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16aedf5aa0de657ba637b391aafd255",
     "42831ec2217774244b7221b784d0d49ce3aa212f2c02a4e035c17e2329aca12e21d514b25466931c7d8f6a5aac84aa051ba30b396a0aac973d58e091473f5985",
     "4d5c2af327cd64a62cf35abd2ba6fab4"},
};

// For each case it seals and compares both the ciphertext and the tag, opens and compares with the
// plaintext, then opens again with a changed tag, which must fail.
TEST(CryptoTest, AesGcmKnownAnswers) {
  for (const GcmVector& v : kGcmVectors) {
    std::vector<uint8_t> key = Hex(v.key), nonce = Hex(v.nonce), plain = Hex(v.plain);
    std::vector<uint8_t> sealed(plain.size()), tag(kGcmTagSize), opened(plain.size());
    ASSERT_TRUE(Aes128GcmSeal(key.data(), nonce.data(), plain.data(), plain.size(), sealed.data(), tag.data()));
    EXPECT_EQ(sealed, Hex(v.sealed));
    EXPECT_EQ(tag, Hex(v.tag));
    ASSERT_TRUE(Aes128GcmOpen(key.data(), nonce.data(), sealed.data(), sealed.size(), tag.data(), opened.data()));
    EXPECT_EQ(opened, plain);

    // Flipping the top bit of the first tag byte is enough to make authentication fail.
    tag[0] ^= 0x80;
    EXPECT_FALSE(Aes128GcmOpen(key.data(), nonce.data(), sealed.data(), sealed.size(), tag.data(), opened.data()));
    // In the second case, opened still holds the plaintext from the successful open, so the
    // all-zero result shows the failed open overwrote it.
    EXPECT_EQ(opened, std::vector<uint8_t>(plain.size(), 0)) << "unauthenticated plaintext is wiped";
  }
}

TEST(CryptoTest, Sha256KnownAnswer) {
  uint8_t digest[kSha256Size];
  // Hashes the three bytes of "abc", without the terminating NUL.
  ASSERT_TRUE(Sha256(reinterpret_cast<const uint8_t*>("abc"), 3, digest));
  EXPECT_EQ(std::vector<uint8_t>(digest, digest + kSha256Size),
            Hex("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"));
}

// Two 32-byte draws that come out equal are taken as a sign that RandomBytes is not drawing fresh
// bytes.
TEST(CryptoTest, RandomBytesDiffer) {
  std::vector<uint8_t> a(32), b(32);
  ASSERT_TRUE(RandomBytes(a.data(), a.size()));
  ASSERT_TRUE(RandomBytes(b.data(), b.size()));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace platform
}  // namespace tavlin
