/*
 * Keeps its own three record lists under the same numbering and stamping rules as Recording,
 * reading ticks from the Clock it was given instead of a TickSource per call. Each append and
 * clear is reported to the observer when one is set. A cleared list's memory is freed at once.
 */
#include "recorder/replay_recorder.h"

#include <utility>

namespace tavlin {

CReplayRecorder::CReplayRecorder(Clock& clock, TraceSink& trace, BoundComponents components)
    : clock_(clock), trace_(trace), components_(std::move(components)) {
  // sealed_length_ holds the cipher's output length for the largest payload; with no cipher it
  // keeps its initial value.
  if (components_.cipher != nullptr) sealed_length_ = components_.cipher->GetOutputLength(kMaxPayload);
}

CReplayRecorder::~CReplayRecorder() {
  // The observer is dropped first, so the clears done on destruction report nothing to it.
  observer_ = nullptr;
  ClearAll();
}

RecordList& CReplayRecorder::list(RecordKind kind) {
  switch (kind) {
    case RecordKind::kMsg:
      return msg_;
    case RecordKind::kMsgPlus:
      return msg_plus_;
    case RecordKind::kStaticInfo:
      break;
  }
  return static_info_;
}

uint32_t CReplayRecorder::NextStamp() {
  // The first stamped record sets start_tick_, and a read of 0 counts as unset; unsigned
  // subtraction keeps stamps right across the 2^32 wrap.
  if (start_tick_ == 0) start_tick_ = clock_.TickCount();
  last_tick_ = clock_.TickCount();
  return last_tick_ - start_tick_;
}

bool CReplayRecorder::Add(RecordKind kind, const void* payload, uint32_t length, uint32_t type) {
  if (payload == nullptr || length > kMaxPayload) return false;
  RecordList& target = list(kind);
  RecordHead head;
  head.seq = static_cast<uint32_t>(target.count());
  // Only StaticInfo skips the clock: the fourth StaticInfo record gets seq 3 and stamp 3.
  head.stamp = kind == RecordKind::kStaticInfo ? head.seq : NextStamp();
  head.type = type;
  head.size = length + kRecordHeadSize;
  if (!target.Append(head, payload)) return false;
  if (observer_ != nullptr) observer_->Appended(kind, head, payload, false);
  return true;
}

bool CReplayRecorder::AddMsg(const void* payload, uint32_t length, uint32_t type) {
  return Add(RecordKind::kMsg, payload, length, type);
}

bool CReplayRecorder::AddMsgPlus(const void* payload, uint32_t length) {
  return Add(RecordKind::kMsgPlus, payload, length, kMsgPlusType);
}

bool CReplayRecorder::AddStaticInfo(const void* payload, uint32_t length, uint32_t type) {
  return Add(RecordKind::kStaticInfo, payload, length, type);
}

CReplayRecorder::RawResult CReplayRecorder::AddRawRecord(RecordKind kind, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < kRecordHeadSize) return RawResult::kNoHead;
  if (length > kMaxRecordSize) return RawResult::kTooLong;
  RecordHead head = DecodeRecordHead(bytes);
  // A head whose size differs from length is refused before anything is appended, so the payload
  // copy never reads past the given bytes.
  if (head.size != length) return RawResult::kSizeMismatch;
  if (!list(kind).Append(head, bytes + kRecordHeadSize)) return RawResult::kNoMemory;
  if (observer_ != nullptr) observer_->Appended(kind, head, bytes + kRecordHeadSize, true);
  return RawResult::kAppended;
}

bool CReplayRecorder::AddRawMsg(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kMsg, bytes, length) == RawResult::kAppended;
}

bool CReplayRecorder::AddRawMsgPlus(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kMsgPlus, bytes, length) == RawResult::kAppended;
}

bool CReplayRecorder::AddRawStaticInfo(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kStaticInfo, bytes, length) == RawResult::kAppended;
}

void CReplayRecorder::ClearKind(int32_t kind) {
  // Kinds 0, 1 and 2 all clear Msg; any value outside 0-4, negatives included, clears all three
  // lists.
  switch (kind) {
    case 0:
    case 1:
    case 2:
      ClearList(RecordKind::kMsg);
      break;
    case 3:
      ClearList(RecordKind::kMsgPlus);
      break;
    case 4:
      ClearList(RecordKind::kStaticInfo);
      break;
    default:
      ClearAll();
  }
}

void CReplayRecorder::ClearList(RecordKind kind) {
  // The blocks Clear returns are dropped here, freeing the records' memory before the observer
  // hears of the clear.
  list(kind).Clear();
  if (observer_ != nullptr) observer_->Cleared(kind);
}

void CReplayRecorder::ClearAll() {
  ClearList(RecordKind::kMsg);
  ClearList(RecordKind::kMsgPlus);
  ClearList(RecordKind::kStaticInfo);
}

void CReplayRecorder::ClearRound() {
  ClearList(RecordKind::kMsgPlus);
  ClearList(RecordKind::kMsg);
}

void CReplayRecorder::Rewind() {
  msg_.Rewind();
  msg_plus_.Rewind();
  static_info_.Rewind();
}

}  // namespace tavlin
