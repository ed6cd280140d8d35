// A replay file opened the way OpenRepFile opens it: the same components,
// bound from the tool's own folder, and the same reader, into a recorder
// of the tool's own. Nothing is written anywhere.
#ifndef TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
#define TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_

#include <string>

#include "recorder/replay_recorder.h"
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
  ReplayHeader header() const { return ReplayHeader::Decode(recorder_.stored_header()); }
  const RecordList& list(RecordKind kind) { return recorder_.list(kind); }
  // "Name major.minor" of each component, or "none".
  std::string CipherName() const;
  std::string CompressorName() const;
  // One line for a failed load: the reason, and the section it concerns.
  std::string FailureText() const;

 private:
  class SilentTrace final : public TraceSink {
   public:
    void Trace(const char*) override {}
  };

  SystemClock clock_;
  SilentTrace trace_;
  CReplayRecorder recorder_;
  LoadReport report_;
};

// A file the reader could not even open, as opposed to one it judged:
// the tool exits with 2 for these.
bool IsUnreadable(LoadOutcome outcome);

}  // namespace tvr
}  // namespace tavlin

#endif  // TAVLIN_TOOLS_TVR_REPLAY_SESSION_H_
