// The real components, bound from the staged layout as a host binds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "platform/env.h"
#include "replay/replay_format.h"
#include "test_services.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

// Fill byte placed past a buffer's capacity; any other value found there after a call means the
// component wrote beyond the length it was given.
constexpr uint8_t kGuard = 0xA5;

// Game-like bytes: small counters with some noise.
Bytes Sample(size_t length) {
  Bytes bytes(length);
  uint32_t state = 12345;
  for (size_t i = 0; i < length; ++i) {
    // A 32-bit linear congruential step; every seventh byte takes the state's top byte as noise
    // and the rest cycle through 0 to 12, so the output is deterministic and compressible.
    state = state * 1103515245u + 12345u;
    bytes[i] = (i % 7 == 0) ? static_cast<uint8_t>(state >> 24) : static_cast<uint8_t>(i % 13);
  }
  return bytes;
}

class CodecTest : public ::testing::Test {
 protected:
  // Binds once for the whole suite from the executable's folder; the trace is static so it
  // outlives this call, and components_ serves every test that follows.
  static void SetUpTestSuite() {
    static CapturedTrace trace;
    components_ = new BoundComponents(BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace));
  }
  // Every test needs both components; a failed binding stops each test here instead of
  // dereferencing null below.
  void SetUp() override {
    ASSERT_NE(components_->cipher, nullptr);
    ASSERT_NE(components_->compressor, nullptr);
  }
  ICipher& cipher() { return *components_->cipher; }
  ICompressor& compressor() { return *components_->compressor; }

  // Encrypts into a buffer of `capacity` followed by guard bytes.
  Bytes Seal(const Bytes& plain, const char* key = "lanternfieldsoup") {
    // The buffer is sized by GetOutputLength; Encrypt gets that capacity in length and writes back
    // the bytes it produced, which the resize keeps, so a refused call leaves length 0 and an
    // empty result.
    Bytes sealed(cipher().GetOutputLength(static_cast<uint32_t>(plain.size())));
    uint32_t length = static_cast<uint32_t>(sealed.size());
    cipher().Encrypt(plain.data(), static_cast<uint32_t>(plain.size()), key, sealed.data(), &length);
    sealed.resize(length);
    return sealed;
  }

  // Decrypts into exactly `capacity` bytes; returns the in/out length and
  // checks that nothing was written past the capacity.
  uint32_t Open(const Bytes& sealed, uint32_t capacity, Bytes* plain, const char* key = "lanternfieldsoup") {
    // Eight guard bytes follow the capacity; length goes in as the capacity and comes back as the
    // plaintext length, or 0 when Decrypt refuses, and plain is resized to match.
    plain->assign(capacity + 8, kGuard);
    uint32_t length = capacity;
    cipher().Decrypt(sealed.data(), static_cast<uint32_t>(sealed.size()), key, plain->data(), &length);
    for (size_t i = capacity; i < plain->size(); ++i) EXPECT_EQ((*plain)[i], kGuard) << "wrote past capacity";
    plain->resize(length);
    return length;
  }

  static BoundComponents* components_;
};

BoundComponents* CodecTest::components_ = nullptr;

// The output length never wraps: 28 bytes more than the input up to the
// largest length a 32-bit size holds, and 0 (no buffer can) beyond.
TEST_F(CodecTest, CipherOutputLengthNearTheLimit) {
  // 28 + (UINT32_MAX - 28) is exactly UINT32_MAX; one byte more would wrap past 32 bits, so the
  // cipher answers 0 instead.
  EXPECT_EQ(cipher().GetOutputLength(UINT32_MAX - 28), UINT32_MAX);
  EXPECT_EQ(cipher().GetOutputLength(UINT32_MAX - 27), 0u);
  EXPECT_EQ(cipher().GetOutputLength(UINT32_MAX), 0u);
}

TEST_F(CodecTest, CipherRoundTrips) {
  // Includes 0, where the sealed form is the 28-byte overhead alone.
  for (size_t size : {0u, 1u, 16u, 1280u, 100000u}) {
    SCOPED_TRACE(size);
    Bytes plain = Sample(size);
    Bytes sealed = Seal(plain);
    EXPECT_EQ(sealed.size(), size + 28);
    EXPECT_EQ(cipher().GetOutputLength(static_cast<uint32_t>(size)), size + 28);
    Bytes opened;
    EXPECT_EQ(Open(sealed, static_cast<uint32_t>(size), &opened), size);
    EXPECT_EQ(opened, plain);
  }
}

TEST_F(CodecTest, EachSealUsesAFreshNonce) {
  Bytes plain = Sample(64);
  EXPECT_NE(Seal(plain), Seal(plain));
}

TEST_F(CodecTest, DecryptRefusesDamagedInput) {
  Bytes plain = Sample(300);
  Bytes sealed = Seal(plain);
  Bytes opened;
  // A flipped byte in the nonce, the ciphertext and the tag.
  for (size_t position : {size_t{0}, size_t{11}, size_t{12}, size_t{150}, sealed.size() - 1}) {
    Bytes damaged = sealed;
    damaged[position] ^= 0x01;
    EXPECT_EQ(Open(damaged, 300, &opened), 0u) << "flip at " << position;
    EXPECT_EQ(opened.size(), 0u);
  }
  // 27 bytes is one short of the fixed overhead, so it cannot hold even an empty sealed form.
  EXPECT_EQ(Open(Bytes(sealed.begin(), sealed.begin() + 27), 300, &opened), 0u) << "shorter than 28 bytes";
  EXPECT_EQ(Open(Bytes(sealed.begin(), sealed.end() - 1), 300, &opened), 0u) << "truncated";
  EXPECT_EQ(Open(sealed, 299, &opened), 0u) << "capacity too small";
  EXPECT_EQ(Open(sealed, 300, &opened, "anotherkeytext"), 0u) << "wrong key";
}

