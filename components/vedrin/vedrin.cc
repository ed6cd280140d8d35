// Vedrin: the compressor component, zlib's deflate format.
#include <zlib.h>

#include <algorithm>
#include <new>
#include <vector>

#include "codec/codec_interfaces.h"
#include "parallel_deflate.h"
#include "platform/env.h"

namespace tavlin {
namespace {

// The zlib level for replay sections; see docs/performance.md.
constexpr int kLevel = 6;
// Up to one chunk, starting threads costs more than it saves; an input
// longer than that is cut (which ZlibChunkCompressor relies on).
constexpr uint32_t kParallelThreshold = kParallelChunkSize;
constexpr unsigned kMaxThreads = 8;

// TAVLIN_COMPRESS_THREADS when it is a number from 1 to 64, else the
// processors, at most kMaxThreads. Read on every call, so a host may
// change it between saves.
unsigned CompressThreads() {
  uint32_t threads = 0;
  if (platform::ReadNumberSetting("TAVLIN_COMPRESS_THREADS", 1, 64, &threads)) return threads;
  return std::min(platform::ProcessorCount(), kMaxThreads);
}

class ZlibCompressor final : public ICompressor {
 public:
  const char* Name() override { return "Vedrin zlib"; }
  uint32_t Version() override { return 0x00010000; }

  int Compress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    unsigned threads = source_length > kParallelThreshold ? CompressThreads() : 1;
    if (threads > 1) {
      size_t written = ParallelDeflate(source, source_length, kLevel, threads, destination, *length);
      if (written != 0) {
        *length = static_cast<uint32_t>(written);
        return 1;
      }
      // Did not fit, or no memory for the pieces: one stream may still do.
    }
    uLongf written = *length;
    *length = 0;
    if (compress2(destination, &written, source, source_length, kLevel) != Z_OK) return 0;
    *length = static_cast<uint32_t>(written);
    return 1;
  }

  int Uncompress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
    uLongf written = *length;
    *length = 0;
    if (uncompress(destination, &written, source, source_length) != Z_OK) return 0;
    *length = static_cast<uint32_t>(written);
    return 1;
  }
};

// The chunks of Compress's parallel path, one by one.
class ZlibChunkCompressor final : public IChunkCompressor {
 public:
  uint32_t ChunkLength() override { return CompressThreads() > 1 ? static_cast<uint32_t>(kParallelChunkSize) : 0; }

  uint32_t ChunkBound(uint32_t length) override { return static_cast<uint32_t>(DeflateChunkBound(length)); }

  int CompressChunk(const uint8_t* source, uint32_t length, uint32_t preceding, int last, uint8_t* destination,
                    uint32_t* packed, uint32_t* check) override {
    *packed = static_cast<uint32_t>(DeflateChunk(source, length, preceding, last != 0, kLevel, destination, *packed, check));
    return *packed != 0;
  }

  int Join(const Piece* pieces, uint32_t count, uint8_t* destination, uint32_t* length) override {
    std::vector<DeflatedChunk> chunks;
    uint32_t capacity = *length;
    *length = 0;
    try {
      chunks.reserve(count);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    for (uint32_t i = 0; i < count; ++i) {
      chunks.push_back(DeflatedChunk{pieces[i].bytes, pieces[i].size, pieces[i].input_length, pieces[i].check});
    }
    *length = static_cast<uint32_t>(JoinChunks(chunks.data(), count, kLevel, destination, capacity));
    return *length != 0;
  }
};

ZlibCompressor g_compressor;
ZlibChunkCompressor g_chunk_compressor;

}  // namespace
}  // namespace tavlin

extern "C" TAVLIN_COMPONENT_EXPORT tavlin::ICompressor* TAVLIN_COMPONENT_CALL GetGameZipPtr() {
  return &tavlin::g_compressor;
}

extern "C" TAVLIN_COMPONENT_EXPORT tavlin::IChunkCompressor* TAVLIN_COMPONENT_CALL GetChunkCompressor() {
  return &tavlin::g_chunk_compressor;
}
