/*
 * Loads a replay into a ReplayFile: ReadReplay fills the recording, header and report, each list
 * is marked sorted when its stamps never decrease, and failures become a message. A refused load
 * clears the recording, so every list is empty afterwards.
 */
#include "reader/replay_file.h"

#include <new>

#include "replay/replay_reader.h"

namespace tavlin {

namespace {

// Empty and one-record lists count as sorted; equal neighbouring stamps are allowed.
bool StampsNeverDecrease(const RecordList& list) {
  for (int32_t i = 1; i < list.count(); ++i) {
    if (list.at(i).stamp < list.at(i - 1).stamp) return false;
  }
  return true;
}

// Why binding failed, for a refusal's message: the paths tried and the
// loader's words.
std::string ProblemsOf(const BoundComponents& components) {
  std::string text;
  for (const std::string& problem : components.problems) text += "; " + problem;
  return text;
}

}  // namespace

std::unique_ptr<ReplayFile> ReplayFile::Open(const BoundComponents& components, const std::string& path) {
  std::unique_ptr<ReplayFile> file(new ReplayFile());
  file->Load(components, path);
  return file;
}

void ReplayFile::Load(const BoundComponents& components, const std::string& path) {
  try {
    ReadReplay(components, path, recording_, header_, &report_, FileAccess::kShared);
    for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
      sorted_[static_cast<int>(kind)] = StampsNeverDecrease(recording_.list(kind));
    }
    if (report_.outcome != LoadOutcome::kLoaded || IntegrityFailed(report_.integrity)) {
      message_ = FailureText(report_);
      // Only a missing cipher or compressor appends the binding problems, each after "; ".
      if (report_.outcome == LoadOutcome::kNoCipher || report_.outcome == LoadOutcome::kNoCompressor) {
        message_ += ProblemsOf(components);
      }
    } else if (!report_.skipped.empty()) {
      message_ = SkippedText(report_);
    }
  } catch (const std::bad_alloc&) {
    // Lists may be half filled here; the refusal below clears them.
    report_.outcome = LoadOutcome::kOutOfMemory;
  }
  if (refused()) recording_.ClearAll();
}

bool ReplayFile::refused() const {
  LoadOutcome outcome = report_.outcome;
  // Section damage keeps the file open with what was read; out of memory and every other outcome
  // that is not kLoaded refuse it.
  return outcome == LoadOutcome::kOutOfMemory || (outcome != LoadOutcome::kLoaded && !FailedInSection(outcome));
}

int32_t ReplayFile::Seek(RecordKind kind, uint32_t stamp_ms) const {
  const RecordList& records = list(kind);
  int32_t low = 0;
  if (!sorted(kind)) {
    while (low < records.count() && records.at(low).stamp < stamp_ms) ++low;
    return low;
  }
  // Lower bound: for stamps 1, 3, 3, 7 and stamp_ms 3 it returns 1; for stamp_ms 8 it returns 4,
  // the count.
  int32_t high = records.count();
  while (low < high) {
    int32_t middle = low + (high - low) / 2;
    if (records.at(middle).stamp < stamp_ms) {
      low = middle + 1;
    } else {
      high = middle;
    }
  }
  return low;
}

}  // namespace tavlin
