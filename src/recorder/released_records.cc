#include "recorder/released_records.h"

#include <atomic>
#include <new>
#include <utility>

namespace tavlin {

// Blocks given to a share, with those before them given to an earlier
// share: dropping the last share that holds them frees them all.
struct ReleasedRecords::Kept {
  RecordArena::Blocks blocks;  // the list's blocks from `first` on
  size_t first = 0;
  std::shared_ptr<const Kept> before;
  // Set when a share could not be made: then nothing is ever freed.
  mutable std::atomic<bool> let_go{false};

  ~Kept() {
    if (!let_go.load()) return;
    for (std::unique_ptr<uint8_t[]>& block : blocks) block.release();
  }
};

ReleasedRecords::ReleasedRecords(RecordArena::Blocks blocks) : blocks_(std::move(blocks)) {}

ReleasedRecords::~ReleasedRecords() = default;

size_t ReleasedRecords::BlocksThrough(const RecordHead* last) const {
  if (last == nullptr) return blocks_.size();
  // The last records are the likeliest: search from the end.
  for (size_t count = blocks_.size(); count > kept_; --count) {
    if (RecordArena::Holds(blocks_[count - 1].get(), last)) return count;
  }
  for (const Kept* kept = kept_blocks_.get(); kept != nullptr; kept = kept->before.get()) {
    for (size_t i = kept->blocks.size(); i > 0; --i) {
      if (RecordArena::Holds(kept->blocks[i - 1].get(), last)) return kept->first + i;
    }
  }
  return blocks_.size();
}

std::unique_ptr<ReleasedRecords::Share> ReleasedRecords::KeepThrough(const RecordHead* last) {
  size_t through = BlocksThrough(last);
  std::unique_ptr<Share> share;
  try {
    share.reset(new Share(nullptr));
    if (through > kept_) {
      auto kept = std::make_shared<Kept>();
      kept->blocks.reserve(through - kept_);
      for (size_t i = kept_; i < through; ++i) kept->blocks.push_back(std::move(blocks_[i]));
      kept->first = kept_;
      kept->before = std::move(kept_blocks_);
      kept_blocks_ = std::move(kept);
      kept_ = through;
    }
    *share = Share(kept_blocks_);
  } catch (const std::bad_alloc&) {
    // No share to count on: the memory a thread may read is never freed.
    for (size_t i = kept_; i < through; ++i) blocks_[i].release();
    for (const Kept* kept = kept_blocks_.get(); kept != nullptr; kept = kept->before.get()) kept->let_go.store(true);
    return nullptr;
  }
  return share;
}

}  // namespace tavlin
