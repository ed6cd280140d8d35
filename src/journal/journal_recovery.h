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
#include "platform/env.h"
#include "recorder/recording.h"

namespace tavlin {

// What a journal's bytes held.
struct JournalContents {
  bool header_ok = false;
  uint32_t good_blocks = 0;
  // Blocks after the last good one: the first torn (the file ends inside
  // it) or altered (its seal, number, sizes or changes fail), and any
  // after it.
  uint32_t dropped_blocks = 0;
  const char* dropped_reason = "";  // "torn", "altered" or ""
  uint32_t last_block_time = 0;     // savedAt of the last good block
  bool out_of_memory = false;       // the lists are then incomplete
  bool over_budget = false;         // the next block would take the lists past
                                    // the recovery's budget: not applied
  uint64_t journal_id = 0;          // from the file's header
  bool unreadable = false;          // a read failed: the lists are then incomplete
  bool stopped = false;             // `stop` was raised before the end
};

// Replays the changes of every good block of the journal `file`, `size`
// bytes long, opened with `components`, into `recording`, whose lists
// start empty: afterwards they stand as when the last good block was written. Reads one block at a
// time and never past `size`: a block stating more than the writer ever
// produces (kMaxBlockRawSize, kMaxBlockSealedSize) fails before anything
// is allocated for it, so memory stays bounded whatever the file holds.
// Offsets are 64-bit on every target. Checks `stop` between blocks.
// The records held stay within `max_record_bytes` in all, and each list
// within what a replay's section holds (kMaxSectionRawSize): a block that
// would take them past either is refused before it is applied.
JournalContents ReadJournal(platform::ReadableFile& file, uint64_t size, const BoundComponents& components,
                            Recording& recording, const std::atomic<bool>* stop = nullptr,
                            uint64_t max_record_bytes = UINT64_MAX);
// The same over `size` bytes in memory.
JournalContents ReadJournal(const uint8_t* bytes, size_t size, const BoundComponents& components, Recording& recording);

struct RecoveredJournal {
  enum class Outcome {
    kRecovered,     // its replay is in place and the journal removed
    kWouldRecover,  // dry run: a replay would be written
    kEmpty,         // nothing to save (no whole block, or no Msg and no
                    // MsgPlus record): removed without a replay
    kLive,          // held by a running process: left alone
    kSealedElsewhere,  // a journal whose first block does not open: kept,
                       // for a recovery under the key it was sealed with
    kNotJournal,    // no journal's header: left alone
    kFailed,        // not read whole, or its replay not put in place: kept
  };
  std::string journal;  // the journal's file name
  Outcome outcome = Outcome::kFailed;
  std::string replay;   // the replay's path (kRecovered, kWouldRecover)
  std::string why;      // what failed (kFailed)
  std::string set_aside;  // the name a failed journal was given (kFailed,
                          // with set_aside_failures), else empty
  int32_t counts[3] = {};  // by kSectionOrder: StaticInfo, MsgPlus, Msg
  uint32_t duration = 0;   // ms, the last Msg record's stamp
  JournalContents contents;
};

struct RecoveryOptions {
  // Where replays go; empty for the journal folder's own `recovered`
  // folder, which is then made for its owner alone and never used
  // through a link.
  std::string out_folder;
  // Only the journals of this host (named `<host>-<pid>-<n>.tvj`; the
  // host compared ignoring ASCII case on Windows); every journal when empty.
  std::string host;
  bool dry_run = false;  // nothing is written or removed
  // Checked between journals and blocks, and before a replay is written.
  const std::atomic<bool>* stop = nullptr;
  // The most a journal's records may hold in memory at once (ReadJournal);
  // a journal that needs more fails and is kept.
  uint64_t max_record_bytes = UINT64_MAX;
  // A journal that fails is renamed `<name without .tvj>.failed.tvj`
  // (held throughout), and journals of that name are skipped: a game's
  // start never retries a failure at every start, and tvr recover, which
  // takes every `.tvj`, still finds it.
  bool set_aside_failures = false;
};

// What a game's start recovery may hold in memory.
constexpr uint64_t kStartRecoveryBudget = 256ull << 20;
constexpr char kSetAsideSuffix[] = ".failed.tvj";

// Recovers every orphaned journal in `folder` into
// `<out folder>/<host>-<UTC yyyymmdd-hhmmss of the last good block>-<journal id, 16 hex digits>.tvr`,
// a name that only that journal gives, through the same writer as
// SaveReplay (files readable by their owner alone). Each journal is held
// (locked) from its first read until its replay is in place and it is
// removed, so two recoveries at once never both take it; a journal whose
// replay is already in place (a recovery ended between the two steps) is
// only removed. A journal is removed only when recovered or when it holds
// nothing to save; one that fails is left for tvr recover.
std::vector<RecoveredJournal> RecoverJournals(const std::string& folder, const BoundComponents& components,
                                              const RecoveryOptions& options);

// The folder recovered replays go to by default: `<journal folder>/recovered`.
std::string RecoveredFolderOf(const std::string& journal_folder);

}  // namespace tavlin

#endif  // TAVLIN_JOURNAL_JOURNAL_RECOVERY_H_
