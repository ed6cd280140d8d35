// Recovery fed arbitrary journal bytes, with components that seal by
// copying, so that inputs reach the block checks and the change walk.
#include "fake_components.h"
#include "fuzz_support.h"
#include "journal/journal_recovery.h"

using namespace tavlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FakeCipher cipher;
  static FakeCompressor compressor;
  static fuzz::FixedClock clock;
  static fuzz::SilentTrace trace;
  CReplayRecorder recorder(clock, trace, FakeBinding(&cipher, &compressor));
  ReadJournal(data, size, recorder);
  fuzz::PlayBackEverything(recorder);
  return 0;
}
