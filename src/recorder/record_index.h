// The records of one list in order, each reachable by its position in O(1).
// The index grows in fixed blocks and never moves what it holds, so an
// append never copies the whole index: a doubling array would pause the
// game at every power of two of the record count.
#ifndef TAVLIN_RECORDER_RECORD_INDEX_H_
#define TAVLIN_RECORDER_RECORD_INDEX_H_

#include <cstddef>
#include <memory>
#include <vector>

#include "recorder/record.h"

namespace tavlin {

class RecordIndex {
 public:
  RecordIndex() = default;
  RecordIndex(const RecordIndex&) = delete;
  RecordIndex& operator=(const RecordIndex&) = delete;

  // False, with the index unchanged, when memory runs out.
  bool Append(const RecordHead* record);
  // Forgets every record and frees every block.
  void Clear();

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  // `position` must be below size().
  const RecordHead* operator[](size_t position) const {
    return blocks_[position >> kBlockBits][position & (kBlockSize - 1)];
  }
  const RecordHead* back() const { return (*this)[size_ - 1]; }

 private:
  static constexpr size_t kBlockBits = 12;
  static constexpr size_t kBlockSize = size_t{1} << kBlockBits;  // 32 KiB of pointers on x64

  // Only this list of blocks is ever copied when it grows: one pointer per
  // 4096 records.
  std::vector<std::unique_ptr<const RecordHead*[]>> blocks_;
  size_t size_ = 0;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_INDEX_H_
