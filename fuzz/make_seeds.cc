// Saves the seed corpus: replay files of a few shapes, sealed by copying
// (for the identity reader) and by the real components, written by the
// same writer the library uses.
#include <cstdio>
#include <string>

#include "codec/component_binding.h"
#include "fake_components.h"
#include "fuzz_support.h"
#include "recorder/app_directory.h"
#include "replay/replay_writer.h"

using namespace tavlin;

namespace {

// Game shapes: Msg only, every list, many small records, a full payload.
void RecordShape(CReplayRecorder& recorder, int shape) {
  std::string payload(shape == 3 ? kMaxPayload : 5 + shape * 3, static_cast<char>('a' + shape));
  int records = shape == 2 ? 60 : 3;
  for (int i = 0; i < records; ++i) {
    recorder.AddMsg(payload.data(), static_cast<uint32_t>(payload.size()), static_cast<uint32_t>(i % 4));
    if (shape != 0) recorder.AddMsgPlus(payload.data(), static_cast<uint32_t>(payload.size()) / 2);
    if (shape != 0 && i == 0) recorder.AddStaticInfo("static", 6, 1);
  }
}

bool SaveShapes(const BoundComponents& components, const std::string& folder) {
  fuzz::FixedClock clock;
  fuzz::SilentTrace trace;
  CReplayRecorder recorder(clock, trace, components);
  for (int shape = 0; shape < 4; ++shape) {
    RecordShape(recorder, shape);
    if (!SaveReplay(recorder, folder + "/seed" + std::to_string(shape))) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_seeds IDENTITY_DIR COMPONENTS_DIR\n");
    return 2;
  }
  FakeCipher cipher;
  FakeCompressor compressor;
  fuzz::SilentTrace trace;
  BoundComponents real = BindComponents(GetAppDirectory(), "lanternfieldsoup", trace);
  if (real.cipher == nullptr || real.compressor == nullptr) {
    std::fprintf(stderr, "make_seeds: no components beside %s\n", GetAppDirectory().c_str());
    return 1;
  }
  return SaveShapes(FakeBinding(&cipher, &compressor), argv[1]) && SaveShapes(real, argv[2]) ? 0 : 1;
}