TEST_F(CodecTest, EncryptRefusesTooSmallACapacity) {
  Bytes plain = Sample(100);
  // 100 bytes seal to 128, one more than the 127-byte capacity given; the buffer's 136 bytes leave
  // guards from index 127 on to catch any write past it.
  Bytes sealed(128 + 8, kGuard);
  uint32_t length = 127;
  cipher().Encrypt(plain.data(), 100, "lanternfieldsoup", sealed.data(), &length);
  EXPECT_EQ(length, 0u);
  for (size_t i = 127; i < sealed.size(); ++i) EXPECT_EQ(sealed[i], kGuard);
}

TEST_F(CodecTest, CompressorRoundTrips) {
  for (size_t size : {1u, 42u, 5000u, 1000000u}) {
    SCOPED_TRACE(size);
    Bytes raw = Sample(size);
    // Capacity with headroom over the input, e.g. 5000 + 5 + 64 = 5069 bytes for a 5000-byte
    // input.
    Bytes packed(size + size / 1000 + 64);
    uint32_t packed_length = static_cast<uint32_t>(packed.size());
    compressor().Compress(packed.data(), &packed_length, raw.data(), static_cast<uint32_t>(size));
    ASSERT_GT(packed_length, 0u);
    Bytes unpacked(size);
    uint32_t unpacked_length = static_cast<uint32_t>(size);
    compressor().Uncompress(unpacked.data(), &unpacked_length, packed.data(), packed_length);
    EXPECT_EQ(unpacked_length, size);
    EXPECT_EQ(unpacked, raw);
  }
}

// Large sections are compressed on several threads unless the setting asks
// for one; either stream opens with the same Uncompress. Incompressible
// input still fits the writer's capacity, zlib's bound for one stream.
TEST_F(CodecTest, CompressorThreadSettingGivesStreamsEitherReads) {
  // Three MiB; the last MiB is overwritten with multiplicative-hash bytes so that part does not
  // compress, checking that CompressCapacity still holds the output.
  Bytes raw = Sample(3u << 20);
  for (size_t i = 2u << 20; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>((i * 2654435761u) >> 13);
  std::vector<Bytes> streams;
  for (const char* threads : {"1", "3"}) {
    ASSERT_TRUE(platform::WriteSetting("TAVLIN_COMPRESS_THREADS", threads));
    Bytes packed(CompressCapacity(raw.size()));
    uint32_t packed_length = static_cast<uint32_t>(packed.size());
    compressor().Compress(packed.data(), &packed_length, raw.data(), static_cast<uint32_t>(raw.size()));
    ASSERT_GT(packed_length, 0u);
    packed.resize(packed_length);
    streams.push_back(packed);
  }
  // Clears the setting so later tests do not inherit a thread count.
  platform::WriteSetting("TAVLIN_COMPRESS_THREADS", "");
  EXPECT_NE(streams[0], streams[1]) << "the three-thread stream is cut into chunks";
  for (const Bytes& packed : streams) {
    Bytes unpacked(raw.size());
    uint32_t unpacked_length = static_cast<uint32_t>(unpacked.size());
    compressor().Uncompress(unpacked.data(), &unpacked_length, packed.data(), static_cast<uint32_t>(packed.size()));
    EXPECT_EQ(unpacked_length, raw.size());
    EXPECT_TRUE(unpacked == raw);
  }
}

TEST_F(CodecTest, CompressorFailuresLeaveZero) {
  Bytes raw = Sample(5000);
  Bytes packed(6000);
  // A capacity of 10 cannot hold 5000 compressed bytes; the call must report 0, not a partial
  // length.
  uint32_t packed_length = 10;
  compressor().Compress(packed.data(), &packed_length, raw.data(), 5000);
  EXPECT_EQ(packed_length, 0u) << "output that does not fit";

  packed_length = static_cast<uint32_t>(packed.size());
  compressor().Compress(packed.data(), &packed_length, raw.data(), 5000);
  // Capacity 4999, one byte short of the 5000 raw bytes, with 8 guard bytes after it that must
  // stay untouched.
  Bytes unpacked(4999 + 8, kGuard);
  uint32_t unpacked_length = 4999;
  compressor().Uncompress(unpacked.data(), &unpacked_length, packed.data(), packed_length);
  EXPECT_EQ(unpacked_length, 0u) << "capacity one byte short";
  for (size_t i = 4999; i < unpacked.size(); ++i) EXPECT_EQ(unpacked[i], kGuard);

  Bytes garbage = Sample(200);
  unpacked_length = 4999;
  compressor().Uncompress(unpacked.data(), &unpacked_length, garbage.data(), 200);
  EXPECT_EQ(unpacked_length, 0u) << "not a deflate stream";
}

TEST_F(CodecTest, CipherAnswersOnlyItsIdentifier) {
  // Loads the cipher library again by its full path; the object CreateObject hands back must be
  // the very one the binding got.
  void* library = platform::LoadDynamicLibrary(GetAppDirectory() + kCipherLibraryName);
  ASSERT_NE(library, nullptr);
  auto create = reinterpret_cast<CreateObjectFn>(platform::FindSymbol(library, "CreateObject"));
  ASSERT_NE(create, nullptr);
  EXPECT_EQ(create(kCipherObjectId), &cipher());
  EXPECT_EQ(create(kCipherObjectId + 1), nullptr);
  EXPECT_EQ(create(0), nullptr);
}

TEST_F(CodecTest, ComponentsNameThemselves) {
  EXPECT_STREQ(cipher().Name(), "Ciphra AES-128-GCM");
  EXPECT_STREQ(compressor().Name(), "Vedrin zlib");
}

}  // namespace
}  // namespace tavlin
