// What a recorder reports of every change to its lists, so that something
// beside it (the crash-safe journal) can mirror them. The recorder knows
// nothing of what the observer does with them.
#ifndef TAVLIN_RECORDER_LIST_OBSERVER_H_
#define TAVLIN_RECORDER_LIST_OBSERVER_H_

#include "recorder/record.h"

namespace tavlin {

class ListObserver {
 public:
  // A record was appended to the list of `kind`: `head` as stored, then
  // head.size - 16 bytes at `payload`. `from_file` tells a record read
  // back from a replay file from one the host added.
  virtual void Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) = 0;
  // The list of `kind` was emptied.
  virtual void Cleared(RecordKind kind) = 0;

 protected:
  ~ListObserver() = default;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_LIST_OBSERVER_H_
