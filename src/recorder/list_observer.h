// What a recorder reports of every change to its lists, so that something
// beside it (the crash-safe journal, compressing ahead) can mirror them.
// The recorder knows nothing of what the observer does with them.
//
// Records never change once appended, and stay where they were stored
// until their list is cleared: an observer may hand the records it is told
// of to a thread of its own, which reads them there instead of copying
// them on the recorder's thread. When the list is cleared, the observer
// is given the memory they stood in, and keeps a share of it for as long
// as its thread may still read them.
#ifndef TAVLIN_RECORDER_LIST_OBSERVER_H_
#define TAVLIN_RECORDER_LIST_OBSERVER_H_

#include "recorder/record.h"
#include "recorder/released_records.h"

namespace tavlin {

class ListObserver {
 public:
  // A record was appended to the list of `kind`: `head` is the record as
  // stored in the list, its head.size - 16 payload bytes at `payload`
  // (PayloadOf(head)); both stay valid and unchanged until the list is
  // cleared. `from_file` tells a record read back from a replay file from
  // one the host added.
  virtual void Appended(RecordKind kind, const RecordHead& head, const void* payload, bool from_file) = 0;
  // The list of `kind` was emptied. `released` holds the memory its
  // records stood in: the observer keeps a share of what its threads may
  // still read; what no observer keeps is freed when the calls return.
  virtual void Cleared(RecordKind kind, ReleasedRecords& released) = 0;
  // The recording is destroyed while this observer still observes it (its
  // owner could not stop the observer's threads: process exit, an exit()
  // on one of them). The list of `kind` was not cleared, only freed:
  // `released` holds the memory of its records, to keep as Cleared says.
  virtual void Outlived(RecordKind kind, ReleasedRecords& released) = 0;

 protected:
  ~ListObserver() = default;
};

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_LIST_OBSERVER_H_
