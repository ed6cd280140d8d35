// Vedrin: the compressor component, zlib's deflate format.
#include <zlib.h>

#include "codec/codec_interfaces.h"

namespace tavlin {
namespace {

// The zlib level for replay sections; see docs/performance.md.
constexpr int kLevel = 6;

class ZlibCompressor final : public ICompressor {
 public:
  const char* Name() override { return "Vedrin zlib"; }
  uint32_t Version() override { return 0x00010000; }

  int Compress(uint8_t* destination, uint32_t* length, const uint8_t* source, uint32_t source_length) override {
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
