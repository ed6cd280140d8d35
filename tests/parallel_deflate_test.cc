// Streams from the parallel compressor are ordinary zlib streams: plain
// uncompress() reads them back exactly, at and around the chunk cuts, for
// incompressible input, for a section as large as a long game's, and when
// threads cannot be started.
#include "parallel_deflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <random>
#include <vector>

#include "platform/test_hooks.h"

namespace tavlin {
namespace {

using Bytes = std::vector<uint8_t>;

// Game-like bytes: small values with a random byte now and then.
Bytes Compressible(size_t length) {
  Bytes bytes(length);
  std::mt19937 random(7);
  for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i % 16 == 0 ? random() : (i / 64) % 9);
  return bytes;
}

Bytes Incompressible(size_t length) {
  Bytes bytes(length);
  std::mt19937 random(11);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

// Each cut costs a few bytes (an empty stored block), which zlib's bound for
// one stream does not allow for.
Bytes Deflate(const Bytes& input, unsigned threads) {
  Bytes stream(compressBound(static_cast<uLong>(input.size())) + 16 * (input.size() / kParallelChunkSize + 1));
  size_t written = ParallelDeflate(input.data(), input.size(), 6, threads, stream.data(), stream.size());
  EXPECT_GT(written, 0u);
  stream.resize(written);
  return stream;
}

void ExpectInflatesTo(const Bytes& stream, const Bytes& expected) {
  Bytes output(expected.size() + 1);
  uLongf length = static_cast<uLongf>(output.size());
  ASSERT_EQ(uncompress(output.data(), &length, stream.data(), static_cast<uLong>(stream.size())), Z_OK);
  ASSERT_EQ(length, expected.size());
  output.resize(length);
  EXPECT_TRUE(output == expected);
}

TEST(ParallelDeflateTest, PlainInflateReadsEveryCut) {
  const size_t chunk = kParallelChunkSize;
  for (size_t length : {size_t{0}, size_t{1}, chunk - 1, chunk, chunk + 1, 2 * chunk, 3 * chunk + 17}) {
    SCOPED_TRACE(length);
    Bytes input = Compressible(length);
    for (unsigned threads : {1u, 2u, 4u}) ExpectInflatesTo(Deflate(input, threads), input);
  }
}

TEST(ParallelDeflateTest, IncompressibleInput) {
  Bytes input = Incompressible(2 * kParallelChunkSize + 5);
  ExpectInflatesTo(Deflate(input, 3), input);
}

// As large as the Msg section of a long game, and as small as one stream.
TEST(ParallelDeflateTest, LargeSectionAndItsSize) {
  Bytes input = Compressible(32u << 20);
  Bytes parallel = Deflate(input, 4);
  ExpectInflatesTo(parallel, input);
  uLongf one_stream = compressBound(static_cast<uLong>(input.size()));
  Bytes single(one_stream);
  ASSERT_EQ(compress2(single.data(), &one_stream, input.data(), static_cast<uLong>(input.size()), 6), Z_OK);
  EXPECT_LE(static_cast<double>(parallel.size()), 1.01 * static_cast<double>(one_stream));
}

TEST(ParallelDeflateTest, ThreadsThatCannotStartLeaveTheWorkToTheOthers) {
  int refused = 0;
  for (int allowed : {0, 1}) {
    SCOPED_TRACE(allowed);
    int started = 0;
    platform::SetThreadFaultHook([&] {
      if (started < allowed) {
        ++started;
        return false;
      }
      ++refused;
      return true;
    });
    Bytes input = Compressible(4 * kParallelChunkSize + 3);
    ExpectInflatesTo(Deflate(input, 4), input);
    platform::SetThreadFaultHook(nullptr);
  }
  EXPECT_EQ(refused, 3 + 2);
}

TEST(ParallelDeflateTest, TooSmallADestinationIsRefused) {
  Bytes input = Incompressible(kParallelChunkSize * 2);
  Bytes stream(input.size() / 2);
  EXPECT_EQ(ParallelDeflate(input.data(), input.size(), 6, 2, stream.data(), stream.size()), 0u);
}

}  // namespace
}  // namespace tavlin
