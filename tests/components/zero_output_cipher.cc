// A cipher component that answers 0 for every output length.
#include "codec/codec_interfaces.h"

namespace {

class ZeroOutputCipher final : public tavlin::ICipher {
 public:
  const char* Name() override { return "zero-output"; }
  uint32_t Version() override { return 1; }
  // Every input length maps to 0, so a host cannot size a sealed buffer from it.
  uint32_t GetOutputLength(uint32_t) override { return 0; }
  int Encrypt(const uint8_t*, uint32_t, const char*, uint8_t*, uint32_t* length) override {
    *length = 0;
    return 0;
  }
  int Decrypt(const uint8_t*, uint32_t, const char*, uint8_t*, uint32_t* length) override {
    *length = 0;
    return 0;
  }
};

ZeroOutputCipher g_cipher;

}  // namespace

// The identifier is ignored: every call returns the same static g_cipher.
extern "C" TAVLIN_COMPONENT_EXPORT tavlin::ICipher* TAVLIN_COMPONENT_CALL CreateObject(uint32_t) { return &g_cipher; }
