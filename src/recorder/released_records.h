// The memory of a cleared list's records, for observers whose threads may
// still read some of them (list_observer.h).
//
// Each observer keeps a share through the last record its thread may read;
// the memory stays valid until every share is dropped, on any thread. What
// no share keeps is freed with this object. Shares are prefixes of the
// list's memory, so two observers may keep overlapping parts of it (the
// crash-safe journal and compressing ahead both do): a later share holds
// the earlier one instead of splitting blocks between them.
#ifndef TAVLIN_RECORDER_RELEASED_RECORDS_H_
#define TAVLIN_RECORDER_RELEASED_RECORDS_H_

#include <cstddef>
#include <memory>
#include <utility>

#include "recorder/record.h"
#include "recorder/record_arena.h"

namespace tavlin {

class ReleasedRecords {
 public:
  // What a share keeps valid; deleting it drops the share.
  class Share;

  explicit ReleasedRecords(RecordArena::Blocks blocks);
  ~ReleasedRecords();
  ReleasedRecords(const ReleasedRecords&) = delete;
  ReleasedRecords& operator=(const ReleasedRecords&) = delete;

  // A share that keeps every record stored up to `last` (a record of this
  // list; null or one not found here means all of them). Should memory run
  // out for the share, those records' memory is let go of for good (it is
  // never freed) and null is returned: what a thread reads stays valid.
  std::unique_ptr<Share> KeepThrough(const RecordHead* last);

  // How many of the list's 64 KiB blocks a share through `last` keeps.
  size_t BlocksThrough(const RecordHead* last) const;

 private:
  struct Kept;

  RecordArena::Blocks blocks_;
  size_t kept_ = 0;  // blocks_[0, kept_) are in kept_blocks_, or let go of
  std::shared_ptr<const Kept> kept_blocks_;
};

class ReleasedRecords::Share {
 public:
  explicit Share(std::shared_ptr<const Kept> kept) : kept_(std::move(kept)) {}
  Share(Share&&) = default;
  Share& operator=(Share&&) = default;

 private:
  std::shared_ptr<const Kept> kept_;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RELEASED_RECORDS_H_
