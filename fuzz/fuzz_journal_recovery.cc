// Recovery fed arbitrary journal bytes, with components that seal by
// copying, so that inputs reach the block checks and the change walk.
#include "frame/host_recorder.h"
#include "fuzz_support.h"
#include "journal/journal_recovery.h"

using namespace tavlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CopyingServices& services = fuzz::Copying();
  HostRecorder recorder(services.clock, services.trace, services.Binding());
  ReadJournal(data, size, recorder.components(), recorder.recording());
  fuzz::PlayBackEverything(recorder);
  return 0;
}
