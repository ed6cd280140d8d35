/*
 * Implements the reference list: Append links each node at the tail, Find walks from the head
 * matching each node's seq, and Next and Last move a cursor and then look the node up through
 * Find.
 */
#include "literal_record_list.h"

namespace tavlin {

void LiteralRecordList::Append(LiteralNode* node) {
  if (node == nullptr) return;
  node->next = nullptr;
  node->prev = tail_;
  if (tail_ != nullptr) {
    tail_->next = node;
  } else {
    head_ = node;
  }
  tail_ = node;
  ++count_;
}

void LiteralRecordList::Clear() {
  while (head_ != nullptr) {
    LiteralNode* node = head_;
    head_ = node->next;
    delete node;
    --count_;
  }
  tail_ = nullptr;
  cursor_ = 0;
}

LiteralNode* LiteralRecordList::Find(int32_t id, bool set_cursor) {
  // Find succeeds only for 0 <= id < count and a node whose seq equals id; the walk gives up after
  // count nodes.
  if (count_ < 0 || id < 0 || id >= count_ || head_ == nullptr) return nullptr;
  LiteralNode* node = head_;
  for (int32_t visited = 0; node != nullptr && visited < count_; ++visited, node = node->next) {
    if (node->head.seq == static_cast<uint32_t>(id)) break;
  }
  if (node == nullptr || node->head.seq != static_cast<uint32_t>(id)) return nullptr;
  if (set_cursor) cursor_ = id;
  return node;
}

LiteralNode* LiteralRecordList::Next(bool advance) {
  if (head_ == nullptr) return nullptr;
  int32_t position = cursor_;
  if (static_cast<int64_t>(position) + 1 > count_) return nullptr;
  if (advance) cursor_ = position + 1;
  return Find(position, false);
}

LiteralNode* LiteralRecordList::Last(bool advance) {
  // Unsigned subtraction turns cursor 0 into -1 without overflow, so Find returns null, but with
  // advance the cursor is still left at -1.
  int32_t before = static_cast<int32_t>(static_cast<uint32_t>(cursor_) - 1u);
  if (advance) cursor_ = before;
  return Find(before, false);
}

}  // namespace tavlin
