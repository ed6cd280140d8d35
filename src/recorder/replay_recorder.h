// CReplayRecorder: the three record lists, the time base from which Msg and
// MsgPlus records are stamped, and the header of the last replay file
// opened. The library keeps one; tests build as many as they like.
#ifndef TAVLIN_RECORDER_REPLAY_RECORDER_H_
#define TAVLIN_RECORDER_REPLAY_RECORDER_H_

#include <cstdint>
#include <string>

#include "codec/component_binding.h"
#include "recorder/list_observer.h"
#include "recorder/record_list.h"
#include "recorder/recorder_services.h"
#include "replay/replay_format.h"

namespace tavlin {

constexpr uint32_t kMsgPlusType = 3;

class CReplayRecorder {
 public:
  // `components` are what binding found at load; `sealed_length` starts as
  // the cipher's output length for one full payload, 0 without a cipher.
  CReplayRecorder(Clock& clock, TraceSink& trace, BoundComponents components = {});
  virtual ~CReplayRecorder();
  CReplayRecorder(const CReplayRecorder&) = delete;
  CReplayRecorder& operator=(const CReplayRecorder&) = delete;

  // Each copies `length` payload bytes into a new record at the end of its
  // list, seq = the list's count. Refused (false, nothing changes, the time
  // base untouched) for a null payload or one over kMaxPayload bytes.
  // Msg and MsgPlus records are stamped with the ms since the time base,
  // which the first of them sets and nothing resets; MsgPlus records carry
  // type 3; StaticInfo records carry stamp == seq.
  bool AddMsg(const void* payload, uint32_t length, uint32_t type);
  bool AddMsgPlus(const void* payload, uint32_t length);
  bool AddStaticInfo(const void* payload, uint32_t length, uint32_t type);

  // Appends a record taken unchanged from a replay file: `length` bytes of
  // head (in file byte order) and payload, nothing stamped or renumbered.
  // Refused when the bytes are null, cannot hold a head, exceed the largest
  // record, or carry a size field other than `length`.
  enum class RawResult {
    kAppended,
    kNoHead,        // null, or fewer than 16 bytes
    kTooLong,       // more than kMaxRecordSize bytes
    kSizeMismatch,  // the head's size field is not `length`
    kNoMemory,
  };
  RawResult AddRawRecord(RecordKind kind, const uint8_t* bytes, uint32_t length);
  bool AddRawMsg(const uint8_t* bytes, uint32_t length);
  bool AddRawMsgPlus(const uint8_t* bytes, uint32_t length);
  bool AddRawStaticInfo(const uint8_t* bytes, uint32_t length);

  // Kinds 0-2: Msg; 3: MsgPlus; 4: StaticInfo; anything else: all three.
  void ClearKind(int32_t kind);
  void ClearList(RecordKind kind);
  void ClearAll();    // Msg, then MsgPlus, then StaticInfo
  void ClearRound();  // MsgPlus, then Msg; StaticInfo stays
  void Rewind();      // all three cursors to 0

  // The lists, for reading and stepping. Every change goes through the
  // operations above, so that an observer sees it.
  RecordList& list(RecordKind kind);

  // Reports every later change of the lists to `observer` (null: none).
  void set_observer(ListObserver* observer) { observer_ = observer; }
  ListObserver* observer() const { return observer_; }
  // The header of the last replay file opened; all zero before.
  const uint8_t* stored_header() const { return stored_header_; }
  uint8_t* mutable_stored_header() { return stored_header_; }
  uint32_t UnixTime() { return clock_.UnixTime(); }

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

  const BoundComponents& components() const { return components_; }
  // The cipher's answer for 1280 bytes after binding, then the sealed
  // length of the last section saved. Opening is refused while it is 0.
  uint32_t sealed_length() const { return sealed_length_; }
  void set_sealed_length(uint32_t length) { sealed_length_ = length; }

 private:
  uint32_t NextStamp();
  bool Add(RecordKind kind, const void* payload, uint32_t length, uint32_t type);

  Clock& clock_;
  TraceSink& trace_;
  RecordList msg_;
  RecordList msg_plus_;
  RecordList static_info_;
  uint32_t start_tick_ = 0;  // 0: no Msg or MsgPlus record yet
  uint32_t last_tick_ = 0;
  uint8_t stored_header_[kReplayHeaderSize] = {};
  BoundComponents components_;
  uint32_t sealed_length_ = 0;
  ListObserver* observer_ = nullptr;
  bool diagnostics_ = false;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_REPLAY_RECORDER_H_
