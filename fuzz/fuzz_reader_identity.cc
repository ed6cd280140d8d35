// The reader fed whole files, with components that seal by copying, so
// that inputs reach the section checks and the record walk.
#include "fake_components.h"
#include "fuzz_support.h"
#include "replay/replay_reader.h"

using namespace tavlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeCipher cipher;
  static FakeCompressor compressor;
  static fuzz::FixedClock clock;
  static fuzz::SilentTrace trace;
  CReplayRecorder recorder(clock, trace, FakeBinding(&cipher, &compressor));
  std::string path = fuzz::WriteInput(data, size);
  LoadReport report;
  LoadReplay(recorder, path, &report);
  fuzz::PlayBackEverything(recorder);
  return 0;
}
