// A record as files hold it: its head, every field 32-bit little-endian
// in the order stamp, type, seq, size, then the head.size - 16 payload
// bytes. Replay sections and journal blocks both carry records this way.
#ifndef TAVLIN_RECORDER_RECORD_CODING_H_
#define TAVLIN_RECORDER_RECORD_CODING_H_

#include <cstring>

#include "recorder/record.h"
#include "util/little_endian.h"

namespace tavlin {

// Writes head.size bytes at `out`: the head, then the payload at `payload`.
inline void EncodeRecord(const RecordHead& head, const void* payload, uint8_t* out) {
  StoreLE32(out, head.stamp);
  StoreLE32(out + 4, head.type);
  StoreLE32(out + 8, head.seq);
  StoreLE32(out + 12, head.size);
  std::memcpy(out + kRecordHeadSize, payload, PayloadSizeOf(head));
}

// The head at the front of a record as files hold it (16 bytes).
inline RecordHead DecodeRecordHead(const uint8_t* record) {
  return RecordHead{LoadLE32(record), LoadLE32(record + 4), LoadLE32(record + 8), LoadLE32(record + 12)};
}

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_CODING_H_
