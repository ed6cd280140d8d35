// Vedrin: the compressor component, zlib's deflate format.
#include <zlib.h>

#include <algorithm>

#include "codec/codec_interfaces.h"
#include "parallel_deflate.h"
#include "platform/env.h"

namespace tavlin {
namespace {

// The zlib level for replay sections; see docs/performance.md.
constexpr int kLevel = 6;
// Below this, starting threads costs more than it saves.
constexpr uint32_t kParallelThreshold = 1u << 20;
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

ZlibCompressor g_compressor;

}  // namespace
}  // namespace tavlin

extern "C" TAVLIN_COMPONENT_EXPORT tavlin::ICompressor* TAVLIN_COMPONENT_CALL GetGameZipPtr() {
  return &tavlin::g_compressor;
}
