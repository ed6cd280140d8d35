/*
 * Sizes and lays out a section's raw bytes, writing each record as a frame followed by the record,
 * back to back.
 */
#include "replay/replay_format.h"

namespace tavlin {

uint64_t EntriesSize(uint64_t records, uint64_t payload_bytes) {
  // Each record adds a frame and a head to its payload.
  return records * (kRecordFrameSize + kRecordHeadSize) + payload_bytes;
}

uint64_t EntriesSize(const RecordList& list) {
  uint64_t payload_bytes = 0;
  for (int32_t i = 0; i < list.count(); ++i) payload_bytes += PayloadSizeOf(list.at(i));
  return EntriesSize(static_cast<uint64_t>(list.count()), payload_bytes);
}

std::vector<uint8_t> EncodeEntries(const RecordList& list, uint64_t size) {
  std::vector<uint8_t> entries(static_cast<size_t>(size));
  uint8_t* out = entries.data();
  for (int32_t i = 0; i < list.count(); ++i) {
    const RecordHead& head = list.at(i);
    EncodeEntry(head, out);
    // Advances past the frame and the head.size record bytes, so the next entry starts directly
    // after this one.
    out += kRecordFrameSize + head.size;
  }
  return entries;
}

}  // namespace tavlin
