// The record list exactly as first designed, kept as a reference: a
// doubly linked list of fixed nodes with a 1280-byte payload area, Find as
// a walk from the head, Next and Last built on Find. Plainly correct and
// plainly slow; tests compare the library against it and benchmarks
// measure the library beside it.
#ifndef TAVLIN_TESTS_MODEL_LITERAL_RECORD_LIST_H_
#define TAVLIN_TESTS_MODEL_LITERAL_RECORD_LIST_H_

#include <cstdint>

#include "recorder/record.h"

namespace tavlin {

struct LiteralNode {
  RecordHead head;
  uint8_t payload[kMaxPayload];
  LiteralNode* next;
  LiteralNode* prev;
};

class LiteralRecordList {
 public:
  LiteralRecordList() = default;
  ~LiteralRecordList() { Clear(); }
  LiteralRecordList(const LiteralRecordList&) = delete;
  LiteralRecordList& operator=(const LiteralRecordList&) = delete;

  // Takes ownership of `node`; a null node is ignored.
  void Append(LiteralNode* node);
  void Clear();
  LiteralNode* Find(int32_t id, bool set_cursor);
  LiteralNode* Next(bool advance);
  LiteralNode* Last(bool advance);
  void Rewind() { cursor_ = 0; }

  int32_t count() const { return count_; }
  int32_t cursor() const { return cursor_; }
  LiteralNode* head() const { return head_; }
  LiteralNode* tail() const { return tail_; }

 private:
  LiteralNode* head_ = nullptr;
  LiteralNode* tail_ = nullptr;
  int32_t count_ = 0;
  int32_t cursor_ = 0;
};

}  // namespace tavlin

#endif  // TAVLIN_TESTS_MODEL_LITERAL_RECORD_LIST_H_
