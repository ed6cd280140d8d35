// HostRecorder: what the sixteen exports drive. It owns the game's
// Recording and everything around it that the host sees: the clock that
// stamps records, the bound components, the header of the last replay file
// opened, the trace lines and diagnostics, and the length that decides
// whether replay files may be opened. The library keeps one; tests build as
// many as they like.
#ifndef TAVLIN_FRAME_HOST_RECORDER_H_
#define TAVLIN_FRAME_HOST_RECORDER_H_

#include <cstdint>
#include <functional>
#include <string>

#include "codec/component_binding.h"
#include "frame/host_services.h"
#include "recorder/recording.h"
#include "replay/load_report.h"
#include "replay/replay_format.h"
#include "replay/replay_writer.h"
#include "util/status.h"

namespace tavlin {

class HostRecorder {
 public:
  // `components` are what binding found at load.
  HostRecorder(Clock& clock, TraceSink& trace, BoundComponents components = {});
  HostRecorder(const HostRecorder&) = delete;
  HostRecorder& operator=(const HostRecorder&) = delete;

  // Recording's operations, Msg and MsgPlus stamped from the clock.
  bool AddMsg(const void* payload, uint32_t length, uint32_t type);
  bool AddMsgPlus(const void* payload, uint32_t length);
  bool AddStaticInfo(const void* payload, uint32_t length, uint32_t type);
  void ClearKind(int32_t kind) { recording_.ClearKind(kind); }
  void ClearAll() { recording_.ClearAll(); }
  void ClearRound() { recording_.ClearRound(); }
  void Rewind() { recording_.Rewind(); }
  RecordList& list(RecordKind kind) { return recording_.list(kind); }
  Recording& recording() { return recording_; }

  // Saves the recording to `name` + ".tvr", dated by the clock, and then
  // empties all three lists. Traces "Save Replay!" and the name (in the
  // host's code page) first. On failure nothing changes: lists, cursors,
  // the open gate and any existing file (see WriteReplay for what fails).
  // On success the open gate becomes the last section's sealed size.
  Status Save(const std::string& name, const SaveOptions& options = {});

  // Replaces the lists with those of the replay file at `path` and keeps
  // its header (see ReadReplay). Refused first, the lists untouched, while
  // the open gate is 0. A file whose trailer is there and does not match
  // is refused with all three lists empty. Traces each step passed: "Encrypt DLL Load OK",
  // "Zip Module Load OK", "File Opened Ok!".
  Status Load(const std::string& path, LoadReport* report = nullptr);

  // Load behind the exported OpenRepFile: traces the path, loads, and on
  // success copies the 60-byte stored header to `header` and traces
  // "Open Ok!". `header` is written only on success.
  Status Open(const std::string& path, uint8_t* header, LoadReport* report = nullptr);

  // The header of the last replay file opened; all zero before.
  const uint8_t* stored_header() const { return stored_header_; }
  uint8_t* mutable_stored_header() { return stored_header_; }

  void Trace(const char* line) { trace_.Trace(line); }

  // Reasons for failures, one line each, on the same channel as the trace
  // lines and after them, when diagnostics are on (off by default: a host
  // then sees the trace lines alone). They are sent whether or not the
  // trace lines are.
  void set_diagnostics(bool on) { diagnostics_ = on; }
  bool diagnostics() const { return diagnostics_; }
  void Diagnose(const std::string& line) {
    if (diagnostics_) trace_.Diagnose(line.c_str());
  }
  // Diagnose, for what runs beside the recorder (the journal).
  std::function<void(const std::string&)> DiagnosticChannel() {
    return [this](const std::string& line) { Diagnose(line); };
  }

  const BoundComponents& components() const { return components_; }

  // Whether replay files may be opened: the cipher's output length for one
  // full payload after binding, then the sealed size of the last section
  // saved. Opening is refused while it is 0 (no usable cipher).
  uint32_t open_gate_length() const { return open_gate_length_; }
  void set_open_gate_length(uint32_t length) { open_gate_length_ = length; }

 private:
  Clock& clock_;
  TraceSink& trace_;
  Recording recording_;
  BoundComponents components_;
  uint8_t stored_header_[kReplayHeaderSize] = {};
  uint32_t open_gate_length_ = 0;
  bool diagnostics_ = false;
};

}  // namespace tavlin

#endif  // TAVLIN_FRAME_HOST_RECORDER_H_
