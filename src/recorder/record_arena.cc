/*
 * Hands out record storage by bumping a pointer through the current block, opening a new one when
 * what is left is too short; Release passes every block to the caller at once.
 */
#include "recorder/record_arena.h"

#include <new>
#include <utility>

namespace tavlin {

void* RecordArena::Allocate(size_t bytes) {
  bytes = Footprint(bytes);
  // Whatever room the old block still had is abandoned, not reused.
  if (bytes > left_) {
    size_t block_size = bytes > kBlockSize ? bytes : kBlockSize;
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[block_size]);
    if (!block) return nullptr;
    try {
      blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
    next_ = blocks_.back().get();
    left_ = block_size;
  }
  void* room = next_;
  next_ += bytes;
  left_ -= bytes;
  return room;
}

RecordArena::Blocks RecordArena::Release() {
  Blocks released = std::move(blocks_);
  blocks_ = Blocks();
  next_ = nullptr;
  left_ = 0;
  return released;
}

}  // namespace tavlin
