/*
 * Stores record pointers in 4096-slot blocks opened on demand; Clear frees every block and the
 * vector's own capacity.
 */
#include "recorder/record_index.h"

#include <new>

namespace tavlin {

bool RecordIndex::Append(const RecordHead* record) {
  // A block opens when size_ is a multiple of 4096 with no block for it yet: at size_ 4096, block
  // 1 is needed while blocks_ holds one.
  if ((size_ & (kBlockSize - 1)) == 0 && (size_ >> kBlockBits) == blocks_.size()) {
    std::unique_ptr<const RecordHead*[]> block(new (std::nothrow) const RecordHead*[kBlockSize]);
    if (!block) return false;
    try {
      blocks_.push_back(std::move(block));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  blocks_[size_ >> kBlockBits][size_ & (kBlockSize - 1)] = record;
  ++size_;
  return true;
}

void RecordIndex::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  size_ = 0;
}

}  // namespace tavlin
