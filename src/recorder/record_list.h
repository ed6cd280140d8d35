// One list of records with a playback cursor.
//
// The cursor is a position between records: Next(advance) returns the
// record at the cursor and moves it past; Last(advance) moves it back and
// returns the record it passed. Lookups go by sequence number and return the
// first record in list order whose seq matches, exactly as a walk from the
// head would; on lists whose records carry seq == position (every recorded
// list, every list loaded from a well-formed file) they cost O(1).
#ifndef TAVLIN_RECORDER_RECORD_LIST_H_
#define TAVLIN_RECORDER_RECORD_LIST_H_

#include <cstdint>

#include "recorder/record.h"
#include "recorder/record_arena.h"
#include "recorder/record_index.h"

namespace tavlin {

class RecordList {
 public:
  RecordList() = default;
  RecordList(const RecordList&) = delete;
  RecordList& operator=(const RecordList&) = delete;

  // Appends a copy of `head` followed by its head.size - 16 payload bytes
  // (head.size must be at least 16). Returns false, with the list unchanged,
  // when memory runs out.
  bool Append(const RecordHead& head, const void* payload);

  // Releases every record and puts the cursor back to 0. The records'
  // memory goes to the caller, which may keep them readable a while longer
  // (ignored, it is freed at once).
  RecordArena::Blocks Clear();

  // The first record whose seq equals `id`, or null when `id` is outside
  // [0, count) or no record carries it. With `set_cursor`, a found record
  // leaves the cursor at `id`.
  const RecordHead* Find(int32_t id, bool set_cursor);

  // The record at the cursor, or null (cursor unchanged) when the cursor is
  // at or past the end. With `advance` the cursor moves on by one even when
  // the lookup then fails (a cursor left below 0 by Last).
  const RecordHead* Next(bool advance);

  // The record before the cursor. With `advance` the cursor moves back by
  // one first, even when no record is found, so it may go below 0.
  const RecordHead* Last(bool advance);

  void Rewind() { cursor_ = 0; }

  int32_t count() const { return static_cast<int32_t>(records_.size()); }
  int32_t cursor() const { return cursor_; }
  // The record at `position` in list order; position must be in [0, count).
  const RecordHead& at(int32_t position) const { return *records_[static_cast<size_t>(position)]; }
  const RecordHead* tail() const { return records_.empty() ? nullptr : records_.back(); }

 private:
  const RecordHead* Lookup(int64_t id) const;

  RecordArena arena_;
  RecordIndex records_;
  int32_t cursor_ = 0;
  // True while every record's seq equals its position, which makes the
  // record with seq == id the one at index id.
  bool seq_is_position_ = true;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_LIST_H_
