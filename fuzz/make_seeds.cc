// Saves the seed corpus: replay files of a few shapes, sealed by copying
// (for the identity reader) and by the real components, written by the
// same writer the library uses; and journals sealed by copying, written by
// the library's journal writer.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>

#include "codec/app_directory.h"
#include "codec/component_binding.h"
#include "fake_components.h"
#include "frame/host_recorder.h"
#include "fuzz_support.h"
#include "journal/journal_format.h"
#include "journal/journal_writer.h"
#include "replay/replay_writer.h"

using namespace tavlin;

namespace {

// Game shapes: Msg only, every list, many small records, a full payload.
void RecordShape(HostRecorder& recorder, int shape) {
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
  SilentTrace trace;
  HostRecorder recorder(clock, trace, components);
  for (int shape = 0; shape < 4; ++shape) {
    RecordShape(recorder, shape);
    if (!recorder.Save(folder + "/seed" + std::to_string(shape)).ok()) return false;
  }
  return true;
}

std::string Header(uint32_t sequence, uint32_t raw, uint32_t packed, uint32_t sealed) {
  uint8_t bytes[kBlockHeaderSize];
  BlockHeader{sequence, 1700000000, raw, packed, sealed}.Encode(bytes);
  return std::string(reinterpret_cast<char*>(bytes), sizeof(bytes));
}

// Journals whose block sizes lead where the bounds are checked: a raw size
// beyond the writer's largest block, a sealed size near 4 GiB (whose next
// offset wraps in 32 bits) first and after a good block.
bool SaveCraftedJournals(const std::string& folder) {
  std::ifstream in(folder + "/journal0.tvj", std::ios::binary);
  std::string journal((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (journal.size() < kJournalFileHeaderSize) return false;
  std::string header = journal.substr(0, kJournalFileHeaderSize);
  const std::pair<const char*, std::string> crafted[] = {
      {"raw_beyond_bound", header + Header(0, 1032000, 1000, 1000) + std::string(1000, 'r')},
      {"sealed_near_4gib", header + Header(0, 100, 100, 0xFFFFFFE8u) + std::string(64, 's')},
      {"wrap_after_good", journal + Header(2, 100, 100, 0xFFFFFFE8u) + std::string(64, 'w')},
  };
  for (const auto& [name, bytes] : crafted) {
    std::ofstream out(folder + "/journal_" + name + ".tvj", std::ios::binary);
    out << bytes;
    if (!out) return false;
  }
  return true;
}

// Journals of the same shapes, with clears and a new round between blocks,
// copied out while their writer still holds them.
bool SaveJournals(const BoundComponents& components, const std::string& folder) {
  fuzz::FixedClock clock;
  SilentTrace trace;
  HostRecorder recorder(clock, trace, components);
  JournalSettings settings;
  settings.enabled = true;
  settings.interval_ms = 60000;
  settings.folder = folder + "/live";
  settings.host_name = "seed";
  JournalWriter writer(recorder.recording(), recorder.components(), recorder.DiagnosticChannel(), settings);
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
  return SaveCraftedJournals(folder);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: make_seeds IDENTITY_DIR COMPONENTS_DIR JOURNAL_DIR\n");
    return 2;
  }
  FakeCipher cipher;
  FakeCompressor compressor;
  SilentTrace trace;
  BoundComponents real = BindComponents(GetAppDirectory(), "lanternfieldsoup", &trace);
  if (real.cipher == nullptr || real.compressor == nullptr) {
    std::fprintf(stderr, "make_seeds: no components beside %s\n", GetAppDirectory().c_str());
    return 1;
  }
  return SaveShapes(FakeBinding(&cipher, &compressor), argv[1]) && SaveShapes(real, argv[2]) &&
                 SaveJournals(FakeBinding(&cipher, &compressor), argv[3])
             ? 0
             : 1;
}
