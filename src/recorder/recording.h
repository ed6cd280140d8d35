// Recording: the three record lists of a game and the time base from which
// Msg and MsgPlus records are stamped. It knows no file, component, trace
// or thread: whoever owns it reads the clock, locks, saves and traces.
#ifndef TAVLIN_RECORDER_RECORDING_H_
#define TAVLIN_RECORDER_RECORDING_H_

#include <cstdint>

#include "recorder/list_observer.h"
#include "recorder/record_list.h"

namespace tavlin {

constexpr uint32_t kMsgPlusType = 3;

// Where Msg and MsgPlus stamps come from: milliseconds from an arbitrary
// origin, wrapping at 2^32. Read only when a record is stamped.
class TickSource {
 public:
  virtual uint32_t TickCount() = 0;

 protected:
  ~TickSource() = default;
};

class Recording {
 public:
  Recording() = default;
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Each copies `length` payload bytes into a new record at the end of its
  // list, seq = the list's count. Refused (false, nothing changes, the time
  // base untouched) for a null payload or one over kMaxPayload bytes.
  // Msg and MsgPlus records are stamped with the ms since the time base,
  // read from `ticks` once the record is accepted; the first of them sets
  // the time base, which nothing resets (a tick of 0 does not count as
  // set). MsgPlus records carry type 3; StaticInfo records carry
  // stamp == seq and read no tick.
  bool AddMsg(const void* payload, uint32_t length, uint32_t type, TickSource& ticks);
  bool AddMsgPlus(const void* payload, uint32_t length, TickSource& ticks);
  bool AddStaticInfo(const void* payload, uint32_t length, uint32_t type);

  // Appends a record taken unchanged from a file: `length` bytes of head
  // (as files hold it) and payload, nothing stamped or renumbered.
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
  const RecordList& list(RecordKind kind) const;

  // Reports every later change of the lists to `observer` (null: none).
  void set_observer(ListObserver* observer) { observer_ = observer; }
  ListObserver* observer() const { return observer_; }

 private:
  uint32_t NextStamp(TickSource& ticks);
  bool Add(RecordKind kind, const void* payload, uint32_t length, uint32_t type, TickSource* ticks);

  RecordList msg_;
  RecordList msg_plus_;
  RecordList static_info_;
  uint32_t start_tick_ = 0;  // 0: no Msg or MsgPlus record yet
  uint32_t last_tick_ = 0;
  ListObserver* observer_ = nullptr;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORDING_H_
