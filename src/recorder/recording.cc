/*
 * Keeps the three lists and fills each new head with seq from the list's count and a stamp from
 * the time base, or seq for StaticInfo. The observer, when one is set, hears of every append and
 * clear. A clear hands the list's blocks to a ReleasedRecords; the observer may take a share of it
 * during the call, and destroying it frees whatever no share holds.
 */
#include "recorder/recording.h"

#include "recorder/record_coding.h"

namespace tavlin {

// Reports no clear: the lists end with the recording, not by the host's
// doing. An observer still set may have a thread reading the records.
Recording::~Recording() {
  ListObserver* observer = observer_;
  observer_ = nullptr;
  // Each list's blocks are freed when its ReleasedRecords leaves scope at the end of the step,
  // after Outlived could keep a share.
  for (RecordKind kind : {RecordKind::kMsg, RecordKind::kMsgPlus, RecordKind::kStaticInfo}) {
    ReleasedRecords released(list(kind).Clear());
    if (observer != nullptr) observer->Outlived(kind, released);
  }
}

RecordList& Recording::list(RecordKind kind) {
  // StaticInfo breaks out so that any value outside the enum also lands on static_info_, and no
  // path ends without a return.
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

const RecordList& Recording::list(RecordKind kind) const { return const_cast<Recording*>(this)->list(kind); }

uint32_t Recording::NextStamp(TickSource& ticks) {
  // Unsigned subtraction keeps stamps right across the 2^32 wrap: start 0xFFFFFF00 and now 0x100
  // give 0x200, 512 ms. A start read as 0 is read again on the next call.
  if (start_tick_ == 0) start_tick_ = ticks.TickCount();
  last_tick_ = ticks.TickCount();
  return last_tick_ - start_tick_;
}

bool Recording::Add(RecordKind kind, const void* payload, uint32_t length, uint32_t type, TickSource* ticks) {
  if (payload == nullptr || length > kMaxPayload) return false;
  RecordList& target = list(kind);
  RecordHead head;
  head.seq = static_cast<uint32_t>(target.count());
  // A null `ticks` marks StaticInfo: its stamp is its seq and no clock is read.
  head.stamp = ticks == nullptr ? head.seq : NextStamp(*ticks);
  head.type = type;
  head.size = length + kRecordHeadSize;
  if (!target.Append(head, payload)) return false;
  // The observer gets the stored copy, not the caller's buffer, so the pointers stay valid until
  // the list is cleared.
  if (observer_ != nullptr) observer_->Appended(kind, *target.tail(), PayloadOf(*target.tail()), false);
  return true;
}

bool Recording::AddMsg(const void* payload, uint32_t length, uint32_t type, TickSource& ticks) {
  return Add(RecordKind::kMsg, payload, length, type, &ticks);
}

bool Recording::AddMsgPlus(const void* payload, uint32_t length, TickSource& ticks) {
  return Add(RecordKind::kMsgPlus, payload, length, kMsgPlusType, &ticks);
}

bool Recording::AddStaticInfo(const void* payload, uint32_t length, uint32_t type) {
  return Add(RecordKind::kStaticInfo, payload, length, type, nullptr);
}

Recording::RawResult Recording::AddRawRecord(RecordKind kind, const uint8_t* bytes, uint32_t length) {
  if (bytes == nullptr || length < kRecordHeadSize) return RawResult::kNoHead;
  if (length > kMaxRecordSize) return RawResult::kTooLong;
  RecordHead head = DecodeRecordHead(bytes);
  // A matching size field means the payload copy reads exactly length - 16 bytes, at most
  // kMaxPayload.
  if (head.size != length) return RawResult::kSizeMismatch;
  RecordList& target = list(kind);
  if (!target.Append(head, bytes + kRecordHeadSize)) return RawResult::kNoMemory;
  if (observer_ != nullptr) observer_->Appended(kind, *target.tail(), PayloadOf(*target.tail()), true);
  return RawResult::kAppended;
}

bool Recording::AddRawMsg(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kMsg, bytes, length) == RawResult::kAppended;
}

bool Recording::AddRawMsgPlus(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kMsgPlus, bytes, length) == RawResult::kAppended;
}

bool Recording::AddRawStaticInfo(const uint8_t* bytes, uint32_t length) {
  return AddRawRecord(RecordKind::kStaticInfo, bytes, length) == RawResult::kAppended;
}

void Recording::ClearKind(int32_t kind) {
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

void Recording::ClearList(RecordKind kind) {
  // The observer takes its shares during the call; `released` is destroyed on return and frees
  // every block no share holds.
  ReleasedRecords released(list(kind).Clear());
  if (observer_ != nullptr) observer_->Cleared(kind, released);
}

void Recording::ClearAll() {
  ClearList(RecordKind::kMsg);
  ClearList(RecordKind::kMsgPlus);
  ClearList(RecordKind::kStaticInfo);
}

void Recording::ClearRound() {
  ClearList(RecordKind::kMsgPlus);
  ClearList(RecordKind::kMsg);
}

void Recording::Rewind() {
  msg_.Rewind();
  msg_plus_.Rewind();
  static_info_.Rewind();
}

}  // namespace tavlin
