// Bump allocation of records in large blocks: a record costs its own bytes
// and no per-allocation overhead, and clearing a list frees a few blocks
// instead of one allocation per record.
#ifndef TAVLIN_RECORDER_RECORD_ARENA_H_
#define TAVLIN_RECORDER_RECORD_ARENA_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace tavlin {

class RecordArena {
 public:
  // The memory of released records: freed when the last owner drops it.
  using Blocks = std::vector<std::unique_ptr<uint8_t[]>>;

  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Every block is this long, or as long as the one record it holds when
  // that is longer.
  static constexpr size_t kBlockSize = 64 * 1024;
  static constexpr size_t kAlignment = alignof(uint32_t);

  // Whether the record at `record` was stored in `block`.
  static bool Holds(const uint8_t* block, const void* record) {
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t at = reinterpret_cast<uintptr_t>(record);
    return at >= start && at - start < kBlockSize;
  }

  // What a record of `bytes` takes of a block: the records stored one
  // after another in a block stand this far apart.
  static size_t Footprint(size_t bytes) { return (bytes + kAlignment - 1) & ~(kAlignment - 1); }

  // Returns `bytes` of storage aligned for a RecordHead, valid until
  // Release(), or null when memory runs out (the arena is then unchanged).
  void* Allocate(size_t bytes);

  // Gives up every block at once, to the caller: what it allocated stays
  // valid, unchanged, for as long as the caller keeps what is returned.
  Blocks Release();

 private:
  Blocks blocks_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_ARENA_H_
