// Saves the seed corpus: replay files of a few shapes, sealed by copying
// (for the identity reader) and by the real components, written by the
// same writer the library uses; and journals sealed by copying, written by
// the library's journal writer.
#include <cstdio>
#include <fstream>
#include <string>

#include "codec/component_binding.h"
#include "fake_components.h"
#include "fuzz_support.h"
#include "journal/journal_writer.h"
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

// Journals of the same shapes, with clears and a new round between blocks,
// copied out while their writer still holds them.
bool SaveJournals(const BoundComponents& components, const std::string& folder) {
  fuzz::FixedClock clock;
  fuzz::SilentTrace trace;
  CReplayRecorder recorder(clock, trace, components);
  JournalSettings settings;
  settings.enabled = true;
  settings.interval_ms = 60000;
  settings.folder = folder + "/live";
  settings.host_name = "seed";
  JournalWriter writer(recorder, settings);
  for (int shape = 0; shape < 4; ++shape) {
    RecordShape(recorder, shape);
    writer.Flush();
    recorder.ClearRound();
    RecordShape(recorder, shape);
    writer.Flush();
    std::ifstream in(writer.CurrentPath(), std::ios::binary);
    std::ofstream out(folder + "/journal" + std::to_string(shape) + ".tvj", std::ios::binary);
    out << in.rdbuf();
    recorder.ClearAll();
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_seeds IDENTITY_DIR COMPONENTS_DIR JOURNAL_DIR\n");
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
  return SaveShapes(FakeBinding(&cipher, &compressor), argv[1]) && SaveShapes(real, argv[2]) &&
                 SaveJournals(FakeBinding(&cipher, &compressor), argv[3])
             ? 0
             : 1;
}
