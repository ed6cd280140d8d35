// The reader fed whole files, with the real components bound from the
// fuzzer's folder as a host binds them.
#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "frame/host_recorder.h"
#include "fuzz_support.h"
#include "replay/replay_format.h"

using namespace tavlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static fuzz::FixedClock clock;
  static SilentTrace trace;
  static const BoundComponents bound = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
  if (bound.cipher == nullptr || bound.compressor == nullptr) __builtin_trap();
  HostRecorder recorder(clock, trace, bound);
  std::string path = fuzz::WriteInput(data, size);
  uint8_t header[kReplayHeaderSize];
  recorder.Open(path, header).ok();
  fuzz::PlayBackEverything(recorder);
  return 0;
}
