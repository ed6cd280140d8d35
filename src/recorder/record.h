// One stored record: a 16-byte head followed directly by its payload.
#ifndef TAVLIN_RECORDER_RECORD_H_
#define TAVLIN_RECORDER_RECORD_H_

#include <cstdint>

namespace tavlin {

// The same 16 bytes stand at the front of a record in memory and in a
// replay file, so the field order and widths are fixed.
struct RecordHead {
  uint32_t stamp;  // ms since the time base; StaticInfo: equals seq
  uint32_t type;
  uint32_t seq;    // the list's count when the record was appended
  uint32_t size;   // head + payload bytes
};
static_assert(sizeof(RecordHead) == 16, "RecordHead is a file format");

// The three lists a record can belong to.
enum class RecordKind { kMsg, kMsgPlus, kStaticInfo };

constexpr uint32_t kRecordHeadSize = sizeof(RecordHead);
// Hosts size their playback buffers for this, so no longer payload may be
// stored.
constexpr uint32_t kMaxPayload = 1280;
constexpr uint32_t kMaxRecordSize = kRecordHeadSize + kMaxPayload;

inline const uint8_t* PayloadOf(const RecordHead& head) {
  return reinterpret_cast<const uint8_t*>(&head + 1);
}

inline uint32_t PayloadSizeOf(const RecordHead& head) {
  return head.size - kRecordHeadSize;
}

}  // namespace tavlin

#endif  // TAVLIN_RECORDER_RECORD_H_
