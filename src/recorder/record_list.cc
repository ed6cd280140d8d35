/*
 * Copies each record into the arena and its address into the index, tracks whether seq still
 * equals position so Lookup can index directly, and moves a signed cursor for Next and Last.
 */
#include "recorder/record_list.h"

#include <cstring>

namespace tavlin {

bool RecordList::Append(const RecordHead& head, const void* payload) {
  void* room = arena_.Allocate(head.size);
  if (room == nullptr) return false;
  auto* stored = static_cast<RecordHead*>(room);
  *stored = head;
  std::memcpy(stored + 1, payload, PayloadSizeOf(head));
  // Computed before the index grows, since the new record's position is the current size; it is
  // assigned only once the append succeeds, and once false it stays false until Clear.
  bool seq_is_position = seq_is_position_ && head.seq == records_.size();
  // On failure the arena keeps the unused room until the next Clear.
  if (!records_.Append(stored)) return false;
  seq_is_position_ = seq_is_position;
  return true;
}

RecordArena::Blocks RecordList::Clear() {
  records_.Clear();
  cursor_ = 0;
  seq_is_position_ = true;
  return arena_.Release();
}

const RecordHead* RecordList::Lookup(int64_t id) const {
  if (id < 0 || id >= count()) return nullptr;
  if (seq_is_position_) return records_[static_cast<size_t>(id)];
  // Lists whose seq left position fall back to a scan from the head, returning the first match.
  for (size_t position = 0; position < records_.size(); ++position) {
    if (records_[position]->seq == id) return records_[position];
  }
  return nullptr;
}

const RecordHead* RecordList::Find(int32_t id, bool set_cursor) {
  const RecordHead* record = Lookup(id);
  if (record != nullptr && set_cursor) cursor_ = id;
  return record;
}

const RecordHead* RecordList::Next(bool advance) {
  if (records_.empty()) return nullptr;
  int64_t position = cursor_;
  // A cursor at count or beyond ends playback; a negative one passes here and Lookup returns null.
  if (position + 1 > count()) return nullptr;
  if (advance) ++cursor_;
  return Lookup(position);
}

const RecordHead* RecordList::Last(bool advance) {
  // A host can step back any number of times; wrap instead of overflowing.
  int32_t before = static_cast<int32_t>(static_cast<uint32_t>(cursor_) - 1u);
  if (advance) cursor_ = before;
  return Lookup(before);
}

}  // namespace tavlin
