// Recovery: an orphaned journal (its process ended without unloading the
// library) back into a replay file that OpenRepFile and tvr open.
#ifndef TAVLIN_JOURNAL_JOURNAL_RECOVERY_H_
#define TAVLIN_JOURNAL_JOURNAL_RECOVERY_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "codec/component_binding.h"
#include "recorder/replay_recorder.h"

namespace tavlin {

// What a journal's bytes held.
struct JournalContents {
  bool header_ok = false;
  uint32_t good_blocks = 0;
  // Blocks after the last good one: the first torn (the file ends inside
  // it) or altered (its seal, number or changes fail), and any after it.
  uint32_t dropped_blocks = 0;
  const char* dropped_reason = "";  // "torn", "altered" or ""
  uint32_t last_block_time = 0;     // savedAt of the last good block
  bool out_of_memory = false;       // the lists are then incomplete
};

// Replays the changes of every good block of a journal into `recorder`,
// whose lists start empty: afterwards they stand as when the last good
// block was written. Never reads past `size` bytes, never allocates on the
// journal's word beyond what its bytes can back.
JournalContents ReadJournal(const uint8_t* bytes, size_t size, CReplayRecorder& recorder);

struct RecoveredJournal {
  enum class Outcome {
    kRecovered,     // a replay was written and the journal removed
    kWouldRecover,  // dry run: a replay would be written
    kEmpty,         // no Msg and no MsgPlus record: removed without a replay
    kLive,          // locked by a live process: left alone
    kFailed,        // the replay could not be written: the journal stays
  };
  std::string journal;  // the journal's file name
  Outcome outcome = Outcome::kFailed;
  std::string replay;   // the replay's path (kRecovered, kWouldRecover)
  int32_t counts[3] = {};  // by kSectionOrder: StaticInfo, MsgPlus, Msg
  uint32_t duration = 0;   // ms, the last Msg record's stamp
  JournalContents contents;
};

// Recovers every orphaned journal in `folder` into
// `<out_folder>/<host>-<UTC yyyymmdd-hhmmss of the last good block>.tvr`
// ("-2", "-3", ... when taken), through the same writer as SaveReplay,
// and removes each journal only once its replay is in place. With
// `dry_run` nothing is written or removed. Checks `stop` between journals.
std::vector<RecoveredJournal> RecoverJournals(const std::string& folder, const std::string& out_folder,
                                              const BoundComponents& components, bool dry_run,
                                              const std::atomic<bool>* stop = nullptr);

// The folder recovered replays go to by default: `<journal folder>/recovered`.
std::string RecoveredFolderOf(const std::string& journal_folder);

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_JOURNAL_RECOVERY_H_
