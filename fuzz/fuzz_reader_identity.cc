// The reader fed whole files, with components that seal by copying, so
// that inputs reach the section checks and the record walk.
#include "frame/host_recorder.h"
#include "fuzz_support.h"

using namespace tavlin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::CopyingServices& services = fuzz::Copying();
  HostRecorder recorder(services.clock, services.trace, services.Binding());
  std::string path = fuzz::WriteInput(data, size);
  LoadReport report;
  recorder.Load(path, &report).ok();
  // Nothing of a file that fails its whole-file check is kept.
  if (IntegrityFailed(report.integrity)) {
    for (RecordKind kind : kSectionOrder) {
      if (recorder.list(kind).count() != 0) __builtin_trap();
    }
  }
  fuzz::PlayBackEverything(recorder);
  return 0;
}
