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
  RecordArena() = default;
  RecordArena(const RecordArena&) = delete;
  RecordArena& operator=(const RecordArena&) = delete;

  // Returns `bytes` of storage aligned for a RecordHead, valid until
  // Release(), or null when memory runs out (the arena is then unchanged).
  void* Allocate(size_t bytes);

  // Frees every block at once.
  void Release();

 private:
  static constexpr size_t kBlockSize = 64 * 1024;

  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  uint8_t* next_ = nullptr;
  size_t left_ = 0;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_ARENA_H_
