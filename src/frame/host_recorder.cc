/*
 * Implements the HostRecorder members that do more than forward: appends go to the Recording, Msg
 * and MsgPlus stamped from the clock; Save writes the lists out and empties them only after the
 * write succeeds; Load and Open read a replay back over the lists while TracedSteps turns each
 * step the read passes into its fixed trace line. The open gate, set from the cipher at
 * construction and from the last sealed section on each save, must be nonzero before any file is
 * read.
 */
#include "frame/host_recorder.h"

#include <cstring>
#include <stdexcept>
#include <utility>

#include "frame/trace_texts.h"
#include "platform/env.h"
#include "replay/replay_reader.h"

namespace tavlin {

static_assert(kCipherProbeLength == kMaxPayload, "binding sizes the cipher for one full payload");

HostRecorder::HostRecorder(Clock& clock, TraceSink& trace, BoundComponents components)
    : clock_(clock), trace_(trace), components_(std::move(components)) {
  // Without a bound cipher the gate stays 0, and Load refuses every file.
  if (components_.cipher != nullptr) open_gate_length_ = components_.cipher->GetOutputLength(kMaxPayload);
}

bool HostRecorder::AddMsg(const void* payload, uint32_t length, uint32_t type) {
  return recording_.AddMsg(payload, length, type, clock_);
}

bool HostRecorder::AddMsgPlus(const void* payload, uint32_t length) {
  return recording_.AddMsgPlus(payload, length, clock_);
}

bool HostRecorder::AddStaticInfo(const void* payload, uint32_t length, uint32_t type) {
  return recording_.AddStaticInfo(payload, length, type);
}

Status HostRecorder::Save(const std::string& name, const SaveOptions& options) {
  Trace(trace_text::kSaveReplay);
  // The conversion can allocate and throw; that becomes a kNoMemory status instead of an
  // exception.
  try {
    // The name as the host wrote it; inside, paths are UTF-8.
    Trace(platform::InHostCodePage(name).c_str());
  } catch (const std::exception&) {
    return Status::Error(Status::Code::kNoMemory, "out of memory");
  }
  uint32_t last_sealed_size = 0;
  Status saved;
  try {
    saved = WriteReplay(recording_, components_, name + kReplaySuffix, clock_.UnixTime(), options, &last_sealed_size);
  } catch (const std::exception&) {
    return Status::Error(Status::Code::kNoMemory, "out of memory");
  }
  // The early return leaves the lists and the gate as they were when the write fails.
  if (!saved.ok()) return saved;
  open_gate_length_ = last_sealed_size;
  recording_.ClearAll();
  return saved;
}

namespace {
// Traces each step of an open as the read passes it.
class TracedSteps final : public ReadProgress {
 public:
  explicit TracedSteps(HostRecorder& recorder) : recorder_(recorder) {}
  void Passed(Step step) override {
    switch (step) {
      case Step::kCipherBound:
        return recorder_.Trace(trace_text::kCipherBound);
      case Step::kCompressorBound:
        return recorder_.Trace(trace_text::kCompressorBound);
      case Step::kFileOpened:
        return recorder_.Trace(trace_text::kFileOpened);
    }
  }

 private:
  HostRecorder& recorder_;
};
}  // namespace

Status HostRecorder::Load(const std::string& path, LoadReport* report) {
  LoadReport local;
  // A local report stands in when the caller passes null, so ReadReplay always has one to fill.
  LoadReport& filled = report != nullptr ? *report : local;
  if (open_gate_length_ == 0) {
    filled.outcome = LoadOutcome::kNoCipher;
    return Status::Error(Status::Code::kMissingComponent, "no cipher component");
  }
  TracedSteps steps(*this);
  Status loaded =
      ReadReplay(components_, path, recording_, stored_header_, &filled, FileAccess::kExclusive, &steps);
  // Nothing of a file that fails its whole-file check is played back.
  if (IntegrityFailed(filled.integrity)) recording_.ClearAll();
  // The status is returned unchanged even when the integrity check has just emptied the lists.
  return loaded;
}

Status HostRecorder::Open(const std::string& path, uint8_t* header, LoadReport* report) {
  Trace(path.c_str());
  Status loaded = Load(path, report);
  if (!loaded.ok()) return loaded;
  // Reached only after success, so a failed open leaves the host's header untouched.
  std::memcpy(header, stored_header_, kReplayHeaderSize);
  Trace(trace_text::kOpened);
  return loaded;
}

}  // namespace tavlin
