// A replay file opened the way the reader library opens it (the same
// ReplayFile core, shared with other readers), with the components bound
// from the tool's own folder. Nothing is written anywhere.
#ifndef TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
#define TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_

#include <memory>
#include <string>

#include "codec/component_binding.h"
#include "reader/replay_file.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"

namespace tavlin {
namespace tvr {

class ReplaySession {
 public:
  ReplaySession();

  // Loads `path`; false unless every section loaded and the whole-file check
  // found nothing wrong (see report()). The
  // calls below need an Open first.
  bool Open(const std::string& path);

  const LoadReport& report() const { return file_->report(); }
  ReplayHeader header() const { return file_->header(); }
  const RecordList& list(RecordKind kind) const { return file_->list(kind); }
  // The index of the first record of `kind` stamped `stamp_ms` or later.
  int32_t Seek(RecordKind kind, uint32_t stamp_ms) const { return file_->Seek(kind, stamp_ms); }
  // Whether the stamps of `kind`'s list never decrease.
  bool sorted(RecordKind kind) const { return file_->sorted(kind); }
  // "Name major.minor" of each component, or "none".
  std::string CipherName() const;
  std::string CompressorName() const;
  // One line for a failed load: the reason, and the section it concerns.
  std::string FailureText() const;

 private:
  std::shared_ptr<const BoundComponents> components_;
  std::unique_ptr<ReplayFile> file_;
};

// A file the reader could not even open, as opposed to one it judged:
// the tool exits with 2 for these.
bool IsUnreadable(LoadOutcome outcome);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
