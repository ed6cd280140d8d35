// A replay file opened the way OpenRepFile opens it: the same components,
// bound from the tool's own folder, and the same reader, into a recording
// of the tool's own. Nothing is written anywhere.
#ifndef TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
#define TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_

#include <string>

#include "codec/component_binding.h"
#include "recorder/recording.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"

namespace tavlin {
namespace tvr {

class ReplaySession {
 public:
  ReplaySession();

  // Loads `path`; false when the reader refused it (see report()).
  bool Open(const std::string& path);

  const LoadReport& report() const { return report_; }
  ReplayHeader header() const { return ReplayHeader::Decode(stored_header_); }
  const RecordList& list(RecordKind kind) { return recording_.list(kind); }
  // "Name major.minor" of each component, or "none".
  std::string CipherName() const;
  std::string CompressorName() const;
  // One line for a failed load: the reason, and the section it concerns.
  std::string FailureText() const;

 private:
  BoundComponents components_;
  Recording recording_;
  uint8_t stored_header_[kReplayHeaderSize] = {};
  LoadReport report_;
};

// A file the reader could not even open, as opposed to one it judged:
// the tool exits with 2 for these.
bool IsUnreadable(LoadOutcome outcome);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
