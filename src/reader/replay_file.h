// A replay file read whole into memory, for tools that look at replays
// outside the game: its header, its three lists as far as they could be
// read, what the load found, and seeking by time. It holds each record
// once (in its own Recording) and nothing of the file besides.
#ifndef TAVLIN_READER_REPLAY_FILE_H_
#define TAVLIN_READER_REPLAY_FILE_H_

#include <cstdint>
#include <memory>
#include <string>

#include "codec/component_binding.h"
#include "recorder/recording.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"

namespace tavlin {

class ReplayFile {
 public:
  // Reads the file at `path` (UTF-8) with `components`, sharing it with
  // other readers. Always gives an object; refused() says whether anything
  // of the file was read. Throws std::bad_alloc only for the object itself.
  static std::unique_ptr<ReplayFile> Open(const BoundComponents& components, const std::string& path);

  ReplayFile(const ReplayFile&) = delete;
  ReplayFile& operator=(const ReplayFile&) = delete;

  // Nothing of the file could be read: no components, no such file, not a
  // replay file, or no memory. The lists are empty.
  bool refused() const;
  // Every section was read and no record was skipped.
  bool whole() const { return report_.outcome == LoadOutcome::kLoaded && report_.skipped.empty(); }
  // The file carries a trailer that does not match it (report().integrity
  // says how); the lists are as read.
  bool integrity_failed() const { return IntegrityFailed(report_.integrity); }
  // One line: why it was refused, what was lost or what the whole-file
  // check found; empty when whole and intact (or without a trailer).
  const std::string& message() const { return message_; }
  const LoadReport& report() const { return report_; }

  ReplayHeader header() const { return ReplayHeader::Decode(header_); }
  const RecordList& list(RecordKind kind) const { return recording_.list(kind); }
  // Whether the stamps of `kind`'s list never decrease, found at open.
  bool sorted(RecordKind kind) const { return sorted_[static_cast<int>(kind)]; }
  // The index of the first record of `kind` whose stamp is `stamp_ms` or
  // later; the list's count when there is none. A binary search when the
  // list is sorted, else a scan from the start.
  int32_t Seek(RecordKind kind, uint32_t stamp_ms) const;

 private:
  ReplayFile() = default;
  void Load(const BoundComponents& components, const std::string& path);

  Recording recording_;
  uint8_t header_[kReplayHeaderSize] = {};
  LoadReport report_;
  std::string message_;
  bool sorted_[3] = {true, true, true};
};

}  // namespace tavlin

#endif  // TAVLIN_READER_REPLAY_FILE_H_
